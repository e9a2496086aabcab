// Repair of matrices that are not positive definite and eigenvalue shrinkage: when a repair is
// made, what it does to the eigenvalues, the message, the flag and status, and the listings.
#include "dense/positive_definite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dense/shrink_eigenvalues.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

const char* const kMessage = "Warning !!! R not positive definite: fixed";

std::string golden(const std::string& name) {
    return testing::read_file(std::string(QUARNEL_TEST_DATA) + "/print_" + name + ".txt");
}

Mat<double> diag(std::initializer_list<double> d) {
    const auto n = static_cast<int64_t>(d.size());
    Mat<double> m(n, n, 0.0);
    int64_t i = 1;
    for (double v : d) {
        m(i, i) = v;
        ++i;
    }
    return m;
}

void expect_near(const Mat<double>& got, const Mat<double>& want, double tol) {
    for (int64_t j = 1; j <= want.cols(); ++j) {
        for (int64_t i = 1; i <= want.rows(); ++i) {
            EXPECT_NEAR(got(i, j), want(i, j), tol) << "(" << i << "," << j << ")";
        }
    }
}

struct pd_run {
    Mat<double> x;
    bool repaired = false;
    std::string output;
};

pd_run repair(Mat<double> x, std::optional<double> t, bool listing = false) {
    pd_run r;
    r.repaired = !r.repaired;  // must be reset by the routine
    const auto out = testing::run_captured([&] {
        make_positive_definite(x, kMessage, t, &r.repaired,
                               listing ? std::optional<bool>(false) : std::nullopt);
    });
    EXPECT_FALSE(out.stopped);
    r.x = x;
    r.output = out.output;
    return r;
}

TEST(MakePositiveDefinite, PositiveDefiniteIsUnchangedAndSilent) {
    const Mat<double> a = diag({4, 9});
    const pd_run r = repair(a, 1e-5);
    EXPECT_TRUE(r.x == a);
    EXPECT_FALSE(r.repaired);
    EXPECT_EQ(r.output, "");
    // A listing switch counts by its presence, even when it says false.
    EXPECT_EQ(repair(a, 1e-5, true).output, golden("listing_4_9"));
    // A full SPD matrix, not diagonal, comes back bit for bit.
    Mat<double> s(3, 3, 1.0);
    for (int64_t i = 1; i <= 3; ++i) s(i, i) = 3.0;
    const pd_run rs = repair(s, 1e-5);
    EXPECT_TRUE(rs.x == s);
    EXPECT_EQ(rs.output, "");
}

TEST(MakePositiveDefinite, RaisesSmallEigenvaluesRelativeToTheLargest) {
    const pd_run r = repair(diag({4, -1}), 1e-5);
    expect_near(r.x, diag({4, 4e-5}), 1e-15);
    EXPECT_TRUE(r.repaired);
    EXPECT_EQ(r.output, " " + std::string(kMessage) + "\n");
    // With the listing: the eigenvalues before, the message, the eigenvalues after.
    const std::string listing = golden("listing_before_after");
    const size_t split = listing.find("  eigenvalues after");
    EXPECT_EQ(repair(diag({4, -1}), 1e-5, true).output,
              listing.substr(0, split) + " " + kMessage + "\n" + listing.substr(split));
}

TEST(MakePositiveDefinite, ZeroRowsAndColumnsAreLeftOut) {
    // diag(4, 0, 9) is tested as diag(4, 9): no repair although it is singular.
    const pd_run r = repair(diag({4, 0, 9}), 1e-5);
    EXPECT_TRUE(r.x == diag({4, 0, 9}));
    EXPECT_FALSE(r.repaired);
    EXPECT_EQ(r.output, "");
    // diag(4, 0, -1): the submatrix diag(4, -1) is repaired, the zero row stays zero.
    const pd_run s = repair(diag({4, 0, -1}), 1e-5);
    expect_near(s.x, diag({4, 0, 4e-5}), 1e-15);
    EXPECT_EQ(s.x(2, 1), 0.0);
    EXPECT_EQ(s.x(2, 3), 0.0);
    EXPECT_TRUE(s.repaired);
    // The zero matrix: nothing to check; with the listing, the heading and an empty line.
    const pd_run z = repair(Mat<double>(3, 3, 0.0), 1e-5);
    EXPECT_TRUE(z.x == Mat<double>(3, 3, 0.0));
    EXPECT_FALSE(z.repaired);
    EXPECT_EQ(z.output, "");
    EXPECT_EQ(repair(Mat<double>(3, 3, 0.0), 1e-5, true).output, golden("listing_empty"));
    EXPECT_EQ(repair(Mat<double>(), 1e-5, true).output, golden("listing_empty"));
}

