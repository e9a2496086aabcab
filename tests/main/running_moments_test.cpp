// The running moments accumulator against hand computations and numpy/scipy values
// (tests/tools/statistics_reference.py): means, sample variances and covariances, biased
// skewness and excess kurtosis, extremes, and the accumulator's life cycle.
#include "main/running_moments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Feeds short series to the running moments accumulator and compares its statistics with known
// results: exactly where small whole numbers allow it, within a tolerance for the longer streams.
// An accumulator must be initialised with its number of components before observations count, and
// each observation must have that length. The constant here is the starting value of the minima
// and, negated, of the maxima, so a first observation replaces both.
constexpr double huge = std::numeric_limits<double>::max();

// After 1 and 3 the mean is 2 and the deviations are -1 and 1. The power sums are undivided: m2 =
// 2, m3 = 0, m4 = 2. So the variance is 2 / (2 - 1) = 2 and the excess kurtosis 2 * 2 / 2^2 - 3 =
// -2.
TEST(RunningMoments, OneComponentByHand) {
    running_stats acc;
    running_stats_init(acc, 1);
    running_stats_add({1.0}, acc);
    EXPECT_EQ(acc.variances(1), 0.0);
    EXPECT_EQ(acc.covariance(1, 1), 0.0);
    // A single observation has no spread to divide by, so the shape statistics are NaN while the
    // variance is reported as 0.
    EXPECT_TRUE(std::isnan(acc.skewness(1)));
    EXPECT_TRUE(std::isnan(acc.kurtosis(1)));
    running_stats_add({3.0}, acc);
    EXPECT_EQ(acc.count, 2);
    EXPECT_EQ(acc.means(1), 2.0);
    EXPECT_EQ(acc.variances(1), 2.0);
    EXPECT_EQ(acc.covariance(1, 1), 2.0);
    EXPECT_EQ(acc.minima(1), 1.0);
    EXPECT_EQ(acc.maxima(1), 3.0);
    EXPECT_EQ(acc.m2(1), 2.0);
    EXPECT_EQ(acc.m3(1), 0.0);
    EXPECT_EQ(acc.m4(1), 2.0);
    EXPECT_EQ(acc.skewness(1), 0.0);
    EXPECT_EQ(acc.kurtosis(1), -2.0);

    // An all-negative series would show a maximum wrongly started at 0 or at the smallest positive
    // double.
    running_stats neg;
    running_stats_init(neg, 1);
    EXPECT_EQ(neg.minima(1), huge);
    EXPECT_EQ(neg.maxima(1), -huge);
    running_stats_add({-5.0}, neg);
    running_stats_add({-2.0}, neg);
    EXPECT_EQ(neg.maxima(1), -2.0);
    EXPECT_EQ(neg.minima(1), -5.0);
}

// The deviations are (-1, -2) and (1, 2), so the cross products sum to 2 + 2 = 4 and the squares
// of the second component to 4 + 4 = 8, both divided by 2 - 1.
TEST(RunningMoments, CovarianceOfTwoComponents) {
    running_stats acc;
    running_stats_init(acc, 2);
    running_stats_add({1.0, 2.0}, acc);
    running_stats_add({3.0, 6.0}, acc);
    EXPECT_EQ(acc.covariance(1, 1), 2.0);
    EXPECT_EQ(acc.covariance(1, 2), 4.0);
    EXPECT_EQ(acc.covariance(2, 1), 4.0);
    EXPECT_EQ(acc.covariance(2, 2), 8.0);
}

struct stream_case {
    const char* name;
    // Both series must have the same length, since the loop over x also indexes y.
    std::vector<double> x, y;
    double mean, variance, skew, kurtosis, cov_xy, var_y;
};

