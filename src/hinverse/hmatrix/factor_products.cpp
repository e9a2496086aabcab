// Products and solves of a matrix X (rows: the genotyped animals) with the genomic factors: dense
// G and G-inverse factors, and the APY factors with their row reorderings, in vector and matrix
// forms.
#include "hinverse/hmatrix/factor_products.h"

#include <vector>

#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace quarnel {

namespace {

// A vector as a matrix of one column.
MatRef<double> as_column(Vec<double>& x) { return {x.data(), x.size(), 1, x.size()}; }

// Every column of X through one temporary: new row j := old row from(j) for j = 1..count.
template <class F>
void gather_rows(MatRef<double> X, int64_t count, F from) {
    std::vector<double> t(static_cast<size_t>(X.nrow));
    for (int64_t c = 1; c <= X.ncol; ++c) {
        for (int64_t i = 1; i <= X.nrow; ++i) t[static_cast<size_t>(i - 1)] = X(i, c);
        for (int64_t j = 1; j <= count; ++j) X(j, c) = t[static_cast<size_t>(from(j) - 1)];
    }
}

void permute(const apy_record& apy, MatRef<double> X) {
    gather_rows(X, X.nrow, [&](int64_t j) { return apy.iperm(j); });
}

void unpermute(const apy_record& apy, MatRef<double> X) {
    std::vector<double> t(static_cast<size_t>(X.nrow));
    for (int64_t c = 1; c <= X.ncol; ++c) {
        for (int64_t i = 1; i <= X.nrow; ++i) t[static_cast<size_t>(i - 1)] = X(i, c);
        for (int64_t j = 1; j <= apy.iperm.size(); ++j) {
            X(apy.iperm(j), c) = t[static_cast<size_t>(j - 1)];
        }
    }
}

void core_first_to_noncore_first(const apy_record& apy, MatRef<double> X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore;
    gather_rows(X, nc + nn, [&](int64_t j) { return j <= nn ? nc + j : j - nn; });
}

void noncore_first_to_core_first(const apy_record& apy, MatRef<double> X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore;
    gather_rows(X, nc + nn, [&](int64_t j) { return j <= nc ? nn + j : j - nc; });
}

// Rows first..first+count-1 of every column := value times them (scale) or divided by them.
void scale_rows(MatRef<double> X, int64_t first, const Vec<double>& v, bool divide) {
    for (int64_t c = 1; c <= X.ncol; ++c) {
        for (int64_t i = 1; i <= v.size(); ++i) {
            double& x = X(first + i - 1, c);
            x = divide ? x / v(i) : x * v(i);
        }
    }
}

// Core first, L = [[Lpp, 0], [B', D]]: the non-core rows first (D xn + B' xc, xc not yet
// changed), then xc := Lpp xc.
void l_times_core_first(const apy_record& apy, MatRef<double> X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore, r = X.nrow, c = X.ncol;
    const blas_one_thread guard;
    scale_rows(X, nc + 1, apy.gyy, false);
    if (nn > 0 && c > 0) {
        blas_dgemm('T', 'N', nn, c, nc, 1.0, apy.Gpy.data(), nc, X.p, r, 1.0, X.p + nc, r);
    }
    blas_dtrmm('L', 'L', 'N', 'N', nc, c, 1.0, apy.Gpp.data(), nc, X.p, r);
}

// Core first, L' = [[Lpp', B], [0, D]]: the core rows first (Lpp' xc + B xn, xn not yet
// scaled), then xn := D xn.
void lt_times_core_first(const apy_record& apy, MatRef<double> X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore, r = X.nrow, c = X.ncol;
    const blas_one_thread guard;
    blas_dtrmm('L', 'L', 'T', 'N', nc, c, 1.0, apy.Gpp.data(), nc, X.p, r);
    if (nn > 0 && c > 0) {
        blas_dgemm('N', 'N', nc, c, nn, 1.0, apy.Gpy.data(), nc, X.p + nc, r, 1.0, X.p, r);
    }
    scale_rows(X, nc + 1, apy.gyy, false);
}

// Non-core first, L' = [[D, B'], [0, T']]: back substitution, the core rows first.
void lt_solve_noncore_first(const apy_record& apy, MatRef<double> X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore, r = X.nrow, c = X.ncol;
    const blas_one_thread guard;
    blas_dtrsm('L', 'L', 'T', 'N', nc, c, 1.0, apy.Gpp.data(), nc, X.p + nn, r);
    if (nn > 0 && c > 0) {
        blas_dgemm('T', 'N', nn, c, nc, -1.0, apy.Gpy.data(), nc, X.p + nn, r, 1.0, X.p, r);
    }
    scale_rows(X, 1, apy.gyy, true);
}

// Non-core first, L = [[D, 0], [B, T]]: forward substitution, the non-core rows first.
void l_solve_noncore_first(const apy_record& apy, MatRef<double> X) {
    const int64_t nc = apy.nCore, nn = apy.nNoncore, r = X.nrow, c = X.ncol;
    const blas_one_thread guard;
    scale_rows(X, 1, apy.gyy, true);
    if (nn > 0 && c > 0) {
        blas_dgemm('N', 'N', nc, c, nn, -1.0, apy.Gpy.data(), nc, X.p, r, 1.0, X.p + nn, r);
    }
    blas_dtrsm('L', 'L', 'N', 'N', nc, c, 1.0, apy.Gpp.data(), nc, X.p + nn, r);
}

}  // namespace

