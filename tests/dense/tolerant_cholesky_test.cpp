// The shared tolerant Cholesky kernel: the zero-pivot rules at their boundaries, the sweep's
// clearing of zero-pivot rows and columns, and the half-stored positions and conversions.
#include "dense/tolerant_cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "dense/half_matrix.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Column-major 2 x 2 from rows (a b) and (c d).
Mat<double> m2(double a, double b, double c, double d) {
    Mat<double> m(2, 2);
    m(1, 1) = a;
    m(1, 2) = b;
    m(2, 1) = c;
    m(2, 2) = d;
    return m;
}

// The row number that a stop message names, or -1 when the output is not that message.
int64_t stopped_row(const testing::stop_result& r) {
    const std::string prefix = " Matrix not semipositive-definite, row ";
    if (!r.stopped || r.output.rfind(prefix, 0) != 0) return -1;
    return std::stoll(r.output.substr(prefix.size()));
}

TEST(TolerantSweep, SingularMatrixClearsTheZeroPivotRowAndColumn) {
    // (4 2; 2 1): pivot 4 accepted, L(2,1) = 1, then d = 1 - 1 = 0: row and column 2 cleared.
    Mat<double> a = m2(4, 2, 2, 1);
    EXPECT_EQ(tolerant_cholesky_sweep(a.ref()), 1);
    EXPECT_TRUE(a == m2(2, 0, 0, 0));
}

TEST(TolerantSweep, PivotBoundaries) {
    // diag(1, d): the second reduced pivot is d itself.
    struct row {
        double d;
        int32_t rank;  // -1: stops at row 2
        double l22;
    } rows[] = {
        {1e-10, 2, 1e-5},   // exactly the tolerance: accepted
        {9.9e-11, 1, 0.0},  // just below: zero
        {-5e-11, 1, 0.0},   // small negative: zero, silently
        {-1e-10, -1, 0.0},  // exactly minus the tolerance: stops
        {-3.0, -1, 0.0},
    };
    for (const auto& r : rows) {
        Mat<double> a = m2(1, 0, 0, r.d);
        int32_t rank = -7;
        const auto out = testing::run_captured([&] { rank = tolerant_cholesky_sweep(a.ref()); });
        if (r.rank < 0) {
            EXPECT_EQ(stopped_row(out), 2) << r.d << out.output;
        } else {
            EXPECT_FALSE(out.stopped) << r.d;
            EXPECT_EQ(out.output, "") << r.d;
            EXPECT_EQ(rank, r.rank) << r.d;
            EXPECT_EQ(a(2, 2), r.l22) << r.d;
        }
    }
}

TEST(TolerantSweep, ReducedPivotSlightlyNegativeAfterElimination) {
    // (1 1; 1 1-5e-11): the reduced pivot is about -5e-11, a zero pivot.
    Mat<double> a = m2(1, 1, 1, 1 - 5e-11);
    EXPECT_EQ(tolerant_cholesky_sweep(a.ref()), 1);
    EXPECT_TRUE(a == m2(1, 0, 0, 0));
}

TEST(TolerantSweep, IndefiniteMatricesStopAtTheirRow) {
    const auto r = testing::run_captured([] {
        Mat<double> a = m2(1, 2, 2, 1);
        tolerant_cholesky_sweep(a.ref());
    });
    EXPECT_EQ(stopped_row(r), 2);
    EXPECT_EQ(r.status, 1);
    const auto r1 = testing::run_captured([] {
        Mat<double> a(1, 1, -1.0);
        tolerant_cholesky_sweep(a.ref());
    });
    EXPECT_EQ(stopped_row(r1), 1);
    const auto r4 = testing::run_captured([] {
        Mat<float> a(2, 2, 2.0f);
        a(1, 1) = 1.0f;
        a(2, 2) = 1.0f;
        tolerant_cholesky_sweep(a.ref());
    });
    EXPECT_EQ(stopped_row(r4), 2);
}

TEST(TolerantSweep, UpperTriangleIsIgnoredAndCleared) {
    Mat<double> a(3, 3);
    const double rows[3][3] = {{4, 99, -5}, {2, 5, 1e300}, {2, 3, 6}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) a(i + 1, j + 1) = rows[i][j];
    }
    EXPECT_EQ(tolerant_cholesky_sweep(a.ref()), 3);
    const double want[3][3] = {{2, 0, 0}, {1, 2, 0}, {1, 1, 2}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(a(i + 1, j + 1), want[i][j]) << i << j;
    }
}

