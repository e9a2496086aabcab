// The sparse core's left-looking Cholesky over independent subtrees on several threads: the cut
// of the elimination tree, the per-thread lists and their merge in the serial order, and the
// columns above the subtrees in a pipeline of row blocks.
#include "sparsepack/tornix_numeric_subtrees.h"

#include <omp.h>

#include <algorithm>
#include <new>
#include <vector>

namespace quarnel::tornix_detail {

namespace {

// The cut of the elimination tree and who runs what.
struct sweep_plan {
    int32_t threads = 1;
    std::vector<int32_t> top;                   // columns above the subtrees, ascending
    std::vector<int32_t> top_index;             // (n+1) position of column j in top, or -1
    std::vector<std::vector<int32_t>> columns;  // per thread: its subtrees' columns, ascending
    subtree_sweep_stats stats;
};

// Subtree work from column lengths (a column of c entries sends c (c + 1) / 2 multiply-adds),
// the cut at total / (share * threads), the subtrees dealt largest first to the least loaded
// thread, and the share of the work in the top columns. Returns false when the serial sweep
// should run.
// cost: O(n log n + nnz(L)).   workspace: 3n integers and n reals.
bool plan_sweep(int32_t n, const left_looking_arrays<double>& f, int threads,
                const subtree_sweep_limits& limits, sweep_plan& plan) {
    const size_t n1 = static_cast<size_t>(n) + 1;
    std::vector<double> subtree(n1, 0.0);
    std::vector<int32_t> parent(n1, 0);
    double total = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
        const double c = f.xlnz[k + 1] - f.xlnz[k];
        subtree[k] += c * (c + 1.0) / 2.0 + 1.0;  // the children are already in
        if (c > 0) {
            parent[k] = f.nzsub[f.xnzsub[k]];
            subtree[parent[k]] += subtree[k];
        } else {
            total += subtree[k];
        }
    }
    if (total < limits.min_work) return false;
    const double cut = total / (limits.subtree_share * threads);

    plan.threads = threads;
    plan.top_index.assign(n1, -1);
    std::vector<int32_t> root_of(n1, 0), roots;
    for (int32_t k = n; k >= 1; --k) {
        const int32_t p = parent[k];
        if (subtree[k] > cut) {
            plan.top_index[k] = 0;  // numbered below
        } else if (p != 0 && plan.top_index[p] < 0) {
            root_of[k] = root_of[p];
        } else {
            root_of[k] = k;
            roots.push_back(k);
        }
    }
    std::sort(roots.begin(), roots.end(), [&](int32_t a, int32_t b) {
        return subtree[a] != subtree[b] ? subtree[a] > subtree[b] : a < b;
    });
    std::vector<double> load(static_cast<size_t>(threads), 0.0);
    std::vector<int32_t> owner(n1, -1);
    for (const int32_t r : roots) {
        const size_t t =
            static_cast<size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        owner[r] = static_cast<int32_t>(t);
        load[t] += subtree[r];
    }
    plan.columns.assign(static_cast<size_t>(threads), {});
    plan.top.clear();
    for (int32_t k = 1; k <= n; ++k) {
        if (plan.top_index[k] >= 0) {
            plan.top_index[k] = static_cast<int32_t>(plan.top.size());
            plan.top.push_back(k);
        } else {
            plan.columns[static_cast<size_t>(owner[root_of[k]])].push_back(k);
        }
    }

    // Multiply-adds of the top columns' updates: column k sends its rows below row r to
    // column r.
    const size_t ntop = plan.top.size();
    std::vector<double> work_in(ntop, 0.0);
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t c = f.xlnz[k + 1] - f.xlnz[k];
        const int32_t* sub = &f.nzsub[f.xnzsub[k]];
        for (int32_t p = 0; p < c; ++p) {
            const int32_t q = plan.top_index[sub[p]];
            if (q < 0) continue;
            work_in[static_cast<size_t>(q)] += c - p;
        }
    }
    plan.stats = {};
    double top_work = 0.0;
    for (size_t q = 0; q < ntop; ++q) top_work += work_in[q];
    plan.stats.subtrees = static_cast<int32_t>(roots.size());
    plan.stats.top_columns = static_cast<int32_t>(ntop);
    plan.stats.top_share = top_work / total;
    // A top that takes most of the work leaves the subtrees too little to gain, unless the
    // top itself runs on the threads.
    return limits.top_on_threads || plan.stats.top_share <= limits.max_top_share;
}

// The top's list of column j, merged: its own list (link(j), the top's moves) and each
// thread's list for j, latest stamp first. The entries of one stamp all come from one list,
// in which they already stand in order; so the result is the serial sweep's list.
void merge_lists(int32_t j, int32_t q, int32_t ntop, int threads, const int32_t* heads,
                 one_based<int32_t> link, const int32_t* when, std::vector<int32_t>& source) {
    const size_t T = static_cast<size_t>(threads);
    int live = 0;
    source[0] = link[j];
    live += source[0] != 0;
    for (size_t t = 0; t < T; ++t) {
        source[t + 1] = heads[t * static_cast<size_t>(ntop) + static_cast<size_t>(q)];
        live += source[t + 1] != 0;
    }
    if (live <= 1) {
        link[j] = *std::max_element(source.begin(), source.end());
        return;
    }
    int32_t last = 0;
    for (;;) {
        size_t best = T + 1;
        for (size_t s = 0; s <= T; ++s) {
            if (source[s] != 0 && (best > T || when[source[s]] > when[source[best]])) best = s;
        }
        if (best > T) break;
        const int32_t x = source[best];
        source[best] = link[x];
        (last == 0 ? link[j] : link[last]) = x;
        last = x;
    }
    link[last] = 0;
}

