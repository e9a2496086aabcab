// Level-3 left-looking supernodal factorization on threads: descendant updates by DSYRK/DGEMM
// into per-thread buffers, assembly into the target, chunked block factorization, tree tasks.
#include "supernodal/factor/ll_blocked.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "dense/tiled_cholesky.h"
#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/ll_schedule.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace fb = factor_blas;

namespace {

// Below this many multiply-adds a piece is computed by plain loops rather than a BLAS call.
constexpr int64_t small_piece = 4096;
// Updates by a descendant of this few columns go by plain loops too (a BLAS call costs more
// than it saves there), and a large product goes straight into the target only above it.
constexpr int64_t skinny = 4;
// Below this many estimated operations the whole factorization runs on one thread.
constexpr double min_threaded_work = 2.0e6;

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

// One column of a gathered panel: y[p] = x[i] for the places p = place[i] (ascending, within
// [from, to)), zeros in the places between them.
inline void write_panel_column(double* y, const double* x, const int32_t* place, int64_t count,
                               int64_t from, int64_t to) {
    int64_t next = from;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t p = place[i];
        for (; next < p; ++next) y[next] = 0.0;
        y[p] = x[i];
        next = p + 1;
    }
    for (; next < to; ++next) y[next] = 0.0;
}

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
    std::atomic<bool> no_memory{false};  // an allocation failed inside the threads
};

// Runs fn(); an allocation that fails inside it stops the sweep and is recorded, since an
// exception may not leave a task or a parallel region (left_looking_blocked throws
// std::bad_alloc once its threads are done).
template <class Fn>
void guarded(sweep& s, const Fn& fn) {
    try {
        fn();
    } catch (const std::bad_alloc&) {
        s.no_memory.store(true);
        s.failmin.store(0);
    }
}