TEST(TolerantSweep, ZeroAndEmptyMatrices) {
    Mat<double> z(3, 3, 0.0);
    EXPECT_EQ(tolerant_cholesky_sweep(z.ref()), 0);
    EXPECT_TRUE(z == Mat<double>(3, 3, 0.0));
    Mat<double> e;
    EXPECT_EQ(tolerant_cholesky_sweep(e.ref()), 0);
}

TEST(TolerantSweep, FloatComparesTheWidenedPivot) {
    // 1e-10 as a 4-byte real is 1.00000001e-10 > 1e-10: accepted. The next float below it is a
    // zero pivot.
    Mat<float> a(2, 2, 0.0f);
    a(1, 1) = 1.0f;
    a(2, 2) = 1e-10f;
    EXPECT_EQ(tolerant_cholesky_sweep(a.ref()), 2);
    a(1, 1) = 1.0f;
    a(2, 2) = std::nextafter(1e-10f, 0.0f);
    a(2, 1) = 0.0f;
    EXPECT_EQ(tolerant_cholesky_sweep(a.ref()), 1);
}

// The kernel with the rule and tolerance as parameters, as the callers with their own pivot
// rules use it: "below" drops every pivot under tol, negatives included, and never fails;
// "magnitude" with the caller's tol fails on a clearly negative pivot and reports it.
TEST(CholeskyKernel, RulesAsParameters) {
    struct row {
        Mat<double> a;
        double tol;
        zero_pivot_rule rule;
        int32_t rank;
        int64_t failed_row;
        double failed_pivot;
        Mat<double> inverse;
    } rows[] = {
        {m2(4, 2, 2, 1), 1e-8, zero_pivot_rule::below, 1, 0, 0, m2(0.25, 0, 0, 0)},
        {Mat<double>(1, 1, -1.0), 1e-8, zero_pivot_rule::below, 0, 0, 0, Mat<double>(1, 1, 0.0)},
        {m2(1e-8, 0, 0, 4), 1e-8, zero_pivot_rule::below, 2, 0, 0, m2(1e8, 0, 0, 0.25)},
        {m2(4, 0, 0, -3), 1e-8, zero_pivot_rule::below, 1, 0, 0, m2(0.25, 0, 0, 0)},
        {m2(1, 1, 1, 1), 1e-10, zero_pivot_rule::magnitude, 1, 0, 0, m2(1, 0, 0, 0)},
        {m2(4, 7, 2, 2), 1e-10, zero_pivot_rule::magnitude, 2, 0, 0, m2(0.5, -0.5, -0.5, 1)},
        {m2(1, 2, 2, 1), 1e-10, zero_pivot_rule::magnitude, 1, 2, -3.0, Mat<double>()},
        {m2(4, 0, 0, 0.5), 1.0, zero_pivot_rule::magnitude, 1, 0, 0, m2(0.25, 0, 0, 0)},
    };
    for (auto& r : rows) {
        const sweep_status st = cholesky_generalized_inverse(r.a.ref(), r.tol, r.rule);
        EXPECT_EQ(st.failed_row, r.failed_row);
        if (st.failed_row != 0) {
            EXPECT_EQ(st.failed_pivot, r.failed_pivot);
            continue;
        }
        EXPECT_EQ(st.rank, r.rank);
        for (int64_t j = 1; j <= r.a.cols(); ++j) {
            for (int64_t i = 1; i <= r.a.rows(); ++i) {
                EXPECT_NEAR(r.a(i, j), r.inverse(i, j), 1e-15 * std::fabs(r.inverse(i, j)));
            }
        }
    }
}

TEST(CholeskyKernel, ThreeByThreeWithZeroMiddlePivot) {
    // diag(4, 0, 9): the zero pivot's row and column stay 0 in the inverse.
    Mat<double> a(3, 3, 0.0);
    a(1, 1) = 4;
    a(3, 3) = 9;
    const sweep_status st =
        cholesky_generalized_inverse(a.ref(), 1e-10, zero_pivot_rule::magnitude);
    EXPECT_EQ(st.rank, 2);
    Mat<double> want(3, 3, 0.0);
    want(1, 1) = 0.25;
    want(3, 3) = 1.0 / 9.0;
    EXPECT_TRUE(a == want);
}