TEST(MakePositiveDefinite, RuleEdges) {
    // A single negative value: its quotient is 1, so nothing is raised, but the repair is
    // reported.
    pd_run r = repair(Mat<double>(1, 1, -2.0), 1e-5);
    EXPECT_EQ(r.x(1, 1), -2.0);
    EXPECT_TRUE(r.repaired);
    EXPECT_EQ(r.output, " " + std::string(kMessage) + "\n");
    // Eigenvalues 1e-6 and 1e-3: reported, nothing replaced (quotients 1e-3 and 1), rebuilt.
    r = repair(diag({1e-3, 1e-6}), 1e-5);
    EXPECT_TRUE(r.repaired);
    expect_near(r.x, diag({1e-3, 1e-6}), 1e-18);
    // Smallest eigenvalue equal to the threshold: no repair.
    r = repair(diag({1e-5, 1}), 1e-5);
    EXPECT_FALSE(r.repaired);
    // 9.9999999e-06 is below 1e-5 but above the default (1e-5 as a 4-byte real).
    EXPECT_TRUE(repair(diag({9.9999999e-06, 1}), 1e-5).repaired);
    EXPECT_FALSE(repair(diag({9.9999999e-06, 1}), std::nullopt).repaired);
    EXPECT_EQ(default_positive_definite_threshold, 9.999999747378752e-06);
    // A threshold above 1 replaces every eigenvalue, the largest included: t mx I.
    r = repair(diag({1, 2}), 2.0);
    expect_near(r.x, diag({4, 4}), 1e-14);
}

TEST(MakePositiveDefinite, RebuildsTheUpperTriangleSymmetrically) {
    // Lower triangle 100, upper 1: the matrix is (4 1; 1 -1) with eigenvalues (3 -+ sqrt 29)/2.
    Mat<double> a(2, 2);
    a(1, 1) = 4;
    a(1, 2) = 1;
    a(2, 1) = 100;
    a(2, 2) = -1;
    const pd_run r = repair(a, 1e-5);
    ASSERT_TRUE(r.repaired);
    EXPECT_EQ(r.x(1, 2), r.x(2, 1));
    // Hand rebuild: A + (t l_max - l_min) v v' with v the eigenvector of l_min.
    const double lmin = (3 - std::sqrt(29.0)) / 2, lmax = (3 + std::sqrt(29.0)) / 2;
    const double v1 = 1, v2 = -(4 - lmin), nv = v1 * v1 + v2 * v2;
    const double c = (1e-5 * lmax - lmin) / nv;
    Mat<double> want(2, 2);
    want(1, 1) = 4 + c * v1 * v1;
    want(1, 2) = want(2, 1) = 1 + c * v1 * v2;
    want(2, 2) = -1 + c * v2 * v2;
    expect_near(r.x, want, 1e-13);
    // Without a repair the asymmetric matrix comes back as it was.
    Mat<double> b = a;
    b(2, 2) = 5;
    const pd_run u = repair(b, 1e-5);
    EXPECT_TRUE(u.x == b);
}

TEST(MakePositiveDefinite, LeadingBlockAndStatusForm) {
    // The 2 x 2 corner of a 3 x 3 array; the rest of the array is not touched.
    Mat<double> big(3, 3, -7.0);
    big(1, 1) = 4;
    big(1, 2) = big(2, 1) = 0;
    big(2, 2) = -1;
    int32_t status = 99;
    const auto out = testing::run_captured([&] {
        make_positive_definite_status(big.data(), 2, 3,
                                      "  --> Warning !!! Gamma not positive definite: fixed <-- ",
                                      1e-50, &status);
    });
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out.output, "   --> Warning !!! Gamma not positive definite: fixed <-- \n");
    EXPECT_NEAR(big(1, 1), 4, 1e-15);
    EXPECT_NEAR(big(2, 2), 4e-50, 1e-60);
    for (int64_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(big(3, k), -7.0);
        EXPECT_EQ(big(k, 3), -7.0);
    }
    Mat<double> ok = diag({1, 2});
    make_positive_definite_status(ok.data(), 2, 2, std::nullopt, 1e-50, &status);
    EXPECT_EQ(status, 0);
    // Order 0: nothing changes, no repair.
    bool repaired = true;
    make_positive_definite(big.data(), 0, 3, kMessage, 1e-5, &repaired);
    EXPECT_FALSE(repaired);
}

