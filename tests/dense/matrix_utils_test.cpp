// Small matrix utilities: identity, diagonal, Kronecker product, half-stored product, exact
// symmetry test and trace, on hand-computed cases.
#include "dense/matrix_utils.h"

#include <gtest/gtest.h>

#include <limits>

#include "dense/half_matrix.h"

namespace quarnel {
namespace {

// Runs the small matrix helpers on inputs that can be worked out by hand, mostly with exact
// comparison, since the values are whole numbers or short binary fractions. The list-to-row helper
// here lets a Kronecker case be written on one line. Where a routine is tested in both precisions,
// the 8-byte form carries the edge cases and the 4-byte form gets a brief check. The tests share
// no state and can run in any order.
Mat<double> row_matrix(std::initializer_list<double> v) {
    Mat<double> m(1, static_cast<int64_t>(v.size()));
    int64_t j = 1;
    for (double x : v) m(1, j++) = x;
    return m;
}

TEST(MatrixUtils, IdentityAndDiagonal) {
    const Mat<double> a(3, 5, 7.0);
    Mat<double> i3(3, 3, 0.0);
    for (int64_t i = 1; i <= 3; ++i) i3(i, i) = 1.0;
    EXPECT_TRUE(identity_r8(a) == i3);
    EXPECT_EQ(identity_r8(Mat<double>()).rows(), 0);
    EXPECT_EQ(identity_r4(Mat<float>(2, 2, 3.0f))(2, 2), 1.0f);

    // Each element spells its own position, 10 i + j, so a wrong pick shows at once: the diagonal
    // of this 2 x 3 matrix must be 11, 22 and stop at the shorter extent.
    Mat<double> b(2, 3);
    for (int64_t j = 1; j <= 3; ++j) {
        for (int64_t i = 1; i <= 2; ++i) b(i, j) = 10.0 * i + j;
    }
    EXPECT_TRUE(diagonal_r8(b) == (Vec<double>{11, 22}));
    const Mat<float> d = diagonal_matrix_r4(Vec<float>{2, 3});
    EXPECT_EQ(d(1, 1), 2.0f);
    EXPECT_EQ(d(2, 2), 3.0f);
    EXPECT_EQ(d(1, 2), 0.0f);
    EXPECT_EQ(d(2, 1), 0.0f);
}

TEST(MatrixUtils, KroneckerOrder) {
    // The first argument varies fastest: entry (j - 1) * 2 + i is x(i) * y(j), so x = (1, 2), y =
    // (1, 10) gives 1, 2, 10, 20. Swapping the arguments reorders the result.
    const Mat<double> x = row_matrix({1, 2}), y = row_matrix({1, 10});
    EXPECT_TRUE(kronecker_r8(x, y) == row_matrix({1, 2, 10, 20}));
    EXPECT_TRUE(kronecker_r8(y, x) == row_matrix({1, 10, 2, 20}));
    // x 2 x 1, y 1 x 2: blocks of x's size laid out by y.
    Mat<double> xc(2, 1);
    xc(1, 1) = 1;
    xc(2, 1) = 2;
    const Mat<double> k = kronecker_r8(xc, row_matrix({3, 5}));
    ASSERT_EQ(k.rows(), 2);
    ASSERT_EQ(k.cols(), 2);
    EXPECT_EQ(k(1, 1), 3);
    EXPECT_EQ(k(2, 1), 6);
    EXPECT_EQ(k(1, 2), 5);
    EXPECT_EQ(k(2, 2), 10);
}

TEST(MatrixUtils, HalfTimesVector) {
    EXPECT_TRUE(half_times_vector_r8(Vec<double>{2, 1, 3}, Vec<double>{1, 1}) ==
                (Vec<double>{3, 4}));
    // Against the unpacked matrix for order 4.
    const Vec<double> s{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // These factors are exact in binary, so the sums carry no rounding and can be compared with
    // EXPECT_EQ whatever the order of summation.
    const Vec<double> x{1, -1, 2, 0.5};
    Mat<double> a(4, 4);
    unpack_half_r8(s, a);
    const Vec<double> y = half_times_vector_r8(s, x);
    for (int64_t i = 1; i <= 4; ++i) {
        double want = 0;
        for (int64_t j = 1; j <= 4; ++j) want += a(i, j) * x(j);
        EXPECT_EQ(y(i), want);
    }
    EXPECT_TRUE(half_times_vector_r4(Vec<float>{2, 1, 3}, Vec<float>{1, 1}) == (Vec<float>{3, 4}));
}

TEST(MatrixUtils, SymmetryIsExact) {
    Mat<double> a(2, 2, 0.0);
    a(1, 2) = 1.0;
    a(2, 1) = 1.0 + 1e-15;
    EXPECT_FALSE(is_symmetric_r8(a));
    a(2, 1) = 1.0;
    EXPECT_TRUE(is_symmetric_r8(a));
    // Signed zeros compare equal, so they do not break symmetry. A NaN differs even from itself,
    // so the cases below require the diagonal to be compared too.
    a(1, 1) = -0.0;
    a(1, 2) = 0.0;
    a(2, 1) = -0.0;
    EXPECT_TRUE(is_symmetric_r8(a));
    a(2, 2) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(is_symmetric_r8(a));
    EXPECT_TRUE(is_symmetric_r8(Mat<double>(1, 1, 5.0)));
    EXPECT_FALSE(is_symmetric_r8(Mat<double>(1, 1, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(is_symmetric_r8(Mat<double>()));
    EXPECT_TRUE(is_symmetric_r4(Mat<float>(3, 3, 2.0f)));
}

TEST(MatrixUtils, TraceUsesTheShorterExtent) {
    // The filler 100 would show in the sum if an off-diagonal element were added.
    Mat<double> a(2, 3, 100.0), b(3, 2, 100.0);
    a(1, 1) = b(1, 1) = 1.0;
    a(2, 2) = b(2, 2) = 2.0;
    EXPECT_EQ(trace_r8(a), 3.0);
    EXPECT_EQ(trace_r8(b), 3.0);
    EXPECT_EQ(trace_r8(Mat<double>()), 0.0);
    EXPECT_EQ(trace_r4(Mat<float>(2, 2, 1.5f)), 3.0f);
}

}  // namespace
}  // namespace quarnel
