// Chains of the level-3 left-looking sweep: consecutive supernodes, each the parent of the one
// before, copied into one block, updated and factorised by tiles as one, and copied back.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "base/huge_pages.h"
#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/ll_blocked_internal.h"

namespace quarnel::ll_blocked_detail {

namespace fb = factor_blas;

namespace {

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

}  // namespace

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
            if (s.failure.failed()) return 0;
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
                count += kachman_test_columns(
                    static_cast<int32_t>(w), D, ld, s.piv.tol_abs, s.piv.tol_rel, ref.data(),
                    s.piv.iszero + (f - 1 + *q), s.r, s.piv.pivots_from(f - 1 + *q),
                    s.piv.pivot_floor_from(f - 1 + *q));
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

}  // namespace quarnel::ll_blocked_detail
