// Descriptive statistics against numpy/scipy values (tests/tools/statistics_reference.py) and
// hand computations: means, variances, covariances, correlations, sorting, median, percentile,
// matrix summaries, the printed lines and the verbosity that the correlations keep.
#include "model/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

class Statistics : public ::testing::Test {
  protected:
    void SetUp() override { reset_statistics_state(); }
    void TearDown() override { reset_statistics_state(); }
};

struct reference_case {
    const char* name;
    std::vector<double> x, y;
    double mean, variance, covar, corr, median;
};

// numpy: mean, var(ddof=1), cov(ddof=1), corrcoef, median.
const std::vector<reference_case> reference = {
    {"six",
     {2.5, -1.0, 4.0, 7.25, 0.5, 3.0},
     {1.0, 2.0, -3.0, 4.5, 0.0, 6.0},
     2.7083333333333335,
     8.2104166666666654,
     2.1374999999999997,
     0.23159515623095128,
     2.75},
    {"seven",
     {10.0, 11.5, 9.25, 30.0, 10.0, 8.75, 12.0},
     {3.0, 3.5, 2.0, 9.0, 2.5, 1.0, 4.25},
     13.071428571428571,
     57.056547619047642,
     18.907738095238095,
     0.96367526442978413,
     10.0},
    {"tiny",
     {1e-3, 2e-3, -4e-3},
     {5.0, -7.0, 11.0},
     -0.00033333333333333332,
     1.0333333333333333e-05,
     -0.025000000000000001,
     -0.84855529162766341,
     0.001},
};

TEST_F(Statistics, AgreeWithNumpy) {
    for (const reference_case& c : reference) {
        SCOPED_TRACE(c.name);
        Vec<double> xv(static_cast<int64_t>(c.x.size())), yv(static_cast<int64_t>(c.y.size()));
        for (size_t i = 0; i < c.x.size(); ++i) xv(i + 1) = c.x[i];
        for (size_t i = 0; i < c.y.size(); ++i) yv(i + 1) = c.y[i];
        const double tol = 1e-13;
        EXPECT_NEAR(mean(xv), c.mean, tol * std::fabs(c.mean));
        EXPECT_NEAR(variance(xv), c.variance, tol * c.variance);
        EXPECT_NEAR(covar(xv, yv), c.covar, 1e-12 * std::fabs(c.covar));
        EXPECT_NEAR(corr(xv, yv), c.corr, 1e-12);
        EXPECT_NEAR(corr_direct(xv, yv), c.corr, 1e-13);
        EXPECT_EQ(median(xv), c.median);
        const Vec<double> copy = xv;
        median(xv);
        EXPECT_EQ(xv, copy);  // the argument stays unsorted
    }
}

TEST_F(Statistics, HandComputedCases) {
    EXPECT_EQ(mean({}), 0.0);
    EXPECT_EQ(variance({}), 0.0);
    EXPECT_DOUBLE_EQ(variance({1, 2, 3, 4}), 5.0 / 3.0);
    EXPECT_TRUE(std::isnan(variance({7.0})));
    EXPECT_DOUBLE_EQ(covar({1, 2, 3}, {2, 4, 6}), 2.0);
    EXPECT_DOUBLE_EQ(corr({1, 2, 3}, {2, 4, 6}), 1.0);
    EXPECT_EQ(median({5, 1, 3}), 3.0);
    EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(median({}), 0.0);
    // Given variances are used as they stand: covariance 3 over sqrt(4 * 9), whatever the
    // data's own variances (12 and 3).
    EXPECT_DOUBLE_EQ(covar({0, 0, 6}, {0, -3, 0}), 3.0);
    EXPECT_DOUBLE_EQ(corr({0, 0, 6}, {0, -3, 0}, std::nullopt, 4.0, 9.0), 0.5);
}

