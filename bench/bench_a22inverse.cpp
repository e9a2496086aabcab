// Times the A22-inverse without a dense inversion (Henderson blocks, partition and factor of
// Ai11, products with A22^-1, the exact diagonal) beside the dense route on the same animals:
// A22 by Colleau products, Cholesky inversion, a dense product.
// Usage: bench_a22inverse [--animals N] [--genotyped G] [--columns K] [--threads T] [--dense 0|1]
//        (defaults 1000000 animals, the youngest 20000 genotyped, K = 100 columns, T = 3)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "base/listout.h"
#include "bench_clock.h"
#include "dense/blas_lapack.h"
#include "genomic/a22inverse/a22i_diag_exact.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/a22inverse/a22ic.h"
#include "genomic/relationships/dense_a22_products.h"
#include "pedigree/inbreeding_driver.h"
#include "pedigree/sub_pedigree.h"
#include "popgen/popgen.h"

namespace {

using namespace quarnel;

using quarnel_bench::seconds;

double load_average() {
    double l = -1.0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1) l = -1.0;
        std::fclose(f);
    }
    return l;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t animals = 1000000, ngen = 20000, columns = 100, threads = 3, dense = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--animals")) animals = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--genotyped")) ngen = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--columns")) columns = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--threads")) threads = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--dense")) dense = std::atoi(argv[i + 1]);
    }
    popgen::population_params p;
    p.animals = animals;
    p.generations = 10;
    p.herds = std::max(20, animals / 2000);
    const auto pop = popgen::generate(p);
    const int32_t n = static_cast<int32_t>(pop.animals.size());
    ngen = std::min(ngen, n);
    Mat<int32_t> ped(2, n, 0);
    for (const auto& a : pop.animals) ped(1, a.id) = a.sire, ped(2, a.id) = a.dam;
    std::vector<double> F(static_cast<size_t>(n) + 1, 0.0);
    int32_t status = 0;
    const double tf = seconds([&] { compute_inbreeding(ped.ref(), F, status); });
    Vec<int32_t> list(ngen);
    for (int32_t i = 1; i <= ngen; ++i) list(i) = n - ngen + i;  // the youngest animals
    std::printf("pedigree: %d animals, %d genotyped, %d columns, %d threads; load %.1f\n", n, ngen,
                columns, threads, load_average());
    std::printf("inbreeding of the pedigree (shared by both routes): %.3f s\n", tf);

    Mat<double> X(ngen, columns);
    std::mt19937_64 rng(11);
    std::normal_distribution<double> z;
    for (int64_t k = 0; k < X.size(); ++k) X.data()[k] = z(rng);
    omp_set_num_threads(threads);

    // Sparse route: components, then products that never form A22^-1.
    a22ic r;
    const double tc = seconds([&] { get_a22_inverse_components(list, ped.ref(), F, r); });
    list_write();
    Mat<double> Cs(ngen, columns, 0.0);
    const double tp = seconds([&] { A22IC_TIMES_MATRIX(1.0, r, X.ref(), 0.0, Cs.ref(), threads); });
    Vec<double> x(ngen, 1.0), y(ngen, 0.0);
    const double tv = seconds([&] { a22ic_times_vector(1.0, r, x, 0.0, y); });
    Vec<double> d(ngen, 0.0);
    const double td = seconds(
        [&] { CALCULATEA22IDIAGONALSEXACT1A(d, r.Ai11f, r.Ai21, r.Ai22, r.iperm, threads); });
    std::printf("sparse: components (Henderson, blocks, factor of Ai11 of order %d) %.3f s\n",
                r.Ai11f.n, tc);
    std::printf(
        "sparse: A22^-1 times %d columns %.3f s; one vector %.4f s; exact diagonal %.3f s\n",
        columns, tp, tv, td);
    std::printf("sparse: total %.3f s\n", tc + tp + td);
    if (!dense) return 0;

    // Dense route: A22 by Colleau products, Cholesky inverse, dense product.
    sub_pedigree subp;
    Mat<double> A22(ngen, ngen);
    const double ta = seconds([&] {
        extract_sub_pedigree(list, ped.ref(), F, subp);
        COMPUTE_DENSE_A22_STANDARD(subp, subp.rgenid, subp.rped, subp.rf, A22, threads);
    });
    blas_int info = 0;
    const blas_int m = ngen, k = columns;
    const double ti = seconds([&] {
        dpotrf_("L", &m, A22.data(), &m, &info, 1);  // N, LDA: A22 is ngen x ngen
        if (info == 0) dpotri_("L", &m, A22.data(), &m, &info, 1);
    });
    if (info != 0) {
        std::printf("dense: the Cholesky inversion failed, info %d\n", static_cast<int>(info));
        return 1;
    }
    Mat<double> Cd(ngen, columns, 0.0);
    const double one = 1.0, zero = 0.0;
    const double tq = seconds([&] {
        // M, N: A22^-1 (lower) is ngen x ngen, X and Cd are ngen x columns
        dsymm_("L", "L", &m, &k, &one, A22.data(), &m, X.data(), &m, &zero, Cd.data(), &m, 1, 1);
    });
    double diff = 0.0, ddiff = 0.0;
    for (int64_t i = 0; i < Cd.size(); ++i)
        diff = std::max(diff, std::fabs(Cd.data()[i] - Cs.data()[i]));
    for (int32_t i = 1; i <= ngen; ++i) ddiff = std::max(ddiff, std::fabs(d(i) - A22(i, i)));
    std::printf("dense: A22 by Colleau products %.3f s; Cholesky inverse %.3f s; product %.3f s\n",
                ta, ti, tq);
    std::printf(
        "dense: total %.3f s (sparse/dense %.3f); max |difference| products %.2e, "
        "diagonal %.2e; load %.1f\n",
        ta + ti + tq, (tc + tp + td) / (ta + ti + tq), diff, ddiff, load_average());
    return 0;
}
