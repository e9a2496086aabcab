// Small steps of the left-looking factorization as separate kernels taking the routine table:
// flagged diagonals, relative positions, four column-update forms and two diagonal-block kernels.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Source block X of an updating supernode, as the update kernels read it: column c (1-based) of
// the h rows in question starts at X(k0 + (c-1) inc); x(i, c) = X(k0 + i-1 + (c-1) inc) and the
// column tail of c from row i is the h-i+1 values from there down. X, Y and T are 1-based.

// A(i, i) = 0 for i = 1 .. n with flags(i) true (lowest bit set). A n x n, leading dimension lda.
// cost: O(n).
void zero_flagged_diagonal(int32_t n, Vec<double>& A, int64_t lda, const Vec<int32_t>& flags);

// out(j) = map(idx(k + j - 1)) for j = 1 .. n.
// cost: O(n).
void gather_relative_positions(int64_t k, int32_t n, const Vec<int32_t>& idx,
                               const Vec<int32_t>& map, Vec<int32_t>& out);

// Into a panel-layout target of np panels of width b: for i = 1 .. d and each source column
// c = 1 .. cnt, Y(pos(t) ..) -= x(i, c) * (column tail of c from row i), t = o - R(i) the
// target column and pos(t) its diagonal place (panel_diag_place).
// cost: cnt sum_i (h-i+1) multiply-adds by AXPY.
void ll_direct_update_panel(int32_t h, int32_t cnt, int32_t d, int64_t k0, int32_t o, int64_t inc,
                            const Vec<double>& X, Vec<double>& Y, int32_t np, int32_t b,
                            const Vec<int32_t>& R, const kelpo_routines& routines);
// The same with the target's diagonal places read from the table E (E(t) for column t).
void ll_direct_update_diagpos(int32_t h, int32_t cnt, int32_t d, int64_t k0, int32_t o, int64_t inc,
                              const Vec<block_pos>& E, const Vec<double>& X, Vec<double>& Y,
                              const Vec<int32_t>& R, const kelpo_routines& routines);

// Into the packed lower triangle Y of order ldY (by columns): for i = 1 .. d, T(1 .. h-i+1) =
// sum over c of x(i, c) * (column tail of c from row i) (AXPY, positive factors), then
// Y(s_i ..) += alpha T, with s_i the place of column i's diagonal; T is left zero.
// cost: (cnt + 1) sum_i (h-i+1) multiply-adds.   workspace: T (h), zero on entry.
void ll_update_packed_via_temp(int32_t h, int32_t cnt, int32_t d, int64_t k0, int64_t inc,
                               double alpha, const Vec<double>& X, Vec<double>& Y, int64_t ldY,
                               Vec<double>& T, const kelpo_routines& routines);

// Within one array W whose column j starts at its diagonal W(P(j)) and holds Q(j) values: for
// i = 1 .. count the target column t = a+i-1 takes, from each source column j = f .. f+n-1,
// minus the source's last len = len0-i+1 values times the first of them, into W(P(t) ..).
// cost: n sum_i len multiply-adds.
void ll_direct_update_columns(int32_t a, int32_t f, int32_t len0, int32_t n, int32_t count,
                              const Vec<int64_t>& P, Vec<double>& W, const Vec<int64_t>& Q,
                              const kelpo_routines& routines);

// Column-by-column Cholesky of the n x n lower triangle of A (leading dimension lda) with the
// pivot test of the Kachman modification (ref: reference diagonals; flags set to -1 for the
// replaced pivots, counted in lost): the unblocked path of kachman_dense_block. status = 0.
// cost: n^3/3 flops.
void kachman_dense_unblocked(int32_t n, double* A, int64_t lda, double tol_abs, double tol_rel,
                             int32_t& lost, const double* ref, int32_t* flags,
                             const kelpo_routines& routines, int32_t& status);

// Cholesky of an n x n block in the panel layout of np panels of width b, panel by panel:
// the earlier panels' products (DGEMM), DPOTRF of the diagonal block, DTRSM of the rows below.
// status = 0, or DPOTRF's info for the first panel that is not positive definite (the later
// panels are left as they are).
// cost: n^3/3 flops.
void panel_block_potrf(int32_t n, double* A, int32_t b, int32_t np, int32_t& status,
                       const kelpo_routines& routines);

}  // namespace quarnel
