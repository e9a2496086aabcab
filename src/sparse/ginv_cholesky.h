// Generalised inverse of a dense symmetric positive semi-definite matrix in place, with its
// rank: a Cholesky sweep that drops every pivot below a tolerance, absolute or relative to the
// pivot's diagonal element.
#pragma once

#include <cstdint>

namespace quarnel {

// a (column-major, leading dimension lda >= n): on entry the lower triangle of the leading
// n x n block holds the symmetric matrix; on exit the whole block holds G, the inverse on the
// retained indices and 0 on the dropped ones. A pivot d is dropped when d < tol (negatives and
// zeros silently, NaN kept), compared before its square root. rank = n - dropped pivots. Rows
// below n are untouched; n < 1 returns rank n and leaves a alone. Never prints or stops.
// cost: n^3 flops. workspace: the dense kernel's packing buffers.
void ginv_cholesky(double* a, int32_t n, int32_t lda, double tol, int32_t& rank);

// The same with the test relative to each diagonal element a(j,j) before the sweep: a pivot d is
// dropped when d < tol * a(j,j), as the absolute test would drop it on the matrix scaled to unit
// diagonal, so that a (co)variance matrix loses the same pivots in any units. Where a(j,j) is
// not a positive finite number (a zero row) the test is d < tol. The arithmetic is that of
// ginv_cholesky: where both tests keep the same pivots the results are the same bit for bit.
// cost: n^3 flops. workspace: the dense kernel's packing buffers and n tolerances.
void ginv_cholesky_relative(double* a, int32_t n, int32_t lda, double tol, int32_t& rank);

}  // namespace quarnel
