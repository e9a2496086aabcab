// Fill and speed of the fill-reducing orderings on mixed-model-equation patterns of a two-trait
// animal model, against SuiteSparse AMD (when found) and METIS's own call on the same graph.
//
//   bench_ordering            10^4 and 10^5 equations
//   bench_ordering --large    also 10^6 equations
//   bench_ordering --skip-amd leave out methods 1 to 4 (method 1 has no dense-row treatment
//                             and is slow on these patterns by design)
//
// The patterns are the two-trait mixed model equations of populations from the repository's
// population generator (bench/popgen: 10 generations, 1 % of males as sires, herds of about 500
// animals a generation, 8 % unknown parents, 85 % recorded): herd-year and sex fixed (the two
// sex levels are the dense rows), animal random with one unknown-parent group per generation.
// Every coupling is a 2 x 2 block, less where a herd-year or sex records only one trait.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/array.h"
#include "popgen/popgen_mme.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/amdpre.h"
#include "supernodal/ordering/amf.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering/metis_order.h"
#include "supernodal/ordering/mmd_order.h"
#include "supernodal/ordering/qamd.h"

#ifdef QUARNEL_HAVE_METIS
#include <metis.h>
#endif
#ifdef QUARNEL_BENCH_SUITESPARSE
#include <amd.h>
#endif

namespace {

using quarnel::Vec;

struct pattern {
    int32_t n = 0;
    Vec<int32_t> ia, ja;  // upper triangle with diagonal, columns sorted
    int32_t animals = 0, herd_years = 0, groups = 0;
};

// Equations: herd-years, the two sexes, animals, groups; each level has a trait-1 and a trait-2
// equation next to each other.
pattern make_mme(int64_t target_equations, uint32_t seed) {
    namespace pg = quarnel::popgen;
    const pg::population pop = pg::generate(pg::mme_population_params(target_equations, seed));
    pg::mme_system m = pg::build_mme(pop, {.sex = true, .groups = true});
    pattern p;
    p.n = m.n;
    p.ia = std::move(m.ia);
    p.ja = std::move(m.ja);
    p.animals = m.animals;
    p.herd_years = pop.herd_years;
    p.groups = pop.groups;
    return p;
}

// Entries of L (diagonal included) of the pattern renumbered by iperm: the elimination tree,
// then for every row the walk of its row subtree. cost: O(nnz(L)).
int64_t factor_entries(const pattern& p, const Vec<int32_t>& iperm) {
    const int32_t n = p.n;
    // Lower triangle of the permuted matrix by rows.
    std::vector<int64_t> start(n + 2, 0);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t k = p.ia(i); k < p.ia(i + 1); ++k) {
            const int32_t a = iperm(i), b = iperm(p.ja(k));
            if (a != b) ++start[std::max(a, b) + 1];
        }
    }
    for (int32_t i = 1; i <= n; ++i) start[i + 1] += start[i];
    std::vector<int32_t> col(static_cast<size_t>(start[n + 1]));
    std::vector<int64_t> fill(start.begin(), start.end());
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t k = p.ia(i); k < p.ia(i + 1); ++k) {
            const int32_t a = iperm(i), b = iperm(p.ja(k));
            if (a != b) col[fill[std::max(a, b)]++] = std::min(a, b);
        }
    }
    std::vector<int32_t> parent(n + 1, 0), ancestor(n + 1, 0), mark(n + 1, 0);
    for (int32_t i = 1; i <= n; ++i) {
        for (int64_t q = start[i]; q < start[i + 1]; ++q) {
            int32_t j = col[q];
            while (ancestor[j] != 0 && ancestor[j] != i) {
                const int32_t next = ancestor[j];
                ancestor[j] = i;
                j = next;
            }
            if (ancestor[j] == 0) {
                ancestor[j] = i;
                parent[j] = i;
            }
        }
    }
    int64_t count = n;
    for (int32_t i = 1; i <= n; ++i) {
        mark[i] = i;
        for (int64_t q = start[i]; q < start[i + 1]; ++q) {
            for (int32_t j = col[q]; mark[j] != i; j = parent[j]) {
                mark[j] = i;
                ++count;
            }
        }
    }
    return count;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct graph {
    Vec<int32_t> gia, gja;
};
graph full_graph(const pattern& p) {
    graph g;
    g.gia = Vec<int32_t>(p.n + 1);
    g.gja = Vec<int32_t>(quarnel::get_size_for_graph_robust(p.n, p.ia, p.ja));
    quarnel::find_graph4(p.n, p.ia, p.ja, g.gia, g.gja);
    return g;
}

void report(const char* name, int64_t fill, double secs, int64_t reference) {
    if (reference > 0) {
        std::printf("  %-38s nnz(L) %14lld  time %9.3f s   ratio %.4f\n", name,
                    static_cast<long long>(fill), secs,
                    static_cast<double>(fill) / static_cast<double>(reference));
    } else {
        std::printf("  %-38s nnz(L) %14lld  time %9.3f s\n", name, static_cast<long long>(fill),
                    secs);
    }
    std::fflush(stdout);
}

using ordering_fn =
    std::function<void(int32_t, Vec<int32_t>&, Vec<int32_t>&, Vec<int32_t>&, Vec<int32_t>&)>;

// Runs one ordering on a fresh copy of the graph; returns nnz(L).
int64_t run(const char* name, const pattern& p, const graph& g0, const ordering_fn& f,
            int64_t reference) {
    graph g = g0;
    Vec<int32_t> perm(p.n), iperm(p.n);
    const auto t0 = std::chrono::steady_clock::now();
    f(p.n, g.gia, g.gja, perm, iperm);
    const double secs = seconds_since(t0);
    const int64_t fill = factor_entries(p, iperm);
    report(name, fill, secs, reference);
    return fill;
}

