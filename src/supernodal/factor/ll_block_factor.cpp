// The block factorisation of the level-3 left-looking sweep: a supernode's block, once its
// updates are in, by columns, panels or square tiles, by Cholesky or with the Kachman test.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "dense/tiled_cholesky.h"
#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/ll_blocked_internal.h"

namespace quarnel::ll_blocked_detail {

namespace fb = factor_blas;

namespace {

// Rows per piece when `rows` rows are split for the products and solves of a block: pieces
// of at least ll_factor_rows (a large DGEMM runs at its best on long pieces), at most 16 of
// them, a multiple of 256 rows. Depends on `rows` alone, never on the threads.
int64_t factor_piece_rows(int64_t rows) {
    const int64_t sixteenth = ((rows + 15) / 16 + 255) / 256 * 256;
    return std::max<int64_t>(ll_factor_rows, sixteenth);
}

// The diagonal step of a block of b columns at A: Cholesky, or the Kachman test from column
// `col0` of the supernode. Returns LAPACK's info (plain) or 0.
int32_t diagonal_step(sweep& s, const snode_shape& sh, int64_t col0, int32_t b, double* A,
                      int64_t lda, int32_t& count) {
    if (!s.piv.kachman) return fb::potrf_l(s.r, b, A, lda);
    const int64_t c = sh.first - 1 + col0;
    count += kachman_test_columns(b, A, lda, s.piv.tol_abs, s.piv.tol_rel, s.refdiag.data() + c,
                                  s.piv.iszero + c, s.r, s.piv.pivots_from(c),
                                  s.piv.pivot_floor_from(c));
    return 0;
}

}  // namespace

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
                        int64_t first, int64_t below, diagonal_fn diagonal,
                        std::function<void(const tile_task_submit&)> before) {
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
            const int32_t count = kachman_test_columns(
                static_cast<int32_t>(n), a, ld, s.piv.tol_abs, s.piv.tol_rel,
                s.refdiag.data() + c0 + first, s.piv.iszero + c0 + first, s.r,
                s.piv.pivots_from(c0 + first), s.piv.pivot_floor_from(c0 + first));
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

}  // namespace quarnel::ll_blocked_detail
