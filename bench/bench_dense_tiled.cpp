// Times the tiled symmetric cross-product (G = Z Z') and the tiled positive-definite inverse
// against the library's own threaded DSYRK and DPOTRF + DPOTRI on the same matrices, at one
// thread and at the OpenMP count, and checks that the tiled results have the same bits at both.
// Usage: bench_dense_tiled [n_product m_product n_inverse repeats]  (default 4000 20000 6000 1)
//        an order of 0 skips that part.
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "base/runtime.h"
#include "bench_codes.h"
#include "dense/blas_lapack.h"
#include "dense/cross_product.h"
#include "dense/tiled_cholesky.h"

namespace {

using quarnel::blas_int;

// n x m genotype-like codes 0, 1, 2 centred by 2p, p drawn per marker.
std::vector<double> genotypes(int64_t n, int64_t m) {
    return bench_codes::centred_codes(n, m, 0x9E3779B97F4A7C15ULL);
}

// Z Z' / m + I for a random n x m Z (m = n): positive definite, well conditioned.
std::vector<double> spd_matrix(int64_t n) {
    const std::vector<double> z = genotypes(n, n);
    std::vector<double> a(static_cast<size_t>(n * n), 0.0);
    const blas_int bn = quarnel::to_blas_int(n, "n");
    const double alpha = 1.0 / static_cast<double>(n), beta = 0.0;
    dsyrk_("L", "N", &bn, &bn, &alpha, z.data(), &bn, &beta, a.data(), &bn, 1, 1);
    for (int64_t i = 0; i < n; ++i) a[static_cast<size_t>(i * n + i)] += 1.0;
    return a;
}

struct timing {
    double wall = 1e300, cpu = 1e300;  // best of the repeats: seconds of wall clock, of CPU
};

// Wall and process CPU seconds of f, kept in t when better. On a machine that other work
// shares, a one-thread run's CPU seconds show its speed when the wall clock cannot.
void time_into(timing& t, const std::function<void()>& f) {
    const double c0 = quarnel::process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    t.wall = std::min(t.wall,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    t.cpu = std::min(t.cpu, quarnel::process_cpu_seconds() - c0);
}

// FNV-1a of the bytes: equal results, equal hashes.
uint64_t hash_of(const std::vector<double>& v) {
    uint64_t h = 1469598103934665603ULL;
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    for (size_t i = 0; i < v.size() * sizeof(double); ++i) h = (h ^ p[i]) * 1099511628211ULL;
    return h;
}

struct result {
    timing raw, ours;
    uint64_t hash = 0;
};

// One line: wall seconds and rates of the raw call and of ours, the ratio of our rate to the
// raw one, and the same ratio in CPU seconds.
void report(const char* what, int threads, double flops, const result& r) {
    std::printf(
        "%-26s thr %d  raw %8.3f s %6.1f GF/s  tiled %8.3f s %6.1f GF/s  ratio %.3f  cpu-ratio "
        "%.3f\n",
        what, threads, r.raw.wall, flops / r.raw.wall * 1e-9, r.ours.wall,
        flops / r.ours.wall * 1e-9, r.raw.wall / r.ours.wall, r.raw.cpu / r.ours.cpu);
    std::fflush(stdout);  // long runs: each line as soon as it is known
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t np = argc > 1 ? std::atoll(argv[1]) : 4000;
    const int64_t mp = argc > 2 ? std::atoll(argv[2]) : 20000;
    const int64_t ni = argc > 3 ? std::atoll(argv[3]) : 6000;
    const int repeats = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    const int most = omp_get_max_threads();
    std::vector<int> counts{1};
    if (most > 1) counts.push_back(most);

    if (np > 0 && mp > 0) {
        const std::vector<double> z = genotypes(np, mp);
        std::vector<double> c(static_cast<size_t>(np * np));
        const blas_int bn = quarnel::to_blas_int(np, "n"), bm = quarnel::to_blas_int(mp, "m");
        const double flops = static_cast<double>(np) * static_cast<double>(np) * mp;
        std::vector<result> res;
        for (const int t : counts) {
            omp_set_num_threads(t);
            result r;
            for (int k = 0; k < repeats; ++k) {
                std::fill(c.begin(), c.end(), 0.0);
                time_into(r.raw, [&] {
                    const double one = 1.0, zero = 0.0;
                    dsyrk_("L", "N", &bn, &bm, &one, z.data(), &bn, &zero, c.data(), &bn, 1, 1);
                });
                std::fill(c.begin(), c.end(), 0.0);
                time_into(r.ours, [&] {
                    quarnel::symmetric_cross_product(c.data(), np, z.data(), np, np, mp, false);
                });
            }
            r.hash = hash_of(c);
            char what[96];
            std::snprintf(what, sizeof what, "ZZ' n=%lld m=%lld", static_cast<long long>(np),
                          static_cast<long long>(mp));
            report(what, t, flops, r);
            res.push_back(r);
        }
        std::printf("ZZ' tiled result identical at 1 and %d threads: %s\n", most,
                    res.front().hash == res.back().hash ? "yes" : "NO");
    }

    if (ni > 0) {
        const std::vector<double> a = spd_matrix(ni);
        std::vector<double> w(a.size());
        const blas_int bn = quarnel::to_blas_int(ni, "n");
        const double nd = static_cast<double>(ni);
        const double flops =
            nd * nd * nd;  // factor n^3/3, inverse of the factor and product 2n^3/3
        std::vector<result> res;
        for (const int t : counts) {
            omp_set_num_threads(t);
            result r;
            for (int k = 0; k < repeats; ++k) {
                w = a;
                time_into(r.raw, [&] {
                    blas_int info = 0;
                    dpotrf_("L", &bn, w.data(), &bn, &info, 1);
                    if (info == 0) dpotri_("L", &bn, w.data(), &bn, &info, 1);
                    if (info != 0) std::abort();
                });
                w = a;
                double logdet = 0.0;
                time_into(r.ours, [&] {
                    if (quarnel::tiled_spd_inverse(ni, w.data(), ni, logdet) != 0) std::abort();
                });
            }
            r.hash = hash_of(w);
            char what[96];
            std::snprintf(what, sizeof what, "SPD inverse n=%lld", static_cast<long long>(ni));
            report(what, t, flops, r);
            res.push_back(r);
        }
        std::printf("inverse tiled result identical at 1 and %d threads: %s\n", most,
                    res.front().hash == res.back().hash ? "yes" : "NO");
    }
    return 0;
}
