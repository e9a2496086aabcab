// Product wrappers: DGEMM, DSYRK, DSYMM, DGEMV and DSYMV with fixed conventions, timed and
// reported, and the matrix-vector wrappers' limited reporting.
#include "dense/timed_blas.h"

#include <algorithm>
#include <vector>

#include "dense/blas_checked.h"
#include "dense/blas_lapack.h"
#include "dense/cross_product.h"
#include "dense/tile_team.h"

namespace quarnel {

namespace {

product_wrapper_state state;

// A leading dimension for BLAS: an empty matrix still needs one of at least 1.
int64_t ld(int64_t rows) { return std::max<int64_t>(1, rows); }

// The limited-reporting steps around one matrix-vector product; `clear` runs before the clock.
template <class Clear, class Product>
void limited_call(limited_report_state& s, int32_t report_switch, const char* text, Clear clear,
                  Product product) {
    take_counts_on_first_call(s);
    if (report_switch == 0) s.report = false;
    clear();
    const double t0 = s.report ? omp_wall_seconds() : 0.0;
    product();
    const double t1 = omp_wall_seconds();
    if (s.report) write_timed_report(text, s.mkl_threads, s.region_threads, t1 - t0);
    count_call(s, 50);
}

// The library's threads for a product of `flops` operations: level 3 by its grain, a
// matrix-vector product (a side of 1) by the memory-bound grain.
blas_thread_count product_threads(double flops, bool matrix_vector) {
    return blas_thread_count(blas_call_threads(flops, matrix_vector ? level2_grain : level3_grain));
}

// MMP and MMP_MP stand for one DGEMM of order n over m terms: a negative size stops the run as
// that DGEMM would (its M is argument 3, its K argument 5).
void check_cross_product_sizes(int32_t n, int32_t m) {
    if (n < 0) blas_illegal_argument("DGEMM", 3);
    if (m < 0) blas_illegal_argument("DGEMM", 5);
}

}  // namespace

product_wrapper_state& product_wrappers() { return state; }
void reset_product_wrappers() { state = product_wrapper_state{}; }

void MMP(double* c, const double* x, int32_t n, int32_t m) {
    check_cross_product_sizes(n, m);
    const timed_result r = timed_call([&] {
        // c is n x n, x is n x m
        symmetric_cross_product(c, ld(n), x, ld(n), n, m, false);
    });
    state.last_region_threads = r.region_threads;
    write_timed_report("    Dgemm MKL #threads= ", r.mkl_threads, r.region_threads, r.seconds);
}

void MMP_MP(double* c, const double* x, int32_t n, int32_t m) {
    check_cross_product_sizes(n, m);
    timed_call([&] {
        // c is n x n, x is m x n
        symmetric_cross_product(c, ld(n), x, ld(m), n, m, true);
    });
}

void INTERFACE_BLAS_DGEMM(char transa, char transb, int32_t m, int32_t n, int32_t k, double alpha,
                          const double* a, int32_t lda, const double* b, int32_t ldb, double beta,
                          double* c, int32_t ldc) {
    timed_call([&] {
        const blas_thread_count threads =
            product_threads(2.0 * m * n * static_cast<double>(k), m == 1 || n == 1);
        blas_dgemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    });
}

void INTERFACE_BLAS_DSYRK(char uplo, char trans, int32_t n, int32_t k, double alpha,
                          const double* a, int32_t lda, double beta, double* c, int32_t ldc) {
    timed_call([&] {
        const blas_thread_count threads =
            product_threads(static_cast<double>(n) * n * static_cast<double>(k), false);
        blas_dsyrk(uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
    });
}

void INTERFACE_BLAS_DSYMM(char side, char uplo, int32_t m, int32_t n, double alpha, const double* a,
                          int32_t lda, const double* b, int32_t ldb, double beta, double* c,
                          int32_t ldc) {
    timed_call([&] {
        // the symmetric factor is of order m on the left, n on the right
        const double order = (side == 'L' || side == 'l') ? m : n;
        const blas_thread_count threads =
            product_threads(2.0 * order * m * static_cast<double>(n), m == 1 || n == 1);
        blas_dsymm(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);
    });
}

void MYDSYMMLL(const double* a, const double* b, double* c, int32_t m, int32_t n) {
    const timed_result r = timed_call([&] {
        const blas_thread_count threads =
            product_threads(2.0 * m * m * static_cast<double>(n), n == 1);
        // M, N: a is m x m, b and c are m x n
        blas_dsymm('L', 'L', m, n, 1.0, a, ld(m), b, ld(m), 0.0, c, ld(m));
    });
    write_timed_report(" Multiplication DSYMM LAPACK MKL #threads=", r.mkl_threads,
                       r.region_threads, r.seconds);
}

void MULTDSYMMATBLAS(const double* a, const double* b, double* c, int32_t m, int32_t n) {
    MYDSYMMLL(a, b, c, m, n);
}

void MYDSYRKLN(const double* a, double* c, int32_t n, int32_t k) {
    const timed_result r = timed_call([&] {
        const blas_thread_count threads =
            product_threads(static_cast<double>(n) * n * static_cast<double>(k), false);
        // N, K: a is n x k, c is n x n
        blas_dsyrk('L', 'N', n, k, 1.0, a, ld(n), 1.0, c, ld(n));
    });
    write_timed_report(" Rank-k Update DSYRK LAPACK MKL #threads=", r.mkl_threads, r.region_threads,
                       r.seconds);
}

void MULTDSYRKBLAS(const double* a, double* c, int32_t n, int32_t k) { MYDSYRKLN(a, c, n, k); }

void MYMULT(const double* a, const double* x, int32_t n, double* y, int32_t report_switch) {
    limited_call(
        state.mymult, report_switch,
        " Dgemv MKL #threads=", [&] { std::fill(y, y + std::max(0, n), 0.0); },
        [&] {
            const blas_thread_count threads = product_threads(2.0 * n * n, true);
            blas_dgemv('n', n, n, 1.0, a, ld(n), x, 1, 1.0, y, 1);
        });
}

void MYMULTSYMM(const double* a, const double* x, int32_t n, double* y, int32_t report_switch) {
    limited_call(
        state.mymultsymm, report_switch,
        " Dsymv MKL #threads=", [&] { std::fill(y, y + std::max(0, n), 0.0); },
        [&] {
            const blas_thread_count threads = product_threads(2.0 * n * n, true);
            blas_dsymv('U', n, 1.0, a, ld(n), x, 1, 1.0, y, 1);
        });
}

void MYMULT_MV(const double* a, const double* x, int32_t n, double* y, int32_t report_switch) {
    std::vector<double> u(static_cast<size_t>(std::max(0, n))), v(u.size());
    limited_call(
        state.mymult_mv, report_switch,
        " Dgemm MKL #threads=", [&] { std::copy(x, x + u.size(), u.begin()); },
        [&] {
            const blas_thread_count threads = product_threads(2.0 * n * n, true);
            // M, N, K: a is n x n, u and v are n x 1
            blas_dgemm('n', 'n', n, 1, n, 1.0, a, ld(n), u.data(), ld(n), 1.0, v.data(), ld(n));
        });
    std::copy(v.begin(), v.end(), y);
}

void MYMULTSYMM_MV(const double* a, const double* x, int32_t n, double* y, int32_t report_switch) {
    std::vector<double> u(static_cast<size_t>(std::max(0, n))), v(u.size());
    limited_call(
        state.mymultsymm_mv, report_switch,
        " Dsymm MKL #threads=", [&] { std::copy(x, x + u.size(), u.begin()); },
        [&] {
            const blas_thread_count threads = product_threads(2.0 * n * n, true);
            // M, N: a is n x n, u and v are n x 1
            blas_dsymm('L', 'U', n, 1, 1.0, a, ld(n), u.data(), ld(n), 1.0, v.data(), ld(n));
        });
    std::copy(v.begin(), v.end(), y);
}

void dgemm_product(int32_t m, int32_t n, int32_t k, const double* a, const double* b, double* c) {
    const blas_thread_count threads =
        product_threads(2.0 * m * n * static_cast<double>(k), m == 1 || n == 1);
    // M, N, K: a is m x k, b is k x n
    blas_dgemm('n', 'n', m, n, k, 1.0, a, ld(m), b, ld(k), 0.0, c, ld(m));
}

}  // namespace quarnel
