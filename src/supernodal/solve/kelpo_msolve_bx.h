// Several right-hand sides solved into a separate solution array: the entry, its copies into
// factor order, the diagonal and backward kernels, and a triangular solve that skips flagged
// unknowns.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/sx2_substitution.h"

namespace quarnel {

// X := A^-1 B for nrhs right-hand sides, B and X of one shape (rows x cols, column-major): with
// trans false one right-hand side per column (rows >= neq, cols >= nrhs), with trans true one
// per row (rows >= nrhs, cols >= neq). The right-hand sides go into factor order in a work array
// of B's shape (flagged equations cleared when the constraint slot is at least 1), X is cleared,
// the forward (blocked on panel supernodes), diagonal and backward kernels run, and the
// solutions go back to X at the caller's equations; the rest of X stays 0. B and X may be one
// array. Lines at |level| >= 3. status: 0; 3 not at state 30; 5 shapes that differ or do not
// fit; 1 no memory; 13 a kernel refused (nrhs < 1: X then all 0). BLAS with one OpenMP thread.
// workspace: rows*cols reals.
void kelpo_msolve_bx(bool trans, int32_t nrhs, MatRef<const double> B, MatRef<double> X,
                     int32_t& status, std::optional<int32_t> msglevel = std::nullopt);

// W(k, m) := B(perm(k), m) (trans: W(m, k) := B(m, perm(k))), k = 1 .. neq, m = 1 .. nrhs; with
// iszero given, equation k (factor order) flagged gives 0 instead.
void permute_rhs_bx(bool trans, int32_t neq, int32_t nrhs, const Vec<int32_t>& perm,
                    MatRef<const double> B, MatRef<double> W);
void permute_rhs_bx_iszero(bool trans, int32_t neq, int32_t nrhs, const Vec<int32_t>& perm,
                           MatRef<const double> B, MatRef<double> W,
                           const Vec<int32_t>* iszero = nullptr);

// The forward kernel: sx2_lower_msolve_blas on W (leading dimension ld).
void solve_sx2_lower_bx(const sx2_factor_view& v, bool trans, int32_t nrhs, double* W, int64_t ld,
                        bool ldl, const kelpo_routines& routines, int32_t& status);
// W := D^-1 W for an LDL factor (status 0 at once for Cholesky): a flagged equation or one whose
// diagonal is not above 0 gives 0. status 1 when neq < 1 or nrhs < 1.
void solve_sx2_diag_bx(const sx2_factor_view& v, bool trans, int32_t nrhs, double* W, int64_t ld,
                       bool ldl, int32_t& status);
// W := L^-T W: column-layout supernodes element by element (a flagged equation or a diagonal not
// above 0 gives 0), each panel of a panel supernode, last first, by dtrsm_flagged (flagged
// unknowns 0) and DGEMM updates of the earlier panels. status 1 when neq < 1 or nrhs < 1.
void solve_sx2_upper_bx(const sx2_factor_view& v, bool trans, int32_t nrhs, double* W, int64_t ld,
                        bool ldl, const kelpo_routines& routines, int32_t& status);

// DTRSM (B := alpha op(A)^-1 B or alpha B op(A)^-1) with the reference routine's argument
// checks (reported under "DTRSM ", which ends the run) and loop order in all eight cases, except
// that an unknown whose flag is set (a row of B for side L, a column for side R) is set to 0
// instead of computed and enters the later updates as 0.
// cost: m^2 n (side L) or m n^2 (side R) flops.
void dtrsm_flagged(char side, char uplo, char transa, char diag, int32_t m, int32_t n, double alpha,
                   const double* A, int64_t lda, double* B, int64_t ldb, const int32_t* flags);

}  // namespace quarnel
