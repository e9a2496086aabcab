// Times the tolerant Cholesky generalised inverse (serial, our kernel) against LAPACK's
// DPOTRF + DPOTRI on the same SPD matrix, with the BLAS's own threads and on one thread.
// Usage: bench_dense_ginv [n] [repeats]   (default 2000, 3)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "base/array.h"
#include "dense/blas_lapack.h"
#include "dense/cholesky_factor.h"
#include "dense/generalized_inverse.h"

namespace {

using quarnel::blas_int;
using quarnel::Mat;

// M M' / n + I: SPD with eigenvalues in about [1, 5].
Mat<double> spd_matrix(int64_t n) {
    // The fixed seed gives the same matrix in every run with the same n.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> m(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) m(i, j) = u(rng);
    }
    Mat<double> a(n, n);
    const blas_int bn = quarnel::to_blas_int(n, "n");
    // With beta = 0 DGEMM does not read the old contents of a. It also fills both triangles, so
    // each routine can read the one it wants.
    const double alpha = 1.0 / static_cast<double>(n), beta = 0.0;
    dgemm_("N", "T", &bn, &bn, &bn, &alpha, m.data(), &bn, m.data(), &bn, &beta, a.data(), &bn, 1,
           1);
    // M M' / n has no negative eigenvalues, so adding 1 to the diagonal keeps them at about 1 or
    // more and DPOTRF finds positive pivots.
    for (int64_t i = 1; i <= n; ++i) a(i, i) += 1.0;
    return a;
}

// Best wall time of `repeats` runs of f on a fresh copy of a.
double best_seconds(const Mat<double>& a, int repeats, const std::function<void(Mat<double>&)>& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        // The routines work in place, so a second run on the same matrix would start from a factor
        // or an inverse. The copy is made before the clock starts.
        Mat<double> w = a;
        const auto t0 = std::chrono::steady_clock::now();
        f(w);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

void potrf(Mat<double>& w) {
    const blas_int n = quarnel::to_blas_int(w.rows(), "n");
    blas_int info = 0;
    dpotrf_("L", &n, w.data(), &n, &info, 1);
    // DPOTRF stops early when it fails, which would leave a time that means nothing.
    if (info != 0) std::abort();
}

void potrf_potri(Mat<double>& w) {
    // DPOTRI takes the lower factor that DPOTRF leaves in w, so both calls must name the same
    // triangle. Only the lower triangle of the inverse is written.
    potrf(w);
    const blas_int n = quarnel::to_blas_int(w.rows(), "n");
    blas_int info = 0;
    dpotri_("L", &n, w.data(), &n, &info, 1);
    if (info != 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t n = argc > 1 ? std::atoll(argv[1]) : 2000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const Mat<double> a = spd_matrix(n);
    const double nd = static_cast<double>(n);
    // For n = 2000 the factor counts as 2.67e9 flops and the whole inverse as 8e9.
    const double flops_factor = nd * nd * nd / 3.0;
    const double flops_inverse = nd * nd * nd;  // factor n^3/3, inverse and product 2n^3/3

    // Read before the thread count is set to 1 below, as the printed labels need the original
    // number.
    const int blas_threads = omp_get_max_threads();
    const double t_ginv = best_seconds(
        a, repeats, [](Mat<double>& w) { quarnel::generalized_inverse_in_place_r8(w); });
    const double t_sweep =
        best_seconds(a, repeats, [](Mat<double>& w) { quarnel::cholesky_in_place_r8(w); });
    const double t_lapack = best_seconds(a, repeats, potrf_potri);
    const double t_potrf = best_seconds(a, repeats, potrf);
    // The LAPACK runs from here on are the one-thread ones, which relies on the BLAS taking its
    // thread count from OpenMP. The two serial kernels are not timed again.
    omp_set_num_threads(1);
    const double t_lapack1 = best_seconds(a, repeats, potrf_potri);
    const double t_potrf1 = best_seconds(a, repeats, potrf);

    std::printf("dense generalised inverse, n = %lld, best of %d\n", static_cast<long long>(n),
                repeats);
    std::printf("%-40s %10s %10s\n", "", "seconds", "GFLOP/s");
    std::printf("%-40s %10.4f %10.2f\n", "generalized_inverse_in_place_r8 (1 thr)", t_ginv,
                flops_inverse / t_ginv * 1e-9);
    std::printf("%-40s %10.4f %10.2f\n", "cholesky_in_place_r8 sweep (1 thr)", t_sweep,
                flops_factor / t_sweep * 1e-9);
    std::printf("%-40s %10.4f %10.2f   (%d threads)\n", "DPOTRF+DPOTRI", t_lapack,
                flops_inverse / t_lapack * 1e-9, blas_threads);
    std::printf("%-40s %10.4f %10.2f   (%d threads)\n", "DPOTRF", t_potrf,
                flops_factor / t_potrf * 1e-9, blas_threads);
    std::printf("%-40s %10.4f %10.2f\n", "DPOTRF+DPOTRI (1 thread)", t_lapack1,
                flops_inverse / t_lapack1 * 1e-9);
    std::printf("%-40s %10.4f %10.2f\n", "DPOTRF (1 thread)", t_potrf1,
                flops_factor / t_potrf1 * 1e-9);
    // A ratio above 1 means that the generalised inverse is slower than LAPACK. The same t_ginv
    // serves both thread counts.
    std::printf("ratio ginv / (DPOTRF+DPOTRI), %d threads: %.2f\n", blas_threads,
                t_ginv / t_lapack);
    std::printf("ratio ginv / (DPOTRF+DPOTRI), 1 thread:  %.2f\n", t_ginv / t_lapack1);
    // Both sides are charged n^3/3 flops, so this compares the kernels one thread to one thread.
    std::printf("ratio sweep / DPOTRF, 1 thread:          %.2f\n", t_sweep / t_potrf1);
    return 0;
}
