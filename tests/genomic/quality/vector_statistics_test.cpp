// Sample variance and the two correlations of the genomic module, with the report lines.
#include "genomic/quality/vector_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(VectorStatistics, VarianceCases) {
    EXPECT_DOUBLE_EQ(mean_variance({1.0, 2.0, 3.0, 4.0}), 5.0 / 3.0);
    EXPECT_TRUE(std::isnan(mean_variance({7.0})));
    EXPECT_EQ(mean_variance(stat_vector(nullptr, 0)), 0.0);
    EXPECT_EQ(mean_variance({2.0, 2.0, 2.0}), 0.0);
    // A strided view: every second element of a column-major 2 x 4 array.
    const double a[8] = {1, 9, 2, 9, 3, 9, 4, 9};
    EXPECT_DOUBLE_EQ(mean_variance(stat_vector(a, 4, 2)), 5.0 / 3.0);
    // The correction term: with values whose mean is not exact in binary, the subtracted
    // (sum d)^2 / n is not zero, and the result is the one of the full formula.
    const std::vector<double> v = {0.1, 0.2, 0.7};
    const double m = (0.1 + 0.2 + 0.7) / 3.0;
    double sd = 0.0, sd2 = 0.0;
    for (double x : v) {
        sd += x - m;
        sd2 += (x - m) * (x - m);
    }
    EXPECT_EQ(mean_variance(stat_vector(v.data(), 3)), (sd2 - sd * sd / 3.0) / 2.0);
}

TEST(VectorStatistics, CorrelationCases) {
    struct row {
        std::vector<double> x, y;
        double r;
    };
    const std::vector<row> rows = {{{1, 2, 3}, {2, 4, 6}, 1.0},
                                   {{1, 2, 3}, {3, 2, 1}, -1.0},
                                   {{1, 2, 3}, {5, 5, 5}, 0.0},
                                   {{4}, {8}, 0.0},
                                   {{}, {}, 0.0}};
    for (const row& w : rows) {
        double r = 99.0;
        correlation_xy(stat_vector(w.x.data(), static_cast<int32_t>(w.x.size())),
                       stat_vector(w.y.data(), static_cast<int32_t>(w.y.size())), r);
        EXPECT_EQ(r, w.r);
    }
    double r = 0.0;
    const auto out = testing::run_captured([&] { correlation_xy({1, 2, 3}, {1, 2}, r); });
    EXPECT_EQ(out.output, " lengths of x and y differ, corr\n");
    EXPECT_FALSE(out.stopped);
    EXPECT_NEAR(r, 1.0, 1e-15);
}

TEST(VectorStatistics, ReportedCorrelation) {
    double r = 0.0;
    auto out = testing::run_captured([&] {
        r = correlation_report({1, 2, 3}, {2, 4, 7}, 0.0, {}, 1);
    });
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(out.output,
              " Correlation \n"
              "     Mean, Var x  -9999999.0000000000        0.0000000000000000     \n"
              "     Mean, Var y   4.3333333333333330        6.3333333333333330     \n"
              "     Variance of X is Zero !!\n"
              "     corr(x,y)   0.0000000000000000     \n");
    out = testing::run_captured([&] { r = correlation_report({1, 2, 3}, {2, 4, 7}, 5.0, 6.0, 1); });
    double direct = 0.0;
    correlation_xy({1, 2, 3}, {2, 4, 7}, direct);
    EXPECT_EQ(r, direct);
    EXPECT_NE(out.output.find("     Mean, Var y  -9999999.0000000000        6.0000000000000000"),
              std::string::npos);
    // Variances computed from the data; a single value gives a NaN variance, which is not zero,
    // and then a correlation of 0.
    out = testing::run_captured([&] { r = correlation_report({1, 2, 3}, {2, 4, 7}, {}, {}, 0); });
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(r, direct);
    EXPECT_EQ(correlation_report({3}, {5}, {}, {}, 0), 0.0);
}

}  // namespace
}  // namespace quarnel
