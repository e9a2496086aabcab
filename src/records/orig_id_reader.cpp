// Original identifiers from the renumbering program's files: the field file, the table file of
// levels per effect and the pedigree files, each field's levels in a keyed record table.
#include "records/orig_id_reader.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/console.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Maps renumbered levels back to their original identifiers, with one record table per field entry
// keyed by "ren". read_orig_ids runs the loading steps in order: parse the field file, compare
// pedigree file names, fill tables from the table file by group and column, then build the tables
// of entries that name a pedigree file. Afterwards orig_id_of_level turns an effect and trait into
// an entry number and orig_id_of_field_level looks the level up in that entry's table. Input that
// does not fit ends the program with a message.
constexpr size_t field_line_length = 512;
constexpr size_t word_length = 128;

// The words of a line, separated by blanks or commas, each cut to 128 characters.
std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> words;
    size_t p = 0;
    while (p < line.size()) {
        while (p < line.size() && (line[p] == ' ' || line[p] == ',' || line[p] == '\t')) ++p;
        size_t q = p;
        while (q < line.size() && line[q] != ' ' && line[q] != ',' && line[q] != '\t') ++q;
        // The scan resumes at q, so characters past the limit are dropped and do not start another
        // word. The test on q skips the empty word after trailing separators.
        if (q > p) words.emplace_back(line.substr(p, std::min(q - p, word_length)));
        p = q;
    }
    return words;
}

// Passing iostat lets the caller handle a failed open with its own message; callers test both the
// unit and the status.
int open_text(std::string_view file, int* iostat) {
    open_options o;
    o.status = file_status::old;
    o.action = file_action::read;
    return open_new_unit(trim(file), o, iostat);
}

// The data lines of the field file: every line after the header must hold eight words.
std::vector<std::vector<std::string>> field_lines(std::string_view file) {
    int st = 0;
    const int u = open_text(file, &st);
    if (u == 0 || st != 0) stop_with_message("No field file found");
    std::string line;
    // The header is read and discarded, but it has to be there: a file without a line is invalid.
    if (read_text_line(u, line) != iostat_ok) {
        close_unit(u);
        stop_with_message("Invalid field file");
    }
    std::vector<std::vector<std::string>> lines;
    while (read_text_line(u, line, field_line_length) == iostat_ok) {
        std::vector<std::string> w = words_of(line);
        // A blank line has no words and so is rejected as well, even at the end of the file.
        if (w.size() < 8) {
            close_unit(u);
            stop_with_message("Invalid field file");
        }
        // Further words are dropped. Rows then hold exactly eight words, none of them empty, which
        // read_field_file relies on when it looks at first characters.
        w.resize(8);
        lines.push_back(std::move(w));
    }
    close_unit(u);
    return lines;
}

// An integer from the first nine characters of a word.
bool int_of(std::string_view word, size_t max_chars, int32_t& v) {
    // The caller sets the limit: 9 for group and column, the full word length for the original
    // field. Nine digits always fit a 4-byte integer.
    return list_parse_int(word.substr(0, std::min(word.size(), max_chars)), v);
}

// Declares an identifier table: "ren" int (index), "orig" char, "sol" real, sized for n levels.
void declare_id_table(db_table& t, int32_t n, int32_t id_length) {
    init_db(t);
    add_fields(t, "ren", "int");
    add_fields(t, "orig", "char", id_length);
    add_fields(t, "sol", "real");
    set_index(t, "ren");
    // Sized so that n records fill about 70% of the slots, with at least 1000: n = 1000 gives 1429
    // and n = 500 gives 1000 rather than 715. dbase may round this up to a power of two.
    dbase(t, std::max(static_cast<int32_t>(n / 0.7) + 1, 1000));
}

void insert_id(db_table& t, int32_t ren, std::string_view orig) {
    // The index field goes first, because its value selects the record that the next two calls
    // fill in.
    insert_el_int(t, "ren", ren);
    insert_el_char(t, "orig", trim(orig));
    insert_el_real(t, "sol", 0.0f);
}

}  // namespace

void stop_with_message(std::string_view text) {
    console_line(trim(text));
    stop(1);
}

