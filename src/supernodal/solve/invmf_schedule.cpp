// The split of the sparse inverse's sweep into the team's supernodes near the roots and
// independent subtrees, by work estimates and buffer needs.
#include "supernodal/solve/invmf_schedule.h"

#include <algorithm>
#include <queue>

#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

double invmf_supernode_work(int64_t nt, int64_t nb) {
    const double t = static_cast<double>(nt), b = static_cast<double>(nb);
    // C T2 (2 b^2 t), the two solves with L11 (2 b t^2), Z2' T2 and L11^-1 and its product
    // (t^2 b + 2/3 t^3), the gather (b^2), and a fixed cost per supernode for the calls.
    return 2.0 * b * b * t + 2.0 * b * t * t + t * t * b + t * t * t + b * b + 2000.0;
}

int64_t invmf_supernode_reals(int64_t nt, int64_t nb, bool panel, int64_t limC, int64_t blksz,
                              int64_t spdopt) {
    if (panel) return 0;
    const int64_t base = nt * (nt + nb);
    if (nb == 0) return base + nt;
    const int64_t E = (nb + blksz - 1) / blksz;
    if (nb < limC) return base + std::max(nb * nb, nt);
    if (spdopt <= 0) return base + std::max(blksz * blksz * E, nt);
    return base + std::max(blksz * blksz * (E * (E + 1) / 2), nt);
}

std::vector<int32_t> invmf_parents(const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                   const Vec<int32_t>& sol2snode, int32_t ns) {
    std::vector<int32_t> parent(static_cast<size_t>(ns) + 1, 0);
    for (int32_t s = 1; s <= ns; ++s) {
        if (XBSUB(s + 1) > XBSUB(s)) parent[static_cast<size_t>(s)] = sol2snode(BSUB(XBSUB(s)));
    }
    return parent;
}

invmf_plan plan_inverse_sweep(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, const Vec<int32_t>& sol2snode, int32_t ns,
                              int32_t ps, int64_t limC, int64_t blksz, int64_t spdopt,
                              int32_t threads, int64_t cap_reals, double small_work,
                              const invmf_chains* chains) {
    invmf_plan plan;
    if (ns < 1) {
        plan.subtree_start.push_back(0);
        return plan;
    }
    const std::vector<int32_t> parent = invmf_parents(XBSUB, BSUB, sol2snode, ns);
    const size_t n1 = static_cast<size_t>(ns) + 1;
    std::vector<double> own(n1, 0.0), work(n1, 0.0);
    std::vector<int64_t> need(n1, 0);
    std::vector<int32_t> child_count(n1 + 1, 0);
    double total = 0;
    // Children have lower numbers than their parents: one upward pass sums each subtree.
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        own[s] = invmf_supernode_work(sh.ncols, sh.nrows_below);
        if (chains != nullptr && chains->top[s] != s) own[s] = 0;
        if (chains != nullptr && chains->bottom[s] < s) {
            own[s] = invmf_supernode_work(snode(s + 1) - snode(chains->bottom[s]), sh.nrows_below);
        }
        work[s] += own[s];
        need[s] = std::max(need[s], invmf_supernode_reals(sh.ncols, sh.nrows_below, sh.panel, limC,
                                                          blksz, spdopt));
        total += own[s];
        if (parent[s] > 0) {
            work[parent[s]] += work[s];
            need[parent[s]] = std::max(need[parent[s]], need[s]);
            ++child_count[static_cast<size_t>(parent[s])];
        }
    }
    // Children lists in compressed form.
    std::vector<int32_t> child_start(n1 + 1, 0), children(n1, 0);
    for (size_t s = 1; s <= static_cast<size_t>(ns); ++s)
        child_start[s + 1] = child_start[s] + child_count[s];
    {
        std::vector<int32_t> fill(child_start.begin(), child_start.end());
        for (int32_t s = 1; s <= ns; ++s) {
            if (parent[s] > 0) children[static_cast<size_t>(fill[parent[s]]++)] = s;
        }
    }
    const double limit = total / (8.0 * std::max(threads, 1));
    auto heavier = [&](int32_t a, int32_t b) {
        return work[a] != work[b] ? work[a] < work[b] : a < b;
    };
    std::priority_queue<int32_t, std::vector<int32_t>, decltype(heavier)> roots(heavier);
    for (int32_t s = 1; s <= ns; ++s) {
        if (parent[s] == 0) roots.push(s);
    }
    // The heaviest subtree gives its root to the team until each holds at most `limit`.
    while (!roots.empty()) {
        const int32_t s = roots.top();
        if (work[s] <= limit) break;
        roots.pop();
        plan.top.push_back(s);
        for (int32_t k = child_start[s]; k < child_start[s + 1]; ++k) roots.push(children[k]);
    }
    // A subtree with a supernode that needs more buffer than the cap gives up its root too,
    // until every subtree fits.
    std::vector<int32_t> pending, subroots;
    while (!roots.empty()) {
        pending.push_back(roots.top());
        roots.pop();
    }
    while (!pending.empty()) {
        const int32_t s = pending.back();
        pending.pop_back();
        if (need[s] > cap_reals) {
            plan.top.push_back(s);
            for (int32_t k = child_start[s]; k < child_start[s + 1]; ++k)
                pending.push_back(children[k]);
        } else {
            subroots.push_back(s);
        }
    }
    std::sort(plan.top.begin(), plan.top.end(), std::greater<>());
    plan.top_small.resize(plan.top.size());
    for (size_t k = 0; k < plan.top.size(); ++k) {
        plan.top_small[k] = own[plan.top[k]] < small_work ? 1 : 0;
    }
    std::sort(subroots.begin(), subroots.end(),
              [&](int32_t a, int32_t b) { return work[a] != work[b] ? work[a] > work[b] : a > b; });
    plan.subtree_start.push_back(0);
    std::vector<int32_t> stack;
    for (int32_t r : subroots) {
        const size_t first = plan.nodes.size();
        stack.push_back(r);
        while (!stack.empty()) {
            const int32_t s = stack.back();
            stack.pop_back();
            plan.nodes.push_back(s);
            const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
            plan.buffer_reals = std::max(
                plan.buffer_reals,
                invmf_supernode_reals(sh.ncols, sh.nrows_below, sh.panel, limC, blksz, spdopt));
            plan.buffer_rows = std::max(plan.buffer_rows, static_cast<int32_t>(sh.nrows_below));
            if (sh.panel) plan.panel_root_cols = std::max(plan.panel_root_cols, sh.ncols);
            for (int32_t k = child_start[s]; k < child_start[s + 1]; ++k)
                stack.push_back(children[k]);
        }
        std::sort(plan.nodes.begin() + static_cast<int64_t>(first), plan.nodes.end(),
                  std::greater<>());
        plan.subtree_start.push_back(static_cast<int64_t>(plan.nodes.size()));
    }
    return plan;
}