// Rows per piece when `rows` rows are split for the products and solves of a block: pieces
// of at least ll_factor_rows (a large DGEMM runs at its best on long pieces), at most 16 of
// them, a multiple of 256 rows. Depends on `rows` alone, never on the threads.
int64_t factor_piece_rows(int64_t rows) {
    const int64_t sixteenth = ((rows + 15) / 16 + 255) / 256 * 256;
    return std::max<int64_t>(ll_factor_rows, sixteenth);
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

thread_scratch& my_scratch(sweep& s) {
    return s.scratch[static_cast<size_t>(omp_get_thread_num()) % s.scratch.size()];
}

// buf(rows x cw, leading dimension rows) (+)= X(t0 .. t0+rows-1, :) X(ua .. ua+cw-1, :)' over
// the ncF columns of X (leading dimension ldx): added to buf when accumulate, else stored.
// With tri (t0 = ua, rows >= cw) the top cw x cw square is a lower triangle (DSYRK) and the
// rows below it a rectangle (DGEMM).
void update_piece(const kelpo_routines& r, const double* X, int64_t ldx, int64_t ncF, int64_t t0,
                  int64_t rows, int64_t ua, int64_t cw, bool tri, bool accumulate, double* buf) {
    if (ncF * rows * cw <= small_piece || ncF <= skinny) {
        // Column by column: each buffer column stays in the first-level cache over the ncF
        // products that add to it.
        for (int64_t u = 0; u < cw; ++u) {
            double* col = buf + u * rows;
            const int64_t tf = tri ? u : 0;
            if (!accumulate) std::fill(col + tf, col + rows, 0.0);
            for (int64_t m = 0; m < ncF; ++m) {
                const double* xm = X + m * ldx;
                const double a = xm[ua + u];
                const double* xt = xm + t0;
                for (int64_t t = tf; t < rows; ++t) col[t] += xt[t] * a;
            }
        }
        return;
    }
    const double beta = accumulate ? 1.0 : 0.0;
    if (tri) {
        fb::syrk_ln(r, cw, ncF, 1.0, X + ua, ldx, beta, buf, rows);
        if (rows > cw) {
            fb::gemm_nt(r, rows - cw, cw, ncF, 1.0, X + ua + cw, ldx, X + ua, ldx, beta, buf + cw,
                        rows);
        }
    } else {
        fb::gemm_nt(r, rows, cw, ncF, 1.0, X + t0, ldx, X + ua, ldx, beta, buf, rows);
    }
}

// C (leading dimension ldc) -= X(t0 .. t0+rows-1, :) X(ua .. ua+cw-1, :)', C being k's block
// at the place of row t0 in the column of row ua; with tri (t0 = ua) the top cw x cw square
// only in its lower triangle (DSYRK), the rows below it by DGEMM.
void direct_piece(const kelpo_routines& r, const double* X, int64_t ldx, int64_t ncF, int64_t t0,
                  int64_t rows, int64_t ua, int64_t cw, bool tri, double* C, int64_t ldc) {
    if (ncF * rows * cw <= small_piece || ncF <= skinny) {
        for (int64_t u = 0; u < cw; ++u) {
            double* col = C + u * ldc;
            const int64_t tf = tri ? u : 0;
            for (int64_t m = 0; m < ncF; ++m) {
                const double* xm = X + m * ldx;
                const double a = xm[ua + u];
                const double* xt = xm + t0;
                for (int64_t t = tf; t < rows; ++t) col[t] -= xt[t] * a;
            }
        }
        return;
    }
    if (tri) {
        fb::syrk_ln(r, cw, ncF, -1.0, X + ua, ldx, 1.0, C, ldc);
        if (rows > cw) {
            fb::gemm_nt(r, rows - cw, cw, ncF, -1.0, X + ua + cw, ldx, X + ua, ldx, 1.0, C + cw,
                        ldc);
        }
    } else {
        fb::gemm_nt(r, rows, cw, ncF, -1.0, X + t0, ldx, X + ua, ldx, 1.0, C, ldc);
    }
}

// Row `idx` (0-based) of k's row list: its columns, then its rows below.
inline int32_t row_of_list(const sweep& s, int32_t k, const snode_shape& sh, int64_t idx) {
    return idx < sh.ncols ? sh.first + static_cast<int32_t>(idx)
                          : s.BSUB(s.XBSUB(k) + (idx - sh.ncols));
}

// F's (update e's) share of tile (j, i) of k; false when it has none.
bool tile_share(const sweep& s, int64_t e, bool diagonal, int32_t cf, int32_t cl, int32_t rlo,
                int32_t rhi, tile_update& u) {
    const size_t ue = static_cast<size_t>(e);
    if (s.lists.last_row[ue] < rlo) return false;
    const int32_t F = s.lists.desc[ue];
    const int32_t n = s.lists.npend[ue];
    const int32_t* rows = s.BSUB.data() + (s.XBSUB(F + 1) - n - 1);
    const int32_t ua = static_cast<int32_t>(std::lower_bound(rows, rows + n, cf) - rows);
    if (ua >= n || rows[ua] > cl) return false;
    const int32_t ub = static_cast<int32_t>(std::upper_bound(rows + ua, rows + n, cl) - rows);
    // F's rows in this tile: from its first column in the piece (diagonal tile, where the
    // tile's rows start above the piece) or from the tile's first row.
    const int32_t ta =
        diagonal ? ua : static_cast<int32_t>(std::lower_bound(rows + ub, rows + n, rlo) - rows);
    const int32_t tb = static_cast<int32_t>(std::upper_bound(rows + ta, rows + n, rhi) - rows);
    if (tb <= ta) return false;
    u.rows = rows;
    u.ua = ua;
    u.ub = ub;
    u.ta = ta;
    u.tb = tb;
    u.ncF = s.snode(F + 1) - s.snode(F);
    u.nrF = s.XBSUB(F + 1) - s.XBSUB(F);
    u.X = s.E + (s.EXTLNZ(F) - 1) + u.ncF * u.ncF + u.nrF - n;
    return true;
}

// The relative positions of k's rows in sc (once per target and thread): column f + c at
// w - 1 - c, row c of the rows below at nr - 1 - c.
void set_relpos(const sweep& s, int32_t k, const snode_shape& sh, thread_scratch& sc) {
    if (sc.relpos_of == k) return;
    const int64_t nr = sh.nrows_below, w = sh.ncols + nr;
    for (int32_t c = 0; c < sh.ncols; ++c) {
        sc.relpos[static_cast<size_t>(sh.first + c)] = static_cast<int32_t>(w - 1 - c);
    }
    const int32_t* below = s.BSUB.data() + (s.XBSUB(k) - 1);
    for (int64_t c = 0; c < nr; ++c) {
        sc.relpos[static_cast<size_t>(below[c])] = static_cast<int32_t>(nr - 1 - c);
    }
    sc.relpos_of = k;
}

// Which updates of target k reach which of its tiles, in the order of its update list: tile
// t's are upd[at[t] .. at[t+1]), tiles numbered as process_node numbers them (column piece j's
// from its diagonal tile j * ll_update_cols / ll_update_rows on, then piece j+1's). Found once
// per target, so a tile no longer scans the whole list.
struct tile_lists {
    std::vector<int64_t> at;
    std::vector<int64_t> upd;
};

// Fills tl for k's `count` tiles (first_tile[j]: the number of column piece j's diagonal
// tile). An update reaches tile (j, i) when it has a column in piece j and a pending row in
// row piece i: for each piece of its columns its rows are walked from tile to tile by one
// binary search each.
// cost: O(updates x pieces reached + pairs x log rows).   workspace: 2 int64 per pair.
void bucket_updates(const sweep& s, int32_t k, const snode_shape& sh, int64_t count,
                    const std::vector<int64_t>& first_tile, thread_scratch& sc, tile_lists& tl) {
    set_relpos(s, k, sh, sc);
    const int32_t f = sh.first, nc = sh.ncols;
    const int64_t w = nc + sh.nrows_below;
    const int64_t e0 = s.lists.start[static_cast<size_t>(k - 1)];
    const int64_t e1 = s.lists.start[static_cast<size_t>(k)];
    std::vector<int64_t> pair_tile, pair_e;
    for (int64_t e = e0; e < e1; ++e) {
        const size_t ue = static_cast<size_t>(e);
        const int32_t F = s.lists.desc[ue];
        const int32_t n = s.lists.npend[ue];
        const int32_t* rows = s.BSUB.data() + (s.XBSUB(F + 1) - n - 1);
        for (int64_t j = s.lists.piece0[ue]; j <= s.lists.piece1[ue]; ++j) {
            const int32_t cf = f + static_cast<int32_t>(j) * ll_update_cols;
            const int32_t cl = std::min(cf + ll_update_cols, f + nc) - 1;
            int32_t t = static_cast<int32_t>(std::lower_bound(rows, rows + n, cf) - rows);
            if (t >= n || rows[t] > cl) continue;
            const int64_t diag = j * ll_update_cols / ll_update_rows;
            while (t < n) {
                const int64_t i =
                    (w - 1 - sc.relpos[static_cast<size_t>(rows[t])]) / ll_update_rows;
                pair_tile.push_back(first_tile[static_cast<size_t>(j)] + i - diag);
                pair_e.push_back(e);
                if ((i + 1) * ll_update_rows >= w) break;
                const int32_t next = row_of_list(s, k, sh, (i + 1) * ll_update_rows);
                t = static_cast<int32_t>(std::lower_bound(rows + t + 1, rows + n, next) - rows);
            }
        }
    }
    tl.at.assign(static_cast<size_t>(count) + 1, 0);
    for (const int64_t t : pair_tile) ++tl.at[static_cast<size_t>(t) + 1];
    for (int64_t t = 0; t < count; ++t) {
        tl.at[static_cast<size_t>(t) + 1] += tl.at[static_cast<size_t>(t)];
    }
    tl.upd.resize(pair_e.size());
    std::vector<int64_t> fill(tl.at.begin(), tl.at.end() - 1);
    for (size_t q = 0; q < pair_e.size(); ++q) {
        tl.upd[static_cast<size_t>(fill[static_cast<size_t>(pair_tile[q])]++)] = pair_e[q];
    }
}

// Tile (j, i) of target k: the updates by all its descendants of its columns in piece j
// (ll_update_cols wide) and of the rows of its row list in piece i (ll_update_rows long).
// With `list`, the updates to look at are list[0 .. nlist-1] (those that reach the tile, in
// the order of k's list), else the whole list of k.
void apply_tile(sweep& s, int32_t k, const snode_shape& sh, double* block, int64_t j, int64_t i,
                thread_scratch& sc, const int64_t* list = nullptr, int64_t nlist = 0) {
    if (list != nullptr && nlist == 0) return;
    const int32_t f = sh.first, l = sh.last, nc = sh.ncols;
    const int64_t nr = sh.nrows_below, w = nc + nr;
    const int32_t cf = f + static_cast<int32_t>(j) * ll_update_cols;
    const int32_t cl = std::min(cf + ll_update_cols, f + nc) - 1;
    const int64_t i0 = i * ll_update_rows, i1 = std::min<int64_t>(i0 + ll_update_rows, w);
    const int32_t rlo = row_of_list(s, k, sh, i0), rhi = row_of_list(s, k, sh, i1 - 1);
    // The tile holds the diagonal of its columns when its rows start at or above them.
    const bool diagonal = rlo <= cf;
    set_relpos(s, k, sh, sc);
    const int32_t nb = sh.npanels, P = s.P;
    int32_t* const map = sc.relmap.data();

    // The buffer g_buf holds the sum of the updates of a run of consecutive descendants whose
    // rows in this tile are the same (rows g_rows[0 .. g_nrows-1], the first g_cw of them, or
    // the columns g_cols[0 .. g_cw-1] outside the diagonal tile, being the columns), or a
    // gathered run's update; it is subtracted from k's block when the run ends.
    const double* g_buf = sc.buf.data();
    const int32_t* g_rows = nullptr;
    const int32_t* g_cols = nullptr;
    int64_t g_nrows = 0, g_cw = 0;
    auto flush = [&]() {
        if (g_rows == nullptr) return;
        const int64_t nrows = g_nrows, cw = g_cw;
        for (int64_t t = 0; t < nrows; ++t) map[t] = sc.relpos[static_cast<size_t>(g_rows[t])];
        const bool contiguous = map[0] - map[nrows - 1] + 1 == nrows;
        // Rows before `split` lie in k's columns, the rest below them.
        const int64_t split = std::upper_bound(g_rows, g_rows + nrows, l) - g_rows;
        for (int64_t u = 0; u < cw; ++u) {
            const double* src = g_buf + u * nrows;
            const int64_t tfirst = diagonal ? u : 0;  // buffer row of the column's first value
            const int64_t c = g_cols[u] - f;          // k's local column
            if (sh.panel) {
                // Rows nc - 1 - relpos, in the storage of the column's panel.
                const int64_t p = c / P;
                double* const col = block + panel_start(p, nb, P) + (c % P) * (nb - p) * P - p * P;
                if (contiguous) {
                    double* dst = col + (nc - 1 - map[tfirst]);
                    for (int64_t t = tfirst; t < nrows; ++t) dst[t - tfirst] -= src[t];
                } else {
                    for (int64_t t = tfirst; t < nrows; ++t) col[nc - 1 - map[t]] -= src[t];
                }
            } else {
                double* const dcol = block + c * nc;            // diagonal block
                double* const bcol = block + nc * nc + c * nr;  // rows below
                const int64_t sp = std::max(split, tfirst);
                if (contiguous) {
                    if (sp > tfirst) {
                        double* dst = dcol + (w - 1 - map[tfirst]);
                        for (int64_t t = tfirst; t < sp; ++t) dst[t - tfirst] -= src[t];
                    }
                    if (nrows > sp) {
                        double* dst = bcol + (nr - 1 - map[sp]);
                        for (int64_t t = sp; t < nrows; ++t) dst[t - sp] -= src[t];
                    }
                } else {
                    for (int64_t t = tfirst; t < sp; ++t) dcol[w - 1 - map[t]] -= src[t];
                    for (int64_t t = sp; t < nrows; ++t) bcol[nr - 1 - map[t]] -= src[t];
                }
            }
        }
        g_rows = nullptr;
        g_buf = sc.buf.data();
    };

    // Tile-local keys: a row's place in the tile's rows, a column's place in the piece
    // (outside the diagonal tile; in it the columns are rows of the tile too).
    const int64_t col0 = j * ll_update_cols;
    auto row_key = [&](int32_t row) {
        return static_cast<int32_t>(w - 1 - sc.relpos[static_cast<size_t>(row)] - i0);
    };
    auto col_key = [&](int32_t row) { return static_cast<int32_t>(row - f - col0); };

    // Positions e0 .. e1-1 walk the updates to look at; update_at(e) is the update's index.
    const int64_t e0 = list != nullptr ? 0 : s.lists.start[static_cast<size_t>(k - 1)];
    const int64_t e1 = list != nullptr ? nlist : s.lists.start[static_cast<size_t>(k)];
    auto update_at = [list](int64_t e) { return list != nullptr ? list[e] : e; };

    // A fresh run in sc.gather.
    auto start_run = [&]() {
        gather_scratch& g = sc.gather;
        g.prepare();
        if (++g.stamp == 0) {
            std::fill(g.mark_r.begin(), g.mark_r.end(), 0);
            std::fill(g.mark_c.begin(), g.mark_c.end(), 0);
            g.stamp = 1;
        }
        g.members.clear();
        g.mkeys.clear();
        g.mstart.assign(1, 0);
        g.K = 0;
        g.Ur = 0;
        g.Uc = 0;
        g.rmin = ll_update_rows;
        g.rmax = -1;
        g.cmin = ll_update_cols;
        g.cmax = -1;
    };
    // Share u's keys appended to sc.gather.mkeys (from `base`), and the rows and columns it
    // would add to the run's.
    auto member_keys = [&](const tile_update& u, int64_t& new_r, int64_t& new_c) {
        gather_scratch& g = sc.gather;
        const size_t base = g.mkeys.size();
        new_r = 0;
        new_c = 0;
        for (int32_t t = u.ta; t < u.tb; ++t) {
            const int32_t key = row_key(u.rows[t]);
            g.mkeys.push_back(key);
            if (g.mark_r[static_cast<size_t>(key)] != g.stamp) {
                ++new_r;
                if (diagonal && t < u.ub) ++new_c;
            }
        }
        if (!diagonal) {
            for (int32_t t = u.ua; t < u.ub; ++t) {
                const int32_t key = col_key(u.rows[t]);
                g.mkeys.push_back(key);
                if (g.mark_c[static_cast<size_t>(key)] != g.stamp) ++new_c;
            }
        }
        return base;
    };
    // u joins the run with its keys from `base`.
    auto join_run = [&](const tile_update& u, size_t base, int64_t new_r, int64_t new_c) {
        gather_scratch& g = sc.gather;
        const int64_t nrows = u.tb - u.ta, cw = u.ub - u.ua;
        const int32_t* key = g.mkeys.data() + base;
        for (int64_t t = 0; t < nrows; ++t) g.mark_r[static_cast<size_t>(key[t])] = g.stamp;
        g.rmin = std::min(g.rmin, key[0]);
        g.rmax = std::max(g.rmax, key[nrows - 1]);
        if (!diagonal) {
            for (int64_t t = nrows; t < nrows + cw; ++t) {
                g.mark_c[static_cast<size_t>(key[t])] = g.stamp;
            }
            g.cmin = std::min(g.cmin, key[nrows]);
            g.cmax = std::max(g.cmax, key[nrows + cw - 1]);
        }
        g.mstart.push_back(static_cast<int64_t>(g.mkeys.size()));
        g.Ur += new_r;
        g.Uc += new_c;
        g.K += u.ncF;
        g.members.push_back(u);
    };

    // Collects the run that starts at update e (narrow, with share u) into sc.gather and
    // returns the first update after it; the run's size is in sc.gather.
    auto collect_run = [&](int64_t e, int64_t e1, const tile_update& u0) {
        gather_scratch& g = sc.gather;
        start_run();
        int64_t useful = 0;
        tile_update u = u0;
        for (const int64_t first = e; e < e1; ++e) {
            const size_t ue = static_cast<size_t>(update_at(e));
            if (e != first) {
                if (j < s.lists.piece0[ue] || j > s.lists.piece1[ue]) continue;
                if (!tile_share(s, update_at(e), diagonal, cf, cl, rlo, rhi, u)) continue;
            }
            if (u.ncF > s.piv.gather_narrow || g.K + u.ncF > ll_gather_cols) break;
            int64_t new_r = 0, new_c = 0;
            const size_t base = member_keys(u, new_r, new_c);
            const int64_t share = u.ncF * (u.tb - u.ta) * (u.ub - u.ua);
            const int64_t K = g.K + u.ncF;
            if (!g.members.empty() &&
                K * (g.Ur + new_r) * (g.Uc + new_c) > ll_gather_ratio * (useful + share)) {
                g.mkeys.resize(base);
                break;
            }
            useful += share;
            join_run(u, base, new_r, new_c);
        }
        return e;
    };

    // The members of e's chain from e on (sc.next_same) that reach this tile (e's share u0)
    // into sc.gather, and true; false when fewer than two or when the product of their union
    // would exceed ll_gather_ratio times the multiply-adds they need one by one. Their places
    // in sc.taken: 1 (gathered) or 2 (each alone).
    auto collect_chain = [&](int64_t e, const tile_update& u0) {
        gather_scratch& g = sc.gather;
        start_run();
        int64_t useful = 0;
        tile_update u = u0;
        for (int64_t e2 = e; e2 >= 0; e2 = sc.next_same[static_cast<size_t>(e2 - e0)]) {
            const size_t ue = static_cast<size_t>(update_at(e2));
            if (e2 != e) {
                if (j < s.lists.piece0[ue] || j > s.lists.piece1[ue]) continue;
                if (!tile_share(s, update_at(e2), diagonal, cf, cl, rlo, rhi, u)) continue;
            }
            int64_t new_r = 0, new_c = 0;
            const size_t base = member_keys(u, new_r, new_c);
            useful += u.ncF * (u.tb - u.ta) * (u.ub - u.ua);
            join_run(u, base, new_r, new_c);
        }
        const bool gather = g.members.size() >= 2 && g.K * g.Ur * g.Uc <= ll_gather_ratio * useful;
        for (int64_t e2 = e; e2 >= 0; e2 = sc.next_same[static_cast<size_t>(e2 - e0)]) {
            sc.taken[static_cast<size_t>(e2 - e0)] = gather ? 1 : 2;
        }
        return gather;
    };

    // The gathered run of sc.gather (a chain's members when `chain`): panel, product, and the
    // buffer set for flush().
    auto apply_run = [&](bool chain) {
        gather_scratch& g = sc.gather;
        const int64_t Ur = g.Ur;
        const int64_t Uc = g.Uc;
        // Panel rows: outside the diagonal tile the columns first, then the rows; in it the
        // rows alone, whose first Uc are the columns. The marked keys in ascending order give
        // each its place.
        const int64_t top = diagonal ? 0 : Uc;
        const int64_t ld = top + Ur;
        int32_t n = 0;
        for (int32_t key = g.rmin; key <= g.rmax; ++key) {
            if (g.mark_r[static_cast<size_t>(key)] != g.stamp) continue;
            g.pos_r[static_cast<size_t>(key)] = static_cast<int32_t>(top + n);
            g.rows[static_cast<size_t>(n)] = row_of_list(s, k, sh, i0 + key);
            ++n;
        }
        if (!diagonal) {
            n = 0;
            for (int32_t key = g.cmin; key <= g.cmax; ++key) {
                if (g.mark_c[static_cast<size_t>(key)] != g.stamp) continue;
                g.pos_c[static_cast<size_t>(key)] = n;
                g.cols[static_cast<size_t>(n)] = static_cast<int32_t>(f + col0 + key);
                ++n;
            }
        }
        // The members by chunks of at most ll_gather_cols columns (or one wider member), each
        // chunk's product added to the last: the chunks depend on the members alone.
        size_t q0 = 0;
        bool first_chunk = true;
        while (q0 < g.members.size()) {
            size_t q1 = q0;
            int64_t K = 0;
            while (q1 < g.members.size() && (q1 == q0 || K + g.members[q1].ncF <= ll_gather_cols)) {
                K += g.members[q1].ncF;
                ++q1;
            }
            if (g.panel.size() < static_cast<size_t>(ld * K)) {
                g.panel.resize(static_cast<size_t>(ld * K));
            }
            double* const Y = g.panel.data();
            int64_t m0 = 0;
            for (size_t q = q0; q < q1; ++q) {
                const tile_update& u = g.members[q];
                const int64_t nrows = u.tb - u.ta, cw = u.ub - u.ua;
                int32_t* const place = g.mkeys.data() + g.mstart[q];
                for (int64_t t = 0; t < nrows; ++t) {
                    place[t] = g.pos_r[static_cast<size_t>(place[t])];
                }
                if (!diagonal) {
                    for (int64_t t = nrows; t < nrows + cw; ++t) {
                        place[t] = g.pos_c[static_cast<size_t>(place[t])];
                    }
                }
                for (int64_t m = 0; m < u.ncF; ++m) {
                    const double* x = u.X + m * u.nrF;
                    double* y = Y + (m0 + m) * ld;
                    if (!diagonal) write_panel_column(y, x + u.ua, place + nrows, cw, 0, top);
                    write_panel_column(y, x + u.ta, place, nrows, top, ld);
                }
                m0 += u.ncF;
            }
            update_piece(s.r, Y, ld, K, top, Ur, 0, Uc, diagonal, !first_chunk, g.product.data());
            first_chunk = false;
            q0 = q1;
        }
        g_buf = g.product.data();
        g_rows = g.rows.data();
        g_cols = diagonal ? g.rows.data() : g.cols.data();
        g_nrows = Ur;
        g_cw = Uc;
        (chain ? sc.chain_runs : sc.gathered_runs) += 1;
        (chain ? sc.chain_updates : sc.gathered_updates) += static_cast<int64_t>(g.members.size());
        flush();
    };

    tile_update u;
    // The members of a chain reach the tile as one gathered run, at the place of the first of
    // them (unless their union is mostly zeros: then one by one, `declined`).
    const bool chain_runs = s.piv.chain_gather && s.chains.count > 0;
    if (chain_runs) {
        // Each update's next one from the same chain, by a walk from the end.
        const size_t n = static_cast<size_t>(e1 - e0);
        sc.taken.assign(n, 0);
        sc.next_same.assign(n, -1);
        if (sc.last_of.empty()) sc.last_of.assign(s.chains.top.size() + 1, -1);
        for (int64_t e = e1 - 1; e >= e0; --e) {
            const size_t F =
                static_cast<size_t>(s.lists.desc[static_cast<size_t>(update_at(e))] - 1);
            if (s.chains.top[F] == s.chains.first[F]) continue;
            int64_t& last = sc.last_of[static_cast<size_t>(s.chains.top[F])];
            sc.next_same[static_cast<size_t>(e - e0)] = last;
            last = e;
        }
        for (int64_t e = e0; e < e1; ++e) {
            const size_t F =
                static_cast<size_t>(s.lists.desc[static_cast<size_t>(update_at(e))] - 1);
            sc.last_of[static_cast<size_t>(s.chains.top[F])] = -1;
        }
    }
    for (int64_t e = e0; e < e1;) {
        if (chain_runs && sc.taken[static_cast<size_t>(e - e0)] == 1) {
            ++e;
            continue;
        }
        const size_t ue = static_cast<size_t>(update_at(e));
        if (j < s.lists.piece0[ue] || j > s.lists.piece1[ue] ||
            !tile_share(s, update_at(e), diagonal, cf, cl, rlo, rhi, u)) {
            ++e;  // the update does not reach this tile
            continue;
        }
        if (chain_runs && sc.taken[static_cast<size_t>(e - e0)] == 0) {
            const size_t F = static_cast<size_t>(s.lists.desc[ue] - 1);
            if (s.chains.top[F] != s.chains.first[F] && collect_chain(e, u)) {
                flush();
                apply_run(true);
                ++e;
                continue;
            }
        }
        if (u.ncF <= s.piv.gather_narrow) {
            const int64_t next = collect_run(e, e1, u);
            const gather_scratch& g = sc.gather;
            if (g.members.size() > 1 && g.K > skinny && g.K * g.Ur * g.Uc > small_piece) {
                flush();
                apply_run(false);
                e = next;
                continue;
            }
        }
        ++e;
        sc.single_updates += 1;
        const int32_t* rows = u.rows;
        const int32_t ta = u.ta, tb = u.tb, ua = u.ua, ub = u.ub;
        const int64_t nrows = tb - ta, cw = ub - ua;
        const int64_t ncF = u.ncF, nrF = u.nrF;
        const double* X = u.X;
        const bool same = g_rows != nullptr && g_buf == sc.buf.data() && nrows == g_nrows &&
                          cw == g_cw && std::equal(rows + ta, rows + tb, g_rows) &&
                          (diagonal || std::equal(rows + ua, rows + ub, g_cols));
        // Consecutive columns and rows that follow each other in k's row list: a product
        // large enough for BLAS goes straight into k's block, whose columns hold those rows
        // as runs. Thin ones rather join the buffer, which stays in cache over a run of
        // descendants with the same rows.
        const int32_t c0 = rows[ua] - f;
        if (!same && ncF > skinny && cw > skinny && ncF * nrows * cw > small_piece &&
            rows[ub - 1] - rows[ua] == cw - 1 &&
            sc.relpos[static_cast<size_t>(rows[ta])] -
                    sc.relpos[static_cast<size_t>(rows[tb - 1])] ==
                nrows - 1 &&
            (!sh.panel || c0 / P == (rows[ub - 1] - f) / P)) {
            flush();
            if (sh.panel) {
                const int64_t p = c0 / P, ldp = int64_t{nb - p} * P;
                double* const C = block + panel_start(p, nb, P) + (c0 % P) * ldp - p * P;
                direct_piece(s.r, X, nrF, ncF, ta, nrows, ua, cw, diagonal, C + (rows[ta] - f),
                             ldp);
            } else {
                const int32_t V =
                    static_cast<int32_t>(std::upper_bound(rows + ta, rows + tb, l) - rows);
                if (V > ta) {
                    direct_piece(s.r, X, nrF, ncF, ta, V - ta, ua, cw, diagonal,
                                 block + int64_t{c0} * nc + (rows[ta] - f), nc);
                }
                const int32_t t2 = std::max(ta, V);
                if (tb > t2) {
                    direct_piece(s.r, X, nrF, ncF, t2, tb - t2, ua, cw, false,
                                 block + int64_t{nc} * nc + c0 * nr +
                                     (nr - 1 - sc.relpos[static_cast<size_t>(rows[t2])]),
                                 nr);
                }
            }
            continue;
        }
        if (!same) {
            flush();
            g_rows = rows + ta;
            g_cols = rows + ua;
            g_nrows = nrows;
            g_cw = cw;
        }
        update_piece(s.r, X, nrF, ncF, ta, nrows, ua, cw, diagonal, same, sc.buf.data());
    }
    flush();
}

// The diagonal step of a block of b columns at A: Cholesky, or the Kachman test from column
// `col0` of the supernode. Returns LAPACK's info (plain) or 0.
int32_t diagonal_step(sweep& s, const snode_shape& sh, int64_t col0, int32_t b, double* A,
                      int64_t lda, int32_t& count) {
    if (!s.piv.kachman) return fb::potrf_l(s.r, b, A, lda);
    const int64_t c = sh.first - 1 + col0;
    count += kachman_test_columns(b, A, lda, s.piv.tol_abs, s.piv.tol_rel, s.refdiag.data() + c,
                                  s.piv.iszero + c, s.r);
    return 0;
}

// Columns per tile of k's block when it is factorised by tiles, else 0 (column or panel
// steps). Blocks of at least tile_min_cols columns: plain ones by tile_cols; with the pivot
// test the tiles are the test's own blocks (bs columns in the column layout, the panels in the
// panel layout), so that the test zeroes within the same blocks as the steps would.
int64_t tile_width(const sweep& s, const snode_shape& sh) {
    if (sh.ncols < s.piv.tile_min_cols) return 0;
    if (!s.piv.kachman) return std::max(s.piv.tile_cols, 1);
    if (sh.panel) return sh.npanels > 1 ? s.P : 0;
    return s.piv.bs > 1 && s.piv.bs < sh.ncols ? s.piv.bs : 0;
}

// The diagonal step of a tiled block: the tile's own (first = its first column in the block,
// n its order), returning 0 or the failing order within it as DPOTRF does.
using diagonal_fn = std::function<int32_t(int64_t first, int64_t n, double* a, int64_t ld)>;

// The column edges of k's block cut into tiles of b columns, within one panel in the panel
// layout (depends on the shape alone).
std::vector<int64_t> block_edges(const sweep& s, const snode_shape& sh, int64_t b) {
    std::vector<int64_t> edges;
    const int64_t nc = sh.ncols, P = s.P;
    const int64_t step = sh.panel ? P : nc;
    for (int64_t p0 = 0; p0 < nc; p0 += step) {
        for (int64_t c = p0; c < std::min(nc, p0 + step); c += b) edges.push_back(c);
    }
    edges.push_back(nc);
    return edges;
}

// k's block (shape sh) by the tiled Cholesky: square tiles cut by `edges` (within one panel in
// the panel layout), the rows below by pieces of `below` rows after a first one of `first`
// rows; the tiles depend on the shape alone. Diagonal tiles by `diagonal`, else with the pivot test
// each diagonal tile is tested column by column against the reference diagonals, else DPOTRF.
// Returns 0 or the info the panel-by-panel or column-by-column steps report: the failing order
// within the panel (panel layout) or the block (column layout).
// `before`: tasks to come first on the tiles they write (see tiled_trapezoid).
int32_t factorise_tiled(sweep& s, const snode_shape& sh, double* block, std::vector<int64_t> edges,
                        int64_t first, int64_t below, diagonal_fn diagonal = nullptr,
                        std::function<void(const tile_task_submit&)> before = nullptr) {
    const int64_t nc = sh.ncols, nr = sh.nrows_below, P = s.P, nb = sh.npanels;
    tiled_trapezoid t;
    t.edges = std::move(edges);
    if (sh.panel) {
        t.at = [&t, block, P, nb](int64_t i, int64_t j) {
            const int64_t c0 = t.edges[static_cast<size_t>(j)], p = c0 / P;
            const int64_t ldp = (nb - p) * P;
            return tile_place{block + panel_start(p, nb, P) + (c0 % P) * ldp +
                                  (t.edges[static_cast<size_t>(i)] - p * P),
                              ldp};
        };
    } else {
        for (int64_t c = first; c < nr; c += below) t.below.push_back(c);
        if (nr > 0) t.below.push_back(nr);
        const int64_t nt = static_cast<int64_t>(t.edges.size()) - 1;
        t.at = [&t, block, nc, nr, nt](int64_t i, int64_t j) {
            const int64_t c0 = t.edges[static_cast<size_t>(j)];
            if (i < nt) return tile_place{block + c0 * nc + t.edges[static_cast<size_t>(i)], nc};
            return tile_place{block + nc * nc + c0 * nr + t.below[static_cast<size_t>(i - nt)], nr};
        };
    }
    if (diagonal) {
        t.diagonal = std::move(diagonal);
    } else if (s.piv.kachman) {
        const int64_t c0 = sh.first - 1;  // the block's first column, 0-based
        t.diagonal = [&s, c0](int64_t first, int64_t n, double* a, int64_t ld) {
            const int32_t count =
                kachman_test_columns(static_cast<int32_t>(n), a, ld, s.piv.tol_abs, s.piv.tol_rel,
                                     s.refdiag.data() + c0 + first, s.piv.iszero + c0 + first, s.r);
            if (count != 0) s.replaced.fetch_add(count, std::memory_order_relaxed);
            return 0;
        };
    }
    t.before = std::move(before);
    const cholesky_routines routines{s.r.dgemm, s.r.dsyrk, s.r.dtrsm, s.r.dpotrf};
    const int32_t info = tiled_cholesky_tasks(t, routines);
    if (info == 0 || !sh.panel) return info;
    return (info - 1) % s.P + 1;
}

// The reference diagonals of k's columns c0 .. c1-1 (0-based in the block): their diagonal
// once every update from the descendants is in.
void keep_reference_diagonals(sweep& s, const snode_shape& sh, const double* block, int32_t c0,
                              int32_t c1) {
    for (int32_t c = c0; c < c1; ++c) {
        s.refdiag[static_cast<size_t>(sh.first - 1 + c)] =
            block[sh.panel ? panel_diag_place(c, sh.npanels, s.P) - 1
                           : int64_t{c} * (sh.ncols + 1)];
    }
}

// Factorises k's block once its updates are in. Returns 0 or the plain kernel's info.
int32_t factorise_node(sweep& s, const snode_shape& sh, double* block, bool split) {
    const int32_t nc = sh.ncols, P = s.P;
    const int64_t nr = sh.nrows_below;
    const kelpo_routines& r = s.r;
    int32_t count = 0;
    if (s.piv.kachman) keep_reference_diagonals(s, sh, block, 0, nc);
    if (const int64_t b = tile_width(s, sh); b > 0) {
        my_scratch(s).tiled_blocks += 1;
        return factorise_tiled(s, sh, block, block_edges(s, sh, b), 4 * b, 4 * b);
    }
    if (!sh.panel) {
        int32_t b = ll_plain_block;
        if (s.piv.kachman) b = (s.piv.bs <= 1 || s.piv.bs >= nc) ? nc : s.piv.bs;
        b = std::min(b, nc);
        for (int32_t l = 0; l < nc; l += b) {
            const int32_t bb = std::min(b, nc - l);
            double* const Al = block + l;                     // A(l, 0)
            double* const All = block + l + int64_t{l} * nc;  // A(l, l)
            if (l > 0) fb::syrk_ln(r, bb, l, -1.0, Al, nc, 1.0, All, nc);
            const int32_t info = diagonal_step(s, sh, l, bb, All, nc, count);
            if (info != 0) return l + info;
            const int64_t rest = nc - l - bb;
            if (rest > 0) {
                const int64_t pr = factor_piece_rows(rest);
                for_pieces((rest + pr - 1) / pr, split, [&](int64_t i) {
                    const int64_t r0 = i * pr;
                    const int64_t rc = std::min<int64_t>(pr, rest - r0);
                    if (l > 0) {
                        fb::gemm_nt(r, rc, bb, l, -1.0, Al + bb + r0, nc, Al, nc, 1.0,
                                    All + bb + r0, nc);
                    }
                    fb::trsm_rltn(r, rc, bb, All, nc, All + bb + r0, nc);
                });
            }
        }
        if (nr > 0) {
            double* const B = block + int64_t{nc} * nc;
            const int64_t pr = factor_piece_rows(nr);
            for_pieces((nr + pr - 1) / pr, split, [&](int64_t i) {
                const int64_t r0 = i * pr;
                const int64_t rc = std::min<int64_t>(pr, nr - r0);
                fb::trsm_rltn(r, rc, nc, block, nc, B + r0, nr);
            });
        }
    } else {
        const int32_t nb = sh.npanels;
        for (int32_t p = 0; p < nb; ++p) {
            const int32_t q = std::min(P, nc - p * P);
            const int64_t ldp = int64_t{nb - p} * P;
            double* const C = block + panel_start(p, nb, P);
            const int64_t rows = nc - int64_t{p} * P;
            if (p > 0) {
                const int64_t pr = factor_piece_rows(rows);
                for_pieces((rows + pr - 1) / pr, split, [&](int64_t i) {
                    const int64_t r0 = i * pr;
                    const int64_t rc = std::min<int64_t>(pr, rows - r0);
                    for (int32_t m = 0; m < p; ++m) {
                        const int64_t ldm = int64_t{nb - m} * P;
                        const double* X = block + panel_start(m, nb, P) + int64_t{p - m} * P;
                        fb::gemm_nt(r, rc, P, P, -1.0, X + r0, ldm, X, ldm, 1.0, C + r0, ldp);
                    }
                });
            }
            const int32_t info = diagonal_step(s, sh, int64_t{p} * P, q, C, ldp, count);
            if (info != 0) return info;  // the panel's own order, as DPOTRF gives it
            if (p < nb - 1) {
                const int64_t below = ldp - P;
                const int64_t pr = factor_piece_rows(below);
                for_pieces((below + pr - 1) / pr, split, [&](int64_t i) {
                    const int64_t r0 = i * pr;
                    const int64_t rc = std::min<int64_t>(pr, below - r0);
                    fb::trsm_rltn(r, rc, q, C, ldp, C + P + r0, ldp);
                });
            }
        }
    }
    if (count != 0) s.replaced.fetch_add(count, std::memory_order_relaxed);
    return 0;
}

// Records that supernode k's block failed with `info` (nothing when 0).
void node_failed(sweep& s, int32_t k, int32_t info) {
    if (info == 0) return;
    s.info[static_cast<size_t>(k - 1)] = info;
    int32_t cur = s.failmin.load();
    while (k < cur && !s.failmin.compare_exchange_weak(cur, k)) {
    }
}

// A factorisation by tiles whose first tasks are those that `before` submits (see
// tiled_trapezoid); returns the info.
using tiled_factor = std::function<int32_t(std::function<void(const tile_task_submit&)> before)>;

// Target k's updates into `block` (shape sh; the rows below are k's row list), tile by tile
// (column piece j of ll_update_cols by row piece i of ll_update_rows), then the block
// factorised: by `tiled` when given, else by factorise_node. When split and tiled, the update
// tiles are the first tasks of the tiled factorisation: a tile of the block is factorised once
// the update tiles that write it are done, while the others still run; each value still takes
// all its updates first, in the same order, so the sums are those of the serial sequence.
// Returns the factorisation's info.
int32_t update_and_factorise(sweep& s, int32_t k, const snode_shape& sh, double* block, bool split,
                             const tiled_factor& tiled, bool tasks = true) {
    if (s.lists.start[static_cast<size_t>(k)] > s.lists.start[static_cast<size_t>(k - 1)]) {
        // Tiles (j, i): column piece j with the row pieces from the one of its diagonal on.
        const int64_t w = sh.ncols + sh.nrows_below;
        const int64_t cols = (sh.ncols + ll_update_cols - 1) / ll_update_cols;
        const int64_t rows = (w + ll_update_rows - 1) / ll_update_rows;
        if (cols * rows == 1) {
            apply_tile(s, k, sh, block, 0, 0, my_scratch(s));
        } else {
            // Tile number t runs through column piece j's tiles, then piece j+1's.
            std::vector<int64_t> first_tile(static_cast<size_t>(cols));
            int64_t count = 0;
            for (int64_t j = 0; j < cols; ++j) {
                first_tile[static_cast<size_t>(j)] = count;
                count += rows - j * ll_update_cols / ll_update_rows;
            }
            tile_lists tl;
            bucket_updates(s, k, sh, count, first_tile, my_scratch(s), tl);
            // Column piece j and row piece i of tile number t.
            auto piece_of = [&first_tile](int64_t t) {
                const int64_t j = std::upper_bound(first_tile.begin(), first_tile.end(), t) -
                                  first_tile.begin() - 1;
                return std::pair<int64_t, int64_t>{
                    j, j * ll_update_cols / ll_update_rows + t - first_tile[j]};
            };
            auto tile = [&](int64_t t) {
                // Plain names, not a structured binding: the lambda below captures them, which some
                // compilers refuse for a binding.
                const std::pair<int64_t, int64_t> ji = piece_of(t);
                const int64_t j = ji.first, i = ji.second;
                const size_t ut = static_cast<size_t>(t);
                guarded(s, [&] {
                    apply_tile(s, k, sh, block, j, i, my_scratch(s), tl.upd.data() + tl.at[ut],
                               tl.at[ut + 1] - tl.at[ut]);
                });
            };
            if (split && tiled && tasks) {
                const int32_t nc = sh.ncols;
                return tiled([&](const tile_task_submit& submit) {
                    for (int64_t t = 0; t < count; ++t) {
                        const auto [j, i] = piece_of(t);
                        const bool diag = i == j * ll_update_cols / ll_update_rows;
                        const size_t ut = static_cast<size_t>(t);
                        if (tl.at[ut + 1] == tl.at[ut] && !(diag && s.piv.kachman)) continue;
                        const int32_t c0 = static_cast<int32_t>(j * ll_update_cols);
                        const int32_t c1 = std::min(c0 + ll_update_cols, nc);
                        const int64_t r0 = std::max<int64_t>(i * ll_update_rows, c0);
                        const int64_t r1 = std::min<int64_t>((i + 1) * ll_update_rows, w) - 1;
                        submit(r0, r1, c0, c1 - 1, [&s, &sh, &tile, block, t, diag, c0, c1] {
                            tile(t);
                            if (diag && s.piv.kachman)
                                keep_reference_diagonals(s, sh, block, c0, c1);
                        });
                    }
                });
            }
            for_pieces(count, split, tile);
        }
    }
    if (!tiled) return factorise_node(s, sh, block, split);
    if (s.piv.kachman) keep_reference_diagonals(s, sh, block, 0, sh.ncols);
    return tiled(nullptr);
}

// Copies between the members a .. b of a chain and the chain's block W (column layout, shape
// cs; sc's relative positions set for it): into W (each member's columns zeroed first) or
// back; the members as tasks when split.
void chain_copy(const sweep& s, int32_t a, int32_t b, const snode_shape& cs, double* W,
                const thread_scratch& sc, bool into_block, bool split) {
    const int64_t nc_w = cs.ncols, nr_w = cs.nrows_below;
    const int32_t f = cs.first, l = cs.last, P = s.P;
    auto move = [into_block](double* x, double* y, int64_t n) {  // x: member, y: W
        if (into_block) {
            std::copy(x, x + n, y);
        } else {
            std::copy(y, y + n, x);
        }
    };
    for_pieces(b - a + 1, split, [&](int64_t piece) {
        const int32_t m = a + static_cast<int32_t>(piece);
        const snode_shape sh = supernode_shape(s.snode, s.XBSUB, m, P);
        double* const block = s.E + (s.EXTLNZ(m) - 1);
        const int64_t nc = sh.ncols, nr = sh.nrows_below, nb = sh.npanels;
        const int32_t* below = s.BSUB.data() + (s.XBSUB(m) - 1);
        const int64_t inside = std::upper_bound(below, below + nr, l) - below;
        for (int64_t c = 0; c < nc; ++c) {
            const int64_t C = sh.first - f + c;  // the column in W
            double* const wcol = W + C * nc_w;
            double* const wbelow = W + nc_w * nc_w + C * nr_w;
            if (into_block) {
                std::fill(wcol + C, wcol + nc_w, 0.0);
                std::fill(wbelow, wbelow + nr_w, 0.0);
            }
            // The member's diagonal-block column, indexed by its block rows from 0.
            double* const col = sh.panel ? block + panel_start(c / P, nb, P) +
                                               (c % P) * (nb - c / P) * P - (c / P) * P
                                         : block + c * nc;
            move(col + c, wcol + C, nc - c);
            double* const mbelow = block + nc * nc + c * nr;
            for (int64_t t = 0; t < inside; ++t) {
                if (into_block) {
                    wcol[below[t] - f] = mbelow[t];
                } else {
                    mbelow[t] = wcol[below[t] - f];
                }
            }
            if (inside < nr) {
                // The rows below l are W's rows below when they are as many.
                if (nr - inside == nr_w) {
                    move(mbelow + inside, wbelow, nr_w);
                } else {
                    for (int64_t t = inside; t < nr; ++t) {
                        double& y = wbelow[nr_w - 1 - sc.relpos[static_cast<size_t>(below[t])]];
                        if (into_block) {
                            y = mbelow[t];
                        } else {
                            mbelow[t] = y;
                        }
                    }
                }
            }
        }
    });
}

// The chain a .. b (b its top) as one block: the members' values copied into the chain's
// block, the updates of the chain's descendants applied to it, the block factorised by tiles
// (with the pivot test: each member's own test blocks, the reference diagonals of a member's
// columns being their diagonals after every update from the columns before the member), and
// the values copied back. Returns nothing; a failure is recorded for the member it lies in.
void process_chain(sweep& s, int32_t a, int32_t b, bool split) {
    thread_scratch& sc = my_scratch(s);
    sc.chains += 1;
    snode_shape cs;
    cs.first = s.snode(a);
    cs.last = s.snode(b + 1) - 1;
    cs.ncols = cs.last - cs.first + 1;
    cs.nrows_below = s.XBSUB(b + 1) - s.XBSUB(b);
    const int64_t nc = cs.ncols, nr = cs.nrows_below, f = cs.first;
    const size_t size = static_cast<size_t>(nc * (nc + nr));
    if (sc.chain.size() < size) resize_huge(sc.chain, static_cast<int64_t>(size));
    double* const W = sc.chain.data();
    set_relpos(s, b, cs, sc);
    chain_copy(s, a, b, cs, W, sc, true, split);

    // The steps of the diagonal tiles: with the pivot test each member's own test blocks (its
    // bs columns, or its panels), else pieces of the members of at most tile_cols; tiles of
    // whole steps up to tile_cols columns (the update tasks, whose pieces these cut across,
    // share tiles side by side).
    std::vector<int64_t> pieces;  // first columns in W, then nc
    for (int32_t m = a; m <= b; ++m) {
        const snode_shape sh = supernode_shape(s.snode, s.XBSUB, m, s.P);
        int64_t step = s.piv.tile_cols;
        if (s.piv.kachman) {
            step = sh.panel ? s.P : (s.piv.bs <= 1 || s.piv.bs >= sh.ncols ? sh.ncols : s.piv.bs);
        }
        for (int64_t c = 0; c < sh.ncols; c += step) pieces.push_back(sh.first - f + c);
    }
    pieces.push_back(nc);
    std::vector<int64_t> edges{0};
    for (size_t q = 1; q + 1 < pieces.size(); ++q) {
        if (pieces[q + 1] - edges.back() > s.piv.tile_cols) edges.push_back(pieces[q]);
    }
    edges.push_back(nc);
    // The rows below by the update tiles' row pieces (ll_update_rows of the block's row list).
    const int64_t first_below = (nc + ll_update_rows - 1) / ll_update_rows * ll_update_rows - nc;

    diagonal_fn diagonal;
    if (s.piv.kachman) {
        // A diagonal tile step by step (left-looking within the tile); a column's reference
        // diagonal is its diagonal after the chain's descendants' updates less the squares of
        // its row left of its member's first column (final there).
        diagonal = [&s, &pieces, W, nc, f](int64_t first, int64_t n, double* A, int64_t ld) {
            std::vector<double> ref;
            guarded(s, [&] { ref.reserve(static_cast<size_t>(n)); });
            if (s.no_memory.load()) return 0;
            int32_t count = 0;
            auto q = std::lower_bound(pieces.begin(), pieces.end(), first);
            for (; q + 1 != pieces.end() && *q < first + n; ++q) {
                const int64_t o = *q - first, w = *(q + 1) - *q;
                double* const D = A + o + o * ld;
                if (o > 0) {
                    fb::syrk_ln(s.r, w, o, -1.0, A + o, ld, 1.0, D, ld);
                }
                ref.resize(static_cast<size_t>(w));
                for (int64_t c = *q; c < *q + w; ++c) {
                    const int64_t m0 = s.snode(s.sol2snode(f + c)) - f;
                    ref[static_cast<size_t>(c - *q)] = s.refdiag[static_cast<size_t>(f - 1 + c)] -
                                                       fb::dot(s.r, m0, W + c, nc, W + c, nc);
                }
                count += kachman_test_columns(static_cast<int32_t>(w), D, ld, s.piv.tol_abs,
                                              s.piv.tol_rel, ref.data(),
                                              s.piv.iszero + (f - 1 + *q), s.r);
                const int64_t rest = n - o - w;
                if (rest > 0) {
                    if (o > 0) {
                        fb::gemm_nt(s.r, rest, w, o, -1.0, A + o + w, ld, A + o, ld, 1.0, D + w,
                                    ld);
                    }
                    fb::trsm_rltn(s.r, rest, w, D, ld, D + w, ld);
                }
            }
            if (count != 0) s.replaced.fetch_add(count, std::memory_order_relaxed);
            return 0;
        };
    }
    // A block of one tile's width: its diagonal step and the solve of the rows below, without
    // a task graph (the choice depends on the shape alone).
    const bool one_tile = edges.size() == 2;
    const tiled_factor tiled = [&](std::function<void(const tile_task_submit&)> before) {
        if (one_tile) {
            const int32_t info = diagonal ? diagonal(0, nc, W, nc)
                                          : fb::potrf_l(s.r, static_cast<int32_t>(nc), W, nc);
            if (info == 0 && nr > 0) fb::trsm_rltn(s.r, nr, nc, W, nc, W + nc * nc, nr);
            return info;
        }
        return factorise_tiled(s, cs, W, edges, first_below > 0 ? first_below : ll_update_rows,
                               ll_update_rows, diagonal, std::move(before));
    };
    const int32_t info = update_and_factorise(s, b, cs, W, split, tiled, !one_tile);
    chain_copy(s, a, b, cs, W, sc, false, split);
    if (info != 0) {
        // The failing column's member and its order there (within its panel in the panel
        // layout, as that member's own steps report it).
        const int32_t col = static_cast<int32_t>(f) + info - 1;
        const int32_t m = s.sol2snode(col);
        const snode_shape sh = supernode_shape(s.snode, s.XBSUB, m, s.P);
        const int32_t local = col - sh.first + 1;
        node_failed(s, m, sh.panel ? (local - 1) % s.P + 1 : local);
    }
}

// All of supernode k: its updates (by pieces of its columns), then its block; a chain's
// members below its top wait for the top, which does the whole chain.
void run_node(sweep& s, int32_t k, bool split) {
    const size_t i = static_cast<size_t>(k - 1);
    if (s.chains.top[i] != k) return;
    if (s.chains.first[i] != k) {
        process_chain(s, s.chains.first[i], k, split);
        return;
    }
    const snode_shape sh = supernode_shape(s.snode, s.XBSUB, k, s.P);
    double* const block = s.E + (s.EXTLNZ(k) - 1);
    tiled_factor tiled;
    if (const int64_t b = split ? tile_width(s, sh) : 0; b > 0) {
        tiled = [&s, &sh, block, b](std::function<void(const tile_task_submit&)> before) {
            my_scratch(s).tiled_blocks += 1;
            return factorise_tiled(s, sh, block, block_edges(s, sh, b), 4 * b, 4 * b, nullptr,
                                   std::move(before));
        };
    }
    node_failed(s, k, update_and_factorise(s, k, sh, block, split, tiled));
}

// run_node unless a failure made supernode k unneeded; a failed allocation stops the sweep.
void process_node(sweep& s, int32_t k, bool split) {
    if (k > s.failmin.load(std::memory_order_relaxed)) return;
    guarded(s, [&] { run_node(s, k, split); });
}

// Once supernode k is done: its parent runs when it was the parent's last child.
void node_done(sweep& s, const ll_tree_plan& plan, std::vector<std::atomic<int32_t>>& pending,
               int32_t k) {
    const int32_t p = plan.parent[static_cast<size_t>(k - 1)];
    if (p == 0) return;
    if (pending[static_cast<size_t>(p - 1)].fetch_sub(1) == 1) {
#pragma omp task firstprivate(p) shared(s, plan, pending)
        {
            process_node(s, p, plan.big[static_cast<size_t>(p - 1)] != 0);
            node_done(s, plan, pending, p);
        }
    }
}

}  // namespace