// Parses the whole file with the same checks as read_field_file, so the count matches the number
// of entries that call will fill.
int32_t count_field_entries(std::string_view field_file) {
    return static_cast<int32_t>(field_lines(field_file).size());
}

void read_field_file(std::string_view field_file, Vec<field_entry>& entries,
                     std::optional<int> unit) {
    const auto lines = field_lines(field_file);
    if (unit) {
        write_line(*unit,
                   "field     variable  origfield     group    column random    effect    "
                   " file");
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& w = lines[i];
        // The caller must size entries beforehand; entries beyond the last line are left as they
        // were.
        if (static_cast<int64_t>(i) + 1 > entries.size()) stop_with_message("Field file too big");
        field_entry& e = entries(static_cast<int64_t>(i) + 1);
        // The first letter decides, in either case. The first word of the line, w[0], is not used;
        // the listing below numbers the entries itself.
        switch (w[1][0]) {
            case 't':
            case 'T':
                e.variable = 3;
                break;
            case 'r':
            case 'R':
                e.variable = 1;
                break;
            case 'm':
            case 'M':
            case 'c':
            case 'C':
                e.variable = 2;
                break;
            case 'p':
            case 'P':
                e.variable = 4;
                break;
            default:
                stop_with_message("Unknown variable type");
        }
        if (!int_of(w[2], word_length, e.origfield)) stop_with_message("Invalid original field");
        if (!int_of(w[3], 9, e.group)) stop_with_message("Invalid group field");
        if (!int_of(w[4], 9, e.column)) stop_with_message("Invalid column field");
        // Just the first character counts here as well, with '*' for none of the four types.
        switch (w[5][0]) {
            case '*':
                e.random = 0;
                break;
            case 'd':
            case 'D':
                e.random = 1;
                break;
            case 's':
            case 'S':
                e.random = 2;
                break;
            case 'a':
            case 'A':
                e.random = 3;
                break;
            case 'i':
            case 'I':
                e.random = 4;
                break;
            default:
                stop_with_message("Unknown random type");
        }
        // Two letters are needed since both kinds begin with "c"; unlike the words above, upper
        // case is not accepted.
        const std::string_view eff = std::string_view(w[6]).substr(0, 2);
        if (eff == "cr") {
            e.effect = 1;
        } else if (eff == "co") {
            e.effect = 2;
        } else {
            stop_with_message("Unknown effect type");
        }
        // An asterisk means no file. The empty name makes read_pedigree_ids skip the entry and
        // check_pedigree_files leave it out of the comparison.
        e.file = w[7][0] == '*' ? std::string() : w[7];
        if (unit) {
            char buf[80];
            // The precisions cut the words to 12 and 10 characters, so this part comes to about 71
            // characters and fits buf. The file name can have 128 and is therefore appended
            // separately.
            std::snprintf(buf, sizeof buf, "%5d %-12.12s %10d%10d%10d %-10.10s%-10.10s ",
                          static_cast<int>(i) + 1, w[1].c_str(), e.origfield, e.group, e.column,
                          w[5].c_str(), w[6].c_str());
            write_line(*unit, std::string(buf) + w[7]);
        }
    }
}

void check_pedigree_files(const Vec<field_entry>& entries, int32_t neffects,
                          const Mat<int32_t>& positions, const Mat<int32_t>& nested_positions,
                          const Vec<int32_t>& effect_code, const Vec<std::string>& effect_file) {
    for (int32_t i = 1; i <= neffects; ++i) {
        int32_t k;
        // Codes 0 and 1 take the entry number from positions, other codes from nested_positions.
        // The first column alone is consulted, so the check covers the first trait.
        if (effect_code(i) == 0 || effect_code(i) == 1) {
            k = positions(i, 1);
        } else {
            k = nested_positions(i, 1);
            // An effect of the other codes must have an entry, while a missing one for codes 0 and
            // 1 is passed over below.
            if (k < 1) stop_with("unknown");
        }
        // A position outside the entries names no pedigree file to compare with.
        if (k < 1 || k > entries.size()) continue;
        const std::string_view p = trim(effect_file(i));
        const std::string_view f = trim(entries(k).file);
        // Names are compared only when both sides give one; "FILE" on the parameter side counts as
        // not given.
        if (!p.empty() && p != "FILE" && !f.empty() && p != f) {
            list_write(" Pedigree file not match between parameter file and kaldr.fields ");
            stop_with("    ", f, " ", p);
        }
    }
}

