// Times the sparse inverse on the factor's pattern against the numerical factorisation of the
// same matrix, at 1 and at 8 threads, and checks that the inverse is the same bit for bit.
// Usage: bench_supernodal_inverse [--equations n] [--genotyped g] [--threads t1,t2,...]
//                                 [--inverse-only]
//   default: a two-trait MME of about 10^5 equations, then a single-step-like one of the same
//   size with a dense block of 2,500 genotyped animals (5,000 equations); threads 1 and 8.
//   --inverse-only: factorise with the first thread count only; the others invert that factor.
//
// The matrices are the two-trait mixed model equations of populations from the repository's
// population generator (bench/popgen): herd-year fixed and animal random, of full rank, the
// dense block a Laplace kernel over the youngest animals as the genomic part of single-step
// equations. Everything goes through the solver's dispatcher with its default ordering.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/array.h"
#include "popgen/popgen.h"
#include "popgen/popgen_mme.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpopak.h"

namespace {

using quarnel::Vec;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double peak_rss_gib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / (1024.0 * 1024.0);
}

// Upper triangle by rows (ascending columns, diagonal first), 1-based.
using csr_matrix = quarnel::popgen::mme_system;

// The two-trait MME of a generated population (the shared builder of bench/popgen): herd-year
// fixed and animal random, of full rank; `genotyped` > 0 adds the dense genomic-like block.
csr_matrix mme(int64_t equations, int32_t genotyped, uint64_t seed) {
    return quarnel::popgen::generate_mme(equations, genotyped, seed);
}

struct timing {
    double numfac = 0, spinv = 0;
    double numfac_cpu = 0, spinv_cpu = 0;  // processor seconds of all threads, from the solver
    int32_t status = -1;
    int64_t nLNZ = 0, maxTMP = 0, ns = 0;
};

// The sparse inverse of the factor in `factored` with `threads` threads, into `inverse`.
double invert(const quarnel::kelpo_module_state& factored, const csr_matrix& m, int threads,
              quarnel::Vec<double>& inverse, int32_t& status) {
    using namespace quarnel;
    omp_set_num_threads(threads);
    kelpo_module() = factored;
    inverse = m.a;
    kelpopak_args g;
    g.n = m.n;
    g.ia = &m.ia;
    g.ja = &m.ja;
    g.a = &inverse;
    g.status = &status;
    const double t0 = now();
    KELPOPAK(61, g);
    return now() - t0;
}

// Factorisation and inverse with `threads` threads; the factor stays in `factored`.
timing run(const csr_matrix& m, int threads, quarnel::kelpo_module_state& factored,
           quarnel::Vec<double>& inverse) {
    using namespace quarnel;
    omp_set_num_threads(threads);
    reset_kelpo_module();
    timing t;
    Vec<double> values = m.a;
    kelpopak_args g;
    g.n = m.n;
    g.ia = &m.ia;
    g.ja = &m.ja;
    g.a = &values;
    g.status = &t.status;
    KELPOPAK(20, g);  // ordering and symbolic factorisation
    if (t.status != 0) return t;
    const double t0 = now();
    KELPOPAK(40, g);
    t.numfac = now() - t0;
    if (t.status != 0) return t;
    factored = kelpo_module();
    t.numfac_cpu = kelpo_module().kelpo_real_params(RP_TIME_NUMFAC);
    t.spinv = invert(factored, m, threads, inverse, t.status);
    t.spinv_cpu = kelpo_module().kelpo_real_params(RP_TIME_SPINV);
    const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
    t.nLNZ = ip(IP_NLNZ);
    t.maxTMP = ip(IP_MAXTMP);
    t.ns = ip(IP_NS);
    return t;
}

void bench_case(const char* name, const csr_matrix& m, const std::vector<int>& threads,
                bool inverse_only) {
    std::printf("\n%s: %d equations, %lld stored entries (upper triangle)\n", name, m.n,
                static_cast<long long>(m.ia(m.n + 1) - 1));
    quarnel::kelpo_module_state first_factor;
    quarnel::Vec<double> first_inverse;
    for (size_t k = 0; k < (inverse_only ? 1 : threads.size()); ++k) {
        quarnel::kelpo_module_state factored;
        quarnel::Vec<double> inverse;
        const timing t = run(m, threads[k], factored, inverse);
        if (t.status != 0) {
            std::printf("  %d threads: status %d\n", threads[k], t.status);
            return;
        }
        double load[1] = {0};
        getloadavg(load, 1);
        std::printf(
            "  threads %2d  numerical factorisation %8.3f s  sparse inverse %8.3f s  ratio %5.2f"
            "  (processor s: %.3f, %.3f, ratio %.2f)  |L| %lld  supernodes %lld  maxTMP %lld"
            "  peak RSS %.2f GiB  load %.1f\n",
            threads[k], t.numfac, t.spinv, t.spinv / t.numfac, t.numfac_cpu, t.spinv_cpu,
            t.spinv_cpu / t.numfac_cpu, static_cast<long long>(t.nLNZ),
            static_cast<long long>(t.ns), static_cast<long long>(t.maxTMP), peak_rss_gib(),
            load[0]);
        if (k == 0) {
            first_factor = std::move(factored);
            first_inverse = std::move(inverse);
        }
    }
    // The factor of the first run inverted again with each thread count: the same bits?
    for (size_t k = 1; k < threads.size(); ++k) {
        quarnel::Vec<double> inverse;
        int32_t status = -1;
        const double t = invert(first_factor, m, threads[k], inverse, status);
        const bool same = status == 0 && inverse.size() == first_inverse.size() &&
                          std::memcmp(inverse.data(), first_inverse.data(),
                                      sizeof(double) * static_cast<size_t>(inverse.size())) == 0;
        std::printf("  the factor of the %d-thread run inverted with %d threads (%.3f s): %s\n",
                    threads[0], threads[k], t,
                    same ? "the same inverse bit for bit" : "A DIFFERENT INVERSE");
    }
    quarnel::reset_kelpo_module();
}

}  // namespace

int main(int argc, char** argv) {
    int64_t equations = 100000;
    int32_t genotyped = 2500;
    std::vector<int> threads = {1, 8};
    bool inverse_only = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inverse-only") == 0) inverse_only = true;
        if (i + 1 == argc) break;
        if (std::strcmp(argv[i], "--equations") == 0) {
            equations = std::atoll(argv[++i]);
        } else if (std::strcmp(argv[i], "--genotyped") == 0) {
            genotyped = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threads.clear();
            for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) {
                threads.push_back(std::atoi(p));
            }
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0) std::printf("load average at start %.2f\n", load[0]);
    bench_case("MME", mme(equations, 0, 1), threads, inverse_only);
    if (genotyped > 0) {
        char name[80];
        std::snprintf(name, sizeof name, "single-step-like MME, %d genotyped animals", genotyped);
        bench_case(name, mme(equations, genotyped, 3), threads, inverse_only);
    }
    if (getloadavg(load, 3) > 0) std::printf("load average at end %.2f\n", load[0]);
    return 0;
}
