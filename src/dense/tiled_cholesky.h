// Cholesky factorisation, triangular inverse and positive-definite inverse of a dense matrix in
// fixed square tiles, as a task graph on our own threads with single-threaded BLAS per tile.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dense/blas_lapack.h"

namespace quarnel {

// Order of the square tiles for a matrix of order n: 512 from n = 8192 on (the library's
// single-threaded products run faster on them), else 256 (more tiles for the threads). It
// depends on n alone and each element receives its updates in one order (tile step after tile
// step), so the results are the same bit for bit at any thread count. The routines below take
// it unless given a tile order > 0.
int64_t cholesky_tile(int64_t n);

// The pivot test that replaces DPOTRF on the diagonal tiles when asked for: the pivot p of a
// column with reference diagonal ref is kept when ref > tol_abs and p > tol_rel * ref (a NaN
// fails both) and gets sqrt(p); otherwise the pivot becomes 1, the column below it within its
// diagonal tile 0, its flag flag_value, and `replaced` goes up. The rows below the tile are
// solved with the tile as with any other (so they are not zeroed).
struct kachman_pivots {
    double tol_abs = 0.0;
    double tol_rel = 0.0;
    const double* ref = nullptr;  // (n) reference diagonals; null: the diagonal on entry
    int32_t* flags = nullptr;     // (n) flags of the columns, 0-based
    int32_t flag_value = -1;
    int32_t replaced = 0;  // out: the pivots replaced
};

// Lower triangle of the n x n block at a (leading dimension lda >= n, which may be a diagonal
// block inside a larger array) := L with A = L L'; the strict upper triangle is not touched.
// Right-looking over square tiles: DPOTRF (or the pivot test) on the diagonal tile,
// DTRSM below it, DSYRK and DGEMM on the trailing tiles, each tile's updates in step order.
// Returns 0, or as DPOTRF the order of the first leading minor that is not positive definite
// (the factor is then partly overwritten); 0 always with the pivot test.
// cost: n^3/3 flops.   workspace: (n/tile)^2 bytes; n reals with the test and no ref.
int32_t tiled_cholesky(int64_t n, double* a, int64_t lda, kachman_pivots* kachman = nullptr,
                       int64_t tile = 0);

// Where a tile lies: its first element and its leading dimension.
struct tile_place {
    double* a = nullptr;
    int64_t ld = 0;
};

// A lower trapezoid held in tiles anywhere: the n x n square part cut by `edges` (0 = e0 < e1 <
// .. < e_nt = n) in both directions, and the m rows below it cut by `below` (0 = b0 < .. < b_k =
// m; {0} when there are none). at(i, j) places tile (i, j) for column tile j <= row tile i,
// where row tiles nt .. nt+k-1 are the pieces of the rows below.
// `diagonal`, when set, is the step of each diagonal tile instead of DPOTRF (first = the tile's
// first column, nb its order): it returns 0 or, as DPOTRF, the failing order within the tile.
// It runs in the tasks, one diagonal tile at a time (tile after tile, in order).
// `before`, when set, is called first, with a function that creates a task running fn() that
// writes the elements in rows r0 .. r1 and columns c0 .. c1 (0-based, rows from n on being the
// rows below): every task of the factorisation on the tiles holding them waits for it, so
// updates from outside the block can go on while its first tiles are factorised. Such tasks
// must write disjoint elements: they may run side by side, also on one tile.
using tile_task_submit =
    std::function<void(int64_t r0, int64_t r1, int64_t c0, int64_t c1, std::function<void()> fn)>;
struct tiled_trapezoid {
    std::vector<int64_t> edges;
    std::vector<int64_t> below{0};
    std::function<tile_place(int64_t, int64_t)> at;
    std::function<int32_t(int64_t first, int64_t nb, double* a, int64_t ld)> diagonal;
    std::function<void(const tile_task_submit&)> before;
};

// The routines of the factorisation by their reference calling sequences (a caller with its
// own routine table passes it), the linked library by default.
struct cholesky_routines {
    decltype(&dgemm_) dgemm = dgemm_;
    decltype(&dsyrk_) dsyrk = dsyrk_;
    decltype(&dtrsm_) dtrsm = dtrsm_;
    decltype(&dpotrf_) dpotrf = dpotrf_;
};

// The lower triangle of the square part := L with A = L L', the rows below := B L^-T: the tasks
// of tiled_cholesky over the tiles of t, created in the enclosing parallel region (or run on
// the caller's thread outside one) and all done when it returns. Each tile receives its
// updates in step order whichever thread runs them, so the result depends on the tiles alone;
// BLAS must run single-threaded (inside a region, or under blas_one_thread). Returns 0, or the
// order (within the square part) of the first leading minor that is not positive definite (or
// that t.diagonal reports).
// cost: n^3/3 + m n^2 flops.   workspace: (number of tiles) bytes.
int32_t tiled_cholesky_tasks(const tiled_trapezoid& t,
                             const cholesky_routines& routines = cholesky_routines{});

// a := A^-1 of the positive definite n x n matrix in its lower triangle (the strict upper
// triangle is not read), both triangles; the work of DPOTRF + DPOTRI: the tiled factor, the
// inverse X = L^-1 in place (tile steps as DTRTRI's), the lower triangle of X'X in place (as
// DLAUUM's), mirrored; one task graph, so the three overlap. logdet := ln det A, the sum of
// ln(L(i,i)^2) over i in order. Returns 0, or the failing order as tiled_cholesky (logdet and
// a are then unusable).
// cost: n^3 flops.   workspace: n reals and (n/tile)^2 bytes.
int32_t tiled_spd_inverse(int64_t n, double* a, int64_t lda, double& logdet, int64_t tile = 0);

}  // namespace quarnel
