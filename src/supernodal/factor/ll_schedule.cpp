// The plan of the level-3 left-looking factorization: recorded update lists, buffer size,
// per-supernode work and the cut of the supernodal tree into subtrees and single supernodes.
#include "supernodal/factor/ll_schedule.h"

#include <algorithm>
#include <numeric>

#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Grows one chain at a time in a single greedy pass: a is its first member, and k+1 is tested
// against the chain ending at k. A refused join closes the chain for good, and k+1 starts the next
// one.
void plan_ll_chains(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                    int32_t ns, const Vec<int32_t>& sol2snode, double max_zeros, int64_t max_block,
                    ll_chains& chains) {
    const size_t N = static_cast<size_t>(std::max(ns, 0));
    chains.first.resize(N);
    chains.top.resize(N);
    chains.block = 0;
    chains.count = 0;
    // Values in one supernode's lower triangle and the rows below it: 3 columns with 2 rows below
    // give 6 + 6 = 12. Doubles keep the products from overflowing an integer.
    auto stored = [&](int32_t k) {
        const double nc = snode(k + 1) - snode(k),
                     nr = static_cast<double>(XBSUB(k + 1) - XBSUB(k));
        return nc * (nc + 1.0) / 2.0 + nc * nr;
    };
    int32_t a = 1;
    double have = 0.0;  // values the members of a .. k store
    for (int32_t k = 1; k <= ns; ++k) {
        if (k == a) have = stored(k);
        bool join = false;
        // The order of the tests matters: k < ns makes the reads at k + 2 valid, and a non-empty
        // row list must be known before its first row is read.
        if (k < ns && max_block > 0 && XBSUB(k + 1) > XBSUB(k) &&
            sol2snode(BSUB(XBSUB(k))) == k + 1) {
            // The trial block has columns a .. k+1 but only the rows below k+1. Say two supernodes
            // of 2 columns have 2 rows and 1 row below: the trapezoid is 10 + 4 = 14, the members
            // store 7 + 5 = 12, so k+1 joins if max_zeros is at least 2/14.
            const double nc = snode(k + 2) - snode(a);
            const double nr = static_cast<double>(XBSUB(k + 2) - XBSUB(k + 1));
            const double trapezoid = nc * (nc + 1.0) / 2.0 + nc * nr;
            const double with = have + stored(k + 1);
            // The size limit counts the full rectangle that is allocated, 4 x 5 = 20 in that
            // example, whereas the zeros are measured against the trapezoid alone.
            join = nc * (nc + nr) <= static_cast<double>(max_block) &&
                   trapezoid - with <= max_zeros * trapezoid;
            if (join) have = with;
        }
        if (join) continue;
        for (int32_t m = a; m <= k; ++m) {
            chains.first[static_cast<size_t>(m - 1)] = a;
            chains.top[static_cast<size_t>(m - 1)] = k;
        }
        if (k > a) {
            const int64_t nc = snode(k + 1) - snode(a), nr = XBSUB(k + 1) - XBSUB(k);
            chains.block = std::max(chains.block, nc * (nc + nr));
            ++chains.count;
        }
        a = k + 1;
    }
}