TEST_F(Statistics, StridedViews) {
    // Every second element of a 2 x 4 matrix's first row: 1, 3, 5, 7.
    Mat<double> m(2, 4);
    for (int j = 1; j <= 4; ++j) {
        m(1, j) = 2 * j - 1;
        m(2, j) = -100;
    }
    const stat_vector row(m.data(), 4, 2);
    EXPECT_EQ(mean(row), 4.0);
    EXPECT_DOUBLE_EQ(variance(row), 20.0 / 3.0);
    EXPECT_EQ(median(row), 4.0);
    sort_desc(strided_vector<double>(m.data(), 4, 2));
    EXPECT_EQ(m(1, 1), 7.0);
    EXPECT_EQ(m(1, 4), 1.0);
    EXPECT_EQ(m(2, 1), -100.0);
}

TEST_F(Statistics, ZeroVarianceLinesAndVerbosity) {
    auto out = run_captured([] { EXPECT_EQ(corr({2, 2, 2}, {1, 2, 3}), 0.0); });
    EXPECT_EQ(out.output, "     Variance of 1st is Zero !!\n");
    out = run_captured([] { EXPECT_EQ(corr({2, 2, 2}, {5, 5, 5}), 0.0); });
    EXPECT_EQ(out.output, "     Variance of 1st is Zero !!\n     Variance of 2nd is Zero !!\n");
    out = run_captured([] { EXPECT_EQ(corr_direct({1, 2, 3}, {4, 4, 4}), 0.0); });
    EXPECT_EQ(out.output, "     Variance of 2nd is Zero !!\n");

    // A quiet call keeps corr quiet; corr_direct keeps its own setting.
    out = run_captured([] {
        corr({2, 2, 2}, {1, 2, 3}, false);
        corr({2, 2, 2}, {1, 2, 3});
    });
    EXPECT_EQ(out.output, "");
    out = run_captured([] { corr_direct({2, 2, 2}, {1, 2, 3}); });
    EXPECT_EQ(out.output, "     Variance of 1st is Zero !!\n");
    out = run_captured([] { corr({2, 2, 2}, {1, 2, 3}, true); });
    EXPECT_EQ(out.output, "     Variance of 1st is Zero !!\n");
}

TEST_F(Statistics, UnequalLengthsPrintAndStayInside) {
    // y shorter than x: the cross products stop at y's end; the sums run over each vector.
    auto out = run_captured([] {
        // Sxy = 1*2 + 2*4 = 10, Sx = 6, Sy = 6: (10 - 6 * 6 / 3) / 2 = -1.
        EXPECT_DOUBLE_EQ(covar({1, 2, 3}, {2, 4}), -1.0);
    });
    EXPECT_EQ(out.output, " lengths of x and y differ, covar\n");
    out = run_captured([] { corr({1, 2, 3}, {2, 4}); });
    EXPECT_EQ(out.output, " lengths of x and y differ, corr\n lengths of x and y differ, covar\n");
    out = run_captured([] {
        // mx = 2, my = 3: sxy = (-1)(-1) = 1, sxx = 2, syy = 2.
        EXPECT_DOUBLE_EQ(corr_direct({1, 2, 3}, {2, 4}), 0.5);
    });
    EXPECT_EQ(out.output, " lengths of x and y differ, corr\n");
}

TEST_F(Statistics, SortDescending) {
    Vec<double> a{3, 1, 2};
    sort_desc(a);
    EXPECT_EQ(a, (Vec<double>{3, 2, 1}));
    Vec<double> b{1, 2, 3};
    sort_desc(b, 2, 3);
    EXPECT_EQ(b, (Vec<double>{1, 3, 2}));
    Vec<double> c{1, 2, 3};
    sort_desc(c, 3, 1);  // lo above hi: nothing to do
    EXPECT_EQ(c, (Vec<double>{1, 2, 3}));

    // Random data, many ties, and sorted input of both directions against std::sort; the last
    // two are the inputs on which an always-recurse quicksort grows deepest.
    std::mt19937 gen(7);
    std::vector<std::vector<double>> inputs(4);
    for (int i = 0; i < 100000; ++i) {
        inputs[0].push_back(std::uniform_real_distribution<double>(-1, 1)(gen));
        inputs[1].push_back(static_cast<double>(gen() % 5));
        inputs[2].push_back(i);
        inputs[3].push_back(-i);
    }
    for (const auto& in : inputs) {
        Vec<double> v(static_cast<int64_t>(in.size()));
        std::copy(in.begin(), in.end(), v.begin());
        sort_desc(v);
        std::vector<double> expect = in;
        std::sort(expect.begin(), expect.end(), std::greater<double>());
        EXPECT_TRUE(std::equal(expect.begin(), expect.end(), v.begin()));
    }
}

