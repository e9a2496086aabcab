// The generic growing hash table: keys of 4-byte integer words numbered 1, 2, 3, ... in order
// of first appearance, with a few data words per entry; doubles in memory or through a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "base/free_unit.h"

namespace quarnel {

struct hashtable {
    std::string storage =
        "fil";            // 3 characters: "mem" grows in memory, anything else through a file
    bool verbose = true;  // print a line at every growth
    int64_t nentry = 0;   // slots
    int64_t nfilled = 0;  // entries; also the last entry number given
    int64_t maxfill = 0;  // the table grows when nfilled reaches this
    int32_t keylen = 0;   // key words per entry
    int32_t datalen = 4;  // data words per entry (at least 4)
    Mat<int32_t> table;   // (keylen + datalen, nentry): key words, then data words;
                          // data word 1 = entry number, 0 in an empty slot
};

// Sets the fields (size 65536, datalen 4, storage "fil", verbose true unless given), releases
// any old table and allocates a zeroed one. A size below 1 or a datalen below 4 is refused.
void hashtable_init(hashtable& t, int32_t keylen, std::optional<int32_t> size = std::nullopt,
                    std::optional<int32_t> datalen = std::nullopt,
                    std::optional<std::string_view> storage = std::nullopt,
                    std::optional<bool> verbose = std::nullopt);
// Releases the table; storage "fil", verbose true, nentry -1, nfilled 0, maxfill 0, keylen 0.
void hashtable_reset(hashtable& t);
// Looks the key (words 1..keylen) up: data = its entry number and slot = its slot; when absent
// data = 0 and slot = where it would go; after 5000 slots data = -1 and slot = 0.
void hashtable_find(const Vec<int32_t>& key, const hashtable& t, int32_t& data, int64_t& slot);
// As find, inserting an absent key with the next entry number (data words 2..4 = -1); grows
// the table when nfilled reaches maxfill and returns the slot the key has after the growth.
void hashtable_add(const Vec<int32_t>& key, hashtable& t, int32_t& data, int64_t& slot);
// Doubles the table: in memory when `mode` begins with "mem", else through a scratch file.
void hashtable_expand(hashtable& t, std::string_view mode);
void hashtable_print(const hashtable& t);

// Text to keys of four (eight) characters per integer, first character in the lowest byte, a
// last short group completed with blanks; and back (characters beyond L are not written).
void string_to_intkey(int32_t L, std::string_view text, Vec<int32_t>& key);
void string_to_intkey8(int32_t L, std::string_view text, Vec<int64_t>& key);
void intkey_to_string(int32_t L, const Vec<int32_t>& key, std::string& text);
void intkey8_to_string(int32_t L, const Vec<int64_t>& key, std::string& text);

}  // namespace quarnel
