// Independent reference numbers for the dense kernels: LAPACK's Cholesky routines on the submatrix
// of the kept pivots, embedded back into the full order; and the test matrices they are run on.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "base/array.h"
#include "dense/blas_lapack.h"

namespace quarnel::testing {

// A[P, P] for the 1-based index list P.
inline Mat<double> submatrix(const Mat<double>& a, const std::vector<int64_t>& p) {
    const auto m = static_cast<int64_t>(p.size());
    Mat<double> s(m, m);
    for (int64_t j = 1; j <= m; ++j) {
        for (int64_t i = 1; i <= m; ++i) s(i, j) = a(p[i - 1], p[j - 1]);
    }
    return s;
}

// Lower Cholesky factor of an SPD matrix by DPOTRF (strict upper part set to 0).
inline Mat<double> lapack_cholesky(Mat<double> a) {
    const blas_int n = static_cast<blas_int>(a.rows());
    blas_int info = 0;
    if (n > 0) dpotrf_("L", &n, a.data(), &n, &info, 1);
    EXPECT_EQ(info, 0) << "reference factor failed";
    for (int64_t j = 1; j <= a.rows(); ++j) {
        for (int64_t i = 1; i < j; ++i) a(i, j) = 0.0;
    }
    return a;
}

// Inverse of an SPD matrix by DPOTRF + DPOTRI, both triangles filled.
inline Mat<double> lapack_inverse(Mat<double> a) {
    const blas_int n = static_cast<blas_int>(a.rows());
    blas_int info = 0;
    if (n == 0) return a;
    dpotrf_("L", &n, a.data(), &n, &info, 1);
    EXPECT_EQ(info, 0) << "reference factor failed";
    dpotri_("L", &n, a.data(), &n, &info, 1);
    EXPECT_EQ(info, 0) << "reference inverse failed";
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i < j; ++i) a(i, j) = a(j, i);
    }
    return a;
}

// The reference results for A with kept pivots P: generalised inverse, factor, solution for b,
// determinant, all computed by LAPACK on A[P, P] and embedded with zeros elsewhere.
struct kept_reference {
    Mat<double> inverse;
    Mat<double> factor;
    Vec<double> solution;
    double determinant = 1.0;
};

inline kept_reference reference_on_kept(const Mat<double>& a, const std::vector<int64_t>& p,
                                        const Vec<double>& b) {
    const int64_t n = a.rows();
    const auto m = static_cast<int64_t>(p.size());
    kept_reference r{Mat<double>(n, n, 0.0), Mat<double>(n, n, 0.0), Vec<double>(n, 0.0), 1.0};
    const Mat<double> s = submatrix(a, p);
    const Mat<double> inv = lapack_inverse(s);
    const Mat<double> l = lapack_cholesky(s);
    Vec<double> x(m);
    for (int64_t i = 1; i <= m; ++i) x(i) = b(p[i - 1]);
    if (m > 0) {
        const blas_int bm = static_cast<blas_int>(m), one = 1;
        blas_int info = 0;
        dpotrs_("L", &bm, &one, l.data(), &bm, x.data(), &bm, &info, 1);
        EXPECT_EQ(info, 0);
    }
    for (int64_t j = 1; j <= m; ++j) {
        r.solution(p[j - 1]) = x(j);
        r.determinant *= l(j, j) * l(j, j);
        for (int64_t i = 1; i <= m; ++i) {
            r.inverse(p[i - 1], p[j - 1]) = inv(i, j);
            r.factor(p[i - 1], p[j - 1]) = l(i, j);
        }
    }
    return r;
}

// max |a - b| / max(1, max |b|) over the leading n x n blocks.
inline double relative_max_difference(MatRef<const double> a, MatRef<const double> b) {
    double diff = 0.0, scale = 1.0;
    for (int64_t j = 1; j <= b.ncol; ++j) {
        for (int64_t i = 1; i <= b.nrow; ++i) {
            diff = std::max(diff, std::fabs(a(i, j) - b(i, j)));
            scale = std::max(scale, std::fabs(b(i, j)));
        }
    }
    return diff / scale;
}

// A = C C' where row i of C is, by kinds[i]: >= 1 random values in {-1, 0, 1} (independent), 0 a
// zero row, or -k for k: "row k plus row k+1" of C (dependent on earlier rows). C has n + 8
// columns, so the independent rows give a positive definite submatrix; small integers keep the
// rounding in the reduced pivots of dependent rows far below the pivot tolerance.
inline Mat<double> gram_matrix(const std::vector<int>& kinds, uint64_t seed) {
    const auto n = static_cast<int64_t>(kinds.size());
    const int64_t k_cols = n + 8;
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> pick(-1, 1);
    Mat<double> c(n, k_cols, 0.0);
    for (int64_t i = 1; i <= n; ++i) {
        const int s = kinds[i - 1];
        for (int64_t k = 1; k <= k_cols; ++k) {
            if (s > 0) c(i, k) = pick(rng);
            if (s < 0) c(i, k) = c(-s, k) + c(-s + 1, k);
        }
    }
    Mat<double> a(n, n, 0.0);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (int64_t k = 1; k <= k_cols; ++k) s += c(i, k) * c(j, k);
            a(i, j) = s;
        }
    }
    return a;
}

// A random SPD matrix M M' / n + shift I with eigenvalues in about [shift, shift + 4].
inline Mat<double> random_spd(int64_t n, double shift, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> m(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) m(i, j) = u(rng);
    }
    Mat<double> a(n, n, 0.0);
    const double one = 1.0 / static_cast<double>(n), zero = 0.0;
    const blas_int bn = static_cast<blas_int>(n);
    dgemm_("N", "T", &bn, &bn, &bn, &one, m.data(), &bn, m.data(), &bn, &zero, a.data(), &bn, 1, 1);
    for (int64_t i = 1; i <= n; ++i) a(i, i) += shift;
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i < j; ++i) a(i, j) = a(j, i);
    }
    return a;
}

}  // namespace quarnel::testing
