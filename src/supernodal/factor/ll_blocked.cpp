// Level-3 left-looking supernodal factorization on threads: the supernodes' tree walked by
// tasks, each supernode's update tiles, then its block (ll_update_tiles, ll_block_factor).
#include "supernodal/factor/ll_blocked.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/ll_blocked_internal.h"
#include "supernodal/factor/ll_schedule.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace ll_blocked_detail {

thread_scratch& my_scratch(sweep& s) {
    return s.scratch[static_cast<size_t>(omp_get_thread_num()) % s.scratch.size()];
}

// Target k's updates into `block` (shape sh; the rows below are k's row list), tile by tile
// (column piece j of ll_update_cols by row piece i of ll_update_rows), then the block
// factorised: by `tiled` when given, else by factorise_node. When split and tiled, the update
// tiles are the first tasks of the tiled factorisation: a tile of the block is factorised once
// the update tiles that write it are done, while the others still run; each value still takes
// all its updates first, in the same order, so the sums are those of the serial sequence.
// Returns the factorisation's info.
int32_t update_and_factorise(sweep& s, int32_t k, const snode_shape& sh, double* block, bool split,
                             const tiled_factor& tiled, bool tasks) {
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

}  // namespace ll_blocked_detail

using namespace ll_blocked_detail;

namespace {

// Below this many estimated operations the whole factorization runs on one thread.
constexpr double min_threaded_work = 2.0e6;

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
    s.failure.rethrow_if_any();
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
