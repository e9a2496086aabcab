// Small routines the QC readers share: line counts of plain and gzip files, skipping header
// lines, random position samples, companion sorts (field splitting: genotypes/text/field_split.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"
#include "base/units.h"
#include "genotypes/text/field_split.h"  // qc_split_fields, qc_field_widths

namespace quarnel {

// Counts the lines of a plain text file (a last line without a line end counts), printing the
// heading, the file, the count and the elapsed time (the shared stopwatch is restarted). status:
// 0, or -1 when the file cannot be opened (then count 0 and nothing after the file line). A file
// that is not text stops the run (read_text_line); `longest_line` is the longest line it may
// hold (a marker file's lines grow with the markers: no_line_ceiling).
void qc_count_line(std::string_view file_name, int32_t& count, int32_t screen_level,
                   int32_t& status, std::optional<int32_t> log_unit = std::nullopt,
                   std::size_t longest_line = text_line_ceiling);
// The status of a check that zlib could not read a gzip file to its end for (damaged data, a
// file cut short).
constexpr int32_t qc_damaged_gzip_status = 16;

// The same for a file that may be gzip-compressed (counted on its decompressed text); status -1
// when the count is 0 or less, qc_damaged_gzip_status (with an "[Error]" line giving zlib's
// reason) when zlib cannot read the file to its end.
// qc_report_damaged_gzip: whether zlib fails before the end of the gzip file `file_name`; when
// it does, prints "   [Error]   Corrupt gzip file at line " with the line it failed in and its
// reason; *lines (when given) receives the lines counted. cost: one pass over the file.
void qc_count_gzip_line(std::string_view file_name, int32_t& count, int32_t screen_level,
                        int32_t& status, std::optional<int32_t> log_unit = std::nullopt);
bool qc_report_damaged_gzip(std::string_view file_name, int32_t screen_level, int32_t log_unit,
                            int32_t* lines = nullptr);

// Skips n lines of a unit, of any length: status 0 done, 1 the unit is not open as an
// unformatted stream (formatted sequential), 2 a read failed.
void qc_skip_lines_stream(int32_t unit, int32_t n, int32_t& status);
void qc_skip_lines_formatted(int32_t unit, int32_t n, int32_t& status);

// Marks k positions of mask(1..n) true, the same ones for equal n and k (all when k >= n).
// cost: O(n log n); workspace: two integer arrays of n.
void qc_random_sample(Vec<int32_t>& mask, int32_t k);

// Sorts keys(left..right) ascending, moving the companions with their keys; the order of equal
// keys is that of the partition rule, so results are reproducible. Recursion depth O(log n).
void qc_quicksort_pair(int32_t left, int32_t right, Vec<int32_t>& keys, Vec<int32_t>& companion);
void qc_quicksort_triple(int32_t left, int32_t right, Vec<int32_t>& keys, Vec<int32_t>& companion1,
                         Vec<int32_t>& companion2);

// Eight one-byte genotype codes in one word (byte 1 lowest) become 16 bits of 2-bit codes (0 ->
// 10, 1 -> 11, 2 -> 01, else 00; only each byte's three low bits are looked at); valid_mask gets
// 11 in the low bits of each byte whose code was 0, 1 or 2.
void qc_pack_eight_genotypes(uint64_t& eight_codes, uint64_t& valid_mask);
// n genotypes (1..n) into (n - 1) / 16 + 1 words of 16, the first genotype lowest.
void qc_pack_genotypes_pack32(int32_t n, const Vec<int8_t>& genotypes, Vec<uint32_t>& words);

// a-z to A-Z in the part before the trailing blanks.
std::string qc_upper_case(std::string_view text);
inline bool qc_true() { return true; }

}  // namespace quarnel
