// What the stages of the level-3 left-looking sweep share (internal): the sweep record, the
// per-thread scratch with the gathered-run workspace, and the calls between the stages.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "base/region_exception.h"
#include "dense/tiled_cholesky.h"
#include "supernodal/factor/ll_blocked.h"
#include "supernodal/factor/ll_schedule.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel::ll_blocked_detail {

// Below this many multiply-adds a piece is computed by plain loops rather than a BLAS call.
constexpr int64_t small_piece = 4096;
// Updates by a descendant of this few columns go by plain loops too (a BLAS call costs more
// than it saves there), and a large product goes straight into the target only above it.
constexpr int64_t skinny = 4;

// Where a tile takes updates from narrow descendants, a run of them (in the order of the
// update list) is gathered into one dense panel: their rows of the tile, one column per
// descendant column, zeros where a descendant has no entry; the panel's product with itself
// (DSYRK/DGEMM) is the run's whole update of the tile, subtracted once. The rule, by cost:
// a descendant of at most piv.gather_narrow columns (none by default; see ll_pivoting) opens or
// joins a run; it joins while the run has at most ll_gather_cols columns and the panel's
// product, K columns by the union of the rows by the union of the columns, stays within
// ll_gather_ratio times the multiply-adds the descendants need one by one (so at least a third
// of the product is real work); a run
// of one descendant, or of at most `skinny` columns, or below `small_piece` multiply-adds,
// goes one descendant at a time as before. All of it depends on the structure alone.
constexpr int64_t ll_gather_cols = 128;
constexpr int64_t ll_gather_ratio = 3;

// A descendant's share of a tile: its pending rows `rows` (global row numbers), of which
// ua .. ub-1 are in the tile's columns and ta .. tb-1 in the tile's rows; X its values.
struct tile_update {
    const int32_t* rows = nullptr;
    int32_t ua = 0, ub = 0, ta = 0, tb = 0;
    int64_t ncF = 0, nrF = 0;
    const double* X = nullptr;  // X[t + m nrF]: pending row t, column m
};

// The workspace of gathered runs (sized at a thread's first run; tile-local keys are marked
// by stamps, never cleared). Each member's keys are found once, when it joins, and kept in
// `mkeys` (its row keys, then outside the diagonal tile its column keys); the panel is written
// from them, every place once (gaps as zeros), without a first pass that clears it.
struct gather_scratch {
    std::vector<int32_t> mark_r, mark_c;  // (ll_update_rows), (ll_update_cols) stamps
    std::vector<int32_t> pos_r, pos_c;    // the keys' panel rows
    std::vector<int32_t> rows, cols;      // the run's row and column numbers, ascending
    std::vector<int32_t> mkeys;           // the members' keys, member after member
    std::vector<int64_t> mstart;          // (members + 1) where each member's keys start
    std::vector<double> panel;            // (ll_update_cols + ll_update_rows) x ll_gather_cols
    std::vector<double> product;          // ll_update_rows x ll_update_cols
    std::vector<tile_update> members;
    int32_t stamp = 0;
    int64_t K = 0, Ur = 0, Uc = 0;
    int32_t rmin = 0, rmax = -1, cmin = 0, cmax = -1;  // ranges of the marked keys
    // Sizes the arrays once.
    void prepare() {
        if (!panel.empty()) return;
        mark_r.assign(ll_update_rows, 0);
        mark_c.assign(ll_update_cols, 0);
        pos_r.assign(ll_update_rows, 0);
        pos_c.assign(ll_update_cols, 0);
        rows.assign(ll_update_rows, 0);
        cols.assign(ll_update_cols, 0);
        mkeys.reserve(static_cast<size_t>(ll_update_rows + ll_update_cols) * 4);
        mstart.reserve(ll_gather_cols + 1);
        panel.assign(static_cast<size_t>(ll_update_cols + ll_update_rows) * ll_gather_cols, 0.0);
        product.assign(static_cast<size_t>(ll_update_rows) * ll_update_cols, 0.0);
        members.reserve(ll_gather_cols);
    }
};

struct thread_scratch {
    std::vector<int32_t> relpos;  // (neq+1) relative positions in the target relpos_of
    int32_t relpos_of = 0;
    std::vector<int32_t> relmap;  // (maxcolcnt) relpos of a descendant's rows
    std::vector<double> buf;      // the update buffer
    gather_scratch gather;
    std::vector<double> chain;       // the block of a chain this thread factorises
    std::vector<char> taken;         // (a tile's updates) 1: applied with their chain, 2: alone
    std::vector<int64_t> next_same;  // (a tile's updates) the next one of the same chain, or -1
    std::vector<int64_t> last_of;    // (ns + 1) by chain top: scratch of next_same, -1
    int64_t gathered_runs = 0, gathered_updates = 0, single_updates = 0, tiled_blocks = 0;
    int64_t chains = 0, chain_runs = 0, chain_updates = 0;
};