#ifdef QUARNEL_BENCH_SUITESPARSE
int64_t run_suitesparse(const char* name, const pattern& p, const graph& g, bool dense_rows) {
    std::vector<int> ap(p.n + 1), ai(static_cast<size_t>(g.gia(p.n + 1) - 1));
    for (int32_t i = 1; i <= p.n + 1; ++i) ap[i - 1] = g.gia(i) - 1;
    for (size_t k = 0; k < ai.size(); ++k) ai[k] = g.gja(static_cast<int64_t>(k) + 1) - 1;
    std::vector<int> P(p.n);
    double control[AMD_CONTROL], info[AMD_INFO];
    amd_defaults(control);
    control[AMD_AGGRESSIVE] = 1;
    if (!dense_rows) control[AMD_DENSE] = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = amd_order(p.n, ap.data(), ai.data(), P.data(), control, info);
    const double secs = seconds_since(t0);
    if (status < 0) {
        std::printf("  %-38s failed (status %d)\n", name, status);
        return 0;
    }
    Vec<int32_t> iperm(p.n);
    for (int32_t k = 1; k <= p.n; ++k) iperm(P[k - 1] + 1) = k;
    const int64_t fill = factor_entries(p, iperm);
    report(name, fill, secs, 0);
    return fill;
}
#endif

#ifdef QUARNEL_HAVE_METIS
int64_t run_metis_direct(const pattern& p, const graph& g) {
    std::vector<idx_t> x(p.n + 1), a(static_cast<size_t>(g.gia(p.n + 1) - 1)), P(p.n), IP(p.n);
    for (int32_t i = 1; i <= p.n + 1; ++i) x[i - 1] = g.gia(i) - 1;
    for (size_t k = 0; k < a.size(); ++k) a[k] = g.gja(static_cast<int64_t>(k) + 1) - 1;
    idx_t options[METIS_NOPTIONS];
    METIS_SetDefaultOptions(options);
    idx_t nv = p.n;
    const auto t0 = std::chrono::steady_clock::now();
    METIS_NodeND(&nv, x.data(), a.data(), nullptr, options, P.data(), IP.data());
    const double secs = seconds_since(t0);
    Vec<int32_t> iperm(p.n);
    for (int32_t i = 1; i <= p.n; ++i) iperm(i) = static_cast<int32_t>(IP[i - 1]) + 1;
    const int64_t fill = factor_entries(p, iperm);
    report("METIS_NodeND called directly", fill, secs, 0);
    return fill;
}
#endif

void bench_size(int64_t equations, bool skip_slow) {
    const auto t0 = std::chrono::steady_clock::now();
    const pattern p = make_mme(equations, 20240611u + static_cast<uint32_t>(equations));
    const double gen_secs = seconds_since(t0);
    const auto t1 = std::chrono::steady_clock::now();
    const graph g = full_graph(p);
    const double graph_secs = seconds_since(t1);
    std::printf(
        "\n%d equations (%d animals, %d herd-years, 2 sexes, %d groups, 2 traits): %lld stored"
        " entries, %lld graph entries\n  pattern %.2f s, graph %.3f s\n",
        p.n, p.animals, p.herd_years, p.groups, static_cast<long long>(p.ia(p.n + 1) - 1),
        static_cast<long long>(g.gia(p.n + 1) - 1), gen_secs, graph_secs);

    int64_t ss_off = 0, ss_on = 0;
#ifdef QUARNEL_BENCH_SUITESPARSE
    ss_on = run_suitesparse("SuiteSparse AMD, dense rows on", p, g, true);
    if (!skip_slow) ss_off = run_suitesparse("SuiteSparse AMD, dense rows off", p, g, false);
#else
    std::printf("  (SuiteSparse AMD not found: no reference fill)\n");
#endif
    run(
        "method 5 AMDPRE (dense-row reduction)", p, g,
        [&](int32_t n, Vec<int32_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& perm,
            Vec<int32_t>& iperm) {
            int32_t nd = 0;
            quarnel::amdpre_ordering(n, p.ia, p.ja, gia, gja, perm, iperm, 1.0, &nd);
            std::printf("  (method 5 set %d dense rows aside)\n", nd);
        },
        ss_on);
#ifdef QUARNEL_HAVE_METIS
    const int64_t direct = run_metis_direct(p, g);
    const int64_t adapted = run(
        "method 0 METIS adapter", p, g,
        [](int32_t n, Vec<int32_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& perm,
           Vec<int32_t>& iperm) { quarnel::order_metis4(n, gia, gja, perm, iperm); },
        direct);
    std::printf("  METIS adapter fill %s METIS's own\n",
                adapted == direct ? "equals" : "DIFFERS FROM");
#endif
    if (skip_slow) return;
    run("method 1 AMD (no dense-row treatment)", p, g, quarnel::order_amd4, ss_off);
    run("method 2 QAMD", p, g, quarnel::order_qamd4, ss_on);
    run("method 3 AMF", p, g, quarnel::order_amf4, ss_on);
    run(
        "method 4 MMD", p, g,
        [](int32_t n, Vec<int32_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& perm,
           Vec<int32_t>& iperm) { quarnel::order_mmd4(n, gia, gja, perm, iperm); },
        ss_on);
}

}  // namespace

int main(int argc, char** argv) {
    bool large = false, skip_slow = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0) large = true;
        if (std::strcmp(argv[i], "--skip-amd") == 0) skip_slow = true;
    }
    std::printf(
        "Fill-reducing orderings on two-trait animal-model equations\n"
        "(ratio: nnz(L) over the reference line above it of the same kind)\n");
    bench_size(10000, skip_slow);
    bench_size(100000, skip_slow);
    if (large) bench_size(1000000, skip_slow);
    return 0;
}