TEST(HalfMatrix, Positions) {
    const int64_t n = 7;
    EXPECT_EQ(half_index(1, 1, n), 1);
    EXPECT_EQ(half_index(1, n, n), n);
    EXPECT_EQ(half_index(2, 2, n), n + 1);
    EXPECT_EQ(half_index(n, n, n), n * (n + 1) / 2);
    EXPECT_EQ(half_index(3, 2, 3), 5);
    EXPECT_EQ(half_index(2, 3, 3), 5);
    // Orders beyond 46,340, where n(i-1) no longer fits 32 bits.
    const int64_t big = 100000;
    EXPECT_EQ(half_index(big, big, big), big * (big + 1) / 2);
    EXPECT_EQ(half_index(big - 1, big, big), big * (big + 1) / 2 - 1);
    EXPECT_EQ(half_index(50000, 50001, big), 3749975001);
}

TEST(HalfMatrix, OrderOfLength) {
    const int64_t rows[][2] = {{0, 0},
                               {1, 1},
                               {3, 2},
                               {6, 3},
                               {10, 4},
                               {2, 1},
                               {9, 3},
                               {268412865, 23169},
                               {5000050000, 100000},
                               {5000049999, 99999},
                               {2147450880, 65535},
                               {2147516416, 65536}};
    for (const auto& r : rows) EXPECT_EQ(half_order(r[0]), r[1]) << r[0];
}

TEST(HalfMatrix, UnpackAndPack) {
    const Vec<double> x{1, 2, 3, 4, 5, 6};
    Mat<double> a(3, 4, -9.0);  // one extra column, which unpacking sets to 0
    unpack_half_r8(x, a);
    const double want[3][4] = {{1, 2, 3, 0}, {2, 4, 5, 0}, {3, 5, 6, 0}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) EXPECT_EQ(a(i + 1, j + 1), want[i][j]);
    }
    Vec<double> back(7, -1.0);  // one element beyond n(n+1)/2, which packing keeps
    pack_half<double>(a.ref(), back);
    EXPECT_TRUE(back == (Vec<double>{1, 2, 3, 4, 5, 6, -1}));

    // Only the lower triangle is read.
    Vec<double> y(3);
    pack_half_r8(m2(1, 9, 2, 3), y);
    EXPECT_TRUE(y == (Vec<double>{1, 2, 3}));
}

TEST(CholeskyFactorTol, AcceptedAndDroppedPivots) {
    struct row {
        Mat<double> a;
        double tol;
        Mat<double> l;
        int32_t rank;
    } rows[] = {
        {m2(4, 0, 0, 9), 1e-10, m2(2, 0, 0, 3), 2},
        // second pivot 1 - 1 = 0 < tol: row 2 cleared up to the diagonal
        {m2(1, 1, 1, 1), 1e-10, m2(1, 0, 0, 0), 1},
        // a pivot equal to tol is accepted; the upper triangle is not read
        {m2(0.25, 7, 0, 0.5), 0.25, m2(0.5, 0, 0, std::sqrt(0.5)), 2},
        {Mat<double>(1, 1, 5e-11), 1e-10, Mat<double>(1, 1, 0.0), 0},
        // a small negative pivot is a zero pivot, not a failure
        {m2(1, 0, 0, -0.5), 1.0, m2(1, 0, 0, 0), 1},
    };
    for (const auto& r : rows) {
        int32_t rank = -1;
        const Mat<double> l = cholesky_factor_tol(r.a, r.tol, &rank);
        EXPECT_TRUE(l == r.l) << r.tol;
        EXPECT_EQ(rank, r.rank) << r.tol;
    }
    EXPECT_TRUE(cholesky_factor_tol(m2(4, 0, 0, 9), 1e-10) == m2(2, 0, 0, 3));
}

TEST(CholeskyFactorTol, NegativePivotsAndBadTolerancesStop) {
    // (1 2; 2 1): the second pivot is -3, at least tol in magnitude.
    const auto neg = testing::run_captured([] { cholesky_factor_tol(m2(1, 2, 2, 1), 1e-10); });
    EXPECT_EQ(stopped_row(neg), 2);
    EXPECT_EQ(neg.status, 1);
    // exactly -tol stops too
    const auto edge = testing::run_captured([] { cholesky_factor_tol(m2(1, 0, 0, -0.5), 0.5); });
    EXPECT_EQ(stopped_row(edge), 2);
    for (double tol : {0.0, -1e-10, std::numeric_limits<double>::quiet_NaN()}) {
        const auto r = testing::run_captured([&] { cholesky_factor_tol(m2(4, 0, 0, 9), tol); });
        EXPECT_TRUE(r.stopped) << tol;
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("tolerance must be positive"), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace quarnel
