// Sample variance and correlations of strided vectors.
#include "genomic/quality/vector_statistics.h"

#include <algorithm>
#include <cmath>

#include "base/listout.h"

namespace quarnel {
namespace {

double sum_of(stat_vector x, int64_t n) {
    double s = 0.0;
    for (int64_t k = 1; k <= n; ++k) s += x(k);
    return s;
}

// Variance from the deviations of x about `mean`, with the correction term of mean_variance.
double centred_variance(stat_vector x, int64_t n, double mean) {
    double sd = 0.0, sd2 = 0.0;
    // For x = 1, 2, 6 the mean is 3 and the deviations are -2, -1 and 3, so sd = 0, sd2 = 14 and
    // the variance is 14 / 2 = 7. With one value the division is 0 / 0.
    for (int64_t k = 1; k <= n; ++k) {
        const double d = x(k) - mean;
        sd += d;
        sd2 += d * d;
    }
    const double dn = static_cast<double>(n);
    return (sd2 - sd * sd / dn) / (dn - 1.0);
}

// Clamping at 0 lets callers treat a negative size as an empty vector.
int64_t length(stat_vector x) { return std::max<int64_t>(x.size(), 0); }

constexpr double not_computed_mean = -9999999.0;

}  // namespace

double mean_variance(stat_vector x) {
    const int64_t n = length(x);
    // Without this return the mean of an empty vector would be 0 / 0.
    if (n == 0) return 0.0;
    return centred_variance(x, n, sum_of(x, n) / static_cast<double>(n));
}

void correlation_xy(stat_vector x, stat_vector y, double& r) {
    int64_t n = length(x);
    const int64_t ny = length(y);
    if (ny != n) {
        list_write("lengths of x and y differ, corr");
        // Means and sums are then both taken over the leading n pairs: lengths 5 and 3 use the
        // first 3 of each.
        n = std::min(n, ny);
    }
    const double dn = static_cast<double>(n);
    const double xm = sum_of(x, n) / dn, ym = sum_of(y, n) / dn;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int64_t k = 1; k <= n; ++k) {
        const double dx = x(k) - xm, dy = y(k) - ym;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // The small constant turns 0 / 0 into 0 for a constant or empty vector. For x = 1, 2, 3 and y
    // = 2, 4, 6 the sums are sxy = 4, sxx = 2 and syy = 8, giving 4 / sqrt(16) = 1.
    r = sxy / (std::sqrt(sxx * syy) + 1e-20);
}

double correlation_report(stat_vector x, stat_vector y, std::optional<double> var_x,
                          std::optional<double> var_y, int32_t msg) {
    auto moments = [](stat_vector v, std::optional<double> given, double& m, double& var) {
        if (given) {
            m = not_computed_mean;
            var = *given;
            return;
        }
        // Each vector uses its own full length here, so with unequal lengths the reported moments
        // can cover more values than the correlation does.
        const int64_t n = length(v);
        m = sum_of(v, n) / static_cast<double>(n);
        var = centred_variance(v, n, m);
    };
    double mx, vx, my, vy;
    moments(x, var_x, mx, vx);
    moments(y, var_y, my, vy);
    if (msg >= 1) {
        list_write("Correlation ");
        list_write("    Mean, Var x", mx, vx);
        list_write("    Mean, Var y", my, vy);
    }
    double r = 0.0;
    // The test is exact. A given variance of 0 therefore forces a result of 0 whatever the data
    // hold, while any other given value leaves r unaffected, because correlation_xy works out its
    // own sums.
    if (vx == 0.0 || vy == 0.0) {
        if (msg >= 1) {
            if (vx == 0.0) list_write("    Variance of X is Zero !!");
            if (vy == 0.0) list_write("    Variance of Y is Zero !!");
        }
    } else {
        correlation_xy(x, y, r);
    }
    if (msg >= 1) list_write("    corr(x,y)", r);
    return r;
}

}  // namespace quarnel