void read_table_file(std::string_view table_file, Vec<field_entry>& entries,
                     std::optional<int32_t> id_length) {
    // The default equals db_max_char_length, the longest character field add_fields accepts under
    // the prime hash.
    const int32_t len = id_length.value_or(40);
    int st = 0;
    const int u = open_text(table_file, &st);
    if (u == 0 || st != 0) stop_with_message("no table file");
    // Closes the unit before ending the program. The code after each check counts on this not
    // returning: entries(k) below, for instance, needs k above 0.
    auto fail = [&](const char* message) {
        close_unit(u);
        stop_with_message(message);
    };
    for (;;) {
        // A block starts with a heading of twelve words: words 1 and 2 are fixed, and words 3, 6,
        // 8 and 12 carry the group, column, number of levels and effect number.
        std::vector<std::string> w(12);
        std::vector<list_target> targets;
        for (auto& s : w) targets.emplace_back(&s);
        // Reaching the end of the file here, between blocks, is the normal way out of the loop.
        if (list_read(u, targets) != iostat_ok) break;
        for (auto& s : w) s = fit(s, 16);
        if (!text_eq(w[0], "Effect") || !text_eq(w[1], "group")) fail("invalid table file");
        int32_t g = 0, c = 0, n = 0, effect = 0;
        if (!list_parse_int(trim(w[2]), g)) fail("invalid group number");
        if (!list_parse_int(trim(w[5]), c)) fail("invalid column number");
        if (!list_parse_int(trim(w[7]), n)) fail("invalid level number");
        if (!list_parse_int(trim(w[11]), effect)) fail("invalid effect number");
        // With no targets this read stores nothing; it moves the unit forward before the level
        // rows.
        list_read(u, {});
        int64_t k = 0;
        // The search stops at the first entry with this group and column, so a later entry with
        // the same pair receives no table from this block.
        for (int64_t e = 1; e <= entries.size() && k == 0; ++e) {
            if (entries(e).group == g && entries(e).column == c) k = e;
        }
        if (k == 0) fail("table not conformable to the field-list");
        db_table& t = entries(k).table;
        // Declaring resets the table, so a second block for the same entry replaces the first.
        declare_id_table(t, n, len);
        for (int32_t h = 1; h <= n; ++h) {
            std::string id;
            int32_t ignored = 0, level = 0;
            if (list_read(u, {&id, &ignored, &level}) != iostat_ok) fail("table file too short");
            // Rows must run 1, 2, ... n without gaps, so the loop counter can serve as the key.
            if (level != h) fail("table not sorted");
            insert_id(t, h, fit(id, word_length));
        }
        // Leaves the cursor on the first record and also catches a block that declared no levels.
        if (!move_rec(t, "first")) fail("internal error 1");
    }
    close_unit(u);
}

int32_t count_lines(std::string_view file) {
    int st = 0;
    const int u = open_text(file, &st);
    // A file that cannot be opened counts as empty; read_pedigree_ids stops in both cases.
    if (u == 0 || st != 0) return 0;
    int32_t n = 0;
    std::string_view line;
    while (read_text_line(u, line, 0) == iostat_ok) ++n;
    close_unit(u);
    return n;
}