// On the correlation scale a matrix is repaired exactly when its correlations are nearly
// singular, in any units: [[4, 2 r s], [2 r s, s^2]] with r = 0.9999999 is repaired as the
// correlation matrix [[1, r], [r, 1]] is, scaled back by (2, s); with r = 0.3 it is left as it
// is, bit for bit, although its smallest eigenvalue is far below the threshold for small s.
TEST(MakePositiveDefiniteCorrelation, RepairsNearlySingularCorrelationsInAnyUnits) {
    Mat<double> c(2, 2, 0.9999999);
    c(1, 1) = c(2, 2) = 1.0;
    const pd_run plain = repair(c, 1e-5);
    ASSERT_TRUE(plain.repaired);
    // The repaired correlation matrix: eigenvalues 1e-5 (1 + r) and 1 + r.
    const double lo = 1e-5 * (1 + 0.9999999), hi = 1 + 0.9999999;
    EXPECT_NEAR(plain.x(1, 1), (lo + hi) / 2, 1e-14);
    EXPECT_NEAR(plain.x(1, 2), (hi - lo) / 2, 1e-14);
    for (const double s : {1.0, 1e-4, 1e-8, 1e6}) {
        for (const double r : {0.9999999, 0.3}) {
            Mat<double> x(2, 2);
            x(1, 1) = 4;
            x(1, 2) = x(2, 1) = r * 2 * s;
            x(2, 2) = s * s;
            const Mat<double> before = x;
            bool repaired = r != 0.9999999;  // must be set by the routine
            const auto out = testing::run_captured([&] {
                make_positive_definite_correlation(x.data(), 2, 2, kMessage, 1e-5, &repaired);
            });
            if (r == 0.3) {
                EXPECT_FALSE(repaired) << s;
                EXPECT_EQ(out.output, "") << s;
                EXPECT_TRUE(x == before) << s;
                continue;
            }
            EXPECT_TRUE(repaired) << s;
            EXPECT_EQ(out.output, " " + std::string(kMessage) + "\n") << s;
            const double scale[2] = {2, s};
            for (int64_t j = 1; j <= 2; ++j) {
                for (int64_t i = 1; i <= 2; ++i) {
                    const double want = plain.x(i, j) * scale[i - 1] * scale[j - 1];
                    EXPECT_NEAR(x(i, j), want, 1e-14 * std::fabs(want)) << s;
                }
            }
            EXPECT_EQ(x(1, 2), x(2, 1));
        }
    }
}

// Zero rows are left out as before, and the rows of a zero or negative diagonal are not scaled:
// a matrix that is not positive semi-definite is repaired whatever its units.
TEST(MakePositiveDefiniteCorrelation, ZeroRowsAndNegativeDiagonals) {
    Mat<double> z(3, 3, 0.0);
    z(1, 1) = 1e-8;
    z(1, 3) = z(3, 1) = 2e-9;
    z(3, 3) = 1;
    const Mat<double> before = z;
    bool repaired = true;
    auto out = testing::run_captured(
        [&] { make_positive_definite_correlation(z.data(), 3, 3, kMessage, 1e-5, &repaired); });
    EXPECT_FALSE(repaired);
    EXPECT_EQ(out.output, "");
    EXPECT_TRUE(z == before);

    // diag(1e-8, -1) is scaled by (1e-4, 1) to diag(1, -1), whose -1 is raised to 1e-5.
    Mat<double> n = diag({1e-8, -1});
    out = testing::run_captured(
        [&] { make_positive_definite_correlation(n.data(), 2, 2, kMessage, 1e-5, &repaired); });
    EXPECT_TRUE(repaired);
    EXPECT_EQ(out.output, " " + std::string(kMessage) + "\n");
    expect_near(n, diag({1e-8, 1e-5}), 1e-20);
    // A zero diagonal with a covariance: indefinite, repaired.
    Mat<double> k(2, 2, 1e-6);
    k(1, 1) = 1e-8;
    k(2, 2) = 0;
    out = testing::run_captured(
        [&] { make_positive_definite_correlation(k.data(), 2, 2, kMessage, 1e-5, &repaired); });
    EXPECT_TRUE(repaired);
    EXPECT_GT(k(1, 1) * k(2, 2) - k(1, 2) * k(2, 1), 0.0);
}

