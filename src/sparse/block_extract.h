// Square blocks cut out of dense, hash-addressed and compressed-row matrices (every step-th row
// and column of two ranges, renumbered from 1), and the relative difference of two reals.
#pragma once

#include <cstdint>

#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// The block B(k, l) = S(first_row + (k-1) step, first_col + (l-1) step), k, l = 1..m, with
// m = (last_row - first_row) / step + 1 (division toward zero), as a new matrix of the source's
// type; the source is only read. Unequal range lengths stop with "<routine>: matrix not square";
// then a step below 1 stops with "<routine>: step below 1". Bounds are checked only where a form
// reads by position: the dense form stops when the block reaches outside the source, the
// compressed-row forms (they say BLOCK_IJA) when its rows do; the hash form, and the columns of
// the compressed-row forms, only compare indices, so rows and columns past the source are empty.
// A step that does not divide the range ends the block at the last row reached before last_row.
// A last below first gives m from the same formula: empty when first - last >= step, else m = 1,
// whose dense block holds S(first_row, first_col) and whose other blocks hold no element (that
// position lies outside the ranges). cost: dense m^2; hash one pass over the source's slots;
// compressed rows two passes over the m source rows. workspace: none beyond the result.
densem BLOCK_DENSEM(const densem& source, int32_t first_row, int32_t last_row, int32_t first_col,
                    int32_t last_col, int32_t step = 1);
// Order m, default capacity, the source's storage letter; elements added one by one, so in
// 'u' storage those that fall below the block's diagonal are dropped. The source's status is
// not looked at.
sparse_hashm BLOCK_HASHM(const sparse_hashm& source, int32_t first_row, int32_t last_row,
                         int32_t first_col, int32_t last_col, int32_t step = 1);
// Each block row keeps the source row's storage order; the sorted flag is left false.
sparse_ija BLOCK_IJA(const sparse_ija& source, int32_t first_row, int32_t last_row,
                     int32_t first_col, int32_t last_col, int32_t step = 1);
sparse_ija8 BLOCK_IJA8(const sparse_ija8& source, int32_t first_row, int32_t last_row,
                       int32_t first_col, int32_t last_col, int32_t step = 1);

// |a - b| / max(|a|, |b|); 0 when both are 0.
double rel_diff(double a, double b);

}  // namespace quarnel