// The columns above the subtrees, in ascending order, chain by chain (sweep_chains): the rows
// below a chain by contiguous parts on the threads when on_threads. Before each column's walk
// its list is merged from the threads' lists; moves stamp the column being finished.
// cost: the top's updates, spread over the threads below the chains.
// workspace: the chains' runs; the scatter vectors given.
chain_sweep_stats factor_top(const left_looking_arrays<double>& f, double* acc,
                             std::vector<std::vector<double>>& temps,
                             const std::vector<int32_t>& heads, std::vector<int32_t>& when,
                             const sweep_plan& plan, const tolerant_pivot& pivot, bool on_threads,
                             const chain_sweep_limits& chains) {
    const int threads = plan.threads;
    const int32_t ntop = static_cast<int32_t>(plan.top.size());
    std::vector<double*> temp_of(static_cast<size_t>(threads));
    temp_of[0] = acc;
    for (int t = 1; t < threads; ++t) {
        temp_of[static_cast<size_t>(t)] = temps[static_cast<size_t>(t - 1)].data();
    }
    std::vector<int32_t> source(static_cast<size_t>(threads) + 1);
    int32_t now = 0;
    const auto push = [&](int32_t row, int32_t k) {
        f.link[k] = f.link[row];
        f.link[row] = k;
        when[static_cast<size_t>(k)] = now;
    };
    const auto before = [&](int32_t j) {
        merge_lists(j, plan.top_index[static_cast<size_t>(j)], ntop, threads, heads.data(), f.link,
                    when.data(), source);
        now = j;
    };
    return sweep_chains([&](int32_t q) { return plan.top[static_cast<size_t>(q)]; }, ntop, f,
                        temp_of.data(), on_threads ? threads : 1, pivot, chains, before, push);
}

}  // namespace

bool numeric_factor_subtrees(int32_t n, const left_looking_arrays<double>& f, double* acc,
                             const tolerant_pivot& pivot, int threads,
                             const subtree_sweep_limits& limits, subtree_sweep_stats* stats) {
    if (threads <= 1 || n <= 0 || omp_in_parallel()) return false;
    sweep_plan plan;
    const size_t n1 = static_cast<size_t>(n) + 1;
    const size_t T = static_cast<size_t>(threads);
    std::vector<std::vector<double>> temps;
    std::vector<int32_t> heads, when, ranks;
    std::vector<tornix_negative_pivots> negatives;
    try {
        if (!plan_sweep(n, f, threads, limits, plan)) return false;
        const size_t ntop = plan.top.size();
        temps.assign(T - 1, std::vector<double>(static_cast<size_t>(n), 0.0));
        heads.assign(T * ntop, 0);
        when.assign(n1, 0);
        ranks.assign(T, 0);
        negatives.assign(T, {});
    } catch (const std::bad_alloc&) {
        return false;
    }
    const int32_t ntop = static_cast<int32_t>(plan.top.size());
    for (int32_t i = 1; i <= n; ++i) {
        f.link[i] = 0;
        acc[i - 1] = 0.0;
    }

    // Subtrees: each set of columns ascending on one thread. A team smaller than asked for
    // takes the sets in turn; each set keeps its own lists, so nothing changes.
#pragma omp parallel num_threads(threads)
    {
        const int nt = omp_get_num_threads();
        for (int t = omp_get_thread_num(); t < threads; t += nt) {
            double* temp1 = t == 0 ? acc : temps[static_cast<size_t>(t - 1)].data();
            int32_t* head = heads.data() + static_cast<size_t>(t) * static_cast<size_t>(ntop);
            const tolerant_pivot piv{
                pivot.dval,
                pivot.tol,
                &ranks[static_cast<size_t>(t)],
                pivot.negative != nullptr ? &negatives[static_cast<size_t>(t)] : nullptr,
                pivot.perm,
                pivot.scale};
            int32_t now = 0;
            const auto push = [&](int32_t row, int32_t k) {
                const int32_t q = plan.top_index[static_cast<size_t>(row)];
                if (q < 0) {
                    f.link[k] = f.link[row];
                    f.link[row] = k;
                } else {
                    f.link[k] = head[q];
                    head[q] = k;
                    when[static_cast<size_t>(k)] = now;
                }
            };
            const auto apply = [&](int g, int32_t len, int32_t i, const double* const* cols,
                                   const double* mult, const int32_t*) {
                column_run_update(g, len, &f.nzsub[i], temp1, cols, mult);
            };
            for (const int32_t j : plan.columns[static_cast<size_t>(t)]) {
                now = j;
                const double s = walk_update_list(f.link[j], f, push, apply);
                double scale;
                piv(j, s, scale);
                enlist_column(j, f, push);
                scale_column_rows(j, 0, f.xlnz[j + 1] - f.xlnz[j], f, temp1, scale, piv);
            }
        }
    }
    if (ntop > 0) {
        plan.stats.top = factor_top(f, acc, temps, heads, when, plan, pivot, limits.top_on_threads,
                                    limits.chains);
    }

    if (stats != nullptr) *stats = plan.stats;
    int32_t kept = 0;
    for (const int32_t r : ranks) kept += r;
    *pivot.rank += kept;
    if (pivot.negative != nullptr) {
        for (const tornix_negative_pivots& g : negatives) pivot.negative->merge(g);
    }
    return true;
}

}  // namespace quarnel::tornix_detail
