// The public forms of the dense kernels on small hand-computed cases: in place, function,
// into-vector and half-stored members, 4- and 8-byte, ranks, untouched arguments, empty inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dense/cholesky_factor.h"
#include "dense/cholesky_solve.h"
#include "dense/determinant.h"
#include "dense/generalized_inverse.h"
#include "dense/matrix_utils.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Builds a matrix from literal rows through 1-based (i, j), casting each double to T. The column
// count comes from the first row alone, so there must be at least one row and the others must have
// its length: a longer one would write past column m.
template <class T>
Mat<T> from_rows(std::initializer_list<std::initializer_list<double>> rows) {
    const auto n = static_cast<int64_t>(rows.size());
    const auto m = static_cast<int64_t>(rows.begin()->size());
    Mat<T> a(n, m);
    int64_t i = 1;
    for (const auto& r : rows) {
        int64_t j = 1;
        for (double v : r) a(i, j++) = static_cast<T>(v);
        ++i;
    }
    return a;
}

// (4 2 2; 2 5 3; 2 3 6) = L L' with L = (2 0 0; 1 2 0; 1 1 2), determinant 64, inverse
// (21 -6 -4; -6 20 -8; -4 -8 16) / 64.
template <class T>
Mat<T> spd3() {
    return from_rows<T>({{4, 2, 2}, {2, 5, 3}, {2, 3, 6}});
}

// Shape is asserted before any element is read, so a wrong size ends this helper without indexing
// out of range; the calling test still goes on. With tol 0.0 the elements must compare equal.
template <class T>
void expect_near(const Mat<T>& got, const Mat<T>& want, double tol) {
    ASSERT_EQ(got.rows(), want.rows());
    ASSERT_EQ(got.cols(), want.cols());
    for (int64_t j = 1; j <= want.cols(); ++j) {
        for (int64_t i = 1; i <= want.rows(); ++i) {
            EXPECT_NEAR(got(i, j), want(i, j), tol) << "(" << i << "," << j << ")";
        }
    }
}

// True only if f stopped and its output begins with the message for row 2. The order of the tests
// matters: rfind at position 0 establishes the prefix before substr cuts it off, and stoi then
// reads the digits and ignores what follows them.
bool stops_at_row_2(const std::function<void()>& f) {
    const auto r = testing::run_captured(f);
    const std::string prefix = " Matrix not semipositive-definite, row ";
    return r.stopped && r.output.rfind(prefix, 0) == 0 &&
           std::stoi(r.output.substr(prefix.size())) == 2;
}

template <class T>
class DenseForms : public ::testing::Test {};
using Widths = ::testing::Types<float, double>;
// Each TYPED_TEST below runs once with T = float and once with T = double, so its literals and
// tolerances must suit both widths.
TYPED_TEST_SUITE(DenseForms, Widths);

TYPED_TEST(DenseForms, SpdThreeByThree) {
    using T = TypeParam;
    // The values compared are at most 1 in size, so the bounds are a few units of rounding: float
    // spacing at 1 is about 1.2e-7, double spacing about 2.2e-16.
    const double tol = sizeof(T) == 4 ? 1e-6 : 1e-15;
    const Mat<T> a = spd3<T>();
    Mat<T> inv = from_rows<T>({{21, -6, -4}, {-6, 20, -8}, {-4, -8, 16}});
    for (int64_t j = 1; j <= 3; ++j) {
        // 64 is a power of two, so the expected entries, such as 21/64 = 0.328125, are exact in
        // both widths.
        for (int64_t i = 1; i <= 3; ++i) inv(i, j) /= T(64);
    }
    expect_near(generalized_inverse(a.ref()), inv, tol);
    // Tolerance 0 is possible because the pivots are 4, 5 - 1 = 4 and 6 - 1 - 1 = 4, with exact
    // roots 2. The zeros above the diagonal are checked as well.
    expect_near(cholesky_factor(a.ref()), from_rows<T>({{2, 0, 0}, {1, 2, 0}, {1, 1, 2}}), 0.0);
    // The right-hand side holds the row sums 4+2+2, 2+5+3 and 2+3+6, so the solution is all ones.
    const Vec<T> b{8, 10, 11};
    const Vec<T> x = cholesky_solve(a.ref(), b.data(), 3);
    for (int64_t i = 1; i <= 3; ++i) EXPECT_NEAR(x(i), 1.0, tol);
    EXPECT_TRUE(a == spd3<T>());

    Mat<T> c = a;
    // Starting from -1, which is no valid rank, shows that the call really writes its output.
    int32_t rank = -1;
    cholesky_in_place(c.ref(), &rank);
    EXPECT_EQ(rank, 3);
    Mat<T> g = a;
    generalized_inverse_in_place(g.ref(), &rank);
    EXPECT_EQ(rank, 3);
    expect_near(g, inv, tol);
}

