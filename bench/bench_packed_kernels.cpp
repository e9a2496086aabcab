// Packed genotype kernels: raw G from pack32 columns through block tables beside the float route
// (centred genotypes, then DSYRK) in the same run, and the Mendelian trio check in trios x markers
// per second.
//   bench_packed_kernels [ANIMALS MARKERS TRIOS]   (default 5000 50000 100000)
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "base/array.h"
#include "dense/blas_checked.h"
#include "genotypes/kernels/genotype_checks.h"
#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/kernels/mask_packers.h"
#include "genotypes/kernels/raw_relationship.h"

namespace {

using namespace quarnel;

// Wall-clock seconds of a single call, with no repeats, so each time printed below comes from one
// run. The callers' lambdas capture by reference, so what they compute stays usable after the
// timing.
template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// pack32 columns of random genotypes, 10% missing.
Mat<int32_t> random_columns(int32_t animals, int32_t markers, uint64_t seed) {
    std::mt19937_64 rng(seed);
    // One column per animal, holding its markers packed into 32-bit words; this is the layout
    // behind the 'T' passed to the kernels below.
    Mat<int32_t> g(packed_words_needed(markers, 4), animals);
    std::vector<int8_t> col(static_cast<size_t>(markers));
    for (int32_t j = 1; j <= animals; ++j) {
        // Code 5 marks a missing genotype; otherwise a second draw gives 0, 1 or 2. The fixed seed
        // makes the data repeat from run to run.
        for (auto& x : col) x = rng() % 10 == 0 ? 5 : static_cast<int8_t>(rng() % 3);
        pack_genotypes_32(markers, strided_ref<const int8_t>(col.data()), int32_t(g.rows()),
                          strided(g.col(j)));
    }
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t animals = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int32_t markers = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int32_t trios = argc > 3 ? std::atoi(argv[3]) : 100000;
    std::printf("threads %d\n", omp_get_max_threads());

    {
        const Mat<int32_t> g = random_columns(animals, markers, 1);
        const MatRef<const int32_t> gr{g.data(), g.rows(), g.cols(), g.ld()};
        // Unit w and v leave the products unweighted. The float route is never given w, so the two
        // results are comparable only while w stays at one.
        Vec<double> p(markers, 0.0), w(markers, 1.0), v(animals, 1.0);
        Vec<int32_t> called(markers), sum(markers);
        int32_t st = 0;
        ALLELE_COUNTS_32(gr, 'T', called, sum, st, 2);
        // Half the mean of the called genotypes: 40 calls summing to 30 give 0.5 * 30 / 40 =
        // 0.375. A marker with no calls gets 0 instead of a division by zero.
        for (int32_t m = 1; m <= markers; ++m)
            p(m) = called(m) > 0 ? 0.5 * sum(m) / called(m) : 0.0;
        Mat<double> G(animals, animals);
        const double t_packed = seconds([&] {
            COMPUTE_RAW_GMATRIX_32(gr, 'T', p, w, v, {G.data(), animals, animals, animals}, st);
        });
        std::printf("raw G %d animals x %d markers, packed block tables: %.2f s\n", animals,
                    markers, t_packed);
        Mat<double> F(animals, animals);
        double t_centre = 0, t_syrk = 0;
        {
            // The centred matrix takes 8 bytes a genotype, 2 GB at the default sizes, so it lives
            // only in this scope.
            Mat<double> z(markers, animals);
            t_centre = seconds([&] {
                center_scale_genotypes_32(gr, 'T', p, v, {z.data(), markers, animals, markers}, st);
            });
            t_syrk = seconds([&] {
                // With beta 0.0 the unset contents of F are not read, and 'L' fills only the lower
                // triangle.
                blas_dsyrk('L', 'T', animals, markers, 1.0, z.data(), markers, 0.0, F.data(),
                           animals);
            });
        }
        double diff = 0;
        // Starts at the diagonal because the upper triangle of F was never written.
        for (int32_t j = 1; j <= animals; ++j)
            for (int32_t i = j; i <= animals; ++i)
                diff = std::max(diff, std::abs(F(i, j) - G(i, j)));
        std::printf(
            "raw G float route: centring %.2f s + DSYRK %.2f s = %.2f s (max |diff| %.3g)\n",
            t_centre, t_syrk, t_centre + t_syrk, diff);
    }

    {
        // Trios: every animal's parents drawn from the animals before it.
        const int32_t n = trios + 2;
        const Mat<int32_t> g = random_columns(n, markers, 2);
        const MatRef<const int32_t> gr{g.data(), g.rows(), g.cols(), g.ld()};
        // Animals 1 and 2 keep zero parents as founders, which leaves exactly one trio for each
        // later animal.
        Mat<int32_t> parents(2, n, 0);
        std::mt19937 rng(3);
        for (int32_t i = 3; i <= n; ++i) {
            // The remainder runs from 0 to i - 2, so parents lie in 1 to i - 1; animal 3 draws
            // from 1 and 2. Both draws may pick the same animal.
            parents(1, i) = 1 + int32_t(rng() % (i - 1));
            parents(2, i) = 1 + int32_t(rng() % (i - 1));
        }
        // Every marker is kept, so the rate below can count them all.
        std::vector<uint8_t> keep(static_cast<size_t>(markers), 1);
        Vec<int32_t> mask(g.rows());
        pack_mask_32(markers, strided_ref<const uint8_t>(keep.data()), int32_t(g.rows()), mask);
        Mat<int32_t> per_animal(2, n, 0);
        Vec<int32_t> per_marker(markers);
        int32_t comparisons = 0, st = 0;
        for (const int32_t par : {1, 2}) {
            const double t = seconds([&] {
                CHECK_MENDEL_32(gr, 'T', 'T', {parents.data(), 2, n, 2}, mask,
                                {per_animal.data(), 2, n, 2}, per_marker, comparisons, st, par);
            });
            // The product is formed in double: 100000 trios by 50000 markers is 5e9, beyond a
            // 32-bit integer.
            std::printf(
                "Mendelian trio check %d trios x %d markers (%s): %.2f s, %.3g trios x "
                "markers per second\n",
                comparisons, markers, par > 1 ? "parallel" : "serial", t,
                double(comparisons) * markers / t);
        }
    }
    return 0;
}