invmf_chains plan_inverse_chains(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB,
                                 const Vec<int32_t>& BSUB, const Vec<int32_t>& sol2snode,
                                 int32_t ns, int32_t ps) {
    invmf_chains c;
    const size_t n1 = static_cast<size_t>(std::max(ns, 0)) + 1;
    c.top.resize(n1);
    c.bottom.resize(n1);
    for (size_t s = 0; s < n1; ++s) c.top[s] = c.bottom[s] = static_cast<int32_t>(s);
    if (ns < 2) return c;
    const std::vector<int32_t> parent = invmf_parents(XBSUB, BSUB, sol2snode, ns);
    auto eligible = [&](const snode_shape& sh) {
        return !sh.panel && sh.ncols <= invmf_chain_member_cols &&
               sh.nrows_below >= invmf_chain_min_rows;
    };
    // Are the rows below member k among the chain's columns (up to `last`) and the rows below
    // the top t? Both lists ascend, so one forward walk answers it.
    auto rows_covered = [&](int32_t k, int32_t t, int32_t last) {
        int64_t q = XBSUB(t);
        const int64_t qend = XBSUB(t + 1);
        for (int64_t p = XBSUB(k); p < XBSUB(k + 1); ++p) {
            const int32_t r = BSUB(p);
            if (r <= last) continue;
            while (q < qend && BSUB(q) < r) ++q;
            if (q == qend || BSUB(q) != r) return false;
        }
        return true;
    };
    // Tops from the roots down: a supernode not yet in a chain starts one, and the supernodes
    // below it join while the rule holds.
    for (int32_t t = ns; t >= 2; --t) {
        if (c.top[t] != t) continue;
        const snode_shape st = supernode_shape(snode, XBSUB, t, ps);
        if (!eligible(st)) continue;
        const double rows = static_cast<double>(st.nrows_below);
        int64_t cols = st.ncols;
        double own = rows * rows * static_cast<double>(st.ncols);
        for (int32_t k = t - 1; k >= 1 && parent[k] == k + 1; --k) {
            const snode_shape sk = supernode_shape(snode, XBSUB, k, ps);
            if (!eligible(sk) || cols + sk.ncols > invmf_chain_cols) break;
            const double nk = static_cast<double>(sk.nrows_below);
            const int64_t cols_k = cols + sk.ncols;
            const double own_k = own + nk * nk * static_cast<double>(sk.ncols);
            const double merged = rows * rows * static_cast<double>(cols_k) +
                                  rows * static_cast<double>(cols_k) * static_cast<double>(cols_k);
            if (merged > invmf_chain_cost * own_k || !rows_covered(k, t, st.last)) break;
            c.top[k] = t;
            c.bottom[t] = k;
            cols = cols_k;
            own = own_k;
        }
        if (c.bottom[t] < t) {
            ++c.chains;
            c.members += t - c.bottom[t] + 1;
        }
    }
    return c;
}

}  // namespace quarnel
