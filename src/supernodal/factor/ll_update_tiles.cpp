// The update walk of the level-3 left-looking sweep: each tile of a target takes its
// descendants' updates, one by one, as runs with the same rows, or gathered into one panel.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/ll_blocked_internal.h"

namespace quarnel::ll_blocked_detail {

namespace fb = factor_blas;

namespace {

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

}  // namespace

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
                thread_scratch& sc, const int64_t* list, int64_t nlist) {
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

}  // namespace quarnel::ll_blocked_detail
