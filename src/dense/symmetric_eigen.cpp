// Symmetric eigen-decomposition through DSYEV (workspace from a size query), the rebuild from
// eigenvectors and eigenvalues through DGEMM, and the eigenvalue listing.
#include "dense/symmetric_eigen.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/units.h"
#include "dense/blas_lapack.h"
#include "dense/tile_team.h"

namespace quarnel {

void symmetric_eigen_r8(MatRef<const double> a, Vec<double>& w, Mat<double>& v) {
    const int64_t n = v.rows();
    if (v.cols() != n || w.size() != n) return;
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) v(i, j) = a(i, j);
    }
    if (n == 0) return;
    const blas_int bn = to_blas_int(n, "order of the eigenproblem");
    const double order = static_cast<double>(n);
    const blas_thread_count threads(
        blas_call_threads(9.0 * order * order * order, decomposition_grain));
    blas_int info = 0;
    blas_int lwork = -1;
    double query = 0;
    // N, LDA: v is n x n
    dsyev_("V", "U", &bn, v.data(), &bn, w.data(), &query, &lwork, &info, 1, 1);
    check_lapack_arguments("DSYEV", info);
    lwork = std::max<blas_int>(static_cast<blas_int>(query), std::max<blas_int>(1, 3 * bn - 1));
    Vec<double> work(lwork);
    dsyev_("V", "U", &bn, v.data(), &bn, w.data(), work.data(), &lwork, &info, 1, 1);
    // info > 0 (no convergence) is deliberately ignored: the values are used as they stand.
    check_lapack_arguments("DSYEV", info);
}

void rebuild_from_eigen(const Mat<double>& v, const Vec<double>& w, MatRef<double> x) {
    const int64_t n = v.rows();
    if (n == 0) return;
    Mat<double> vd(n, n);
    for (int64_t k = 1; k <= n; ++k) {
        for (int64_t i = 1; i <= n; ++i) vd(i, k) = v(i, k) * w(k);
    }
    const blas_int bn = to_blas_int(n, "order of the rebuilt matrix");
    const blas_int ldx = to_blas_int(x.ld, "leading dimension of the rebuilt matrix");
    const double one = 1.0, zero = 0.0;
    const double order = static_cast<double>(n);
    const blas_thread_count threads(blas_call_threads(2.0 * order * order * order, level3_grain));
    // M, N, K: (V D) is n x n, V' is n x n
    dgemm_("N", "T", &bn, &bn, &bn, &one, vd.data(), &bn, v.data(), &bn, &zero, x.data(), &ldx, 1,
           1);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = j + 1; i <= n; ++i) x(i, j) = x(j, i);
    }
}

void write_eigenvalue_listing(std::string_view heading, const Vec<double>& w) {
    write_format(console_unit, "(a/100(9g13.5))", fmt_list(std::string(heading), w));
}

}  // namespace quarnel
