// Normal draws restricted to intervals: the univariate truncated normal by inversion and three
// multivariate samplers with truncated components (first only, sequential, reordered).
#include "distributions/sampler_truncated.h"

#include <algorithm>
#include <cmath>

#include "base/listout.h"
#include "dense/cholesky_factor.h"
#include "dense/generalized_inverse.h"
#include "distributions/normal.h"
#include "distributions/random_deviates.h"
#include "distributions/random_generator.h"
#include "distributions/random_sampling.h"

namespace quarnel {

// Draws truncated normals, with GEN_TRUNC_NORMAL as the univariate step under the multivariate
// samplers. mvn_truncated_first truncates one component and carries it to the others through the
// Cholesky factor. The other samplers take a component as truncated only where a(k) < b(k), so
// equal or reversed bounds leave it free, and they draw through draw_sequential, each component
// given the earlier ones. mvn_truncated_reordered permutes the variables, calls
// mvn_truncated_blocks and permutes back.
double GEN_TRUNC_NORMAL(double a, double b, std::optional<double> mean,
                        std::optional<double> variance) {
    if (b < a) stop_with("GEN_TRUNC_NORMAL: bound b =", b, " < bound a =", a);
    const double m = mean.value_or(0.0), v = variance.value_or(1.0);
    if (v <= 0.0) stop_with("GEN_TRUNC_NORMAL: variance =", v, " <= 0");
    const double sd = std::sqrt(v);
    const double fa = NORMALCDF(a, &m, &sd);
    const double fb = NORMALCDF(b, &m, &sd);
    const double u = static_cast<double>(uniform_deviate());
    // Maps u onto the probabilities between the bounds. For a standard normal with a = 0 and b far
    // out, fa = 0.5 and fb = 1, so u = 0.5 gives p = 0.75 and x near 0.674.
    double p = fa + (fb - fa) * u;
    const double z = NORMAL_INVCDF(p);
    const double x = m + sd * z;
    // Rounding in the distribution function and its inverse can carry x past a bound, most easily
    // in the tails; the clamp keeps it in [a, b].
    return std::max(a, std::min(b, x));
}

Vec<double> mvn_truncated_first(double a, double b, const Vec<double>& mean,
                                MatRef<const double> cov) {
    const int64_t n = mean.size();
    const MatRef<const double> c{cov.p, n, n, cov.ld};
    const Mat<double> L = cholesky_factor_r8(c);
    Vec<double> z(n);
    const double s1 = std::sqrt(c(1, 1));
    // L is lower triangular with L(1, 1) = s1, so x(1) = mean(1) + s1 z(1) and bounds on x(1) turn
    // into bounds on z(1). With mean 1, variance 4 and a = 3 the lower bound is 1. The mean needs
    // at least one element.
    z(1) = GEN_TRUNC_NORMAL((a - mean(1)) / s1, (b - mean(1)) / s1);
    for (int64_t k = 2; k <= n; ++k) z(k) = static_cast<double>(std_normal_deviate());
    Vec<double> x(n);
    for (int64_t i = 1; i <= n; ++i) {
        double s = mean(i);
        for (int64_t j = 1; j <= n; ++j) s += L(i, j) * z(j);
        x(i) = s;
    }
    return x;
}

namespace {

// Draws component k (a truncated one within its bounds) from its normal with mean m and
// variance v; an untruncated one with v <= 0 is its mean, with no deviate drawn.
double draw_component(bool truncated, double a, double b, double m, double v) {
    // A truncated component needs v > 0, as GEN_TRUNC_NORMAL stops otherwise; only a free one may
    // have its variance reduced to 0.
    if (truncated) return GEN_TRUNC_NORMAL(a, b, m, v);
    if (v > 0.0) return m + std::sqrt(v) * static_cast<double>(std_normal_deviate());
    return m;
}

// Components from..n of x, each from its normal conditional on all earlier components.
void draw_sequential(const Vec<double>& a, const Vec<double>& b, const Vec<double>& mean,
                     MatRef<const double> cov, int64_t from, Vec<double>& x) {
    const int64_t n = mean.size();
    for (int64_t k = from; k <= n; ++k) {
        const bool truncated = a(k) < b(k);
        if (k == 1) {
            x(1) = draw_component(truncated, a(1), b(1), mean(1), cov(1, 1));
            continue;
        }
        // The block of the components already drawn is inverted afresh for each k, and x(1..k - 1)
        // must be filled by then. Bounds of later components have no effect on earlier draws.
        const MatRef<const double> lead{cov.p, k - 1, k - 1, cov.ld};
        const Mat<double> G = generalized_inverse_r8(lead);
        Vec<double> w(k - 1, 0.0);
        for (int64_t i = 1; i < k; ++i) {
            double s = 0.0;
            for (int64_t j = 1; j < k; ++j) s += G(i, j) * cov(j, k);
            w(i) = s;
        }
        double m = mean(k), v = cov(k, k);
        for (int64_t j = 1; j < k; ++j) {
            // Conditional mean and variance from the regression weights w. With unit variances,
            // covariance 0.5, zero means and x(1) = 1.2, w = 0.5, m = 0.6 and v = 0.75.
            m += (x(j) - mean(j)) * w(j);
            v -= cov(j, k) * w(j);
        }
        x(k) = draw_component(truncated, a(k), b(k), m, v);
    }
}

}  // namespace

Vec<double> mvn_truncated_sequential(const Vec<double>& a, const Vec<double>& b,
                                     const Vec<double>& mean, MatRef<const double> cov) {
    Vec<double> x(mean.size());
    draw_sequential(a, b, mean, cov, 1, x);
    return x;
}

Vec<double> mvn_truncated_blocks(const Vec<double>& a, const Vec<double>& b,
                                 const Vec<double>& mean, MatRef<const double> cov) {
    const int64_t n = mean.size();
    Vec<double> y(n);
    if (n == 0) return y;
    int64_t from;
    if (a(1) < b(1)) {
        y(1) = GEN_TRUNC_NORMAL(a(1), b(1), mean(1), cov(1, 1));
        from = 2;
    } else {
        // The free components ahead of the first truncated one are drawn jointly, with one
        // factorisation. If the first truncated one is number 4, c = 3 and the sequential part
        // starts at 4; with none truncated c stays n and that part does nothing.
        int64_t c = n;
        for (int64_t k = 1; k <= n; ++k) {
            if (a(k) < b(k)) {
                c = k - 1;
                break;
            }
        }
        const Vec<double> head = random_mvn(strided_ref<const double>(mean.data()), c,
                                            MatRef<const double>{cov.p, c, c, cov.ld});
        for (int64_t i = 1; i <= c; ++i) y(i) = head(i);
        from = c + 1;
    }
    draw_sequential(a, b, mean, cov, from, y);
    return y;
}

Vec<double> mvn_truncated_reordered(const Vec<double>& a, const Vec<double>& b,
                                    const Vec<double>& mean, MatRef<const double> cov) {
    const int64_t n = mean.size();
    Vec<int64_t> perm(n);
    int64_t front = 1, back = n;
    for (int64_t k = 1; k <= n; ++k) {
        if (a(k) < b(k)) {
            // Free variables fill perm from the front in their order, truncated ones from the
            // back, hence reversed. With n = 4 and variables 1 and 3 truncated, perm is 2, 4, 3,
            // 1.
            perm(back--) = k;
        } else {
            perm(front++) = k;
        }
    }
    Vec<double> pa(n), pb(n), pm(n);
    Mat<double> pc(n, n);
    for (int64_t i = 1; i <= n; ++i) {
        pa(i) = a(perm(i));
        pb(i) = b(perm(i));
        pm(i) = mean(perm(i));
        // Rows and columns are permuted alike, which keeps pc the covariance of the reordered
        // variables.
        for (int64_t j = 1; j <= n; ++j) pc(i, j) = cov(perm(i), perm(j));
    }
    const Vec<double> y = mvn_truncated_blocks(pa, pb, pm, pc.ref());
    Vec<double> x(n);
    // Undoes the permutation: in the example above y(1) goes to x(2) and y(4) to x(1).
    for (int64_t i = 1; i <= n; ++i) x(perm(i)) = y(i);
    return x;
}

}  // namespace quarnel
