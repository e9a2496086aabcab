// Vector statistics, the correlation matrix, the row-vector product and the covariance and
// correlations of two vectors with their reports.
#include "genomic/helpers/vector_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Lines as list-directed output writes them: each with a leading blank.
std::string listed(const std::string& text) {
    // For example "a\nb\n" becomes " a\n b\n". The text has to end in a newline, because the
    // position found is used without a check; an empty text gives an empty result.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out += " " + text.substr(start, end - start + 1);
        start = end + 1;
    }
    return out;
}

// Fixture that resets the global options and also the verbose flag of Compute_corr_v2. That flag
// is kept between calls, so a test that clears it would silence the reports another test expects.
class VectorHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_corr_v2_verbose();
    }
    void TearDown() override {
        reset_genomic_state();
        reset_corr_v2_verbose();
    }
};

TEST_F(VectorHelpers, Variances) {
    // The mean is 2.5 and the squared deviations sum to 2.25 + 0.25 + 0.25 + 2.25 = 5; divided by
    // n - 1 = 3 this is the 5/3 expected of all three functions.
    const double v[] = {1, 2, 3, 4};
    const stat_vector x(v, 4);
    EXPECT_DOUBLE_EQ(vector_variance(x), 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(vector_variance_corrected(x), 5.0 / 3.0);
    double m = 0, var = 0;
    vector_mean_variance(x, m, var);
    EXPECT_EQ(m, 2.5);
    EXPECT_DOUBLE_EQ(var, 5.0 / 3.0);
    // A strided view: every second element of (1, 9, 2, 9, 3, 9, 4, 9).
    const double w[] = {1, 9, 2, 9, 3, 9, 4, 9};
    // The arguments are data, length and stride. Ignoring the stride would bring the 9s into the
    // variance.
    EXPECT_DOUBLE_EQ(vector_variance(stat_vector(w, 4, 2)), 5.0 / 3.0);

    // The two plain variance functions return 0 for an empty vector, but a single value leaves a
    // divisor n - 1 of 0 and gives NaN.
    const stat_vector empty(v, 0), one(v, 1);
    EXPECT_EQ(vector_variance(empty), 0.0);
    EXPECT_EQ(vector_variance_corrected(empty), 0.0);
    EXPECT_TRUE(std::isnan(vector_variance(one)));
    EXPECT_TRUE(std::isnan(vector_variance_corrected(one)));
    // The combined function differs on empty input: both the mean and the variance come back as
    // NaN instead of 0.
    vector_mean_variance(empty, m, var);
    EXPECT_TRUE(std::isnan(m));
    EXPECT_TRUE(std::isnan(var));
}

TEST_F(VectorHelpers, CorrelationMatrixAndProduct) {
    Mat<double> a(2, 2);
    a(1, 1) = 4;
    a(1, 2) = 2;
    a(2, 1) = 2;
    a(2, 2) = 9;
    // The off-diagonal value is the covariance over the root of both variances: 2 / sqrt(4 * 9) =
    // 1/3.
    const Mat<double> r = correlation_matrix(a.ref());
    EXPECT_EQ(r(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(r(1, 2), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(r(2, 1), 1.0 / 3.0);
    EXPECT_EQ(r(2, 2), 1.0);

    Mat<double> b(2, 3);
    const double rows[2][3] = {{1, 2, 3}, {4, 5, 6}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) b(i, j) = rows[i - 1][j - 1];
    const double x[] = {1, 2};
    // The row vector multiplies from the left, so the first result is 1 * 1 + 2 * 4 = 9, followed
    // by 12 and 15.
    const Vec<double> y = vector_matrix_product(stat_vector(x, 2), b.ref());
    EXPECT_EQ(std::vector<double>(y.begin(), y.end()), (std::vector<double>{9, 12, 15}));
    // A view with 2 rows and no columns is valid input and gives an empty vector.
    EXPECT_EQ(
        vector_matrix_product(stat_vector(x, 2), MatRef<const double>{b.data(), 2, 0, 2}).size(),
        0);
    // The vector length must equal the number of rows; 1 against 2 stops the run.
    EXPECT_TRUE(run_captured([&] { vector_matrix_product(stat_vector(x, 1), b.ref()); }).stopped);
    // A 3 x 2 matrix is not square and is refused by correlation_matrix.
    Mat<double> wide(3, 2, 1.0);
    EXPECT_TRUE(run_captured([&] { correlation_matrix(wide.ref()); }).stopped);
}

TEST_F(VectorHelpers, CovarianceAndCorrelations) {
    const double a[] = {1, 2, 3}, b[] = {2, 4, 6}, c[] = {3, 2, 1}, k[] = {5, 5, 5};
    const stat_vector x(a, 3), y(b, 3), z(c, 3), konst(k, 3);
    // From the sums: (28 - 6 * 12 / 3) / (3 - 1) = 2. The variances are 1 and 4, so the
    // correlation is 2 / sqrt(4) = 1.
    EXPECT_DOUBLE_EQ(compute_cov(x, y), 2.0);
    EXPECT_DOUBLE_EQ(Compute_corr(x, y), 1.0);
    EXPECT_DOUBLE_EQ(Compute_corr_v2(x, z), -1.0);

    // One correlation call with its result and its report. The call is stored as a function so
    // that it runs inside the loop, after msg has been set to 1.
    struct row {
        const char* name;
        std::function<double()> call;
        double value;
        std::string output;  // with msg = 1
    };
    // Sums as compute_cov prints them. The digits and the trailing blanks belong to the expected
    // text, because the loop compares the whole output.
    const std::string cov_report =
        "    compute_cov\n    Sum of 1st variable:   6.0000000000000000     \n"
        "    Sum of 2nd variable:   12.000000000000000     \n"
        "    Sum  1st*2nd:   28.000000000000000     \n";
    const std::string konst_report =
        "    compute_cov\n    Sum of 1st variable:   15.000000000000000     \n"
        "    Sum of 2nd variable:   6.0000000000000000     \n"
        "    Sum  1st*2nd:   30.000000000000000     \n";
    // A zero variance gives a correlation of 0 and a message instead of a division by zero. In the
    // third row the caller passes the first variance as 0.0, which replaces the computed 1. The v2
    // row has no compute_cov lines.
    const row rows[] = {
        {"corr", [&] { return Compute_corr(x, y); }, 1.0,
         cov_report + "    Compute_corr\n    Variance of 1st variable:   1.0000000000000000     \n"
                      "    Variance of 2nd variable:   4.0000000000000000     \n"
                      "    CoVariance  1st 2nd:   2.0000000000000000     \n"},
        {"constant x", [&] { return Compute_corr(konst, x); }, 0.0,
         konst_report + "    Variance of 1st is Zero !!\n"},
        {"given zero variance", [&] { return Compute_corr(x, y, 0.0); }, 0.0,
         cov_report + "    Variance of 1st is Zero !!\n"},
        {"v2 constant y", [&] { return Compute_corr_v2(x, konst); }, 0.0,
         "    Variance of 2nd is Zero !!\n"},
    };
    genomic().opt.msg = 1;
    for (const auto& r : rows) {
        // The start value -9 lies outside the range of a correlation, so a call that did not run
        // would be noticed.
        double v = -9;
        const auto out = run_captured([&] { v = r.call(); }).output;
        EXPECT_EQ(v, r.value) << r.name;
        EXPECT_EQ(out, listed(r.output)) << r.name;
    }
    // msg 0 silences Compute_corr; a cleared flag silences later v2 calls.
    genomic().opt.msg = 0;
    EXPECT_EQ(run_captured([&] { Compute_corr(konst, x); }).output, "");
    // Passing false clears the stored flag. The next call leaves the argument out and stays
    // silent, although two constant vectors would otherwise be reported.
    run_captured([&] { Compute_corr_v2(x, y, false); });
    EXPECT_EQ(run_captured([&] { Compute_corr_v2(konst, konst); }).output, "");
}

TEST_F(VectorHelpers, EmptyAndSingleVectors) {
    const double a[] = {1}, b[] = {2};
    const stat_vector e(a, 0), x1(a, 1), y1(b, 1);
    genomic().opt.msg = 1;
    // An empty pair has a NaN covariance, yet both correlation functions turn it into 0 and report
    // both variances as zero.
    double cov = 0;
    run_captured([&] { cov = compute_cov(e, e); });
    EXPECT_TRUE(std::isnan(cov));
    double r = -1;
    auto out = run_captured([&] { r = Compute_corr(e, e); }).output;
    EXPECT_EQ(r, 0.0);
    EXPECT_NE(out.find(listed("    Variance of 1st is Zero !!\n    Variance of 2nd is Zero !!\n")),
              std::string::npos);
    out = run_captured([&] { r = Compute_corr_v2(e, e); }).output;
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(out, listed("    Variance of 1st is Zero !!\n    Variance of 2nd is Zero !!\n"));
    genomic().opt.msg = 0;
    // With one value per vector the two functions part: Compute_corr gives NaN, while
    // Compute_corr_v2 gives 0.
    EXPECT_TRUE(std::isnan(Compute_corr(x1, y1)));
    EXPECT_EQ(Compute_corr_v2(x1, y1), 0.0);
    // Unequal lengths: message, no read past the shorter one.
    const double c[] = {1, 2, 3};
    out = run_captured([&] { Compute_corr_v2(stat_vector(c, 3), stat_vector(c, 2)); }).output;
    // A find at position 0 tests for a prefix, so other lines may follow the length message.
    EXPECT_EQ(out.rfind(" lengths of x and y differ, corr\n", 0), 0u);
}

}  // namespace
}  // namespace quarnel
