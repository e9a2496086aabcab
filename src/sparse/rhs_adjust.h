// Right-hand-side adjustment of one block row of a Kronecker-structured system (A kron V):
// rhs block irow -= sum over the elements a of row irow of A of a V (x block of its column).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/ija.h"

namespace quarnel {

// V is b x b; block i of rhs and x is the b values b(i-1)+1 .. b i. Row r of A is block row
// roff + r of the system and column j block column coff + j. Nothing happens when irow <= roff.
// The offsets are checked for every b before anything changes: x must hold b (coff + columns
// of A) values and also the counts the unit-block check asks (roff + n, n + coff), rhs b (roff +
// n), and irow may not pass roff + n; otherwise "ADJUST_RHS_BLOCK: matrix with offsets too
// large" stops. The compressed-row members visit the row's elements in storage order.
// cost: b^2 per element (b per element and b^2 per row in the row-sum members).

// Also diag += a V for the element on the block diagonal (coff + j = irow); diag must have as
// many rows as V ("ADJUST_RHS_BLOCK: v and diag have different dimensions"); it is only added to.
void ADJUST_RHS_BLOCK_IJA_DIAG(int32_t irow, const sparse_ija& a, const Mat<double>& v,
                               Vec<double>& rhs, const Vec<double>& x, Mat<double>& diag,
                               int32_t roff, int32_t coff);
// Elements equal to 0 are skipped (a non-number is used).
void ADJUST_RHS_BLOCK_IJA(int32_t irow, const sparse_ija& a, const Mat<double>& v, Vec<double>& rhs,
                          const Vec<double>& x, int32_t roff, int32_t coff);
void ADJUST_RHS_BLOCK_IJA8(int32_t irow, const sparse_ija8& a, const Mat<double>& v,
                           Vec<double>& rhs, const Vec<double>& x, int32_t roff, int32_t coff);
// The row sum s(k) = sum of a x(b(c-1)+k) first, then rhs block irow -= V s.
void ADJUST_RHS_BLOCK_IJA_ROWSUM(int32_t irow, const sparse_ija& a, const Mat<double>& v,
                                 Vec<double>& rhs, const Vec<double>& x, int32_t roff,
                                 int32_t coff);
void ADJUST_RHS_BLOCK_IJA8_ROWSUM(int32_t irow, const sparse_ija8& a, const Mat<double>& v,
                                  Vec<double>& rhs, const Vec<double>& x, int32_t roff,
                                  int32_t coff);
// Column irow - roff of the dense A serves as the row (row irow - roff when A is symmetric):
// with b = 1 a dot product, else W = V X by one DGEMM over all n x blocks (X the b x n matrix of
// the blocks coff+1 .. coff+n) and rhs block irow -= sum over h of A(h, irow - roff) W(:, h).
// workspace: b n reals.
void ADJUST_RHS_BLOCK_DENSEM(int32_t irow, const densem& a, const Mat<double>& v, Vec<double>& rhs,
                             const Vec<double>& x, int32_t roff, int32_t coff);

}  // namespace quarnel
