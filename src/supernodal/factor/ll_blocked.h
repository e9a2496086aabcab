// The level-3, multi-threaded form of the left-looking supernodal sweep: each descendant's
// update computed by DSYRK/DGEMM into a bounded buffer and assembled into the target.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"

namespace quarnel {

// Blocks of at least this many columns are factorised by square tiles (plain Cholesky ones of
// ll_tile_cols; the rows below a column-layout block by pieces of 4 tiles), the tiles' steps
// being tasks of the sweep's threads.
constexpr int32_t ll_tile_min_cols = 512;
constexpr int32_t ll_tile_cols = 256;
// The widest descendant of a gathered run when a caller asks for runs (ll_pivoting).
constexpr int32_t ll_gather_narrow = 32;

// How the diagonal blocks are factorised: Cholesky (a block that is not positive definite
// ends the sweep) or with the Kachman pivot test (flags into iszero, from column 1); large
// blocks by tiles (tile_min_cols and tile_cols as ll_tile_min_cols and ll_tile_cols; a
// panel-layout block's tiles never straddle its panels; with the test the tiles are its blocks:
// bs columns, or the panels, and the test is each diagonal tile's step).
struct ll_pivoting {
    int32_t tile_min_cols = ll_tile_min_cols;
    int32_t tile_cols = ll_tile_cols;
    double split_work = 4.0e7;  // a supernode above the subtrees with more operations than this
                                // splits its own work over the threads
    // Widest descendant that opens or joins a gathered run (0: no gathered runs). Off by
    // default: on single-step equations copying the descendants' rows into panels cost more
    // than the separate products they replace (30,556 equations 5.4 s against 4.0 s, 100,980
    // equations 76 s against 51 s, one thread), at every thread count.
    int32_t gather_narrow = 0;
    // Chains of supernodes factorised as one block (ll_chains): at most this fraction of the
    // block's lower trapezoid not stored by its members, at most chain_block values in it
    // (0: no chains).
    double chain_zeros = 0.2;
    int64_t chain_block = int64_t{1} << 25;
    // A chain's members that update a later tile go as one gathered run (their rows of the
    // tile copied into one panel), unless their union is mostly zeros.
    bool chain_gather = true;
    bool kachman = false;
    double tol_abs = 0.0;
    double tol_rel = 0.0;
    int32_t bs = 0;             // block size of column-layout diagonal blocks (Kachman)
    int32_t* iszero = nullptr;  // (neq) flags of columns 1 .. neq (Kachman)
    double* pivots = nullptr;   // (neq) pivots of the replaced columns 1 .. neq, or none (Kachman)
    // (neq) pivot floor of each column 1 .. neq in place of tol_abs and tol_rel, or none
    // (Kachman)
    const double* pivot_floor_at = nullptr;
    // Where the pivots of the columns from column c0 + 1 go (null when none are kept).
    double* pivots_from(int64_t c0) const { return pivots != nullptr ? pivots + c0 : nullptr; }
    // The pivot floors of the columns from column c0 + 1 (null: tol_abs and tol_rel for all).
    const double* pivot_floor_from(int64_t c0) const {
        return pivot_floor_at != nullptr ? pivot_floor_at + c0 : nullptr;
    }
};

// How the updates of a factorization went (they depend on the structure alone): runs of
// narrow descendants gathered into one panel per tile, the updates in them, and the updates
// applied one descendant at a time (each counted once per tile it reaches); the blocks
// factorised by tiles.
struct ll_update_counts {
    int64_t gathered_runs = 0;
    int64_t gathered_updates = 0;
    int64_t single_updates = 0;
    int64_t tiled_blocks = 0;
    int64_t chains = 0;         // chains of supernodes factorised as one block
    int64_t chain_runs = 0;     // runs of a chain's members gathered into one panel per tile
    int64_t chain_updates = 0;  // the updates in them
};

// L of the loaded factor in place, the same sums as the DAXPY sweep of left_looking_sweep:
// every target supernode k takes its descendants' updates (in the order of the serial
// sweep's lists) tile by tile (ll_update_cols of its columns by ll_update_rows of its row
// list); a descendant's share of a tile, LF(rows) LF(cols)', is made by DSYRK (the triangle)
// and DGEMM (the rows below), or plain loops when thin, either straight into k's block when
// its rows are runs there (the contiguous cases, panel or column layout) or into the update
// buffer, which is subtracted through the relative positions (the scattered cases) once per
// run of descendants with the same rows in the tile. A chain of supernodes (ll_chains, by
// chain_zeros and chain_block) is one target: its members' values copied into one block of
// column layout, which takes the chain's updates as above and is factorised by tiles, then
// copied back; its members update a later tile as one gathered run (chain_gather), unless
// their union is mostly zeros. Runs of narrow descendants (at most gather_narrow
// columns each, when asked for) are gathered: their rows of the tile copied into one dense panel
// (zeros where a descendant has no entry, columns in the order of the list) whose product with
// itself is the run's update, made by one DSYRK/DGEMM and subtracted once; a descendant joins the
// run while the panel has at most 128 columns and its product stays within 3 times the
// multiply-adds that the run's descendants need one by one. Then the diagonal block is factorised
// (column layout: DPOTRF or the Kachman test by steps of 256 or bs columns; panel layout:
// panel by panel), its products and solves by row pieces (factor_piece_rows); a block of at
// least tile_min_cols columns by tiles whose steps are tasks (tiled_cholesky_tasks; with the
// Kachman test, tiles of its bs columns or of the panels, so the entries it zeroes are the
// same; a block that the test takes whole keeps the steps).
// Threads: omp_get_max_threads() (1 inside a parallel region): small subtrees of the
// supernodal tree run whole on one thread, the supernodes above them as soon as their
// children are done, large ones split into their fixed pieces. Every piece and the order of
// the updates of every value are those of one thread, and BLAS runs on one thread inside each
// piece, so the factor is the same bit for bit at any thread count.
// Returns 0, or the positive info of the first supernode (in supernode order) whose block is
// not positive definite (plain factorization; the factor is then unusable); `replaced` = the
// pivots the Kachman test replaced.
// cost: the flops of the factorization.   workspace: per thread neq + maxcolcnt 4-byte
// integers and one update buffer of at most ll_update_rows x ll_update_cols reals (the
// largest piece the lists need); per thread that factorises a chain, its block (at most
// chain_block reals); the update lists (one entry per descendant-target pair);
// neq reals for the reference diagonals (Kachman). The work array of maxMEM reals that the
// dry run sizes is the DAXPY sweep's; this form does not take it.
int32_t left_looking_blocked(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                             int32_t maxcolcnt, int32_t ns, const Vec<int32_t>& snode,
                             const Vec<int32_t>& sol2snode, const kelpo_routines& routines,
                             const ll_pivoting& pivoting, int32_t& replaced,
                             ll_update_counts* counts = nullptr);

// The LDL conversion of convert_sx2_ll_to_ldl spread over the threads (supernodes are
// independent, so the result does not depend on their number).
void convert_sx2_ll_to_ldl_threads(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                   Vec<double>& ELNZ, int32_t P, int32_t ns,
                                   const Vec<int32_t>& snode, const kelpo_routines& routines);

}  // namespace quarnel
