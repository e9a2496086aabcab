// Keyed record tables: fixed-layout records of declared typed fields in one store, addressed by
// the value of the index field through an open-addressing hash; growth, walks, sorts and files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

constexpr int32_t db_max_fields = 40;
constexpr int32_t db_max_char_length = 40;  // char fields under the prime hash
enum db_field_type : int32_t { db_char = 1, db_int = 2, db_real = 3 };

struct db_field_desc {
    int32_t type = 0;    // db_char, db_int or db_real
    int32_t length = 0;  // characters of a char field, 1 otherwise
    int32_t pos1 = 0;    // first word of the field within a record, 1-based
    int32_t pos2 = 0;    // last word
};

struct db_table {
    int32_t nrec = 0;     // record slots in the store
    int32_t nfilled = 0;  // occupied slots
    int32_t reclen = 0;   // record length in 4-byte words
    int32_t status = 0;   // 0 uninitialised, 1 defining fields, 2 accepting entries, 3 sorted
    int32_t nfields = 0;  // declared fields, 0..40
    std::array<std::string, db_max_fields> names;   // (1:nfields) 8 characters, blank-padded
    std::array<db_field_desc, db_max_fields> desc;  // (1:nfields)
    int32_t index = 0;                              // number of the index field, 0 when not set
    int32_t current = 0;                            // slot of the current record, 0 when none
    Mat<int32_t> store;  // (reclen x nrec) slot s is column s; all-zero key words = empty
    // The table belongs to the fixed-hash module (db_hash_pow2): MurmurHash3 probe and
    // power-of-two sizes always, no length check of character values. Kept by free_db.
    bool fixed_hash = false;
};

// Hash choice of the db_hash module, shared by all its tables.
struct db_hash_state {
    bool use_jenkins_hash = false;
    bool power_of_two_sizes = false;
};
db_hash_state& db_hash_module();
void reset_db_hash_module();

// ---- declaration, layout and life cycle
void init_db(db_table& t);
void free_db(db_table& t);
void add_fields(db_table& t, std::string_view name, std::string_view type,
                std::optional<int32_t> length = std::nullopt);
void set_index(db_table& t, std::string_view name);
int32_t field_number_db(const db_table& t, std::string_view name);
// n > 0: status must be n; n < 0: at least -n; 0: any. Stops with two lines otherwise.
void check_status_db(const db_table& t, int32_t n, std::string_view routine);
void align_db(db_table& t);
// Sizes the table for n records (zero-filled) and opens it for entries.
void dbase(db_table& t, int32_t n);
void print_db_status(const db_table& t);
// Smallest power of two not below n for n >= 2 (n itself when that power is not a positive
// 4-byte integer or n <= 1).
int32_t power_of_two_size(int32_t n);
// "new", "NEW", "JEN", "jen", "Jen" select MurmurHash3 and power-of-two sizes; "old", "OLD" the
// prime hash; anything else stops.
void set_hash_db(std::string_view word);

// ---- keyed insertion, lookup, field access and growth
// Probes the key in insert mode: the key's slot or a new one; grows the table past its fill
// limit. cost: one hash and a short probe (amortised growth).
void insert_rec(db_table& t, const int32_t* key, int32_t nkey);
void insert_el_char(db_table& t, std::string_view field, std::string_view value);
void insert_el_int(db_table& t, std::string_view field, int32_t value);
void insert_el_real(db_table& t, std::string_view field, float value);
bool find_rec_int(db_table& t, int32_t key);
bool find_rec_real(db_table& t, float key);
bool find_rec_char(db_table& t, std::string_view key);
bool find_rec_chars(db_table& t, const int32_t* key, int32_t nkey);
// The field of the current record; get_el_char cuts or blank-pads to value's length.
void get_el_char(db_table& t, std::string_view field, std::string& value);
void get_el_int(db_table& t, std::string_view field, int32_t& value);
void get_el_real(db_table& t, std::string_view field, float& value);
void set_el_int(db_table& t, std::string_view field, int32_t value);
void set_el_real(db_table& t, std::string_view field, float value);
// Grows the table to n slots (default 2 nrec), re-inserting the records in the old slot order;
// prints "table expanded from ... to ... records". cost: one probe per record.
void expand_db(db_table& t, std::optional<int32_t> n = std::nullopt);

// ---- traversal, sorting, numbering and printing
bool move_rec(db_table& t, std::string_view direction);
void sort_db(db_table& t, std::optional<std::string_view> order = std::nullopt);
void sort_db_fields(db_table& t, std::optional<std::string_view> fields = std::nullopt,
                    std::optional<std::string_view> order = std::nullopt);
void number_records(db_table& t, std::string_view field,
                    std::optional<std::string_view> mode = std::nullopt);
// unit: a connected unit, default the console.
void print_db(db_table& t, std::optional<std::string_view> format = std::nullopt,
              std::optional<int> unit = std::nullopt, std::optional<bool> header = std::nullopt);
void print_entry(const db_table& t, std::optional<std::string_view> format = std::nullopt,
                 std::optional<int> unit = std::nullopt);
void print_entry_2(const db_table& t, std::optional<std::string_view> format = std::nullopt,
                   std::optional<int> unit = std::nullopt);

// ---- set-up and data files
void write_setup(const db_table& t, std::string_view file);
void read_setup(db_table& t, std::string_view file);
// form beginning with "b": unformatted sequential records; else text.
void write_data(const db_table& t, std::string_view file,
                std::optional<std::string_view> form = std::nullopt);
void write_data_formatted(const db_table& t, std::string_view file);
void read_data(db_table& t, std::string_view file, std::optional<std::string_view> form,
               std::optional<int32_t> nel);

// The fixed-hash module: the same operations on a table marked as its own.
namespace db_hash_pow2 {
inline void init_db(db_table& t) {
    quarnel::init_db(t);
    t.fixed_hash = true;
}
inline int32_t power_of_two_size(int32_t n) { return quarnel::power_of_two_size(n); }
}  // namespace db_hash_pow2

}  // namespace quarnel
