// Address helpers of the panel layout (a square cut into panels of ps columns, lower block
// triangle stored panel after panel) and of the column-packed lower triangle.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// np = ceil(n / ps), the panels an order n needs (0 for n <= 0).
// cost: O(1).
int32_t kelpo_panel_count(int32_t n, int32_t ps);

// Values of the panel layout of order n: ps^2 * np * (np + 1) / 2, 0 when np <= 0. 64-bit, so
// wide layouts (np >= 256 with ps = 256) do not wrap.
// cost: O(1).
int64_t kelpo_panel_storage_size(int32_t n, int32_t ps);

// 1-based place p(i, j) of element (i, j) and the leading dimension of its column panel;
// 0 and 0 when (i, j) lies above the block diagonal. No range check on i, j.
// cost: O(1), no workspace.
void kelpo_panel_position(int32_t np, int32_t ps, int32_t i, int32_t j, int64_t& position,
                          int32_t& ld);
// The same without the refusal: above the block diagonal the leading dimension is 0 and the
// position is the formula's value (callers test the leading dimension).
void kelpo_panel_position_unchecked(int32_t np, int32_t ps, int32_t i, int32_t j, int64_t& position,
                                    int32_t& ld);
// First place of block (I, J) and its leading dimension; 0 and 0 when I < J.
void kelpo_panel_block_position(int32_t np, int32_t ps, int32_t I, int32_t J, int64_t& position,
                                int32_t& ld);

// Reads or stores P(p(i, j)); above the block diagonal the getter answers 0.0 and the setter
// changes nothing.
double kelpo_get_panel_element(const Vec<double>& P, int32_t np, int32_t ps, int32_t i, int32_t j);
void kelpo_set_panel_element(double value, Vec<double>& P, int32_t np, int32_t ps, int32_t i,
                             int32_t j);

// Place of (i, j), i >= j, in the column-packed lower triangle of order n.
// cost: O(1).
int32_t kelpo_packed_lower_position(int32_t i, int32_t j, int32_t n);

}  // namespace quarnel
