// Solve kernels with the supernodal factor beside the solver's own: one vector (with the zero
// and diagonal rules of each member), many right-hand sides in either orientation, a blocked
// forward solve of panel supernodes, and copies of right-hand sides by an index list.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/sx2_substitution.h"

namespace quarnel {

// x := L^-1 x (Cholesky; unit L for LDL), every value worked, a column without a usable pivot
// (iszero flag, or a diagonal not above 0) giving 0 and passing nothing on. status 1 with x
// untouched when neq < 1 or nrhs != 1.   cost: O(|L|).
void sx2_lower_solve(const sx2_factor_view& v, int32_t nrhs, double* x, bool ldl, int32_t& status);
// x := L^-T x with the same rules.
void sx2_upper_solve(const sx2_factor_view& v, int32_t nrhs, double* x, bool ldl, int32_t& status);
// x := D^-1 x for an LDL factor (status 0 and nothing done for Cholesky); status 1 when
// neq < 1 or nrhs < 1. A column without a usable pivot gives 0.
void sx2_diagonal_solve(const sx2_factor_view& v, int32_t nrhs, double* x, bool ldl,
                        int32_t& status);
// The same, a zero x(j) staying 0 without its diagonal being read; status 1 when neq < 1.
void sx2_diagonal_solve_exidiag(const sx2_factor_view& v, double* x, bool ldl, int32_t& status);
// x := L~^-1 b and x := L~^-T b (L~ = L, or L D^1/2 for LDL) from column `start` on (absent,
// < 1 or > neq: 1), rows before it keeping b; b and x may be one vector. The first skips a
// zero value. status 1 when neq < 1 or nrhs != 1.
void mult_sx2_inv_LN1(const sx2_factor_view& v, int32_t nrhs, const double* b, double* x, bool ldl,
                      int32_t& status, std::optional<int32_t> start = std::nullopt);
void mult_sx2_inv_LT1(const sx2_factor_view& v, int32_t nrhs, const double* b, double* x, bool ldl,
                      int32_t& status, std::optional<int32_t> start = std::nullopt);

// Y := L^-1 B and X := L^-T Y for nrhs right-hand sides in place: without trans, equation j of
// right-hand side k at B[(j-1) s1 + (k-1) s2]; with trans at B[(k-1) s1 + (j-1) s2]. Element by
// element as the one-vector kernels, all right-hand sides together. status 1 (B untouched)
// when neq < 1 or nrhs < 1.   cost: O(nrhs |L|).
void sx2_lower_msolve(const sx2_factor_view& v, bool trans, int32_t nrhs, double* B, int64_t s1,
                      int64_t s2, bool ldl, int32_t& status);
void sx2_upper_msolve(const sx2_factor_view& v, bool trans, int32_t nrhs, double* B, int64_t s1,
                      int64_t s2, bool ldl, int32_t& status);

// Y := L^-1 B, B column-major with leading dimension ldB (neq x nrhs, or nrhs x neq with
// trans): column-layout supernodes element by element, each panel of a panel supernode by one
// DTRSM and one DGEMM of the table (unit diagonal for LDL; no pivot test there), then every
// flagged equation's row set to 0 (also when ns < 1). status 1 when neq < 1 or nrhs < 1. BLAS
// runs with one OpenMP thread.   cost: O(nrhs |L|) flops, level 3 on the panels.
void sx2_lower_msolve_blas(const sx2_factor_view& v, bool trans, int32_t nrhs, double* B,
                           int64_t ldB, bool ldl, const kelpo_routines& routines, int32_t& status);

// B(j, c) := A(idx(j), c) and back, j = 1 .. m, c = 1 .. k (A leading dimension lda, B m).
void gather_rows_by_index(int64_t lda, int32_t m, const Vec<int32_t>& idx, int32_t k,
                          const double* A, double* B);
void scatter_rows_by_index(int64_t lda, int32_t m, const Vec<int32_t>& idx, int32_t k, double* A,
                           const double* B);
// B(1..m, i) := A(1..m, idx(i)) and back, i = 1 .. k (columns of m values one after another).
void gather_columns_by_index(int32_t k, const Vec<int32_t>& idx, int32_t m, const double* A,
                             double* B);
void scatter_columns_by_index(int32_t k, const Vec<int32_t>& idx, int32_t m, double* A,
                              const double* B);

}  // namespace quarnel
