// Hybrid parallel inbreeding solver, with and without metafounders.
#include "pedigree/hybrid_inbreeding.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/region_exception.h"
#include "base/runtime.h"
#include "pedigree/inbreeding_methods.h"
#include "pedigree/meuwissen_luo.h"
#include "pedigree/ped_timer.h"
#include "pedigree/tabular.h"

namespace quarnel {

namespace {

// Computes inbreeding coefficients by two methods: animals up to a generation limit by recursive
// tabular relationships, later ones by Meuwissen and Luo, one generation after another. Both
// public solvers feed one routine, in which codes 1..m are metafounders and the animals follow. F
// and d carry the results of earlier generations into the next, while the animals of a generation
// are divided among the threads.
std::string seconds_field(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8.1f", t);
    return buf;
}

// One body for both solvers: m = 0 is the plain pedigree.
void hybrid_solver(int32_t n, int32_t m, Mat<int32_t>& ped, const Vec<int32_t>& gen,
                   std::span<double> F, const Mat<double>& Gamma, int32_t verbosity,
                   int32_t thread_count, int32_t limit) {
    const int32_t nm = n + m;
    int32_t threads = thread_count > 0 ? thread_count : omp_max_threads();
    // A single thread also switches the parallel regions off through their if clauses.
    if (threads < 2) threads = 1;
    if (verbosity > 0) console_line("    number of threads = " + std::to_string(threads));
    const Mat<double> T = gamma_cholesky_factor(Gamma, 1e-10);
    // F needs n + m + 1 entries. F[0] keeps its -1 as the value of an unknown parent until the
    // very end.
    std::fill(F.begin(), F.begin() + nm + 1, -1.0);
    for (int32_t k = 1; k <= m; ++k) F[k] = Gamma(k, k) - 1.0;
    for (int32_t i = 1; i <= nm; ++i) {
        // The larger parent code goes into row 1. This rewrites the caller's pedigree, and the
        // order is not restored.
        if (ped(1, i) < ped(2, i)) std::swap(ped(1, i), ped(2, i));
    }
    int32_t maxgen = 0;
    for (int32_t i = 1; i <= nm; ++i) maxgen = std::max(maxgen, gen(i));
    if (verbosity > 0) {
        console_line("    total " + std::to_string(n) + " animals with " + std::to_string(maxgen) +
                     " generations");
    }
    int32_t count = 0;
    for (int32_t i = 1; i <= nm; ++i) count += gen(i) <= limit ? 1 : 0;
    if (verbosity > 0) {
        console_line("    recursive method for " + std::to_string(count) + " animals within " +
                     std::to_string(limit) + " generation");
    }
    const MatRef<const int32_t> cped = ped.ref();
    ped_timer_start("start");
#pragma omp parallel for schedule(static) num_threads(threads) if (threads > 1)
    // Metafounders are left out, since their F is already set from Gamma. The recursion does not
    // take F, so the order of the animals is free.
    for (int32_t i = m + 1; i <= nm; ++i) {
        if (gen(i) <= limit) F[i] = tabular_relationship_mf(i, i, cped, m, Gamma) - 1.0;
    }
    double t = ped_timer_elapsed("end");
    if (verbosity > 0) console_line("    elapsed time = " + seconds_field(t));

    Vec<double> d(nm, 0.0);
    for (int32_t i = 1; i <= nm; ++i) {
        // The -1 of an unknown parent makes one formula fit all cases: two unknown parents give
        // 0.5 + 0.5 = 1, one unknown and one non-inbred give 0.75, two non-inbred give 0.5.
        if (gen(i) <= limit) d(i) = 0.5 - 0.25 * (F[ped(1, i)] + F[ped(2, i)]);
    }
    const pedigree_view view = view_of(cped, nm);
    Vec<int32_t> batch(nm, 0);
    // Generations must go upwards, because an animal's F depends on that of its ancestors.
    for (int32_t g = limit + 1; g <= maxgen; ++g) {
        int32_t nb = 0;
        for (int32_t i = 1; i <= nm; ++i) {
            if (gen(i) == g) batch(++nb) = i;
        }
        ped_timer_start("start");
        region_exception failure;  // each thread's workspace is made inside the region
#pragma omp parallel num_threads(threads) if (threads > 1)
        {
            meuwissen_luo_work work;
            Vec<double> v;
            // An exception may not leave an OpenMP region, so the allocation is wrapped here and a
            // failure is rethrown after the region.
            failure.run([&] {
                work = meuwissen_luo_work(nm);
                v.assign(m, 0.0);
            });
#pragma omp for schedule(static)
            for (int32_t k = 1; k <= nb; ++k) {
                // An omp for cannot be left by break, so after a failure the remaining turns run
                // empty.
                if (failure.failed()) continue;  // the workspace may not be there
                const int32_t b = batch(k);
                F[b] = m == 0 ? meuwissen_luo_animal(b, view, F, work, d)
                              : meuwissen_luo_animal_mf(b, view, F, m, T, work, d, v);
            }
        }
        failure.rethrow_if_any();
        t = ped_timer_elapsed("end");
        // Lines per generation need verbosity 2 with metafounders, but only 1 without.
        if (verbosity > (m > 0 ? 1 : 0)) {
            console_line("    Meuwissen and Luo for " + std::to_string(nb) +
                         " animals in generation " + std::to_string(g) +
                         "; elapsed time = " + seconds_field(t));
        }
    }
    // Reset only now, as the scalings above rely on -1.
    F[0] = 0.0;
}

}  // namespace

void HYBRID_INBREEDING_SOLVER_STANDARD(int32_t n, Mat<int32_t>& ped, const Vec<int32_t>& gen,
                                       std::span<double> F, int32_t& status, int32_t verbosity,
                                       int32_t thread_count, int32_t generation_limit) {
    hybrid_solver(n, 0, ped, gen, F, Mat<double>(0, 0), verbosity, thread_count, generation_limit);
    // Reached only on normal return; an exception leaves status unchanged.
    status = 0;
}

void HYBRID_INBREEDING_SOLVER_METAFOUNDERS(int32_t n, Mat<int32_t>& ped, const Vec<int32_t>& gen,
                                           std::span<double> F, const Mat<double>& Gamma,
                                           int32_t& status, int32_t verbosity, int32_t thread_count,
                                           int32_t generation_limit) {
    // A negative limit is raised to 0, so the loop over generations starts at 1 or later and rows
    // of generation 0 never enter a batch.
    hybrid_solver(n, static_cast<int32_t>(Gamma.rows()), ped, gen, F, Gamma, verbosity,
                  thread_count, std::max(generation_limit, 0));
    status = 0;
}

}  // namespace quarnel