int32_t left_looking_blocked(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                             int32_t maxcolcnt, int32_t ns, const Vec<int32_t>& snode,
                             const Vec<int32_t>& sol2snode, const kelpo_routines& r,
                             const ll_pivoting& piv, int32_t& replaced, ll_update_counts* counts) {
    replaced = 0;
    if (ns <= 0) return 0;
    ll_chains chains;
    plan_ll_chains(snode, XBSUB, BSUB, ns, sol2snode, piv.chain_zeros, piv.chain_block, chains);
    ll_update_lists lists;
    build_ll_update_lists(neq, XBSUB, BSUB, P, ns, snode, sol2snode, lists, &chains);
    // Threads pay only on some work; a small factor runs on the caller's thread (the sums are
    // the same either way).
    double total = 0.0;
    for (const double w : lists.work) total += w;
    const int32_t threads =
        omp_in_parallel() || total < min_threaded_work ? 1 : std::max(1, omp_get_max_threads());
    std::vector<thread_scratch> scratch(static_cast<size_t>(threads));
    for (thread_scratch& sc : scratch) {
        sc.relpos.assign(static_cast<size_t>(neq) + 1, 0);
        sc.relmap.assign(static_cast<size_t>(std::max(maxcolcnt, 1)), 0);
        sc.buf.assign(static_cast<size_t>(lists.buffer), 0.0);
    }
    std::vector<double> refdiag(piv.kachman ? static_cast<size_t>(neq) : 0, 0.0);
    sweep s{P,      EXTLNZ,    XBSUB,   BSUB,     ELNZ.data(),
            snode,  sol2snode, r,       piv,      lists,
            chains, scratch,   refdiag, {ns + 1}, std::vector<int32_t>(static_cast<size_t>(ns), 0)};

    if (threads == 1) {
        const blas_on_caller_thread guard;
        for (int32_t k = 1; k <= ns && s.failmin.load() > ns; ++k) process_node(s, k, false);
    } else {
        ll_tree_plan plan;
        plan_ll_tree(XBSUB, BSUB, ns, sol2snode, lists, threads, plan, piv.split_work);
        std::vector<std::atomic<int32_t>> pending(static_cast<size_t>(ns));
        for (int32_t k = 1; k <= ns; ++k) {
            pending[static_cast<size_t>(k - 1)].store(plan.children[static_cast<size_t>(k - 1)]);
        }
#pragma omp parallel num_threads(threads)
#pragma omp single
        {
            for (size_t i = 0; i < plan.roots.size(); ++i) {
#pragma omp task firstprivate(i) shared(s, plan, pending)
                {
                    for (int64_t m = plan.member_start[i]; m < plan.member_start[i + 1]; ++m) {
                        process_node(s, plan.members[static_cast<size_t>(m)], false);
                    }
                    node_done(s, plan, pending, plan.roots[i]);
                }
            }
            for (const int32_t k : plan.upper) {
                if (plan.children[static_cast<size_t>(k - 1)] != 0) continue;
#pragma omp task firstprivate(k) shared(s, plan, pending)
                {
                    process_node(s, k, plan.big[static_cast<size_t>(k - 1)] != 0);
                    node_done(s, plan, pending, k);
                }
            }
        }
    }
    replaced = s.replaced.load();
    if (counts != nullptr) {
        *counts = ll_update_counts{};
        for (const thread_scratch& sc : scratch) {
            counts->gathered_runs += sc.gathered_runs;
            counts->gathered_updates += sc.gathered_updates;
            counts->single_updates += sc.single_updates;
            counts->tiled_blocks += sc.tiled_blocks;
            counts->chains += sc.chains;
            counts->chain_runs += sc.chain_runs;
            counts->chain_updates += sc.chain_updates;
        }
    }
    if (s.no_memory.load()) throw std::bad_alloc();
    const int32_t fail = s.failmin.load();
    return fail <= ns ? s.info[static_cast<size_t>(fail - 1)] : 0;
}

void convert_sx2_ll_to_ldl_threads(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                   Vec<double>& ELNZ, int32_t P, int32_t ns,
                                   const Vec<int32_t>& snode, const kelpo_routines& r) {
    const int32_t threads = omp_in_parallel() || ns < 4096 ? 1 : std::max(1, omp_get_max_threads());
    if (threads == 1) {
        convert_sx2_ll_to_ldl(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
        return;
    }
#pragma omp parallel for schedule(dynamic, 256) num_threads(threads)
    for (int32_t s = 1; s <= ns; ++s) convert_supernode_to_ldl(EXTLNZ, XBSUB, ELNZ, P, s, snode, r);
}

}  // namespace quarnel
