// Record tables: walking the occupied slots, sorting the records by fields, numbering them into
// an integer field, and printing records and tables.
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "records/db_hash.h"
#include "records/db_internal.h"
#include "sparse/sortmat.h"

namespace quarnel {

namespace {

// Walks, sorts, numbers and prints the records of a table. The shared state is t.current: move_rec
// sets it to the next occupied slot in the direction asked, and number_records and print_db loop
// over "first" and "next" and work on the record it points at. Occupancy is judged by nonzero
// words in the index field, so a walk needs an index to be set. Walks follow slot order; sorting
// rearranges the store's columns and sets status 3, so later walks see the sorted order.
bool occupied(const db_table& t, int32_t s) {
    const db_field_desc& d = t.desc[static_cast<size_t>(t.index - 1)];
    const int32_t* rec = t.store.col(s);
    for (int32_t w = d.pos1; w <= d.pos2; ++w) {
        if (rec[w - 1] != 0) return true;
    }
    return false;
}

}  // namespace

// The first letter of direction decides. With slots 2 and 5 of 6 occupied, "first" stops at 2,
// "next" at 5, and another "next" returns false with the current slot still 5. With no current
// record, "next" acts like "first" and "previous" finds nothing.
bool move_rec(db_table& t, std::string_view direction) {
    if (t.status < 2) {
        list_write("incorrect state for move_rec");
        stop_with("current state ", t.status);
    }
    // An empty direction becomes a blank and falls into the unknown case, avoiding a read of a
    // missing character.
    const char c = direction.empty() ? ' ' : direction[0];
    int32_t from = t.current;
    bool forward;
    if (c == 'f') {
        from = 0;
        forward = true;
    } else if (c == 'l') {
        // One past the end, because the backward loop starts at from - 1 and must test slot nrec
        // too.
        from = t.nrec + 1;
        forward = false;
    } else if (c == 'n') {
        forward = true;
    } else if (c == 'p') {
        forward = false;
    } else {
        list_write("move_rec: unknown direction:", direction);
        return false;
    }
    if (forward) {
        for (int32_t s = from + 1; s <= t.nrec; ++s) {
            if (occupied(t, s)) {
                t.current = s;
                return true;
            }
        }
    } else {
        for (int32_t s = from - 1; s >= 1; --s) {
            if (occupied(t, s)) {
                t.current = s;
                return true;
            }
        }
    }
    // "last" on a table without an occupied slot leaves no current record.
    if (c == 'l') t.current = 0;
    return false;
}

namespace {

// Appends the key words of field f with their type letters.
void add_sort_keys(const db_table& t, int32_t f, std::vector<int32_t>& keys, std::string& types) {
    const db_field_desc& d = t.desc[static_cast<size_t>(f - 1)];
    char letter;
    switch (d.type) {
        case db_char:
            letter = 'a';
            break;
        case db_int:
            letter = 'i';
            break;
        case db_real:
            letter = 'r';
            break;
        default:
            list_write("This should not happen QF234TYr");
            return;
    }
    // Every word of the field becomes a sort key of its own, so keys and types stay equally long:
    // a character field in words 2-11 adds ten keys with the letter 'a'.
    for (int32_t w = d.pos1; w <= d.pos2; ++w) {
        keys.push_back(w);
        types.push_back(letter);
    }
}

void sort_by(db_table& t, const std::vector<int32_t>& fields,
             std::optional<std::string_view> order) {
    std::vector<int32_t> keys;
    std::string types;
    for (const int32_t f : fields) add_sort_keys(t, f, keys, types);
    // A record is a column of the store, so the word positions serve as the row numbers sortmat
    // sorts by; Vec counts from 1, hence the shift.
    Vec<int32_t> key_rows(static_cast<int64_t>(keys.size()));
    for (size_t k = 0; k < keys.size(); ++k) key_rows(static_cast<int64_t>(k) + 1) = keys[k];
    sortmat(t.store, key_rows, std::nullopt, order, std::string_view(types));
    // t.current keeps its slot number through the sort and may now point at a different record, so
    // start a new walk before using it.
    t.status = 3;
}

}  // namespace

void sort_db(db_table& t, std::optional<std::string_view> order) {
    if (t.status < 2) stop_with("sort_db: database not set yet");
    // Field 1 is the first one declared, which need not be the index field.
    sort_by(t, {1}, order);
}

void sort_db_fields(db_table& t, std::optional<std::string_view> fields,
                    std::optional<std::string_view> order) {
    if (t.status < 2) stop_with("sort_db: database not set yet");
    std::vector<int32_t> chosen;
    if (!fields) {
        chosen.push_back(1);
    } else {
        // Room for 20 names of 50 characters each.
        Vec<std::string> words(20, std::string(50, ' '));
        int32_t count = 0;
        split_words(*fields, words, count);
        for (int32_t k = 1; k <= count; ++k) {
            const int32_t f = field_number_db(t, words(k));
            // Names are all resolved before the sort starts, so an unknown one stops with the
            // records still in their old order.
            if (f == 0) stop_with("sort_db: field ", trim(words(k)), " not found");
            chosen.push_back(f);
        }
    }
    sort_by(t, chosen, order);
}

void number_records(db_table& t, std::string_view field, std::optional<std::string_view> mode) {
    // Without a mode beginning with "so" the numbers follow the present slot order, which for an
    // unsorted table comes from the hash.
    if (mode && mode->substr(0, 2) == "so") {
        sort_db(t);
        list_write("table with ", t.nfilled, " elements sorted");
    }
    int32_t count = 0;
    bool more = move_rec(t, "first");
    while (more) {
        // Numbers start at 1. The walk goes on from t.current, so the field update has to leave
        // the cursor on this record.
        insert_el_int(t, field, ++count);
        more = move_rec(t, "next");
    }
}

namespace {

void emit(std::optional<int> unit, const std::string& line) {
    if (unit) {
        write_line(*unit, line);
    } else {
        console_line(line);
    }
}

}  // namespace

void print_entry(const db_table& t, std::optional<std::string_view> format,
                 std::optional<int> unit) {
    if (t.status < 2) {
        console_line("print_entry: empty table");
        return;
    }
    // Needs a current record: t.current is used as the column number, and 0 means there is none.
    const int32_t* rec = t.store.col(t.current);
    if (format) {
        fmt_list items;
        // With a format every word is passed as an integer, including those of character and real
        // fields, in layout order and not in declaration order.
        for (int32_t w = 0; w < t.reclen; ++w) items << rec[w];
        for (const auto& l : format_lines(*format, items)) emit(unit, l);
        return;
    }
    std::string line;
    for (int32_t f = 1; f <= t.nfields; ++f) {
        const db_field_desc& d = t.desc[static_cast<size_t>(f - 1)];
        const int32_t* p = rec + (d.pos1 - 1);
        if (d.type == db_char) {
            // The characters are read straight from the record's words. The declared length bounds
            // the view, leaving out padding in the last word: length 10 occupies 12 bytes.
            line += trim(
                std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(d.length)));
            line += ' ';
        } else if (d.type == db_int) {
            line += fmt_I(*p, 0) + " ";
        } else {
            float v;
            // The word holds the bit pattern of a float; copying the bytes recovers it without
            // reading an integer object through a float pointer.
            std::memcpy(&v, p, 4);
            line += fmt_G(v, 0, 4) + " ";
        }
    }
    emit(unit, line);
}

void print_entry_2(const db_table& t, std::optional<std::string_view> format,
                   std::optional<int> /*unit*/) {
    // The unit is dropped and the output goes to the console. print_db takes this path just when
    // no unit was given.
    print_entry(t, format, std::nullopt);
}

void print_db(db_table& t, std::optional<std::string_view> format, std::optional<int> unit,
              std::optional<bool> header) {
    if (header && *header) {
        std::string line;
        for (int32_t f = 1; f <= t.nfields; ++f) {
            line += trim(t.names[static_cast<size_t>(f - 1)]);
            line += ' ';
        }
        emit(unit, line);
    }
    // The walk moves the table's cursor, which is left on the last record printed.
    bool more = move_rec(t, "first");
    while (more) {
        if (unit) {
            print_entry(t, format, unit);
        } else {
            print_entry_2(t, format, unit);
        }
        more = move_rec(t, "next");
    }
}

}  // namespace quarnel
