// G = Z Z' for animals x markers through the DGEMM wrapper MMP, the raw DGEMM call and the blocked
// plain-loop kernel, each beside DSYRK measured in the same run, with 1 thread and with all.
// Usage: bench_dense_gblocks [--full] [--n N] [--m M] [--repeats R] [--no-blocked]
//   default 1000 x 5000 (seconds); --full is 5000 x 50000 (minutes; the blocked kernel is serial)
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "bench_clock.h"
#include "dense/blas_lapack.h"
#include "dense/blocked_products.h"
#include "dense/timed_blas.h"

namespace {

using quarnel_bench::load_average;

using quarnel::blas_int;

double now() { return omp_get_wtime(); }

// Best wall time of `repeats` runs of f; g is cleared before each run, outside the clock.
double best_seconds(int repeats, std::vector<double>& g, const std::function<void()>& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        std::fill(g.begin(), g.end(), 0.0);
        const double t0 = now();
        f();
        best = std::min(best, now() - t0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t n = 1000, m = 5000;
    int repeats = 3;
    bool blocked = true;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--full") {
            n = 5000, m = 50000, repeats = 2;
        } else if (arg == "--n" && a + 1 < argc) {
            n = std::atoll(argv[++a]);
        } else if (arg == "--m" && a + 1 < argc) {
            m = std::atoll(argv[++a]);
        } else if (arg == "--repeats" && a + 1 < argc) {
            repeats = std::atoi(argv[++a]);
        } else if (arg == "--no-blocked") {
            blocked = false;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    const int all_threads = omp_get_max_threads();
    std::printf("G = Z Z', Z %lld animals x %lld markers, best of %d; threads: 1 and %d\n",
                static_cast<long long>(n), static_cast<long long>(m), repeats, all_threads);
    std::printf("load average at start: %s\n", load_average().c_str());

    // Centred genotypes x - 2p with some missing (0) entries.
    std::vector<double> z(static_cast<size_t>(n * m)), w(static_cast<size_t>(m), 1.0);
    {
        std::mt19937_64 rng(42);
        std::uniform_int_distribution<int> g(0, 2);
        std::uniform_real_distribution<double> u(0.05, 0.95), miss(0.0, 1.0);
        for (int64_t k = 0; k < m; ++k) {
            const double two_p = 2.0 * u(rng);
            for (int64_t i = 0; i < n; ++i) {
                z[k * n + i] = miss(rng) < 0.01 ? 0.0 : g(rng) - two_p;
            }
        }
    }
    std::vector<double> g(static_cast<size_t>(n * n));
    const blas_int bn = quarnel::to_blas_int(n, "n"), bm = quarnel::to_blas_int(m, "m");
    const int32_t n32 = static_cast<int32_t>(n), m32 = static_cast<int32_t>(m);
    const double nd = static_cast<double>(n), md = static_cast<double>(m);
    const double gemm_flops = 2.0 * nd * nd * md;    // all of G
    const double syrk_flops = nd * (nd + 1.0) * md;  // one triangle
    const auto gflops = [](double flops, double s) { return flops / s * 1e-9; };

    std::printf("%-34s %7s %10s %9s %11s %12s\n", "", "threads", "seconds", "GFLOP/s", "vs DSYRK",
                "vs raw DGEMM");
    for (int threads : {1, all_threads}) {
        omp_set_num_threads(threads);
        const double one = 1.0;
        double t_raw = 1e300, t_mmp = 1e300;
        std::string last_report;
        // Raw call and wrapper alternate, so that a change of load hits both.
        for (int r = 0; r < repeats; ++r) {
            t_raw = std::min(t_raw, best_seconds(1, g, [&] {
                                 dgemm_("N", "T", &bn, &bn, &bm, &one, z.data(), &bn, z.data(), &bn,
                                        &one, g.data(), &bn, 1, 1);
                             }));
            t_mmp = std::min(t_mmp, best_seconds(1, g, [&] {
                                 quarnel::console_capture cap;
                                 quarnel::MMP(g.data(), z.data(), n32, m32);
                                 last_report = cap.text();
                             }));
        }
        const double t_syrk = best_seconds(repeats, g, [&] {
            const double beta = 1.0;
            dsyrk_("L", "N", &bn, &bm, &one, z.data(), &bn, &beta, g.data(), &bn, 1, 1);
        });
        std::printf("%-34s %7d %10.3f %9.1f %11s %12s\n", "DSYRK (lower triangle)", threads, t_syrk,
                    gflops(syrk_flops, t_syrk), "1.00", "");
        std::printf("%-34s %7d %10.3f %9.1f %11.2f %12s\n", "raw DGEMM", threads, t_raw,
                    gflops(gemm_flops, t_raw), t_raw / t_syrk, "1.000");
        std::printf("%-34s %7d %10.3f %9.1f %11.2f %12.3f%s\n", "MMP (DGEMM wrapper)", threads,
                    t_mmp, gflops(gemm_flops, t_mmp), t_mmp / t_syrk, t_mmp / t_raw,
                    t_mmp / t_raw <= 1.05 ? "" : "   over 5%");
        std::printf("  MMP's own line: %s", last_report.c_str());
        if (blocked && (threads == 1 || all_threads == 1)) {
            // Serial by design: it opens no parallel region, so the thread setting does not
            // change it; measured once.
            const double t_blk = best_seconds(1, g, [&] {
                quarnel::weighted_zzt_blocked(g.data(), z.data(), w.data(), n32, m32);
            });
            std::printf("%-34s %7d %10.3f %9.1f %11.2f %12.2f\n", "weighted_zzt_blocked (serial)",
                        1, t_blk, gflops(gemm_flops, t_blk), t_blk / t_syrk, t_blk / t_raw);
        }
        std::fflush(stdout);
    }
    std::printf(
        "rates: multiply-add pairs x 2 over seconds (DSYRK: its one triangle); the blocked\n"
        "kernel's weighted terms cost 3 flops each but are counted as 2 to compare.\n");
    std::printf("load average at end: %s\n", load_average().c_str());
    return 0;
}