TEST_F(Statistics, Percentile) {
    Vec<double> v(100);
    for (int i = 1; i <= 100; ++i) v(i) = 101 - i;
    EXPECT_EQ(percentile(v, 0.1), 91.0);
    EXPECT_EQ(percentile(v, 1.0), 1.0);
    // p outside (0, 1]: held to the first and the last position.
    EXPECT_EQ(percentile(v, 0.001), 100.0);
    EXPECT_EQ(percentile(v, 0.0), 100.0);
    EXPECT_EQ(percentile(v, 1.5), 1.0);
    Vec<double> w(200);
    for (int i = 1; i <= 200; ++i) w(i) = i;
    EXPECT_EQ(percentile(w, 0.05), 191.0);  // the 10th largest
    auto out = run_captured([] {
        Vec<double> few(99, 1.0);
        EXPECT_EQ(percentile(few, 0.5), 0.0);
    });
    EXPECT_EQ(out.output, " less than n=100 to compute percentile, returning 0\n");
}

TEST_F(Statistics, Summaries) {
    constexpr double huge = std::numeric_limits<double>::max();
    const auto empty = min_median_mean_max({});
    EXPECT_EQ(empty[0], huge);
    EXPECT_EQ(empty[2], 0.0);
    EXPECT_EQ(empty[3], -huge);
    const auto s = min_median_mean_max({4, -1, 9, 2});
    EXPECT_EQ(s[0], -1.0);
    EXPECT_EQ(s[1], 3.0);
    EXPECT_EQ(s[2], 3.5);
    EXPECT_EQ(s[3], 9.0);

    // Rows (1, 2, 3), (9, 5, 6), (9, 9, 8): the 9s below the diagonal play no part.
    Mat<double> a(3, 3);
    const double rows[3][3] = {{1, 2, 3}, {9, 5, 6}, {9, 9, 8}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) a(i, j) = rows[i - 1][j - 1];
    }
    const Mat<double> t = diag_offdiag_summary(a);
    EXPECT_EQ(t(1, 1), 1.0);
    EXPECT_EQ(t(1, 2), 5.0);
    EXPECT_DOUBLE_EQ(t(1, 3), 14.0 / 3.0);
    EXPECT_EQ(t(1, 4), 8.0);
    EXPECT_EQ(t(2, 1), 2.0);
    EXPECT_EQ(t(2, 2), 3.0);
    EXPECT_DOUBLE_EQ(t(2, 3), 11.0 / 3.0);
    EXPECT_EQ(t(2, 4), 6.0);

    auto out = run_captured([&] { print_diag_offdiag_summary(a); });
    EXPECT_EQ(out.output,
              " diagonal min, median, mean, max\n"
              "        1.0000000000        5.0000000000        4.6666666667        8.0000000000\n"
              " offdiagonal min, median, mean, max\n"
              "        2.0000000000        3.0000000000        3.6666666667        6.0000000000\n");

    // Order 1: the off-diagonal part is empty.
    Mat<double> one(1, 1, 2.5);
    const Mat<double> u = diag_offdiag_summary(one);
    EXPECT_EQ(u(1, 2), 2.5);
    EXPECT_EQ(u(2, 1), huge);
    EXPECT_EQ(u(2, 2), 0.0);
}

}  // namespace
}  // namespace quarnel
