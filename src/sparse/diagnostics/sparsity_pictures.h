// Sparsity pictures of compressed-row matrices on a caller's unit: the cell map (picture side,
// scale, entries counted per cell), the XBM bitmap, and the XPM-layout density and group pictures.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"

namespace quarnel {

// Cell map: side m = min(size, neq), scale d = ceil(neq / m); matrix position x falls in picture
// row/column ceil(x / d); each stored entry (r, s), with r and s mapped through perm when given,
// adds 1 to the upper-triangle cell (ceil(min / d), ceil(max / d)). Entries whose column, row or
// perm value lies outside 1..neq have no cell and are not counted. All arithmetic is 64-bit.

// Position of cell (min(i, j), max(i, j)) in the row-packed upper triangle of side m; 0 when an
// index lies outside 1..m.
int64_t packed_cell_index(int64_t i, int64_t j, int64_t m);

// "#define sparse_width ", "#define sparse_height" (m in 10 columns), "static unsigned
// sparse_bits[] = {", per picture row ceil(m/8) values "0x%02X" (leftmost pixel in the lowest
// bit; 11 values on a row's first line, 10 on further ones; commas after all but the last value
// of the picture), "};". Writes nothing when size or neq is below 1.
// cost: one pass over the entries and one over the cells; workspace: m(m+1)/2 counters.
void kelpo_write_pattern_xbm(int32_t unit, int32_t size, int32_t neq, const Vec<int32_t>& ia,
                             const Vec<int32_t>& ja, const Vec<int32_t>* perm = nullptr);
void kelpo_write_pattern_xbm_ia8(int32_t unit, int32_t size, int32_t neq, const Vec<int64_t>& ia,
                                 const Vec<int32_t>& ja, const Vec<int32_t>* perm = nullptr);

// XPM-layout pictures (no "/* XPM */" line; "static char sparse_density[] = {" or
// "static char sparse_group[] = {"; values "m m 13 1" in 10-column fields; 13 colour lines of
// the palette that `scheme` picks; m rows of symbols, each ending in a comma; "};"). Density:
// "-" empty, "*" full, else the tenths digit of entries / capacity. Group: the digit of the
// group holding most entries of the cell (smallest on a tie, "*" from 10), "-" empty. With
// lower_only the cells above the diagonal are blank. Nothing is written for size below 1 (or
// ngroups below 1) or neq below 1.
// cost: one pass over the entries and one over the cells; workspace: m(m+1)/2 counters (times
// ngroups for the group picture).
void kelpo_write_density_xpm(int32_t unit, int32_t size, int32_t neq, const Vec<int32_t>& ia,
                             const Vec<int32_t>& ja, const Vec<int32_t>* perm = nullptr,
                             std::optional<int32_t> scheme = std::nullopt, bool lower_only = false);
void kelpo_write_density_xpm_ia8(int32_t unit, int32_t size, int32_t neq, const Vec<int64_t>& ia,
                                 const Vec<int32_t>& ja, const Vec<int32_t>* perm = nullptr,
                                 std::optional<int32_t> scheme = std::nullopt,
                                 bool lower_only = false);
void kelpo_write_group_xpm(int32_t unit, int32_t size, int32_t neq, const Vec<int32_t>& ia,
                           const Vec<int32_t>& ja, int32_t ngroups, const Vec<int32_t>& group,
                           const Vec<int32_t>* perm = nullptr,
                           std::optional<int32_t> scheme = std::nullopt, bool lower_only = false);
void kelpo_write_group_xpm_ia8(int32_t unit, int32_t size, int32_t neq, const Vec<int64_t>& ia,
                               const Vec<int32_t>& ja, int32_t ngroups, const Vec<int32_t>& group,
                               const Vec<int32_t>* perm = nullptr,
                               std::optional<int32_t> scheme = std::nullopt,
                               bool lower_only = false);

}  // namespace quarnel
