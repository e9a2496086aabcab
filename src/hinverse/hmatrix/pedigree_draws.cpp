// Draws from pedigree relationships and from multivariate normals, standard normal fills, the
// Mendelian sampling factors of a pedigree, a sparse LDL' back solve and a threshold list.
#include "hinverse/hmatrix/pedigree_draws.h"

#include <cmath>

#include "dense/blas_checked.h"
#include "dense/cholesky_factor.h"
#include "dense/tile_team.h"
#include "distributions/random_deviates.h"

namespace quarnel {

namespace {

// Factor of one animal with parents s and d, each known when in 1..n.
double mendelian_factor(int32_t s, int32_t d, int32_t n, const std::vector<double>& F) {
    // F is indexed by animal number itself, so these range tests must come before each read of F.
    // With both parents known and F of 0 and 0.2, the factor is 0.5 - 0.25 * 0.2 = 0.45.
    const bool ks = s >= 1 && s <= n, kd = d >= 1 && d <= n;
    if (ks && kd) return 0.5 - 0.25 * (F[static_cast<size_t>(s)] + F[static_cast<size_t>(d)]);
    if (ks) return 0.75 - 0.25 * F[static_cast<size_t>(s)];
    if (kd) return 0.75 - 0.25 * F[static_cast<size_t>(d)];
    return 1.0;
}

// Factors a copy, because the Cholesky routine overwrites its argument and the callers' V is
// const.
Mat<double> lower_factor(const Mat<double>& V) {
    Mat<double> C = V;
    cholesky_in_place_r8(C);
    return C;
}

}  // namespace

void mendelian_sampling_factors_from_ped(MatRef<const int32_t> ped, const std::vector<double>& F,
                                         Vec<double>& d) {
    const auto n = static_cast<int32_t>(ped.ncol);
    for (int32_t i = 1; i <= n; ++i) d(i) = mendelian_factor(ped(1, i), ped(2, i), n, F);
}

// Row i reads the finished rows of its parents, so the record must number parents before their
// offspring.
void draw_bv_from_A(const sub_pedigree& sp, const Mat<double>& V, Mat<double>& u) {
    const auto k = static_cast<int32_t>(V.rows());
    const int32_t n = sp.nsub;
    const Mat<double> C = lower_factor(V);
    u.fill(0.0);
    Vec<double> z(k), w(k);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t s = sp.rped(1, i), d = sp.rped(2, i);
        for (int32_t t = 1; t <= k; ++t) z(t) = std_normal_deviate();
        for (int32_t r = 1; r <= k; ++r) {
            double sum = 0.0;
            // The sum runs over the full row, so C must hold zeros above its diagonal.
            for (int32_t c = 1; c <= k; ++c) sum += C(r, c) * z(c);
            w(r) = sum;
        }
        const double m = std::sqrt(mendelian_factor(s, d, n, sp.rf));
        const bool ks = s >= 1 && s <= n, kd = d >= 1 && d <= n;
        for (int32_t t = 1; t <= k; ++t) {
            if (ks && kd) {
                u(i, t) = 0.5 * (u(s, t) + u(d, t)) + m * w(t);
            } else if (ks || kd) {
                // With one known parent p the variance is 0.25 (1 + Fp) + 0.75 - 0.25 Fp = 1 times
                // V.
                u(i, t) = 0.5 * u(ks ? s : d, t) + m * w(t);
            } else {
                u(i, t) = w(t);
            }
        }
    }
    // Reordering within u itself would overwrite rows that later animals still have to read.
    const Mat<double> copy = u;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t t = 1; t <= k; ++t) u(i, t) = copy(sp.iperm(i), t);
    }
}

void draw_mvn_rows(const Mat<double>& V, Mat<double>& X) {
    const Mat<double> C = lower_factor(V);
    fill_normal_matrix(X);
    const blas_one_thread guard;
    // A row z' becomes z'C', whose covariance is C C' = V; only the lower triangle of C is read.
    blas_dtrmm('R', 'L', 'T', 'N', X.rows(), V.rows(), 1.0, C.data(), V.rows(), X.data(), X.rows());
}

void fill_normal_vector(int32_t n, Vec<double>& x) {
    for (int32_t i = 1; i <= n; ++i) x(i) = std_normal_deviate();
}

void fill_normal_matrix(Mat<double>& X) {
    for (int64_t j = 1; j <= X.cols(); ++j) {
        // The loop order fixes which deviate lands in which element, so swapping it changes the
        // results for a given random sequence.
        for (int64_t i = 1; i <= X.rows(); ++i) X(i, j) = std_normal_deviate();
    }
}

void sparse_factor_back_solve(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>& a, Vec<double>& x) {
    // Going from the last row down, every x(ja(k)) below the diagonal is already final. Pivot 4,
    // x(r) = 6 and one entry 0.5 against a final 2 give 6 / 2 - 0.5 * 2 = 2.
    for (int32_t r = n; r >= 1; --r) {
        double t = x(r);
        const double s = std::sqrt(a(ia(r)));
        if (s != 0.0) t /= s;
        for (int32_t k = ia(r) + 1; k <= ia(r + 1) - 1; ++k) t -= a(k) * x(ja(k));
        x(r) = t;
    }
}

void list_above_threshold(int32_t n, int32_t t, const Vec<int32_t>& v, Vec<int32_t>& list) {
    // Zeros left after the last position mark the end of the list: v = 3, 7, 5 with t = 4 gives 2,
    // 3, 0.
    list.fill(0);
    int64_t count = 0;
    for (int32_t i = 1; i <= n; ++i) {
        if (v(i) > t) list(++count) = i;
    }
}

}  // namespace quarnel