TYPED_TEST(DenseForms, SingularTwoByTwo) {
    using T = TypeParam;
    // The second pivot is 1 - 2*2/4 = 0, so row and column 2 drop out and the generalized inverse
    // keeps just 1/4 in the corner.
    const Mat<T> a = from_rows<T>({{4, 2}, {2, 1}});
    expect_near(generalized_inverse(a.ref()), from_rows<T>({{0.25, 0}, {0, 0}}), 0.0);
    // (2, 1) is consistent: 4*0.5 = 2 and 2*0.5 = 1. (2, 5) is not, yet gives the same x, because
    // the element belonging to the zero pivot does not enter the solution.
    for (const Vec<T>& b : {Vec<T>{2, 1}, Vec<T>{2, 5}}) {
        const Vec<T> x = cholesky_solve(a.ref(), b.data(), 2);
        EXPECT_EQ(x(1), T(0.5));
        EXPECT_EQ(x(2), T(0));
    }
    Vec<T> x(2);
    int32_t rank = -1;
    cholesky_solve_into(a.ref(), Vec<T>{2, 1}, x, &rank);
    EXPECT_EQ(x(1), T(0.5));
    EXPECT_EQ(x(2), T(0));
    EXPECT_EQ(rank, 1);
}

TYPED_TEST(DenseForms, ZeroAndEmptyMatrices) {
    using T = TypeParam;
    // With no pivot accepted, the inverse, factor and solution are all zero. This counts as rank
    // deficiency, not as an error, so there must be neither a stop nor a message.
    const Mat<T> z(3, 3, T(0));
    const auto r = testing::run_captured([&] {
        EXPECT_TRUE(generalized_inverse(z.ref()) == z);
        EXPECT_TRUE(cholesky_factor(z.ref()) == z);
        const Vec<T> b{1, 2, 3};
        EXPECT_TRUE(cholesky_solve(z.ref(), b.data(), 3) == Vec<T>(3, T(0)));
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "");

    // Order 0 is valid input: the rank is still written, as 0 and not left at -1.
    const Mat<T> e;
    EXPECT_EQ(generalized_inverse(e.ref()).rows(), 0);
    Vec<T> x;
    int32_t rank = -1;
    cholesky_solve_into(e.ref(), Vec<T>(), x, &rank);
    EXPECT_EQ(rank, 0);
}

TYPED_TEST(DenseForms, UpperTriangleIsIgnored) {
    using T = TypeParam;
    // The lower triangle is that of spd3 while the upper entries are unrelated to it. Any read of
    // them would change the results, which are compared with tolerance 0.
    const Mat<T> a = from_rows<T>({{4, -100, 7}, {2, 5, 1e6}, {2, 3, 6}});
    const Mat<T> sym = spd3<T>();
    expect_near(generalized_inverse(a.ref()), generalized_inverse(sym.ref()), 0.0);
    const Vec<T> b{8, 10, 11};
    EXPECT_TRUE(cholesky_solve(a.ref(), b.data(), 3) == cholesky_solve(sym.ref(), b.data(), 3));
}

TYPED_TEST(DenseForms, IndefiniteStopsEveryMember) {
    using T = TypeParam;
    // The first pivot is 1 and the second 1 - 2*2 = -3, clearly negative, so each form has to stop
    // at row 2.
    const Mat<T> a = from_rows<T>({{1, 2}, {2, 1}});
    const Vec<T> b{1, 1};
    EXPECT_TRUE(stops_at_row_2([&] { generalized_inverse(a.ref()); }));
    EXPECT_TRUE(stops_at_row_2([&] { cholesky_factor(a.ref()); }));
    EXPECT_TRUE(stops_at_row_2([&] { cholesky_solve(a.ref(), b.data(), 2); }));
    EXPECT_TRUE(stops_at_row_2([&] {
        Vec<T> x(2);
        cholesky_solve_into(a.ref(), b, x);
    }));
    // {1, 2, 1} is the same matrix half stored: elements (1,1), (2,1), (2,2).
    EXPECT_TRUE(stops_at_row_2([&] { cholesky_factor_half(Vec<T>{1, 2, 1}); }));
    EXPECT_TRUE(stops_at_row_2([&] { generalized_inverse_half(Vec<T>{1, 2, 1}); }));
    EXPECT_TRUE(stops_at_row_2([&] { cholesky_solve_half(Vec<T>{1, 2, 1}, b); }));
}

TYPED_TEST(DenseForms, HalfStoredMembers) {
    using T = TypeParam;
    // (4 2; 2 5): L = (2 0; 1 2), the vector holds L' by rows.
    Vec<T> x{4, 2, 5};
    // One rank variable serves the calls below; the expected value changes from 2 to 1 and back to
    // 2, so a call that failed to write it would show.
    int32_t rank = -1;
    cholesky_half_in_place(x, &rank);
    EXPECT_TRUE(x == (Vec<T>{2, 1, 2}));
    EXPECT_EQ(rank, 2);
    // (4 2; 2 1): the second pivot is 0 and its row, L(2,1) = 1 included, is cleared.
    Vec<T> s{4, 2, 1};
    cholesky_half_in_place(s, &rank);
    EXPECT_TRUE(s == (Vec<T>{2, 0, 0}));
    EXPECT_EQ(rank, 1);
    const Vec<T> arg{4, 2, 5};
    EXPECT_TRUE(cholesky_factor_half(arg) == (Vec<T>{2, 1, 2}));
    EXPECT_TRUE(arg == (Vec<T>{4, 2, 5}));

    // Same singular matrix as in SingularTwoByTwo; the result uses the same half-stored order, so
    // 0.25 is element (1,1).
    Vec<T> g{4, 2, 1};
    generalized_inverse_half_in_place(g, &rank);
    EXPECT_TRUE(g == (Vec<T>{0.25, 0, 0}));
    EXPECT_EQ(rank, 1);
    const Vec<T> g_arg{4, 2, 1};
    EXPECT_TRUE(generalized_inverse_half(g_arg) == (Vec<T>{0.25, 0, 0}));
    EXPECT_TRUE(g_arg == (Vec<T>{4, 2, 1}));
    EXPECT_EQ(generalized_inverse_half(Vec<T>()).size(), 0);

    // (4 2; 2 3) x = (8, 7): x = (1.25, 1.5); a and b unchanged.
    const Vec<T> a{4, 2, 3}, b{8, 7};
    // Check: 4*1.25 + 2*1.5 = 8 and 2*1.25 + 3*1.5 = 7. The second pivot is 3 - 1 = 2, whose root
    // is not exact, hence a tolerance here.
    const Vec<T> sol = cholesky_solve_half(a, b);
    EXPECT_NEAR(sol(1), 1.25, 1e-6);
    EXPECT_NEAR(sol(2), 1.5, 1e-6);
    Vec<T> into(2);
    cholesky_solve_half_into(a, b, into, &rank);
    // The two forms must agree exactly, although each is only near the true solution.
    EXPECT_TRUE(into == sol);
    EXPECT_EQ(rank, 2);
    EXPECT_TRUE(a == (Vec<T>{4, 2, 3}));
    EXPECT_TRUE(b == (Vec<T>{8, 7}));
}

TYPED_TEST(DenseForms, InPlaceSolveLeavesFactorAndClearsTail) {
    using T = TypeParam;
    Mat<T> a = from_rows<T>({{4, 2}, {2, 3}});
    Vec<T> x{8, 7, 99};  // longer than n: the tail comes back 0
    int32_t rank = -1;
    cholesky_solve_in_place(a.ref(), x, &rank);
    EXPECT_NEAR(x(1), 1.25, 1e-6);
    EXPECT_NEAR(x(2), 1.5, 1e-6);
    EXPECT_EQ(x(3), T(0));
    EXPECT_EQ(rank, 2);
    // The matrix argument now holds L = (2 0; 1 sqrt(2)), with the former 2 above the diagonal
    // cleared. A caller needing the original matrix must copy it first.
    EXPECT_EQ(a(1, 1), T(2));
    EXPECT_EQ(a(2, 1), T(1));
    EXPECT_EQ(a(1, 2), T(0));
    EXPECT_EQ(a(2, 2), std::sqrt(T(2)));

    Mat<T> e;
    // At order 0 the whole vector is tail, so both elements become 0.
    Vec<T> y{5, 6};
    cholesky_solve_in_place(e.ref(), y, &rank);
    EXPECT_TRUE(y == (Vec<T>{0, 0}));
    EXPECT_EQ(rank, 0);
}

TEST(CholeskySolve, ExplicitOrderUsesTheLeadingBlockAndPrefix) {
    // The order is passed: a 2 x 2 corner of a 3 x 3 array and the first two elements of b.
    Mat<double> big = from_rows<double>({{4, 2, 50}, {2, 3, 60}, {70, 80, 90}});
    const Vec<double> b{8, 7, 1000};
    // Only the corner (4 2; 2 3) and (8, 7) may count: 50 to 90 and 1000 lie outside order 2, and
    // using them would move x away from (1.25, 1.5).
    const Vec<double> x = cholesky_solve_r8(MatRef<const double>(big.ref()), b.data(), 2);
    ASSERT_EQ(x.size(), 2);
    EXPECT_NEAR(x(1), 1.25, 1e-15);
    EXPECT_NEAR(x(2), 1.5, 1e-15);
    EXPECT_TRUE(cholesky_solve_r8(spd3<double>(), Vec<double>{8, 10, 11}).size() == 3);
}

TEST(Determinant, Cases) {
    // The determinant is the product of the pivots, 4*4*4 = 64; the half-stored case below gives
    // 4*(5 - 1) = 16.
    EXPECT_EQ(determinant_r8(spd3<double>()), 64.0);
    EXPECT_EQ(determinant_r4(spd3<float>()), 64.0f);
    EXPECT_EQ(matrix_rank_r8(spd3<double>()), 3);
    EXPECT_EQ(matrix_rank_r4(spd3<float>()), 3);
    EXPECT_EQ(determinant_half_r8(Vec<double>{4, 2, 5}), 16.0);
    EXPECT_EQ(determinant_half_r4(Vec<float>{4, 2, 5}), 16.0f);
    // Singular: the accepted pivot 4 alone, not 0.
    EXPECT_EQ(determinant_r8(from_rows<double>({{4, 2}, {2, 1}})), 4.0);
    EXPECT_EQ(matrix_rank_r8(from_rows<double>({{4, 2}, {2, 1}})), 1);
    // No pivot is accepted, so the product is the empty one, 1. A result of 1 therefore does not
    // imply full rank; matrix_rank tells the cases apart.
    EXPECT_EQ(determinant_r8(Mat<double>(3, 3, 0.0)), 1.0);
    EXPECT_EQ(matrix_rank_r8(Mat<double>(3, 3, 0.0)), 0);
    EXPECT_EQ(determinant_r8(Mat<double>()), 1.0);
    EXPECT_EQ(determinant_half_r8(Vec<double>()), 1.0);
    EXPECT_EQ(matrix_rank_r4(Mat<float>()), 0);
    // The second reduced pivot about -5e-11 counts as zero, without a message.
    const Mat<double> tiny = from_rows<double>({{4, 2}, {2, 1 - 5e-11}});
    // The pivot is slightly negative but within the tolerance, so it is dropped like an exact
    // zero: determinant 4, rank 1. The pivot -3 of the next matrix is beyond it and stops.
    const auto r = testing::run_captured([&] {
        EXPECT_EQ(determinant_r8(tiny), 4.0);
        EXPECT_EQ(matrix_rank_r8(tiny), 1);
    });
    EXPECT_EQ(r.output, "");

    const Mat<double> bad = from_rows<double>({{1, 2}, {2, 1}});
    EXPECT_TRUE(stops_at_row_2([&] { determinant_r8(bad); }));
    // 1 and 2 are exact in float, so the narrowed copy has the same pivot -3.
    EXPECT_TRUE(stops_at_row_2([&] { determinant_r4(leading_copy<float>(bad.ref())); }));
    EXPECT_TRUE(stops_at_row_2([&] { determinant_half_r8(Vec<double>{1, 2, 1}); }));
    EXPECT_TRUE(stops_at_row_2([&] { determinant_half_r4(Vec<float>{1, 2, 1}); }));
    EXPECT_TRUE(stops_at_row_2([&] { matrix_rank_r8(bad); }));
    EXPECT_TRUE(stops_at_row_2([&] { matrix_rank_r4(leading_copy<float>(bad.ref())); }));
}

}  // namespace
}  // namespace quarnel
