// Record tables saved and restored: the set-up file (declaration and layout) and the data file
// of the occupied records, in text or unformatted sequential form.
#include <cstdio>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/listout.h"
#include "base/records.h"
#include "base/text.h"
#include "base/units.h"
#include "records/db_hash.h"
#include "records/db_internal.h"

namespace quarnel {

namespace {

// Saves a record table in two parts and rebuilds it from them: a text set-up file with the layout,
// and a data file with the records. Both writers need status 2 or more. When restoring, read_setup
// comes first: it resets the table and leaves status 1, which read_data demands before it
// allocates the store and raises the status to 2. Slot numbers are not saved, so read_data inserts
// the records again by key and a record may land in another slot than before.
bool binary_form(std::optional<std::string_view> form) {
    return form && !form->empty() && (*form)[0] == 'b';
}

int open_for_writing(std::string_view file, bool binary) {
    open_options o;
    o.status = file_status::replace;
    o.form = binary ? file_form::unformatted : file_form::formatted;
    o.action = file_action::write;
    return open_new_unit(trim(file), o);
}

int open_for_reading(std::string_view file, bool binary) {
    open_options o;
    o.status = file_status::old;
    o.form = binary ? file_form::unformatted : file_form::formatted;
    o.action = file_action::read;
    return open_new_unit(trim(file), o);
}

// A slot counts as occupied once one of its first nkey words is nonzero. That relies on the index
// field being laid out from word 1; zeros in the other fields do not matter.
bool slot_occupied(const db_table& t, int32_t s, int32_t nkey) {
    const int32_t* rec = t.store.col(s);
    for (int32_t k = 0; k < nkey; ++k) {
        if (rec[k] != 0) return true;
    }
    return false;
}

// Values are right-justified with no separator, so the width has to leave the gap. The longest
// value, -2147483648, takes 11 characters: width 12 in the data file still leaves a blank for the
// list read, while the set-up file uses width 10 and is read back by column.
std::string i_fields(const int32_t* v, int n, int width) {
    std::string line;
    char buf[32];
    for (int k = 0; k < n; ++k) {
        std::snprintf(buf, sizeof buf, "%*d", width, v[k]);
        line += buf;
    }
    return line;
}

// One integer of a fixed-column line (columns from+1 .. from+10).
int32_t column_int(std::string_view line, size_t from, std::string_view file) {
    int64_t v = 0;
    // A line that ends before this field yields ten blanks here, which avoids a substr past its
    // end; read_I_field then decides whether they pass.
    const std::string field = fit(line.size() > from ? line.substr(from, 10) : "", 10);
    if (!read_I_field(field, v)) stop_with("read_setup: bad set-up file ", trim(file));
    return static_cast<int32_t>(v);
}

}  // namespace

void write_setup(const db_table& t, std::string_view file) {
    if (t.status < 2) stop_with("write_setup: status < 2");
    const int u = open_for_writing(file, false);
    // The field count is written twice, in columns 1-10 and 31-40, which puts the index number in
    // columns 41-50.
    const int32_t head[5] = {t.nfields, t.nrec, t.reclen, t.nfields, t.index};
    write_line(u, i_fields(head, 5, 10));
    for (int32_t f = 0; f < t.nfields; ++f) write_line(u, fit(t.names[static_cast<size_t>(f)], 8));
    for (int32_t f = 0; f < t.nfields; ++f) {
        const db_field_desc& d = t.desc[static_cast<size_t>(f)];
        const int32_t v[4] = {d.type, d.length, d.pos1, d.pos2};
        write_line(u, i_fields(v, 4, 10));
    }
    close_unit(u);
}

void read_setup(db_table& t, std::string_view file) {
    init_db(t);  // a store of status 2 or 3 goes with the reset
    // Status 1 is what read_data checks for. It does not compute the layout again, so reclen and
    // the positions are used as they stand in the file.
    t.status = 1;
    const int u = open_for_reading(file, false);
    std::string line;
    if (read_text_line(u, line) != iostat_ok) stop_with("read_setup: bad set-up file ", trim(file));
    t.nfields = column_int(line, 0, file);
    t.nrec = column_int(line, 10, file);
    t.reclen = column_int(line, 20, file);
    // Offset 30 holds the repeated field count and is passed over.
    t.index = column_int(line, 40, file);
    // names and desc have room for db_max_fields entries, so the count must be checked before it
    // bounds the two loops below.
    if (t.nfields < 0 || t.nfields > db_max_fields) {
        stop_with("read_setup: bad set-up file ", trim(file));
    }
    for (int32_t f = 0; f < t.nfields; ++f) {
        if (read_text_line(u, line) != iostat_ok)
            stop_with("read_setup: bad set-up file ", trim(file));
        t.names[static_cast<size_t>(f)] = fit(line, 8);
    }
    for (int32_t f = 0; f < t.nfields; ++f) {
        if (read_text_line(u, line) != iostat_ok)
            stop_with("read_setup: bad set-up file ", trim(file));
        db_field_desc& d = t.desc[static_cast<size_t>(f)];
        d.type = column_int(line, 0, file);
        d.length = column_int(line, 10, file);
        d.pos1 = column_int(line, 20, file);
        d.pos2 = column_int(line, 30, file);
    }
    close_unit(u);
}

void write_data(const db_table& t, std::string_view file, std::optional<std::string_view> form) {
    if (t.status < 2) stop_with("write_data: status < 2");
    const bool binary = binary_form(form);
    const int u = open_for_writing(file, binary);
    const int32_t nkey = db_key_words(t);
    // The count goes first because read_data uses it as the number of records to expect; it has to
    // agree with the occupied slots written below.
    if (binary) {
        write_record_value(u, t.nfilled);
    } else {
        write_line(u, i_fields(&t.nfilled, 1, 10));
    }
    for (int32_t s = 1; s <= t.nrec; ++s) {
        if (!slot_occupied(t, s, nkey)) continue;
        const int32_t* rec = t.store.col(s);
        if (binary) {
            write_record_array(u, rec, static_cast<size_t>(t.reclen));
        } else {
            // Words go out as raw integers whatever the field type, six to a line: a reclen of 14
            // gives lines of 6, 6 and 2 words.
            for (int32_t w = 0; w < t.reclen; w += 6) {
                write_line(u, i_fields(rec + w, std::min(6, t.reclen - w), 12));
            }
        }
    }
    close_unit(u);
}

void write_data_formatted(const db_table& t, std::string_view file) { write_data(t, file); }

void read_data(db_table& t, std::string_view file, std::optional<std::string_view> form,
               std::optional<int32_t> nel) {
    if (t.status != 1) stop_with("read_setup: setup not read");
    t.status = 2;
    const bool binary = binary_form(form);
    const int u = open_for_reading(file, binary);
    int32_t l = 0;
    const int st = binary ? read_record_value(u, l) : list_read(u, {&l});
    if (st != iostat_ok || l < 0)
        stop_with("read_data: cannot read the record count of ", trim(file));
    // nel is optional in the signature but required here, and it replaces the slot count read from
    // the set-up file.
    if (!nel) stop_with("nel must be presented.");
    t.nrec = *nel;
    t.store = Mat<int32_t>(t.reclen, t.nrec, 0);
    // The count from the file bounds the loop below and is not copied into nfilled; the records go
    // in one by one through db_insert_record_words.
    t.nfilled = 0;
    t.current = 0;
    std::vector<int32_t> words(static_cast<size_t>(t.reclen));
    for (int32_t r = 0; r < l; ++r) {
        const int rs = binary ? read_record_array(u, words.data(), words.size())
                              : list_read_array(u, words.data(), t.reclen);
        if (rs != iostat_ok) {
            close_unit(u);
            console_line(" read_data unsuccessful");
            // r is the number of complete records read before the failure: if the fourth of 10
            // cannot be read, the message says 3 instead of 10.
            stop_with("read ", r, " instead of ", l, " entries");
        }
        db_insert_record_words(t, words.data());
    }
    close_unit(u);
}

}  // namespace quarnel