// Array link serves two purposes: for a supernode not yet reached it heads the list of descendants
// waiting there, and for one already processed it holds the next entry of the list it sits in. A
// descendant waits in one list at a time, at the supernode holding its first pending row.
void build_ll_update_lists(int32_t neq, const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                           int32_t P, int32_t ns, const Vec<int32_t>& snode,
                           const Vec<int32_t>& sol2snode, ll_update_lists& lists,
                           const ll_chains* chains) {
    (void)neq;
    (void)P;
    lists.start.assign(static_cast<size_t>(std::max(ns, 0)) + 1, 0);
    lists.desc.clear();
    lists.npend.clear();
    lists.piece0.clear();
    lists.piece1.clear();
    lists.last_row.clear();
    lists.work.assign(static_cast<size_t>(std::max(ns, 0)), 0.0);
    lists.buffer = 1;
    if (ns <= 0) return;
    // Each recorded update consumes at least one pending row, so the number of entries cannot
    // exceed the length of the row lists.
    lists.desc.reserve(static_cast<size_t>(XBSUB(ns + 1) - 1 + ns));
    lists.npend.reserve(lists.desc.capacity());
    lists.piece0.reserve(lists.desc.capacity());
    lists.piece1.reserve(lists.desc.capacity());
    lists.last_row.reserve(lists.desc.capacity());
    std::vector<int32_t> link(static_cast<size_t>(ns) + 1, 0), remaining(link.size(), 0);
    for (int32_t k = 1; k <= ns; ++k) {
        // The target: supernodes a .. k (a chain's top, or k alone), columns f .. l.
        const int32_t a = chains != nullptr ? chains->first[static_cast<size_t>(k - 1)] : k;
        // Descendants waiting at a lower member stay in its list until the top is reached; equal
        // consecutive starts make this member's own list empty.
        if (chains != nullptr && chains->top[static_cast<size_t>(k - 1)] != k) {
            lists.start[static_cast<size_t>(k)] = static_cast<int64_t>(lists.desc.size());
            continue;
        }
        const int32_t f = snode(a), l = snode(k + 1) - 1;
        double work = 0.0;
        for (int32_t m = a; m <= k; ++m) {
            for (int32_t F = link[m]; F != 0;) {
                // The successor is saved first because relinking F below overwrites link[F].
                const int32_t Fnext = link[F];
                const int32_t n = remaining[F];
                const int32_t* rows = BSUB.data() + (XBSUB(F + 1) - n - 1);
                // V counts the pending rows that are columns of the target; the rows are
                // ascending, so these come first.
                const int32_t V = static_cast<int32_t>(std::upper_bound(rows, rows + n, l) - rows);
                lists.desc.push_back(F);
                lists.npend.push_back(n);
                // With f = 101, a first pending row of 400 gives (400 - 101) / 256 = 1, the second
                // column piece.
                lists.piece0.push_back((rows[0] - f) / ll_update_cols);
                lists.piece1.push_back((rows[std::max(V, 1) - 1] - f) / ll_update_cols);
                lists.last_row.push_back(rows[n - 1]);
                const int64_t ncF = snode(F + 1) - snode(F);
                lists.buffer =
                    std::max<int64_t>(lists.buffer, int64_t{std::min(n, ll_update_rows)} *
                                                        std::min(V, ll_update_cols));
                // For ncF = 2, V = 3 and n = 5 the target receives 5 + 4 + 3 = 12 values, each
                // from 2 multiply-adds, so 48 operations.
                work += static_cast<double>(ncF) * V * (2.0 * n - V + 1.0);
                if (V < n) {
                    // The first unused row lies beyond l, so F moves to a list that is walked
                    // later and never back into this target.
                    const int32_t s2 = sol2snode(rows[V]);
                    link[F] = link[s2];
                    link[s2] = F;
                }
                remaining[F] = std::max(n - V, 0);
                F = Fnext;
            }
        }
        lists.start[static_cast<size_t>(k)] = static_cast<int64_t>(lists.desc.size());
        const double nc = l - f + 1, nr = static_cast<double>(XBSUB(k + 1) - XBSUB(k));
        lists.work[static_cast<size_t>(k - 1)] = work + nc * nc * nc / 3.0 + nc * nc * nr + nc;
        // The members' rows below l update later supernodes, from the first of them.
        for (int32_t m = a; m <= k; ++m) {
            const int32_t n = static_cast<int32_t>(XBSUB(m + 1) - XBSUB(m));
            const int32_t* rows = BSUB.data() + (XBSUB(m) - 1);
            // V skips the rows that fall inside the chain, since the block's own factorization
            // covers those updates. A member without rows beyond l is linked nowhere.
            const int32_t V = static_cast<int32_t>(std::upper_bound(rows, rows + n, l) - rows);
            if (V < n) {
                const int32_t s2 = sol2snode(rows[V]);
                link[m] = link[s2];
                link[s2] = m;
            }
            remaining[m] = n - V;
        }
    }
}