void cholesky_densem(densem& A, int32_t& info) {
    const int32_t n = A.n;
    {
        const blas_one_thread guard;
        info = lapack_dpotrf('L', n, A.x.data(), n);
    }
    for (int32_t i = 1; i <= n - 1; ++i) {
        for (int32_t j = i + 1; j <= n; ++j) A.x(i, j) = 0.0;
    }
}

void dense_L_times_matrix(const densem& L, Mat<double>& X) {
    const blas_one_thread guard;
    blas_dtrmm('L', 'L', 'N', 'N', X.rows(), X.cols(), 1.0, L.x.data(), X.rows(), X.data(),
               X.rows());
}
void dense_L_times_matrix_2(const densem& L, Mat<double>& X) { dense_L_times_matrix(L, X); }

void dense_Lt_solve_matrix(const densem& L, Mat<double>& X) {
    const blas_one_thread guard;
    blas_dtrsm('L', 'L', 'T', 'N', X.rows(), X.cols(), 1.0, L.x.data(), X.rows(), X.data(),
               X.rows());
}
void dense_Lt_solve_matrix_2(const densem& L, Mat<double>& X) { dense_Lt_solve_matrix(L, X); }

void apy_permute_rows(const apy_record& apy, Mat<double>& X) { permute(apy, X.ref()); }
void apy_unpermute_rows(const apy_record& apy, Mat<double>& X) { unpermute(apy, X.ref()); }
void apy_core_first_to_noncore_first(const apy_record& apy, Mat<double>& X) {
    core_first_to_noncore_first(apy, X.ref());
}
void apy_noncore_first_to_core_first(const apy_record& apy, Mat<double>& X) {
    noncore_first_to_core_first(apy, X.ref());
}

void apy_permute_vector(const apy_record& apy, Vec<double>& x) { permute(apy, as_column(x)); }
void apy_unpermute_vector(const apy_record& apy, Vec<double>& x) { unpermute(apy, as_column(x)); }
void apy_core_first_to_noncore_first_vector(const apy_record& apy, Vec<double>& x) {
    core_first_to_noncore_first(apy, as_column(x));
}
void apy_noncore_first_to_core_first_vector(const apy_record& apy, Vec<double>& x) {
    noncore_first_to_core_first(apy, as_column(x));
}

void ApyG_L_times_matrix_core_first(const apy_record& apy, Mat<double>& X) {
    l_times_core_first(apy, X.ref());
}
void ApyG_L_times_matrix_core_first_2(const apy_record& apy, Mat<double>& X) {
    l_times_core_first(apy, X.ref());
}
void ApyG_L_times_vector_core_first(const apy_record& apy, Vec<double>& x) {
    l_times_core_first(apy, as_column(x));
}
void ApyG_Lt_times_matrix_core_first(const apy_record& apy, Mat<double>& X) {
    lt_times_core_first(apy, X.ref());
}
void ApyG_Lt_times_vector_core_first(const apy_record& apy, Vec<double>& x) {
    lt_times_core_first(apy, as_column(x));
}

void apy_Lt_solve_noncore_first(const apy_record& apy, Mat<double>& X) {
    lt_solve_noncore_first(apy, X.ref());
}
void apy_Lt_solve_noncore_first_2(const apy_record& apy, Mat<double>& X) {
    lt_solve_noncore_first(apy, X.ref());
}
void apy_Lt_solve_noncore_first_vector(const apy_record& apy, Vec<double>& x) {
    lt_solve_noncore_first(apy, as_column(x));
}
void apy_L_solve_noncore_first(const apy_record& apy, Mat<double>& X) {
    l_solve_noncore_first(apy, X.ref());
}
void apy_L_solve_noncore_first_2(const apy_record& apy, Mat<double>& X) {
    l_solve_noncore_first(apy, X.ref());
}
void apy_L_solve_noncore_first_vector(const apy_record& apy, Vec<double>& x) {
    l_solve_noncore_first(apy, as_column(x));
}

void ApyG_L_times_matrix(const apy_record& apy, Mat<double>& X) {
    permute(apy, X.ref());
    l_times_core_first(apy, X.ref());
    unpermute(apy, X.ref());
}

void ApyGi_Lt_solve_matrix(const apy_record& apy, Mat<double>& X) {
    permute(apy, X.ref());
    core_first_to_noncore_first(apy, X.ref());
    lt_solve_noncore_first(apy, X.ref());
    noncore_first_to_core_first(apy, X.ref());
    unpermute(apy, X.ref());
}

}  // namespace quarnel
