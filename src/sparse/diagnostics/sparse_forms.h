// Products, quadratic and bilinear forms, block traces and diagonal sums of symmetric matrices in
// compressed rows, and a forward half-solve with an exported factor; 4- and 8-byte row pointers.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"

namespace quarnel {

// Matrices (1-based): row i holds ja(k), a(k) for k = ia(i) .. ia(i+1)-1. A stored (i, j) with
// i != j stands for (i, j) and (j, i); either triangle may be stored (both: counted twice).
// Sums run row by row in stored order in one double. Size and step faults print
// " ERROR: <operation>() size mismatch" and stop. A step absent or below 2 is 1; a strided
// range first, first+s, ... holds (last - first + s) / s equations (none: the result is 0).

// y = A x. Stops unless x holds n values.   cost: one pass over the entries; workspace: y.
Vec<double> kelpo_matmul(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<double>& a, const Vec<double>& x);
Vec<double> kelpo_matmul_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, const Vec<double>& x);
// x'Ax. Stops unless x holds n values.   cost: one pass; workspace: none.
double kelpo_quadform(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                      const Vec<double>& a, const Vec<double>& x);
double kelpo_quadform_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, const Vec<double>& x);
// x'Ay. Stops unless x and y hold n values.   cost: one pass; workspace: none.
double kelpo_bilinear(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                      const Vec<double>& a, const Vec<double>& x, const Vec<double>& y);
double kelpo_bilinear_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, const Vec<double>& x, const Vec<double>& y);

// Forms over the strided rows r of first_row..last_row and the entries whose column j lies in
// first_col..last_col with (j - first_col) mod s = 0. x and y are full-length vectors indexed by
// equation number; they must hold max(last_row, last_col) values (else the size stop), as must
// every range length be a multiple of s. n is not read.   cost: the selected rows; workspace: none.
double kelpo_quadform_subset(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, const Vec<double>& x, int32_t first_row,
                             int32_t first_col, int32_t last_row, int32_t last_col,
                             std::optional<int32_t> step = std::nullopt);
double kelpo_quadform_subset_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                 const Vec<double>& a, const Vec<double>& x, int32_t first_row,
                                 int32_t first_col, int32_t last_row, int32_t last_col,
                                 std::optional<int32_t> step = std::nullopt);
double kelpo_bilinear_subset(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, const Vec<double>& x, const Vec<double>& y,
                             int32_t first_row, int32_t first_col, int32_t last_row,
                             int32_t last_col, std::optional<int32_t> step = std::nullopt);
double kelpo_bilinear_subset_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                 const Vec<double>& a, const Vec<double>& x, const Vec<double>& y,
                                 int32_t first_row, int32_t first_col, int32_t last_row,
                                 int32_t last_col, std::optional<int32_t> step = std::nullopt);

// trace(A B) with A of order n (one triangle) and B the n x n block of the upper-stored C with
// rows first_row + (i-1)s and columns first_col + (i-1)s; both range lengths must be n s. An
// entry of C is the first entry of its row with that column (0 when absent). `unused` keeps the
// argument's place and is not read.   cost: per entry of A up to two row scans of C.
double kelpo_trace_ac(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                      const Vec<double>& a, int32_t unused, const Vec<int32_t>& ic,
                      const Vec<int32_t>& jc, const Vec<double>& c, int32_t first_row,
                      int32_t first_col, int32_t last_row, int32_t last_col,
                      std::optional<int32_t> step = std::nullopt);
double kelpo_trace_ac_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, int32_t unused, const Vec<int64_t>& ic,
                          const Vec<int32_t>& jc, const Vec<double>& c, int32_t first_row,
                          int32_t first_col, int32_t last_row, int32_t last_col,
                          std::optional<int32_t> step = std::nullopt);
// Sum of C(r, r) over the strided range first..last (stops with the kelpo_trace_ac message).
double kelpo_trace_ac_diag(int32_t n, const Vec<int32_t>& ic, const Vec<int32_t>& jc,
                           const Vec<double>& c, int32_t first, int32_t last,
                           std::optional<int32_t> step = std::nullopt);
double kelpo_trace_ac_diag_ia8(int32_t n, const Vec<int64_t>& ic, const Vec<int32_t>& jc,
                               const Vec<double>& c, int32_t first, int32_t last,
                               std::optional<int32_t> step = std::nullopt);

// x := L^-1 x for the lower-triangular L stored by columns (column i: the diagonal first, then
// rows below it); with `ldl` the diagonal is the D of L D L' with unit L and x := D^-1/2 L^-1 x.
// A zero x(i) is skipped; a zero diagonal sets x(i) = 0. |x|^2 is then b' M^-1 b.
// cost: one pass over the factor; workspace: none.
void kelpo_forward_solve(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<double>& a, Vec<double>& x, bool ldl = false);
void kelpo_forward_solve_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, Vec<double>& x, bool ldl = false);

}  // namespace quarnel
