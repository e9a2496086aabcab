// Inverse, eigen and singular value wrappers around LAPACK: workspace queries, failure lines,
// mirroring, the shared reporting of the positive-definite inverse.
#include "dense/timed_lapack.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/listout.h"
#include "dense/blas_checked.h"
#include "dense/blas_lapack.h"
#include "dense/tile_team.h"
#include "dense/tiled_cholesky.h"

namespace quarnel {

namespace {

limited_report_state shared_inverse_state;

int64_t ld(int64_t rows) { return std::max<int64_t>(1, rows); }

// The size a LAPACK query left in its one-real workspace, as LAPACK's callers read it.
int64_t queried_size(double w) { return static_cast<int64_t>(static_cast<int32_t>(w)); }

[[noreturn]] void stop_not_positive_definite(int32_t info) {
    stop_with("Matrix not positive-definte - info", info);
}

// The common body of GETINVERSE and BLASINVERSESYM; returns ln det a.
double positive_definite_inverse(double* a, int32_t n) {
    limited_report_state& s = shared_inverse_state;
    take_counts_on_first_call(s);
    const double t0 = s.report ? omp_wall_seconds() : 0.0;
    // The factor, the inverse of the factor and their product in one task graph on our
    // threads; a failing order is that of the factorisation (the inverse of a positive
    // definite factor cannot fail).
    if (n < 0) blas_illegal_argument("DPOTRF", 2);  // as the factorisation it stands for
    double logdet = 0.0;
    const int32_t info = tiled_spd_inverse(n, a, ld(n), logdet);
    if (info != 0) stop_not_positive_definite(info);
    const double t1 = omp_wall_seconds();
    if (s.report) {
        write_timed_report("    Inverse LAPACK MKL dpotrf/i  #threads=", s.mkl_threads,
                           s.region_threads, t1 - t0);
    }
    count_call(s, 2);
    return logdet;
}

}  // namespace

limited_report_state& inverse_wrapper_state() { return shared_inverse_state; }
void reset_inverse_wrappers() { shared_inverse_state = limited_report_state{}; }

void BLASINVERSESYM(double* a, int32_t n, double* logdet) {
    const double ld_value = positive_definite_inverse(a, n);
    if (logdet != nullptr) *logdet = ld_value;
}

void GETINVERSE(double* a, int32_t n, int32_t& status, double* logdet) {
    const double ld_value = positive_definite_inverse(a, n);
    status = 0;
    if (logdet != nullptr) *logdet = ld_value;
}

void BLASINVERSE(double* a, int32_t n) {
    const int32_t region = region_thread_count();
    const int32_t mkl = mkl_max_threads_stub();
    list_write("   Inverse LAPACK MKL #threads=", mkl, region);
    // The library's threaded LU need not add in its one-thread order: one thread, same bits.
    const blas_one_thread guard;
    std::vector<int32_t> ipiv(static_cast<size_t>(std::max(0, n)));
    double query = 0.0;
    if (lapack_dgetrf(n, n, a, ld(n), ipiv.data()) != 0) stop_with("wrong inverse from blas");
    if (lapack_dgetri(n, a, ld(n), ipiv.data(), &query, -1) != 0) {
        stop_with("wrong inverse from blas");
    }
    const int64_t lwork = queried_size(query);
    std::vector<double> work(static_cast<size_t>(std::max<int64_t>(lwork, 0)));
    // Not tested: an exactly singular matrix has already stopped at the factorisation.
    lapack_dgetri(n, a, ld(n), ipiv.data(), work.data(), lwork);
}

void BLASINVERSESYMP(double* ap, int32_t n) {
    const int32_t region = region_thread_count();
    const int32_t mkl = mkl_max_threads_stub();
    list_write("Inverse LAPACK MKL #threads=", region, mkl);
    const blas_one_thread guard;  // same bits at any thread count
    // A failed factorisation would leave DPPTRI an incomplete factor: stop on it as well.
    if (lapack_dpptrf('L', n, ap) != 0) stop_with("error in inverse");
    if (lapack_dpptri('L', n, ap) != 0) stop_with("error in inverse");
}

namespace {

// Flops of a symmetric eigen-decomposition of order n: the reduction to tridiagonal form, and
// with the vectors (jobz 'V') their accumulation and the QR iteration on them.
double eigen_flops(char jobz, double n) {
    return (jobz == 'V' || jobz == 'v' ? 9.0 : 4.0 / 3.0) * n * n * n;
}

// DSYEV with a queried workspace, on the threads its order pays; returns its status.
int32_t dsyev_with_query(char jobz, char uplo, int32_t n, double* a, int64_t lda, double* w) {
    const blas_thread_count threads(blas_call_threads(eigen_flops(jobz, n), decomposition_grain));
    double query = 0.0;
    lapack_dsyev(jobz, uplo, n, a, lda, w, &query, -1);
    const int64_t lwork = queried_size(query);
    std::vector<double> work(static_cast<size_t>(std::max<int64_t>(lwork, 0)));
    return lapack_dsyev(jobz, uplo, n, a, lda, w, work.data(), lwork);
}

constexpr const char* eigen_report = " Eigenvalue Decomposition DSYEV LAPACK MKL #threads=";

}  // namespace

void MYEIGEN(double* a, double* w, int32_t n) {
    const int32_t region = region_thread_count();
    const int32_t mkl = mkl_max_threads_stub();
    const double t0 = omp_wall_seconds();
    dsyev_with_query('V', 'U', n, a, ld(n), w);
    const double t1 = omp_wall_seconds();
    write_timed_report(eigen_report, mkl, region, t1 - t0);
}

void INTERFACE_LAPACK_DSYEV(char jobz, char uplo, int32_t n, double* a, int32_t lda, double* w,
                            int32_t& info) {
    const int32_t region = region_thread_count();
    const int32_t mkl = mkl_max_threads_stub();
    const double t0 = omp_wall_seconds();
    info = dsyev_with_query(jobz, uplo, n, a, lda, w);
    if (info != 0) {
        list_write("   Eigenvalues were not calculated; DSYEV finished with an error=", info);
    }
    const double t1 = omp_wall_seconds();
    write_timed_report(eigen_report, mkl, region, t1 - t0);
}

void INTERFACE_LAPACK_DGESVD(char jobu, char jobvt, int32_t m, int32_t n, double* a, int32_t lda,
                             double* s, double* u, int32_t ldu, double* vt, int32_t ldvt,
                             int32_t& info) {
    const int32_t region = region_thread_count();
    const int32_t mkl = mkl_max_threads_stub();
    const double t0 = omp_wall_seconds();
    // The reduction of the m x n matrix to bidiagonal form, through a QR or LQ factor first
    // when one side is much the longer: about 4 min(m,n)^2 max(m,n) flops.
    const double shorter = std::min(m, n), longer = std::max(m, n);
    const blas_thread_count threads(
        blas_call_threads(4.0 * shorter * shorter * longer, decomposition_grain));
    double query = 0.0;
    lapack_dgesvd(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, &query, -1);
    const int32_t lwork = static_cast<int32_t>(query);
    list_write("   DGESVD: memory needed=", lwork);
    std::vector<double> work(static_cast<size_t>(std::max(lwork, 0)));
    info = lapack_dgesvd(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work.data(), lwork);
    if (info != 0) {
        list_write("   Singular values were not calculated; DGESV finished with an error=", info);
    }
    const double t1 = omp_wall_seconds();
    write_timed_report("    Singular Value Decomposition DGESV LAPACK MKL #threads=", mkl, region,
                       t1 - t0);
}

void INTERFACE_BLAS_DPOTRF(char uplo, int32_t n, double* a, int32_t lda, int32_t& info) {
    timed_call([&] {
        const double order = n;
        const blas_thread_count threads(
            blas_call_threads(order * order * order / 3.0, level3_grain));
        info = lapack_dpotrf(uplo, n, a, lda);
    });
}

void INTERFACE_BLAS_DTRTRI(char uplo, char diag, int32_t n, double* a, int32_t lda, int32_t& info) {
    timed_call([&] {
        const double order = n;
        const blas_thread_count threads(
            blas_call_threads(order * order * order / 3.0, level3_grain));
        info = lapack_dtrtri(uplo, diag, n, a, lda);
    });
}

}  // namespace quarnel
