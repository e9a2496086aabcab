// APY G blocks from packed genotypes: the in-memory builder (Zp decoded on a team, Zy block by
// block) against its own level-3 products run alone on the same shapes in the same run, and
// the decoding rates in markers x animals per second.
// Usage: bench_apy_packed [--ngen 50000] [--ncore 5000] [--markers 50000] [--block 2048]
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/array.h"
#include "base/runtime.h"
#include "bench_clock.h"
#include "genomic/apy/apy_packed_codes.h"
#include "genomic/apy/apy_packed_g.h"
#include "genomic/apy/apy_packed_stats.h"
#include "genomic/apy/apy_tiles.h"

namespace {

using quarnel_bench::load_average;
using quarnel_bench::peak_gib;

using namespace quarnel;

// Packed genotypes from an integer hash: about 3% missing, the rest 0, 1 or 2 copies.
Mat<uint32_t> random_genotypes(int32_t nm, int32_t n) {
    const int32_t nw = packed_words32(nm);
    Mat<uint32_t> Mp(nw, n);
#pragma omp parallel for schedule(static)
    for (int32_t a = 1; a <= n; ++a) {
        // The hash state is seeded from the animal's number alone and no column reads another, so
        // the genotypes come out the same for any number of threads.
        uint64_t x = 0x9E3779B97F4A7C15ull * uint64_t(a) + 12345;
        for (int32_t w = 1; w <= nw; ++w) {
            x ^= x >> 29;
            x *= 0xBF58476D1CE4E5B9ull;
            x ^= x >> 32;
            // The slots use up a copy of the hash, because x itself must carry on unshifted as the
            // state for the next word.
            uint64_t y = x;
            uint32_t word = 0;
            // A word holds 16 markers of 2 bits each, and the last one may be partly filled: with
            // nm = 50, word 4 gets 50 - 48 = 2 slots and its other bits stay 0.
            const int32_t slots = std::min(16, nm - 16 * (w - 1));
            for (int32_t s = 0; s < slots; ++s, y >>= 4) {
                const uint32_t r = uint32_t(y & 15u) % 16u;
                // Code 0 marks a missing genotype: r is 0 in one draw of 16 and the bit above it
                // halves that, giving about 1 in 32. Otherwise 1 + r % 3 stores copies plus one,
                // so r = 5 gives code 3, two copies.
                word |= (r == 0 && (y & 16u) ? 0u : 1u + r % 3u) << (2 * s);
            }
            Mp(w, a) = word;
        }
    }
    return Mp;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t ngen = 50000, nc = 5000, nm = 50000, B = 2048;
    // Arguments are read in name and value pairs. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string arg = argv[a];
        if (arg == "--ngen") ngen = std::atoi(argv[a + 1]);
        if (arg == "--ncore") nc = std::atoi(argv[a + 1]);
        if (arg == "--markers") nm = std::atoi(argv[a + 1]);
        if (arg == "--block") B = std::atoi(argv[a + 1]);
    }
    // The core must not exceed the number of animals, since ny sizes the non-core matrices below.
    const int32_t ny = ngen - nc, threads = omp_get_max_threads();
    std::printf(
        "bench_apy_packed: %d animals (%d core, %d non-core), %d markers, block %d, "
        "%d threads\n",
        ngen, nc, ny, nm, B, threads);
    std::printf("load average before: %s\n", load_average().c_str());

    double t = wall_seconds();
    const Mat<uint32_t> Mp = random_genotypes(nm, ngen);
    std::printf("generated packed genotypes: %.1f s\n", wall_seconds() - t);

    Vec<double> freq(nm), denom(ngen), mult(ngen);
    int64_t missing = 0;
    t = wall_seconds();
    COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(ngen, nm, 0, Mp.ref(), strided_ref<double>(freq));
    const double t_freq = wall_seconds() - t;
    double sum2pq = 0.0;
    // Sum of 2p(1-p) over markers, where a marker with p = 0.5 adds 0.5. Its inverse scales every
    // product below, so at least one marker must segregate.
    for (int32_t j = 1; j <= nm; ++j) sum2pq += 2.0 * freq(j) * (1.0 - freq(j));
    t = wall_seconds();
    COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(ngen, nm, 0, 5, Mp.ref(),
                                           strided_ref<const double>(freq),
                                           strided_ref<double>(denom), sum2pq, missing);
    const double t_denom = wall_seconds() - t;
    // The factor is 1 when an animal's denominator equals sum2pq and grows as the denominator
    // shrinks: a quarter of sum2pq gives 2. The denominator must be positive.
    for (int32_t i = 1; i <= ngen; ++i) mult(i) = std::sqrt(sum2pq / denom(i));
    const double cells = double(nm) * double(ngen);
    std::printf(
        "frequencies: %.2f s (%.3g markers x animals/s); denominators: %.2f s (%.3g/s); "
        "missing %.2f%%\n",
        t_freq, cells / t_freq, t_denom, cells / t_denom, 100.0 * double(missing) / cells);

