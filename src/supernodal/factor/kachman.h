// The left-looking supernodal factorization with the Kachman modification: pivots too small
// against their reference diagonal are replaced by 1, their equations flagged, the rank lowered.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/left_looking.h"

namespace quarnel {

// Pivot test: the pivot p of a column with reference diagonal ref is kept when
// ref > tol_abs and p > tol_rel * ref (a NaN fails both); a kept column gets sqrt(p) and its
// values below in the block are updated and scaled, a replaced one gets 1, zeros below it in
// the block being factorised, its flag set to true (-1), and the count goes up. Where the
// caller gives a place for them (`pivots`, beside the flags), the pivot p of each replaced
// column is written there: the caller can tell equations that depend on others (p near 0) from
// equations that are not positive semi-definite (p clearly below 0). Nothing else depends on it.
// Where the caller gives a pivot floor per column (`pivot_floor_at`, beside the flags), it takes
// the place of both tolerances for that column: the pivot is kept when ref > 0 and
// p >= its floor, the test of the other road of the sparse package with the floor 1e-8 times
// the equation's dependency scale. An equation in small units then keeps its pivot when it is
// small against 1 but not against its own scale, and a dependent one is dropped whatever the
// rounding that the records summed into its diagonal left (which grows with their number).

// The left-looking sweep of supernodal_sx2_ll (level 3 unless `form` asks for DAXPY) with each
// diagonal block factorised by the test above (kachman_dense_block with block size bs, or
// kachman_panel_block), reference diagonals being the diagonal after all updates from earlier
// supernodes; the pivot decisions are taken column by column in the same blocks in both
// forms. Then the LDL conversion when ldl. rank = neq less the replaced pivots; flag = 0 (no
// failure). workspace: as supernodal_sx2_ll (in the DAXPY form maxMEM covers the reference
// diagonals).
void supernodal_sx2_ll_kachman(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                               const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                               Vec<int32_t>& iszero, int32_t maxcolcnt, int32_t ns,
                               const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                               const Vec<int32_t>& sol2snode, int32_t bs, int64_t maxMEM,
                               const kelpo_routines& routines, int32_t& rank, int32_t& flag,
                               ll_update_form form = ll_update_form::level3,
                               double* pivots = nullptr, const double* pivot_floor_at = nullptr);

// The block step of the DAXPY form: reference diagonals of supernode sh (block at `block`, laid
// out with panel size P) into work(0 .. ncols-1), the diagonal block by kachman_panel_block or
// kachman_dense_block (block size bs) with DTRSM for the rows below, work zeroed again.
// Returns the pivots replaced (their iszero flags set; their pivots in `pivots`, when given,
// indexed by column from 0 as iszero's data).
int32_t kachman_factorise_block(const snode_shape& sh, double* block, double* work, int32_t P,
                                Vec<int32_t>& iszero, double tol_abs, double tol_rel, int32_t bs,
                                const kelpo_routines& routines, double* pivots = nullptr,
                                const double* pivot_floor_at = nullptr);

// Columns 0 .. b-1 of the b x b diagonal block at A (leading dimension lda), one after the
// other, with the test above: the pivot is the diagonal less the squares of the row's values
// to its left within this block; ref, flags, pivots and pivot_floor_at (when given) from the
// block's first column. Returns the pivots replaced.
int32_t kachman_test_columns(int32_t b, double* A, int64_t lda, double tol_abs, double tol_rel,
                             const double* ref, int32_t* flags, const kelpo_routines& routines,
                             double* pivots = nullptr, const double* pivot_floor_at = nullptr);

// Lower triangle of the n x n block A (leading dimension lda) factorised in place with the
// test; ref[0 .. n-1] reference diagonals, flags[0 .. n-1] the equations' flags. Unblocked
// when bs <= 1 or bs >= n, else in blocks of bs columns (DSYRK, DGEMM, DTRSM outside the
// current block). count = pivots replaced; info = 0.
void kachman_dense_block(int32_t n, double* A, int64_t lda, double tol_abs, double tol_rel,
                         int32_t& count, const double* ref, int32_t* flags, int32_t bs,
                         const kelpo_routines& routines, int32_t& info, double* pivots = nullptr,
                         const double* pivot_floor_at = nullptr);

// A panel-layout block of nc columns in nb panels of P factorised panel by panel with the test
// (ref and flags indexed by the block's columns from 0); the replaced pivots are added to
// count; info = 0.
void kachman_panel_block(int32_t nc, double* block, int32_t P, int32_t nb, int32_t& info,
                         double tol_abs, double tol_rel, int32_t& count, const double* ref,
                         int32_t* flags, const kelpo_routines& routines, double* pivots = nullptr,
                         const double* pivot_floor_at = nullptr);

}  // namespace quarnel
