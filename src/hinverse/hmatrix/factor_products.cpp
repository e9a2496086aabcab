// Products and solves of a matrix X (rows: the genotyped animals) with the genomic factors: dense
// G and G-inverse factors, and the APY factors with their row reorderings.
#include "hinverse/hmatrix/factor_products.h"

#include <vector>

#include "dense/blas_checked.h"

namespace quarnel {

namespace {

// Every column of X through one temporary: new row j := old row from(j) for j = 1..count.
template <class F>
void move_rows(Mat<double>& X, int64_t count, F from) {
    std::vector<double> t(static_cast<size_t>(X.rows()));
    for (int64_t c = 1; c <= X.cols(); ++c) {
        for (int64_t i = 1; i <= X.rows(); ++i) t[static_cast<size_t>(i - 1)] = X(i, c);
        for (int64_t j = 1; j <= count; ++j) X(j, c) = t[static_cast<size_t>(from(j) - 1)];
    }
}

}  // namespace

void cholesky_densem(densem& A, int32_t& info) {
    const int32_t n = A.n;
    info = lapack_dpotrf('L', n, A.x.data(), n);
    for (int32_t i = 1; i <= n - 1; ++i) {
        for (int32_t j = i + 1; j <= n; ++j) A.x(i, j) = 0.0;
    }
}

void dense_L_times_matrix(const densem& L, Mat<double>& X) {
    blas_dtrmm('L', 'L', 'N', 'N', X.rows(), X.cols(), 1.0, L.x.data(), X.rows(), X.data(),
               X.rows());
}
void dense_L_times_matrix_2(const densem& L, Mat<double>& X) { dense_L_times_matrix(L, X); }

void dense_Lt_solve_matrix(const densem& L, Mat<double>& X) {
    blas_dtrsm('L', 'L', 'T', 'N', X.rows(), X.cols(), 1.0, L.x.data(), X.rows(), X.data(),
               X.rows());
}

void apy_permute_rows(const apy_record& apy, Mat<double>& X) {
    move_rows(X, X.rows(), [&](int64_t j) { return apy.iperm(j); });
}

void apy_unpermute_rows(const apy_record& apy, Mat<double>& X) {
    std::vector<double> t(static_cast<size_t>(X.rows()));
    for (int64_t c = 1; c <= X.cols(); ++c) {
        for (int64_t i = 1; i <= X.rows(); ++i) t[static_cast<size_t>(i - 1)] = X(i, c);
        for (int64_t j = 1; j <= apy.iperm.size(); ++j) {
            X(apy.iperm(j), c) = t[static_cast<size_t>(j - 1)];
        }
    }
}

void apy_core_first_to_noncore_first(const apy_record& apy, Mat<double>& X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore;
    move_rows(X, nc + nn, [&](int64_t j) { return j <= nn ? nc + j : j - nn; });
}

void apy_noncore_first_to_core_first(const apy_record& apy, Mat<double>& X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore;
    move_rows(X, nc + nn, [&](int64_t j) { return j <= nc ? nn + j : j - nc; });
}

void ApyG_L_times_matrix_core_first(const apy_record& apy, Mat<double>& X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore, r = X.rows(), c = X.cols();
    const Mat<double> Y = X;
    blas_dtrmm('L', 'L', 'N', 'N', nc, c, 1.0, apy.Gpp.data(), nc, X.data(), r);
    if (nn > 0 && c > 0) {
        blas_dgemm('T', 'N', nn, c, nc, 1.0, apy.Gpy.data(), nc, Y.data(), r, 0.0, X.data() + nc,
                   r);
    }
    for (int64_t k = 1; k <= c; ++k) {
        for (int64_t i = 1; i <= nn; ++i) X(nc + i, k) += apy.gyy(i) * Y(nc + i, k);
    }
}

void apy_Lt_solve_noncore_first(const apy_record& apy, Mat<double>& X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore, r = X.rows(), c = X.cols();
    blas_dtrsm('L', 'L', 'T', 'N', nc, c, 1.0, apy.Gpp.data(), nc, X.data() + nn, r);
    if (nn > 0 && c > 0) {
        blas_dgemm('T', 'N', nn, c, nc, -1.0, apy.Gpy.data(), nc, X.data() + nn, r, 1.0, X.data(),
                   r);
    }
    for (int64_t k = 1; k <= c; ++k) {
        for (int64_t i = 1; i <= nn; ++i) X(i, k) /= apy.gyy(i);
    }
}

void ApyG_L_times_matrix(const apy_record& apy, Mat<double>& X) {
    apy_permute_rows(apy, X);
    ApyG_L_times_matrix_core_first(apy, X);
    apy_unpermute_rows(apy, X);
}

void ApyGi_Lt_solve_matrix(const apy_record& apy, Mat<double>& X) {
    apy_permute_rows(apy, X);
    apy_core_first_to_noncore_first(apy, X);
    apy_Lt_solve_noncore_first(apy, X);
    apy_noncore_first_to_core_first(apy, X);
    apy_unpermute_rows(apy, X);
}

}  // namespace quarnel