    // The reference: the builder's products alone on the same shapes, with Zp and one Zy block
    // decoded first (which times the two decoders).
    double t_ref = 0.0, t_zp = 0.0, t_zy = 0.0;
    {
        // The inner scope frees the reference matrices before the builder allocates its own. With
        // the default sizes Zp alone takes 50000 x 5000 x 8 bytes, or 2 GB.
        Vec<double> centre(nm), colsum(nm, 0.0), gyy(ny, 0.0);
        for (int32_t j = 1; j <= nm; ++j) centre(j) = 2.0 * freq(j);
        Mat<double> Zp(nm, nc), Zy(nm, std::min(B, ny)), C(nc, std::min(B, ny)), Gpp(nc, nc);
        double ss = 0.0, dsum = 0.0;
        t = wall_seconds();
        DO_DECODE_ZP(threads, nc, nm, 0, Mp.ref(), strided_ref<const double>(mult),
                     strided_ref<const double>(centre), Zp.ref(), strided_ref<double>(colsum), ss);
        t_zp = wall_seconds() - t;
        const int32_t w0 = std::min(B, ny);
        t = wall_seconds();
        decode_zy_block(1, w0, nc, nm, 0, Mp.ref(), 1.0, strided_ref<const double>(mult),
                        strided_ref<const double>(centre), Zy.ref(), 1.0, strided_ref<double>(gyy),
                        strided_ref<double>(colsum), dsum);
        t_zy = wall_seconds() - t;
        t = wall_seconds();
        apy_tiled_dsyrk_t(nc, nm, 1.0 / sum2pq, Zp.data(), nm, 1.0, Gpp.data(), nc);
        // Every pass multiplies the same decoded Zy block, so t_ref holds arithmetic and no
        // decoding. The last block may be narrower: 45000 non-core animals in blocks of 2048 make
        // 21 full blocks and one of 1992.
        for (int32_t j = 1; j <= ny; j += B) {
            const int32_t w = std::min(B, ny - j + 1);
            apy_tiled_dgemm('T', 'N', nc, w, nm, 1.0 / sum2pq, Zp.data(), nm, Zy.data(), nm, 1.0,
                            C.data(), nc);
        }
        t_ref = wall_seconds() - t;
        std::printf("decoding Zp (%d threads): %.2f s, %.3g markers x animals/s\n", threads, t_zp,
                    double(nm) * nc / t_zp);
        std::printf("decoding one Zy block (calling thread): %.3f s, %.3g markers x animals/s\n",
                    t_zy, double(nm) * w0 / t_zy);
    }
    // DSYRK is counted for one triangle, nm nc^2, and DGEMM in full, 2 nm nc ny. The defaults give
    // 1.25e12 + 2.25e13 flops.
    const double flops = double(nm) * nc * nc + 2.0 * double(nm) * nc * ny;
    std::printf("products alone (DSYRK + DGEMM, same shapes): %.1f s, %.1f GFLOP/s\n", t_ref,
                flops / t_ref * 1e-9);

    Mat<double> Gpp(nc, nc, 0.0), Gpy(nc, ny, 0.0);
    Vec<double> gyy(ny, 0.0);
    t = wall_seconds();
    COMPUTE_DENSE_APYG(nc, ny, nm, 0, Mp.ref(), freq, 1.0 / sum2pq, mult, B, Gpp.ref(), Gpy.ref(),
                       strided_ref<double>(gyy), nullptr, nullptr, 1, threads);
    const double t_build = wall_seconds() - t;
    // Both rates use the same flops, so t_ref / t_build is also the ratio of the rates. The build
    // time includes decoding, which the reference leaves out, and a value of 1 would mean that
    // decoding cost nothing.
    std::printf(
        "COMPUTE_DENSE_APYG: %.1f s with %d threads, %.1f GFLOP/s, rate against the "
        "products alone %.2f\n",
        t_build, threads, flops / t_build * 1e-9, t_ref / t_build);
    // The peak covers the whole process, including the packed genotypes and the reference
    // products, not the builder alone.
    std::printf("peak memory: %.1f GiB\nload average after: %s\n", peak_gib(),
                load_average().c_str());
    return 0;
}
