// Helpers shared by the files of the record tables: key widths, packing of character values
// and the insertion of a whole record by its key.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/db_hash.h"

namespace quarnel {

// Words of the index field.
int32_t db_key_words(const db_table& t);
// value without trailing blanks, blank-padded or cut to 4 nwords characters, four to a word.
void db_pack_chars(std::string_view value, int32_t nwords, int32_t* words);
// insert_rec with the record's leading key words, then its other words copied after the key.
void db_insert_record_words(db_table& t, const int32_t* words);

}  // namespace quarnel
