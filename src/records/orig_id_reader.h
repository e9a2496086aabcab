// Original identifiers from the renumbering program's files: the field file, the table file of
// levels per effect and the pedigree files, each field's levels in a keyed record table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"
#include "records/db_hash.h"

namespace quarnel {

// One data line of the field file.
struct field_entry {
    int32_t variable = 0;   // 1 r, 2 m/c, 3 t, 4 p
    int32_t origfield = 0;  // original field number
    int32_t group = 0;      // (group, column) finds the entry from the table file
    int32_t column = 0;
    int32_t random = 0;  // 0 *, 1 d, 2 s, 3 a, 4 i
    int32_t effect = 0;  // 1 cross-classified, 2 covariable
    std::string file;    // pedigree file of the field, blank when none (256 characters)
    db_table table;      // "ren" (index) -> "orig", "sol"; empty until filled
};

// Reads the field file, checks the pedigree files against the parameter file's names, and
// fills the tables from the table file and the pedigree files (progress lines on the console).
// positions and nested_positions: effects x traits, only trait 1 used.
void read_orig_ids(Vec<field_entry>& entries, int32_t neffects, const Mat<int32_t>& positions,
                   const Mat<int32_t>& nested_positions, const Vec<int32_t>& effect_code,
                   const Vec<std::string>& effect_file, std::string_view field_file,
                   std::string_view table_file);
int32_t count_field_entries(std::string_view field_file);
// Fills entries 1, 2, ... from the data lines; with `unit` also writes a listing there.
void read_field_file(std::string_view field_file, Vec<field_entry>& entries,
                     std::optional<int> unit = std::nullopt);
void check_pedigree_files(const Vec<field_entry>& entries, int32_t neffects,
                          const Mat<int32_t>& positions, const Mat<int32_t>& nested_positions,
                          const Vec<int32_t>& effect_code, const Vec<std::string>& effect_file);
void read_table_file(std::string_view table_file, Vec<field_entry>& entries,
                     std::optional<int32_t> id_length = std::nullopt);
void read_pedigree_ids(Vec<field_entry>& entries, std::optional<int32_t> id_length = std::nullopt);
// Lines of a file, 0 when it cannot be opened.
int32_t count_lines(std::string_view file);
// The original identifier of `level` of `effect` (id is cut or blank-padded to its length):
// "reg" for a covariable without nesting, "NA" (found false) for no position or no record.
void orig_id_of_level(Vec<field_entry>& entries, int32_t effect, int32_t level, int32_t trait,
                      const Mat<int32_t>& positions, const Mat<int32_t>& nested_positions,
                      const Vec<int32_t>& effect_kind, std::string& id, bool& found);
void orig_id_of_field_level(Vec<field_entry>& entries, int32_t field, int32_t level,
                            std::string& id, bool& found);
// Writes the trimmed text as one line and stops.
[[noreturn]] void stop_with_message(std::string_view text);

}  // namespace quarnel