// A matrix that is singular by construction (a correlation of exactly 1, a rank-2 product of
// order 3) is not positive definite in any units, one of correlation 0.9999 is in any units:
// the variance of the second row 30 s^2, the covariance r sqrt(v1 v2), both as a user types
// them (the nearest double). Rows of zeros are left out; a zero variance with a covariance is
// indefinite.
TEST(PositiveDefiniteInAnyUnits, AnswerDoesNotDependOnTheUnits) {
    for (const double s : {1.0, 1e-3, 1e-4, 1e-8, 1e-12, 3e-2, 7.0, 1e3, 1e6}) {
        for (const double r : {1.0, 0.9999, 1.0001, 0.0}) {
            Mat<double> g(2, 2);
            g(1, 1) = 0.2;
            g(2, 2) = 30 * s * s;
            g(1, 2) = g(2, 1) = r * std::sqrt(g(1, 1) * g(2, 2));
            EXPECT_EQ(positive_definite_in_any_units(g.data(), 2, 2), r < 1.0)
                << "s " << s << ", r " << r;
        }
        // B B' with B = [1 0; 2 1; 3 1] in units (1, s, s^2): rank 2.
        const double b[3][2] = {{1, 0}, {2 * s, s}, {3 * s * s, s * s}};
        Mat<double> p(3, 3);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) p(i + 1, j + 1) = b[i][0] * b[j][0] + b[i][1] * b[j][1];
        }
        EXPECT_FALSE(positive_definite_in_any_units(p.data(), 3, 3)) << s;
        p(3, 3) *= 1.0001;  // rank 3 now
        EXPECT_TRUE(positive_definite_in_any_units(p.data(), 3, 3)) << s;
    }
    // diag(1e-30, 0, 5): the zero row is left out, the tiny variance is a variance.
    Mat<double> z = diag({1e-30, 0, 5});
    EXPECT_TRUE(positive_definite_in_any_units(z.data(), 3, 3));
    // A zero variance with a covariance, and a negative variance.
    Mat<double> k(2, 2, 2.4);
    k(1, 1) = 0;
    k(2, 2) = 64;
    EXPECT_FALSE(positive_definite_in_any_units(k.data(), 2, 2));
    Mat<double> n = diag({1e-8, -1e-12});
    EXPECT_FALSE(positive_definite_in_any_units(n.data(), 2, 2));
    // The leading block of a larger array is read, and nothing is written.
    Mat<double> big(3, 3, 7.0);
    big(1, 1) = big(2, 2) = 1.0;
    big(1, 2) = big(2, 1) = 0.5;
    const Mat<double> before = big;
    EXPECT_TRUE(positive_definite_in_any_units(big.data(), 2, 3));
    EXPECT_TRUE(big == before);
}

TEST(ShrinkEigenvalues, MovesEigenvaluesTowardTheMean) {
    Mat<double> a = diag({2, 4});
    auto out = testing::run_captured([&] { shrink_eigenvalues(a); });
    EXPECT_EQ(out.output, "");
    // 0.99 and 0.01 are the 4-byte constants: w 0.99 + 0.01 mean.
    const double keep = static_cast<double>(0.99f), small = static_cast<double>(0.01f);
    expect_near(a, diag({2 * keep + 6 * small / 2, 4 * keep + 6 * small / 2}), 1e-15);
    EXPECT_NEAR(a(1, 1), 2.01, 1e-7);
    EXPECT_NEAR(a(2, 2), 3.99, 1e-7);

    Mat<double> b = diag({-5, 1});
    shrink_eigenvalues(b);
    expect_near(b, diag({-4.97, 0.97}), 1e-7);
}

TEST(ShrinkEigenvalues, AllNearZeroBecomesSmallIdentity) {
    const std::string message = " all eigenvalues were close to zero, set to small value 1d-2\n";
    for (Mat<double> a : {Mat<double>(2, 2, 0.0), diag({-5, 1e-11})}) {
        const auto out = testing::run_captured([&] { shrink_eigenvalues(a); });
        EXPECT_EQ(out.output, message);
        expect_near(a, diag({0.01, 0.01}), 1e-9);
    }
}

TEST(ShrinkEigenvalues, UpperTriangleAndListings) {
    Mat<double> a(2, 2);
    a(1, 1) = 3;
    a(2, 2) = 3;
    a(1, 2) = 1;
    a(2, 1) = 5;
    const auto out = testing::run_captured([&] { shrink_eigenvalues(a, false); });
    EXPECT_EQ(a(1, 2), a(2, 1));
    // (3 1; 1 3) has eigenvalues 2 and 4: the same shrink as diag(2, 4), rotated.
    const double keep = static_cast<double>(0.99f), small = static_cast<double>(0.01f);
    EXPECT_NEAR(a(1, 2), keep * 1, 1e-14);
    EXPECT_NEAR(a(1, 1), keep * 3 + 3 * small, 1e-14);
    // Two listings, before and after.
    size_t count = 0;
    for (size_t p = out.output.find("  eigenvalues\n"); p != std::string::npos;
         p = out.output.find("  eigenvalues\n", p + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
}

}  // namespace
}  // namespace quarnel
