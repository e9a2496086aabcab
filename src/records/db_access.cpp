// Record tables: keyed insertion and lookup through the hash in force, reading and writing the
// fields of the current record, and growth by re-inserting every record into a larger store.
#include <cstring>
#include <string>
#include <vector>

#include "base/listout.h"
#include "base/text.h"
#include "records/db_hash.h"
#include "records/db_internal.h"
#include "sparse/hash_functions.h"
#include "sparse/hash_prime.h"

namespace quarnel {

namespace {

// A table with fixed_hash uses murmur whatever the module says; the others follow a module setting
// that is read anew at each call. That setting must stay the same while such a table holds
// records, because a key stored through one hash is looked for in other slots by the other.
bool murmur_in_force(const db_table& t) {
    return t.fixed_hash || db_hash_module().use_jenkins_hash;
}

// The hash in force in mode 0 (search) or 1 (insert): the slot, or 0 when absent in search mode.
int32_t probe(db_table& t, const int32_t* key, int32_t nkey, int32_t mode) {
    // Nothing in this file adds to nfilled: the probe does so when mode 1 takes up a new slot,
    // which is why the count is handed to it.
    if (murmur_in_force(t)) {
        const int32_t s =
            hashvec_address_murmur3(key, nkey, t.store.ref(), t.nrec, t.reclen, mode, t.nfilled);
        // The probe has printed "Pb 5000 collisions"; there is no slot to use.
        if (s < 0) stop(1);
        return s;
    }
    return hashvec_address_prime(key, nkey, t.store.ref(), t.nrec, t.reclen, mode, t.nfilled);
}

// Growth starts when the limit is passed, not when it is reached. With 1000 slots, murmur allows
// 800 records and grows at the 801st; the prime hash allows 700 and grows at the 701st.
bool over_fill_limit(const db_table& t) {
    const float limit = murmur_in_force(t) ? 0.8f : 0.7f;
    return static_cast<float>(t.nfilled) > limit * static_cast<float>(t.nrec);
}

// Field numbers start at 1, and 0 stands for an absent field, so callers must rule out 0 first.
const db_field_desc& desc_of(const db_table& t, int32_t f) {
    return t.desc[static_cast<size_t>(f - 1)];
}

// Field number of `name` of the wanted type, stopping with the caller's messages.
int32_t typed_field(const db_table& t, std::string_view name, int32_t type,
                    std::string_view absent_prefix, std::string_view wrong_prefix,
                    std::string_view wrong_suffix) {
    // Absence is tested before the type, since desc_of has no entry for field 0.
    const int32_t f = field_number_db(t, name);
    if (f == 0) stop_with(absent_prefix, name, " nonexistent");
    if (desc_of(t, f).type != type) stop_with(wrong_prefix, name, wrong_suffix);
    return f;
}

// Points into the store, so it is good only until the table grows: expand_db replaces the store.
// Take it after insert_rec, and only when current is not 0.
int32_t* current_record(db_table& t) { return t.store.col(t.current); }

}  // namespace

// pos1 and pos2 are both inclusive, so a key in words 1 to 3 has 3 words. db_insert_record_words
// and expand_db rely on the key being the first words of the record.
int32_t db_key_words(const db_table& t) {
    const db_field_desc& d = desc_of(t, t.index);
    return d.pos2 - d.pos1 + 1;
}

// Fills exactly 4 * nwords bytes, with blanks after the text. With two words, "AB" is followed by
// six blanks, so stored keys and searched keys compare equal word by word. A blank value gives
// blanks and not zero words, so it does not read as an empty slot.
void db_pack_chars(std::string_view value, int32_t nwords, int32_t* words) {
    const std::string packed = fit(trim(value), static_cast<size_t>(nwords) * 4);
    std::memcpy(words, packed.data(), packed.size());
}

// The words must not lie inside the table's own store, because insert_rec may grow the table and
// replace that store before the rest of the record is copied.
void db_insert_record_words(db_table& t, const int32_t* words) {
    const int32_t nkey = db_key_words(t);
    insert_rec(t, words, nkey);
    int32_t* rec = current_record(t);
    for (int32_t w = nkey; w < t.reclen; ++w) rec[w] = words[w];
}

// Makes the record of this key the current one, growing the table when the new record passes the
// fill limit. Integer 0 and real +0.0 are all-zero words and so are refused as keys.
void insert_rec(db_table& t, const int32_t* key, int32_t nkey) {
    check_status_db(t, 2, "insert_el");
    // An all-zero key reads as an empty slot: stored, it would be counted but never found.
    bool zero = true;
    for (int32_t k = 0; k < nkey; ++k) zero = zero && key[k] == 0;
    if (zero) stop_with("db_hash: a key whose words are all zero cannot be stored");
    // The key goes in before the limit is checked, so expand_db carries it over with the other
    // records.
    t.current = probe(t, key, nkey, 1);
    if (over_fill_limit(t)) {
        expand_db(t, 2 * t.nrec);
        // The slot found before is void in the larger store, and expand_db leaves current at the
        // last record it re-inserted, so the key is looked up again.
        t.current = probe(t, key, nkey, 1);
    }
}

namespace {

// Writes the key words or the field words of the current record (steps 5 and 6 of insert_el).
void store_field(db_table& t, int32_t f, const int32_t* words) {
    const db_field_desc& d = desc_of(t, f);
    // Storing the index field selects or creates the record; the other fields then go into it. A
    // caller therefore has to insert the index field first.
    if (f == t.index) {
        insert_rec(t, words, d.pos2 - d.pos1 + 1);
        return;
    }
    // current is also 0 after a search that found nothing, so a field cannot slip into the record
    // used before it.
    if (t.current == 0) stop_with("db_hash: insertion of non-index field before any index entry");
    int32_t* rec = current_record(t);
    for (int32_t w = d.pos1; w <= d.pos2; ++w) rec[w - 1] = words[w - d.pos1];
}

}  // namespace

void insert_el_char(db_table& t, std::string_view field, std::string_view value) {
    check_status_db(t, -2, "insert_el");
    const int32_t f = field_number_db(t, field);
    // A table with fixed_hash gets messages without quotes and no length check: text beyond the
    // words of the field is cut in db_pack_chars. In other tables a value longer than the field
    // stops the run.
    if (t.fixed_hash) {
        if (f == 0) stop_with("db_hash: field ", field, " nonexistent");
        if (desc_of(t, f).type != db_char) {
            stop_with("insert_el_char: field ", field, " not alphanumeric");
        }
    } else {
        const std::string q = "\"" + std::string(trim(field)) + "\"";
        if (f == 0) stop_with("db_hash: field ", q, " nonexistent");
        const db_field_desc& d = desc_of(t, f);
        if (d.type != db_char) stop_with("insert_el_char: field ", q, " not alphanumeric");
        const std::string_view v = trim(value);
        if (static_cast<int32_t>(v.size()) > d.length) {
            stop_with("insert_el_char: field ", q, "  value: ", "\"" + std::string(v) + "\"",
                      " greater than field size: ", d.length);
        }
    }
    const db_field_desc& d = desc_of(t, f);
    std::vector<int32_t> words(static_cast<size_t>(d.pos2 - d.pos1 + 1));
    db_pack_chars(value, static_cast<int32_t>(words.size()), words.data());
    store_field(t, f, words.data());
}

void insert_el_int(db_table& t, std::string_view field, int32_t value) {
    check_status_db(t, -2, "insert_el");
    const int32_t f =
        typed_field(t, field, db_int, "db_hash: field ", "insert_el_int: field ", " not integer");
    store_field(t, f, &value);
}

void insert_el_real(db_table& t, std::string_view field, float value) {
    check_status_db(t, -2, "insert_el");
    const int32_t f =
        typed_field(t, field, db_real, "db_hash: field ", "insert_el_real: field ", " not real");
    // The bits are kept unchanged in an integer word. As a key, -0.0 therefore differs from +0.0,
    // although the two compare equal as numbers.
    int32_t word;
    std::memcpy(&word, &value, 4);
    store_field(t, f, &word);
}

// The key must be packed as db_pack_chars does it, with nkey equal to db_key_words. A miss sets
// current to 0, so a later get_el or set_el call stops instead of using the previous record.
bool find_rec_chars(db_table& t, const int32_t* key, int32_t nkey) {
    check_status_db(t, 2, "find_rec_chars");
    t.current = probe(t, key, nkey, 0);
    return t.current != 0;
}

bool find_rec_int(db_table& t, int32_t key) {
    check_status_db(t, 2, "find_rec_int");
    t.current = probe(t, &key, 1, 0);
    return t.current != 0;
}

bool find_rec_real(db_table& t, float key) {
    check_status_db(t, 2, "find_rec_real");
    int32_t word;
    // The search compares bits, so a key that was computed another way and differs in its last bit
    // is not found.
    std::memcpy(&word, &key, 4);
    t.current = probe(t, &word, 1, 0);
    return t.current != 0;
}

bool find_rec_char(db_table& t, std::string_view key) {
    check_status_db(t, 2, "find_rec_char");
    const int32_t n = db_key_words(t);
    std::vector<int32_t> words(static_cast<size_t>(n));
    // The same packing as in insert_el_char, without which the blank padding of the stored key
    // would not match.
    db_pack_chars(key, n, words.data());
    t.current = probe(t, words.data(), n, 0);
    return t.current != 0;
}

void get_el_char(db_table& t, std::string_view field, std::string& value) {
    check_status_db(t, 2, "get_el_char");
    const int32_t f = typed_field(t, field, db_char, "db_hash: field ", "get_el_char: field ",
                                  " not alphanumeric");
    if (t.current == 0) stop_with("get_el_char: current = 0");
    const db_field_desc& d = desc_of(t, f);
    const char* bytes = reinterpret_cast<const char*>(current_record(t) + (d.pos1 - 1));
    // The length of value on entry decides the length of the result, so the caller must size it
    // first. A value of 4 characters receives "ABCD" from a field holding "ABCDEF".
    value = fit(std::string_view(bytes, static_cast<size_t>(d.length)), value.size());
}

void get_el_int(db_table& t, std::string_view field, int32_t& value) {
    check_status_db(t, 2, "get_el_int");
    const int32_t f =
        typed_field(t, field, db_int, "get_el_int: field ", "get_el_int: field ", " not integer");
    if (t.current == 0) stop_with("get_el_integer: current = 0");
    value = current_record(t)[desc_of(t, f).pos1 - 1];
}

void get_el_real(db_table& t, std::string_view field, float& value) {
    check_status_db(t, 2, "get_el_real");
    const int32_t f =
        typed_field(t, field, db_real, "db_hash: field ", "get_el_real: field ", " not real");
    if (t.current == 0) stop_with("get_el_real: current = 0");
    std::memcpy(&value, current_record(t) + (desc_of(t, f).pos1 - 1), 4);
}

void set_el_int(db_table& t, std::string_view field, int32_t value) {
    check_status_db(t, 2, "set_el_int");
    const int32_t f =
        typed_field(t, field, db_int, "set_el_int: field ", "set_el_int: field ", " not integer");
    if (t.current == 0) stop_with("set_el_integer: current = 0");
    // Writes in place without a new probe. It suits fields other than the index, since the record
    // stays in the slot its key chose.
    current_record(t)[desc_of(t, f).pos1 - 1] = value;
}

void set_el_real(db_table& t, std::string_view field, float value) {
    check_status_db(t, 2, "set_el_real");
    const int32_t f =
        typed_field(t, field, db_real, "db_hash: field ", "set_el_real: field ", " not real");
    if (t.current == 0) stop_with("set_el_real: current = 0");
    std::memcpy(current_record(t) + (desc_of(t, f).pos1 - 1), &value, 4);
}

// Without n the table doubles, for example from 1000 to 2000 slots. Slots change, so afterwards a
// record has to be looked up again before its fields are used.
void expand_db(db_table& t, std::optional<int32_t> n) {
    if (t.status < 2) stop_with("write_setup: status < 2");
    const int32_t size = n.value_or(2 * t.nrec);
    // The occupied records in slot order, as the data file of the table would hold them.
    const int32_t nkey = db_key_words(t);
    std::vector<int32_t> records;
    records.reserve(static_cast<size_t>(t.nfilled) * static_cast<size_t>(t.reclen));
    for (int32_t s = 1; s <= t.nrec; ++s) {
        const int32_t* rec = t.store.col(s);
        bool empty = true;
        // The test for an empty slot looks at the key words alone; it holds because insert_rec
        // refuses all-zero keys.
        for (int32_t k = 0; k < nkey; ++k) empty = empty && rec[k] == 0;
        if (!empty) records.insert(records.end(), rec, rec + t.reclen);
    }
    list_write("table expanded from ", t.nrec, " to ", size, " records");
    // Re-inserted in that order into a zero-filled store of the new size, as a table read back
    // from its files would be.
    t.store = Mat<int32_t>(t.reclen, size, 0);
    // Size and count must be reset before the loop below: the probe searches nrec slots and counts
    // each record again from 0.
    t.nrec = size;
    t.nfilled = 0;
    t.current = 0;
    t.status = 2;
    const size_t nrecords = records.size() / static_cast<size_t>(t.reclen);
    for (size_t r = 0; r < nrecords; ++r) {
        db_insert_record_words(t, records.data() + r * static_cast<size_t>(t.reclen));
    }
    t.status = 2;
}

}  // namespace quarnel