// numpy mean, var(ddof=1), cov(ddof=1); scipy skew(bias=True), kurtosis(fisher=True, bias=True).
const std::vector<stream_case> streams = {
    {"six",
     {2.5, -1.0, 4.0, 7.25, 0.5, 3.0},
     {1.0, 2.0, -3.0, 4.5, 0.0, 6.0},
     2.7083333333333335,
     8.2104166666666654,
     0.31742198677889971,
     -0.71735193829873634,
     2.1374999999999997,
     10.375},
    {"seven",
     {10.0, 11.5, 9.25, 30.0, 10.0, 8.75, 12.0},
     {3.0, 3.5, 2.0, 9.0, 2.5, 1.0, 4.25},
     13.071428571428571,
     57.056547619047642,
     1.9430393053815529,
     1.9499443756877879,
     18.907738095238095,
     6.747023809523808},
    {"tiny",
     {1e-3, 2e-3, -4e-3},
     {5.0, -7.0, 11.0},
     -0.00033333333333333332,
     1.0333333333333333e-05,
     -0.63090385671062377,
     -1.5,
     -0.025,
     84.0},
};

TEST(RunningMoments, StreamsAgreeWithScipy) {
    for (const stream_case& c : streams) {
        SCOPED_TRACE(c.name);
        running_stats acc;
        running_stats_init(acc, 2);
        for (size_t k = 0; k < c.x.size(); ++k) running_stats_add({c.x[k], c.y[k]}, acc);
        const double tol = 1e-12;
        EXPECT_EQ(acc.count, static_cast<int64_t>(c.x.size()));
        // Tolerances scale with the expected value, as the variances run from about 1e-5 to 84.
        // The absolute value matters for negative means and covariances, where a negative
        // tolerance could never be met.
        EXPECT_NEAR(acc.means(1), c.mean, tol * std::fabs(c.mean));
        EXPECT_NEAR(acc.variances(1), c.variance, tol * c.variance);
        EXPECT_NEAR(acc.m2(1) / (acc.count - 1), c.variance, tol * c.variance);
        EXPECT_NEAR(acc.skewness(1), c.skew, 1e-11);
        EXPECT_NEAR(acc.kurtosis(1), c.kurtosis, 1e-11);
        EXPECT_NEAR(acc.covariance(1, 2), c.cov_xy, tol * std::fabs(c.cov_xy));
        EXPECT_NEAR(acc.covariance(2, 1), c.cov_xy, tol * std::fabs(c.cov_xy));
        EXPECT_NEAR(acc.covariance(2, 2), c.var_y, tol * c.var_y);
        EXPECT_NEAR(acc.covariance(1, 1), c.variance, tol * c.variance);
    }
}

TEST(RunningMoments, LifeCycle) {
    running_stats acc;
    running_stats_add({1.0}, acc);  // released: nothing happens
    EXPECT_EQ(acc.count, 0);
    running_stats_init(acc, 2);
    running_stats_add({1.0, 2.0}, acc);
    running_stats_add({5.0, 1.0}, acc);
    running_stats_init(acc, 0);  // n < 1 leaves it as it was
    EXPECT_EQ(acc.count, 2);
    EXPECT_EQ(acc.n, 2);
    // Initialising again needs no release first, and the new size may differ from the old one.
    running_stats_init(acc, 3);  // starts again with fresh arrays
    EXPECT_EQ(acc.count, 0);
    EXPECT_EQ(acc.means.size(), 3);
    EXPECT_EQ(acc.covariance.rows(), 3);
    EXPECT_EQ(acc.means(1), 0.0);
    // The minimum of component 2 was 1.0 before, so this shows that old extremes do not survive.
    EXPECT_EQ(acc.minima(2), huge);
    // An observation of the wrong length is not added.
    auto out = testing::run_captured([&] { running_stats_add({1.0, 2.0}, acc); });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(acc.count, 0);
    EXPECT_NE(out.output.find("not added"), std::string::npos);
    running_stats_free(acc);
    EXPECT_EQ(acc.n, 0);
    EXPECT_EQ(acc.count, 0);
    EXPECT_EQ(acc.means.size(), 0);
    EXPECT_EQ(acc.covariance.size(), 0);
    // Three values matched the size before the release, but now nothing is counted.
    running_stats_add({1.0, 2.0, 3.0}, acc);
    EXPECT_EQ(acc.count, 0);
}

}  // namespace
}  // namespace quarnel
