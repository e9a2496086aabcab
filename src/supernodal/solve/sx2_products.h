// Products of vectors and of equation-major blocks with the scaled supernodal factor
// L~ (L for Cholesky, L D^1/2 for LDL), its inverse and its transposed inverse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/array.h"
#include "supernodal/solve/sx2_substitution.h"

namespace quarnel {

// y := L~ w over the active equations (inactive ones end as 0 and pass nothing on).
// status 0, or 1 when neq < 1 or nrhs != 1.
void mult_sx2_fact(const sx2_factor_view& v, int32_t nrhs, const double* w, double* y, bool ldl,
                   int32_t& status);
// y := L~^-1 w, starting at column `start` (absent, < 1 or > neq: 1); y keeps w before it.
void mult_sx2_inv_LN(const sx2_factor_view& v, int32_t nrhs, const double* w, double* y, bool ldl,
                     int32_t& status, std::optional<int32_t> start = std::nullopt);
// y := L~^-T w, down to column `start` (absent, < 1 or > neq: 1); y keeps w before it.
void mult_sx2_inv_LT(const sx2_factor_view& v, int32_t nrhs, const double* w, double* y, bool ldl,
                     int32_t& status, std::optional<int32_t> start = std::nullopt);
// X := L~^-1 X in place for nrhs right-hand sides held equation-major (X[(j-1)*nrhs + r-1]).
// status 0, or 1 when neq < 1 or nrhs < 1.
void mult_sx2_inv_LN_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                           int32_t& status);

// y := [P'] op [P] x with op = L~ (inverse false), L~^-1 (inverse) or L~^-T (inverse and
// transposed), P x taking x(perm(j)) to place j. pre and post default to true, inverse and
// transposed to false. x and y may be the same array. Lines at |level| >= 2 and 3.
// Re-entrant at state 30: it writes only y, status and its own work vector, and its console
// lines are written whole, so concurrent calls may run from a parallel loop.
// status: 0; 3 not at state 30; 4 a length other than neq; 1 no memory; 13 a kernel refused.
// workspace: neq reals.
void kelpo_mult_factor_vector(std::span<const double> x, std::span<double> y, int32_t& status,
                              std::optional<bool> inverse = std::nullopt,
                              std::optional<bool> transposed = std::nullopt,
                              std::optional<bool> pre = std::nullopt,
                              std::optional<bool> post = std::nullopt,
                              std::optional<int32_t> start = std::nullopt,
                              std::optional<int32_t> level = std::nullopt);

// X := [P'] L~^-1 [P] X for every row of the nrhs x neq matrix X (row k is right-hand side k).
// Any other product writes "Not implemented yet." and stops the run.
// status: 0; 3 not at state 30; 4 X is not nrhs x neq; 1 no memory; 13 nrhs < 1.
// workspace: nrhs*neq reals.
void kelpo_mult_factor_matrix(int32_t nrhs, MatRef<double> X, int32_t& status,
                              std::optional<bool> inverse = std::nullopt,
                              std::optional<bool> transposed = std::nullopt,
                              std::optional<bool> pre = std::nullopt,
                              std::optional<bool> post = std::nullopt,
                              std::optional<int32_t> level = std::nullopt);

// W(:, j) := X(:, perm(j)) for j = 1 .. neq, both nrhs x neq column-major.
void permute_rhs_columns(int32_t neq, int32_t nrhs, const Vec<int32_t>& perm, const double* X,
                         double* W);

}  // namespace quarnel