// Works in three passes: subtree work is summed upwards, tasks are assigned from the roots down,
// and the members are then grouped by task with a counting sort.
void plan_ll_tree(const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, int32_t ns,
                  const Vec<int32_t>& sol2snode, const ll_update_lists& lists, int32_t threads,
                  ll_tree_plan& plan, double split_work) {
    const size_t N = static_cast<size_t>(std::max(ns, 0));
    plan.parent.assign(N, 0);
    plan.task_of.assign(N, 0);
    plan.children.assign(N, 0);
    plan.big.assign(N, 0);
    plan.roots.clear();
    plan.members.clear();
    plan.member_start.assign(1, 0);
    plan.upper.clear();
    std::vector<double> subtree(lists.work.begin(), lists.work.end());
    double total = 0.0;
    for (int32_t k = 1; k <= ns; ++k) {
        const size_t i = static_cast<size_t>(k - 1);
        if (XBSUB(k + 1) > XBSUB(k)) {
            const int32_t p = sol2snode(BSUB(XBSUB(k)));
            plan.parent[i] = p;
            subtree[static_cast<size_t>(p - 1)] += subtree[i];  // a parent comes after its child
            ++plan.children[static_cast<size_t>(p - 1)];
        } else {
            total += subtree[i];
        }
    }
    // A total of 3200 on 4 threads gives a cut of 100. The total is summed at the tree roots,
    // whose subtree work is complete by then.
    const double cut = total / (8.0 * std::max(threads, 1));
    // A supernode runs alone when its subtree is above the cut; a subtree at or below the cut
    // whose parent runs alone (or that is a whole tree) runs whole.
    std::vector<int32_t> root_of(N, 0);
    // Descending order settles a parent before its children, so a child can inherit its task;
    // root_of stays 0 for a supernode that runs alone.
    for (int32_t k = ns; k >= 1; --k) {
        const size_t i = static_cast<size_t>(k - 1);
        const int32_t p = plan.parent[i];
        if (p != 0 && root_of[static_cast<size_t>(p - 1)] != 0) {
            root_of[i] = root_of[static_cast<size_t>(p - 1)];
        } else if (subtree[i] <= cut) {
            root_of[i] = k;
            plan.roots.push_back(k);
        }
    }
    // Equal work is ordered by supernode number, which makes the order of the roots unique.
    std::sort(plan.roots.begin(), plan.roots.end(), [&](int32_t a, int32_t b) {
        const double wa = subtree[static_cast<size_t>(a - 1)];
        const double wb = subtree[static_cast<size_t>(b - 1)];
        return wa != wb ? wa > wb : a < b;
    });
    std::vector<int32_t> index_of(N + 1, -1);
    for (size_t r = 0; r < plan.roots.size(); ++r) {
        index_of[static_cast<size_t>(plan.roots[r])] = static_cast<int32_t>(r);
    }
    // Counts are stored one place up so that the running sum turns them into starts: sizes 3 and 2
    // give 0, 3, 2 and then 0, 3, 5.
    std::vector<int64_t> count(plan.roots.size() + 1, 0);
    for (int32_t k = 1; k <= ns; ++k) {
        const int32_t r = root_of[static_cast<size_t>(k - 1)];
        plan.task_of[static_cast<size_t>(k - 1)] = r;
        if (r != 0) {
            ++count[static_cast<size_t>(index_of[static_cast<size_t>(r)]) + 1];
        } else {
            plan.upper.push_back(k);
            // Its own work is worth splitting when it alone is a good share of a thread's.
            plan.big[static_cast<size_t>(k - 1)] =
                lists.work[static_cast<size_t>(k - 1)] > split_work ? 1 : 0;
        }
    }
    std::partial_sum(count.begin(), count.end(), count.begin());
    plan.member_start = count;
    plan.members.assign(static_cast<size_t>(count.back()), 0);
    // A separate copy of the starts is advanced while filling, leaving member_start intact;
    // ascending k keeps each subtree's members ascending, children before parents.
    std::vector<int64_t> fill(count.begin(), count.end() - 1);
    for (int32_t k = 1; k <= ns; ++k) {
        const int32_t r = root_of[static_cast<size_t>(k - 1)];
        if (r == 0) continue;
        plan.members[static_cast<size_t>(
            fill[static_cast<size_t>(index_of[static_cast<size_t>(r)])]++)] = k;
    }
}

}  // namespace quarnel