struct sweep {
    int32_t P;
    const Vec<int64_t>& EXTLNZ;
    const Vec<int64_t>& XBSUB;
    const Vec<int32_t>& BSUB;
    double* E;  // ELNZ(1)
    const Vec<int32_t>& snode;
    const Vec<int32_t>& sol2snode;
    const kelpo_routines& r;
    const ll_pivoting& piv;
    const ll_update_lists& lists;
    const ll_chains& chains;
    std::vector<thread_scratch>& scratch;
    std::vector<double>& refdiag;  // (neq) reference diagonals, 0-based by column
    std::atomic<int32_t> failmin;  // smallest failing supernode so far (ns + 1: none)
    std::vector<int32_t> info;     // (ns) 0-based: info of a failing supernode
    std::atomic<int32_t> replaced{0};
    region_exception failure{};  // the first exception of the threads (an allocation that failed)
};

// Runs fn(); an exception inside it (an allocation that fails) stops the sweep and is kept,
// since an exception may not leave a task or a parallel region (left_looking_blocked throws it
// once its threads are done).
template <class Fn>
void guarded(sweep& s, const Fn& fn) {
    if (!s.failure.run(fn)) s.failmin.store(0);
}

// Runs fn(0 .. count-1), as tasks of the enclosing parallel region when `split`.
template <class Fn>
void for_pieces(int64_t count, bool split, const Fn& fn) {
    if (split && count > 1) {
        const Fn* f = &fn;
#pragma omp taskloop grainsize(1)
        for (int64_t i = 0; i < count; ++i) (*f)(i);
    } else {
        for (int64_t i = 0; i < count; ++i) fn(i);
    }
}

// The scratch of the calling thread.
thread_scratch& my_scratch(sweep& s);

// The diagonal step of a tiled block: the tile's own (first = its first column in the block,
// n its order), returning 0 or the failing order within it as DPOTRF does.
using diagonal_fn = std::function<int32_t(int64_t first, int64_t n, double* a, int64_t ld)>;

// A factorisation by tiles whose first tasks are those that `before` submits (see
// tiled_trapezoid); returns the info.
using tiled_factor = std::function<int32_t(std::function<void(const tile_task_submit&)> before)>;

// The update walk (ll_update_tiles.cpp): the relative positions of a target's rows, the
// updates of each of its tiles, and a tile's updates applied.
void set_relpos(const sweep& s, int32_t k, const snode_shape& sh, thread_scratch& sc);
// Which updates of target k reach which of its tiles, in the order of its update list: tile
// t's are upd[at[t] .. at[t+1]), tiles numbered as process_node numbers them (column piece j's
// from its diagonal tile j * ll_update_cols / ll_update_rows on, then piece j+1's). Found once
// per target, so a tile no longer scans the whole list.
struct tile_lists {
    std::vector<int64_t> at;
    std::vector<int64_t> upd;
};

void bucket_updates(const sweep& s, int32_t k, const snode_shape& sh, int64_t count,
                    const std::vector<int64_t>& first_tile, thread_scratch& sc, tile_lists& tl);
void apply_tile(sweep& s, int32_t k, const snode_shape& sh, double* block, int64_t j, int64_t i,
                thread_scratch& sc, const int64_t* list = nullptr, int64_t nlist = 0);

// The block factorisation (ll_block_factor.cpp): by columns, panels or tiles, with or without
// the pivot test, and the record of a failure.
int64_t tile_width(const sweep& s, const snode_shape& sh);
std::vector<int64_t> block_edges(const sweep& s, const snode_shape& sh, int64_t b);
int32_t factorise_tiled(sweep& s, const snode_shape& sh, double* block, std::vector<int64_t> edges,
                        int64_t first, int64_t below, diagonal_fn diagonal = nullptr,
                        std::function<void(const tile_task_submit&)> before = nullptr);
void keep_reference_diagonals(sweep& s, const snode_shape& sh, const double* block, int32_t c0,
                              int32_t c1);
int32_t factorise_node(sweep& s, const snode_shape& sh, double* block, bool split);
void node_failed(sweep& s, int32_t k, int32_t info);

// One target's updates, then its block (ll_blocked.cpp).
int32_t update_and_factorise(sweep& s, int32_t k, const snode_shape& sh, double* block, bool split,
                             const tiled_factor& tiled, bool tasks = true);

// A chain of supernodes as one block (ll_chain_block.cpp).
void process_chain(sweep& s, int32_t a, int32_t b, bool split);

}  // namespace quarnel::ll_blocked_detail
