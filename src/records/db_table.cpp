// Record tables: declaration of fields and index, the record layout, sizing of the store, the
// status checks and the status report; the hash choice of the module.
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/listout.h"
#include "base/text.h"
#include "records/db_hash.h"

namespace quarnel {

// Declares record tables and takes them through their status values. add_fields opens a table at
// status 1 and set_index picks the key; dbase then computes the word positions, allocates the
// store and moves the table to status 2, after which no field or index can be declared. The hash
// choice is one static state shared by the tables: add_fields consults it for the length limit and
// dbase for the slot count. Tables marked fixed_hash bypass it in both places.
db_hash_state& db_hash_module() {
    static db_hash_state s;
    return s;
}
// The default state has both flags off: the prime hash, and sizes used as requested.
void reset_db_hash_module() { db_hash_module() = db_hash_state{}; }

void init_db(db_table& t) {
    // The assignment below overwrites the whole struct, so the mark of the fixed-hash module has
    // to be carried across it.
    const bool fixed = t.fixed_hash;
    t = db_table{};
    for (auto& n : t.names) n.assign(8, ' ');
    t.fixed_hash = fixed;
}

void free_db(db_table& t) {
    // A store exists only from status 2 on; init_db drops it with the rest.
    init_db(t);
}

void add_fields(db_table& t, std::string_view name, std::string_view type,
                std::optional<int32_t> length) {
    // The first field declared on a table of status 0 starts it afresh. Positions stay 0 here,
    // because they depend on which field becomes the index.
    if (t.status == 0) {
        init_db(t);
        t.status = 1;
    } else if (t.status > 1) {
        stop_with("add_fields: all fields already declared; name=", name);
    }
    if (t.nfields >= db_max_fields) stop_with("dbhash:maximum number of fields:", db_max_fields);
    if (len_trim(name) > 8) stop_with("dbhash: len of field name >8; name=", name);
    // The first three characters decide, in lower case, so "int" and "integer" are the same type.
    const std::string_view kind = type.substr(0, 3);
    db_field_desc d;
    if (kind == "cha") {
        d.type = db_char;
    } else if (kind == "int") {
        d.type = db_int;
    } else if (kind == "rea") {
        d.type = db_real;
    } else {
        stop_with("db_hash: unknown field type: ", type);
    }
    if (d.type == db_char) {
        if (!length) stop_with("db_hash: length of field missing for field ", name);
        // The length limit applies to every character field, index or not, but just under the
        // prime hash.
        const bool prime = !t.fixed_hash && !db_hash_module().use_jenkins_hash;
        if (prime && *length > db_max_char_length) {
            stop_with("db_hash: length of field greater that maximum allowed ", name, *length,
                      db_max_char_length);
        }
        d.length = *length;
    } else {
        d.length = 1;
    }
    t.names[static_cast<size_t>(t.nfields)] = fit(name, 8);
    t.desc[static_cast<size_t>(t.nfields)] = d;
    ++t.nfields;
}

// Returns a 1-based number, with 0 for no match. add_fields does not reject a repeated name, and
// the search then finds the field declared first.
int32_t field_number_db(const db_table& t, std::string_view name) {
    for (int32_t f = 1; f <= t.nfields; ++f) {
        if (text_eq(t.names[static_cast<size_t>(f - 1)], name)) return f;
    }
    return 0;
}

void set_index(db_table& t, std::string_view name) {
    const int32_t f = field_number_db(t, name);
    if (f == 0) stop_with("db_hash: field ", name, " does not exist");
    if (t.status > 1) stop_with("set_index: index already set");
    if (t.index != 0) {
        stop_with("db_hash: index has already been set to: ",
                  t.names[static_cast<size_t>(t.index - 1)]);
    }
    t.index = f;
}

void check_status_db(const db_table& t, int32_t n, std::string_view routine) {
    const bool ok = n > 0 ? t.status == n : (n < 0 ? t.status >= -n : true);
    if (ok) return;
    list_write("incorrect state for subroutine/function ", routine);
    if (n > 0) {
        stop_with("the status is ", t.status, " and should be ", n);
    }
    // A negative n asks for at least -n: with n = -2 a status of 1 fails and the message says it
    // should be >1.
    stop_with("the status is ", t.status, " and should be >", -n - 1);
}

namespace {

// Characters are packed four to a word and rounded up: length 8 takes 2 words, length 10 takes
// (10+3)/4 = 3.
int32_t field_words(const db_field_desc& d) { return d.type == db_char ? (d.length + 3) / 4 : 1; }

// The index field first, then the others in declaration order.
void lay_out(db_table& t) {
    // The index must be set before this point; index 0 would address an element before the array.
    // dbase and align_db both test for it.
    db_field_desc& ix = t.desc[static_cast<size_t>(t.index - 1)];
    ix.pos1 = 1;
    ix.pos2 = field_words(ix);
    // Example: a (int), b (char of length 10, the index) and c (real) give b words 1-3, a word 4,
    // c word 5 and reclen 5.
    int32_t end = ix.pos2;
    for (int32_t f = 1; f <= t.nfields; ++f) {
        if (f == t.index) continue;
        db_field_desc& d = t.desc[static_cast<size_t>(f - 1)];
        d.pos1 = end + 1;
        d.pos2 = end + field_words(d);
        end = d.pos2;
    }
    t.reclen = end;
}

}  // namespace

// Fixes positions and record length without allocating a store. A later dbase call then arrives at
// status 2 and allocates when its n differs from nrec.
void align_db(db_table& t) {
    check_status_db(t, 1, "align_db");
    // Without an index the fields follow each other from word 1.
    if (t.index == 0) {
        int32_t end = 0;
        for (int32_t f = 1; f <= t.nfields; ++f) {
            db_field_desc& d = t.desc[static_cast<size_t>(f - 1)];
            d.pos1 = end + 1;
            d.pos2 = end + field_words(d);
            end = d.pos2;
        }
        t.reclen = end;
    } else {
        lay_out(t);
    }
    t.status = 2;
}

int32_t power_of_two_size(int32_t n) {
    if (n <= 1) return n;
    // 64-bit arithmetic lets m pass the 4-byte range without overflow: 1000 gives 1024 and 1024
    // stays, but for 1073741825 m reaches 2147483648 and n is returned unchanged.
    int64_t m = 1;
    while (m < n) m *= 2;
    return m > 2147483647 ? n : static_cast<int32_t>(m);
}

void dbase(db_table& t, int32_t n) {
    if (t.fixed_hash || db_hash_module().power_of_two_sizes) n = power_of_two_size(n);
    switch (t.status) {
        case 0:
            stop_with(" db_hash: fields not defined");
        case 1:
            if (t.index == 0) stop_with("db_hash: index not defined");
            lay_out(t);
            t.nrec = n;
            t.status = 2;
            // The store needs reclen, so lay_out has to run before this.
            t.store = Mat<int32_t>(t.reclen, n, 0);
            return;
        case 2:
        case 3:
            // A sorted table stays sorted (it accepts no index entry until it is reset).
            t.nfilled = 0;
            t.current = 0;
            // The layout is kept, since fields and index cannot change from status 2 on; the size
            // is all that may differ.
            if (n != t.nrec) {
                t.store = Mat<int32_t>(t.reclen, n, 0);
                t.nrec = n;
            } else {
                t.store.resize(t.reclen, n, 0);
            }
            return;
        default:
            stop_with("dbase: status>3 should not happen");
    }
}

void print_db_status(const db_table& t) {
    if (t.status == 0) {
        console_line("db_hash:  uninitialized");
        return;
    }
    const char* what = t.status == 1   ? "db_hash: status:accepting field definitions"
                       : t.status == 2 ? "db_hash: status:accepting entries"
                                       : "db_hash: status:sorted";
    list_write(what);
    console_line(" field name  type   length   pos1  pos2");
    static const char* type_names[4] = {"    ", "char", "int ", "real"};
    for (int32_t f = 1; f <= t.nfields; ++f) {
        const db_field_desc& d = t.desc[static_cast<size_t>(f - 1)];
        // A type outside 1..3 prints as blanks instead of indexing past type_names.
        const int k = d.type >= 1 && d.type <= 3 ? d.type : 0;
        char buf[80];
        std::snprintf(buf, sizeof buf, "%9s%5s%8d%8d%8d",
                      fit(t.names[static_cast<size_t>(f - 1)], 8).c_str(), type_names[k], d.length,
                      d.pos1, d.pos2);
        console_line(buf);
    }
    if (t.index > 0) {
        list_write(" index variable: ", fit(t.names[static_cast<size_t>(t.index - 1)], 8));
    } else {
        list_write("index not set");
    }
    // This is the number of slots in the store, not of records; the next line gives the records.
    list_write("number of entries:", t.nrec);
    list_write("number of filled entries:", t.nfilled);
}

// Both flags change together. Tables that are already sized are not touched, so the choice belongs
// before the tables are declared and sized.
void set_hash_db(std::string_view word) {
    const std::string_view w = trim(word);
    db_hash_state& s = db_hash_module();
    if (w == "new" || w == "NEW" || w == "JEN" || w == "jen" || w == "Jen") {
        s.use_jenkins_hash = s.power_of_two_sizes = true;
        console_line("");
        console_line(" Using Jenkins hash function");
    } else if (w == "old" || w == "OLD") {
        s.use_jenkins_hash = s.power_of_two_sizes = false;
        console_line("");
        console_line(" Using prime hash function");
    } else {
        stop_with("wrong parameter");
    }
}

}  // namespace quarnel
