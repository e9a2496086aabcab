// Pedigree files of the QC tool: the quick pre-read (line count, field check, widest or largest
// ID), the load of character IDs into the ID hash table or of integer IDs into a parent table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "sparse/hashtable.h"

namespace quarnel {

// Field numbers of the animal, sire and dam IDs on a pedigree line.
using pedigree_positions = std::array<int32_t, 3>;
// Answers true when an ID text (blank-padded to the key length) stands for an unknown parent.
using unknown_parent_fn = std::function<bool(std::string_view)>;

// One pass over a pedigree with character IDs: line_count lines, id_width the widest ID field.
// status: 0; -1 not opened; -2 no free unit or a position below 1; k line k has too few fields
// (reading stops there; a tab in it is named with its column: fields are separated by blanks
// only). cost: one pass; workspace: one line, the widths of max(positions).
void qc_pedigree_parse_text_quick(std::string_view file_name, const pedigree_positions& positions,
                                  int32_t& id_width, int32_t& line_count, int32_t screen_level,
                                  int32_t& status, std::optional<int32_t> log_unit = std::nullopt);
// The same for integer IDs, giving the largest ID (from 0). A file that a unit already holds is
// read from its start on that unit and left open; a line with an ID that is not an integer sets
// the status to its number and reading goes on. Positions above 50 give status -2.
void qc_pedigree_parse_integer_quick(std::string_view file_name,
                                     const pedigree_positions& positions, int32_t& largest_id,
                                     int32_t& line_count, int32_t screen_level, int32_t& status,
                                     std::optional<int32_t> log_unit = std::nullopt);

// Loads every distinct animal, sire and dam ID into `id_hash` (codes 1, 2, ... in order of first
// appearance; data words: code, sire code, dam code, -1; -1 parents while an ID had no line of
// its own, 0 for an unknown parent). Without a test, a parent "0" is unknown. status: 0; -1 not
// opened, no free unit or a position outside 1..50; -2 the hash table gave up; k the last line
// with too few fields (reported and skipped; one holding a tab, named, ends the reading) or with
// an animal whose earlier line gave both parents (reported). A repeated animal's parents replace
// the earlier ones; a repeat of a line with an unknown parent passes without a word. cost: one
// pass, two lookups and up to three inserts per line.
void qc_pedigree_load(std::string_view file_name, hashtable& id_hash,
                      const pedigree_positions& positions, int32_t key_chars, int32_t screen_level,
                      int32_t& status, std::optional<int32_t> log_unit = std::nullopt,
                      const unknown_parent_fn& unknown_parent_test = nullptr);
// Loads integer IDs into parent_table (2 x n, row k = animal k: sire in row 1, dam in row 2).
// Parents outside 1..n become 0 unless unknown_out_of_range is false. status: 0; -1 as above;
// k line k holds a non-integer ID, an animal outside 1..n (above n: "too large", naming n), a
// negative parent or an animal whose earlier line gave two known parents (reading stops) or has
// too few fields (reported and skipped; one holding a tab, named, ends the reading). A repeat of a
// line with an unknown parent replaces its parents without a word. cost: one pass; workspace: one
// line, the line of each animal (n + 1 integers).
void qc_pedigree_load_integer(std::string_view file_name, Mat<int32_t>& parent_table,
                              const pedigree_positions& positions, int32_t screen_level,
                              int32_t& status, std::optional<int32_t> log_unit = std::nullopt,
                              std::optional<bool> unknown_out_of_range = std::nullopt);

// index[k] (k = 0..n) = the slot of the hash table that holds code k; index[0] = 0.
void qc_pedigree_index_from_hash(const hashtable& id_hash, std::vector<int64_t>& index);
// Row k of parent_table (2 x n) = sire and dam codes of code k, 0 for unknown or not present.
void qc_pedigree_table_from_hash(const hashtable& id_hash, Mat<int32_t>& parent_table);
// Prints "Pedigree with n entries:" and the rows (first head, " skip...", last tail) as 3I8.
void qc_pedigree_print_table(const Mat<int32_t>& parent_table,
                             std::optional<int32_t> head = std::nullopt,
                             std::optional<int32_t> tail = std::nullopt);

}  // namespace quarnel
