// The block-wise APY inverse on a generated G block set: seconds, peak memory and its flop rate
// as a fraction of the DGEMM rate measured in the same run (the slice product's shape).
// Usage: bench_apy [--ngen N] [--ncore C] [--block B]   default 50000 animals, 5000 core, 4096
#include <omp.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/console.h"
#include "bench_clock.h"
#include "dense/blas_checked.h"
#include "genomic/apy/apy_inverse.h"

namespace {

using quarnel_bench::load_average;
using quarnel_bench::peak_gib;

// A value in [-1, 1) from two indices (a cheap integer hash), so the blocks fill in parallel.
double noise(uint64_t i, uint64_t j) {
    uint64_t x = i * 0x9E3779B97F4A7C15ull ^ (j + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return static_cast<double>(x >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

}  // namespace

int main(int argc, char** argv) {
    int64_t ngen = 50000, nc = 5000;
    int32_t block = 4096;
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string arg = argv[a];
        if (arg == "--ngen") ngen = std::atoll(argv[a + 1]);
        if (arg == "--ncore") nc = std::atoll(argv[a + 1]);
        if (arg == "--block") block = std::atoi(argv[a + 1]);
    }
    const int64_t ny = ngen - nc;
    std::printf("bench_apy: %lld animals, %lld core, %lld non-core, block %d, %d threads\n",
                (long long)ngen, (long long)nc, (long long)ny, block, omp_get_max_threads());
    std::printf("load average before: %s\n", load_average().c_str());

    // G blocks: a core block with a strong diagonal and weak relationships, core x non-core
    // relationships small enough that every non-core animal keeps a positive Mendelian term.
    quarnel::Mat<double> Gpp(nc, nc), Gpy(nc, ny);
    quarnel::Vec<double> gyy(ny, 1.0);
#pragma omp parallel for schedule(static)
    for (int64_t j = 1; j <= nc; ++j)
        for (int64_t i = 1; i <= nc; ++i)
            Gpp(i, j) = i == j ? 1.0 : 0.2 * noise(std::max(i, j), std::min(i, j)) / std::sqrt(nc);
#pragma omp parallel for schedule(static)
    for (int64_t j = 1; j <= ny; ++j)
        for (int64_t i = 1; i <= nc; ++i) Gpy(i, j) = 0.01 * noise(i, nc + j);

    // Reference: one multi-threaded DGEMM of the slice product's shape, nc x block x nc.
    const int64_t wb = std::min<int64_t>(block, ny);
    std::vector<double> c(static_cast<size_t>(nc * wb));
    double dgemm_seconds = 1e300;
    for (int r = 0; r < 2; ++r) {
        const double t0 = omp_get_wtime();
        quarnel::blas_dgemm('N', 'N', nc, wb, nc, 1.0, Gpp.data(), nc, Gpy.data(), nc, 0.0,
                            c.data(), nc);
        dgemm_seconds = std::min(dgemm_seconds, omp_get_wtime() - t0);
    }
    const double dgemm_rate = 2.0 * double(nc) * double(wb) * double(nc) / dgemm_seconds;
    std::vector<double>().swap(c);

    std::string stages;
    const double t0 = omp_get_wtime();
    {
        quarnel::console_capture capture;
        quarnel::apy_inverse_kernel_v1(static_cast<int32_t>(nc), static_cast<int32_t>(ny), Gpp, Gpy,
                                       gyy, block);
        stages = capture.text();
    }
    const double seconds = omp_get_wtime() - t0;
    std::fputs(stages.c_str(), stdout);
    // The core inversion belongs to the dense wrappers; its stage line gives its share.
    const std::string mark = " ... Inversion of Gpp elapsed time";
    const size_t at = stages.find(mark);
    const double inversion =
        at == std::string::npos ? 0.0 : std::atof(stages.c_str() + at + mark.size());
    // Inversion n^3, slice products 2 n^2 ny, rank-ny update n^2 ny, column work 3 n ny.
    const double flops = double(nc) * nc * nc + 3.0 * double(nc) * nc * ny + 3.0 * double(nc) * ny;
    const double rate = flops / seconds;
    std::printf("APY inverse (block-wise): %.2f s, %.1f GFLOP/s, peak memory %.2f GiB\n", seconds,
                rate * 1e-9, peak_gib());
    const double rest = 3.0 * double(nc) * nc * ny + 3.0 * double(nc) * ny;
    std::printf("without the core inversion (%.1f s): %.1f GFLOP/s, %.2f of DGEMM\n", inversion,
                rest / (seconds - inversion) * 1e-9, rest / (seconds - inversion) / dgemm_rate);
    std::printf("DGEMM %lld x %lld x %lld: %.1f GFLOP/s; APY rate / DGEMM rate = %.2f\n",
                (long long)nc, (long long)wb, (long long)nc, dgemm_rate * 1e-9, rate / dgemm_rate);
    std::printf("load average after: %s\n", load_average().c_str());
    return 0;
}