void read_pedigree_ids(Vec<field_entry>& entries, std::optional<int32_t> id_length) {
    const int32_t len = id_length.value_or(40);
    for (int64_t e = 1; e <= entries.size(); ++e) {
        field_entry& entry = entries(e);
        const std::string name(trim(entry.file));
        if (name.empty()) continue;
        // Tested first so that a missing file is reported by name rather than as an empty
        // pedigree.
        if (!inquire_file(name).exists) stop_with_message("pedigree file not found: " + name);
        // The line count stands for the number of animals when sizing the table. Parent groups
        // added later are not included and use the spare slots, or make the table grow.
        const int32_t lines = count_lines(name);
        if (lines <= 0) stop_with_message("empty pedigree: " + name);
        db_table& t = entry.table;
        // An entry with a pedigree file may already have levels from the table file; they are
        // dropped in favour of the pedigree's.
        free_db(t);
        declare_id_table(t, lines, len);
        int st = 0;
        const int u = open_text(name, &st);
        if (u == 0 || st != 0) stop_with_message("pedigree file open error");
        int32_t largest_animal = 0, largest_number = 0;
        for (;;) {
            // A row is nine integers followed by the original identifier. The first is the
            // animal's number and key, the next two enter the search for the largest number, and
            // the other six are read just to reach the identifier.
            int32_t v[9];
            std::string id;
            std::vector<list_target> targets;
            for (auto& x : v) targets.emplace_back(&x);
            targets.emplace_back(&id);
            if (list_read(u, targets) != iostat_ok) break;
            insert_id(t, v[0], fit(id, word_length));
            largest_animal = std::max(largest_animal, v[0]);
            // The second and third numbers can exceed every animal number, so they are tracked
            // separately from largest_animal.
            largest_number = std::max({largest_number, v[0], v[1], v[2]});
        }
        close_unit(u);
        // Numbers above the largest animal are unknown parent groups.
        for (int32_t r = largest_animal + 1; r <= largest_number; ++r) {
            // With 100 as the largest animal and 103 as the largest number, levels 101 to 103
            // become UPG@1 to UPG@3. When the two are equal nothing is added.
            insert_id(t, r, "UPG@" + std::to_string(r - largest_animal));
        }
        // Also catches a file from which no row could be read.
        if (!move_rec(t, "first")) stop_with_message("internal error 2");
    }
}

// The incoming length of id sets the width of the result, so the caller must size it first: an id
// of 10 characters comes back as "NA" and eight blanks when nothing is found, and an empty one
// stays empty.
void orig_id_of_field_level(Vec<field_entry>& entries, int32_t field, int32_t level,
                            std::string& id, bool& found) {
    // Entry 0 means the effect has no field, so there is no table to search.
    if (field == 0) {
        id = fit("NA", id.size());
        found = false;
        return;
    }
    db_table& t = entries(field).table;
    // The lookup makes the record current, and get_el_char then reads from it; that is why entries
    // cannot be const.
    found = find_rec_int(t, level);
    if (found) {
        get_el_char(t, "orig", id);
    } else {
        id = fit("NA", id.size());
    }
}

void orig_id_of_level(Vec<field_entry>& entries, int32_t effect, int32_t level, int32_t trait,
                      const Mat<int32_t>& positions, const Mat<int32_t>& nested_positions,
                      const Vec<int32_t>& effect_kind, std::string& id, bool& found) {
    int32_t k;
    if (effect_kind(effect) != 0) {
        k = nested_positions(effect, trait);
        // An effect of nonzero kind without a nested entry has no levels to translate; it reports
        // "reg" and counts as found, unlike the "NA" of a failed lookup.
        if (k <= 0) {
            id = fit("reg", id.size());
            found = true;
            return;
        }
    } else {
        k = positions(effect, trait);
    }
    orig_id_of_field_level(entries, k, level, id, found);
}

void read_orig_ids(Vec<field_entry>& entries, int32_t neffects, const Mat<int32_t>& positions,
                   const Mat<int32_t>& nested_positions, const Vec<int32_t>& effect_code,
                   const Vec<std::string>& effect_file, std::string_view field_file,
                   std::string_view table_file) {
    // Releases the entries and tables of an earlier call before new ones are built.
    entries = Vec<field_entry>();
    console_line(" Reading original IDs information");
    console_line("  Reading the field file: " + std::string(trim(field_file)));
    // Sized exactly to the file, so the "Field file too big" stop is not reached from here unless
    // the file grows between the two readings.
    entries = Vec<field_entry>(count_field_entries(field_file));
    read_field_file(field_file, entries);
    check_pedigree_files(entries, neffects, positions, nested_positions, effect_code, effect_file);
    console_line("  Reading the table file: " + std::string(trim(table_file)));
    // Must come before the pedigree step, which replaces tables filled here; in the reverse order
    // the pedigree identifiers could be overwritten.
    read_table_file(table_file, entries, 40);
    console_line("  Reading the pedigree file");
    read_pedigree_ids(entries, 40);
    console_line("");
}

}  // namespace quarnel
