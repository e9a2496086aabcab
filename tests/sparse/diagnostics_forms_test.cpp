// Products, forms, block traces and forward half-solves of symmetric compressed rows, against
// numpy (tests/tools/sparse_forms_reference.py) and the size and step stops.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "diagnostics_fixtures.h"
#include "sparse/diagnostics/sparse_forms.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_ija;
using testing::run_captured;

// Upper triangle by rows of the reference script's symmetric 5 x 5 matrix.
testing::ija_arrays reference_a() {
    // Each off-diagonal pair is stored once, as (row, larger column), and the routines supply the
    // mirrored element. Listing (2, 1) beside (1, 2) would count it twice.
    return make_ija({{{1, 4.0}, {2, 1.0}, {3, 0.75}, {4, -0.5}},
                     {{2, 5.0}, {3, 2.0}},
                     {{3, 6.0}, {5, 1.5}},
                     {{4, 3.0}},
                     {{5, 7.0}}});
}
const Vec<double> x5 = {1.0, -2.0, 0.5, 3.0, -1.0};
const Vec<double> y5 = {0.25, 1.0, -1.0, 2.0, 0.5};

TEST(SparseForms, ProductAndFormsEqualNumpyForBothWidths) {
    const auto m = reference_a();
    // Row 2 needs the mirrored (1, 2): 1 * 1 + 5 * (-2) + 2 * 0.5 = -8.
    const Vec<double> want = {0.875, -8.0, -1.75, 8.5, -6.25};
    const Vec<double> y4 = kelpo_matmul(m.n, m.ia, m.ja, m.a, x5);
    const Vec<double> y8 = kelpo_matmul_ia8(m.n, m.ia8, m.ja, m.a, x5);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_DOUBLE_EQ(y4(i), want(i));
        EXPECT_EQ(y8(i), y4(i));
    }
    // The product above times x5: 0.875 + 16 - 0.875 + 25.5 + 6.25 = 47.75.
    EXPECT_DOUBLE_EQ(kelpo_quadform(m.n, m.ia, m.ja, m.a, x5), 47.75);
    EXPECT_DOUBLE_EQ(kelpo_quadform_ia8(m.n, m.ia8, m.ja, m.a, x5), 47.75);
    EXPECT_DOUBLE_EQ(kelpo_bilinear(m.n, m.ia, m.ja, m.a, x5, y5), 7.84375);
    EXPECT_DOUBLE_EQ(kelpo_bilinear_ia8(m.n, m.ia8, m.ja, m.a, x5, y5), 7.84375);
}

TEST(SparseForms, StridedSubsetsEqualNumpyOnThePrincipalBlock) {
    const auto m = reference_a();
    // Range 1..6 with step 2: equations 1, 3, 5 (the vectors reach equation 6).
    const Vec<double> x6 = {1.0, -2.0, 0.5, 3.0, -1.0, 100.0};
    // The 100 in place 6 would spoil the result if the step ever reached equation 6, which the
    // matrix of order 5 does not have.
    const Vec<double> y6 = {0.25, 1.0, -1.0, 2.0, 0.5, 100.0};
    // The bounds come as first row, first column, last row, last column. Diagonal terms give 4 +
    // 1.5 + 7 = 12.5, and the pairs (1, 3) and (3, 5) add 0.75 and -1.5, so 11.75. The leading 0
    // stands where the order would go, and the result is right without it.
    EXPECT_DOUBLE_EQ(kelpo_quadform_subset(0, m.ia, m.ja, m.a, x6, 1, 1, 6, 6, 2), 11.75);
    EXPECT_DOUBLE_EQ(kelpo_quadform_subset_ia8(0, m.ia8, m.ja, m.a, x6, 1, 1, 6, 6, 2), 11.75);
    EXPECT_DOUBLE_EQ(kelpo_bilinear_subset(0, m.ia, m.ja, m.a, x6, y6, 1, 1, 6, 6, 2), -4.28125);
    EXPECT_DOUBLE_EQ(kelpo_bilinear_subset_ia8(0, m.ia8, m.ja, m.a, x6, y6, 1, 1, 6, 6, 2),
                     -4.28125);
    // Absent, 0, 1 and negative steps select every equation.
    for (auto step : {std::optional<int32_t>{}, std::optional<int32_t>{0},
                      std::optional<int32_t>{1}, std::optional<int32_t>{-4}}) {
        EXPECT_DOUBLE_EQ(kelpo_quadform_subset(0, m.ia, m.ja, m.a, x5, 1, 1, 5, 5, step), 47.75);
        EXPECT_DOUBLE_EQ(kelpo_bilinear_subset(0, m.ia, m.ja, m.a, x5, y5, 1, 1, 5, 5, step),
                         7.84375);
    }
    // An empty range (last = first - 1) returns 0.
    EXPECT_EQ(kelpo_quadform_subset(0, m.ia, m.ja, m.a, x5, 3, 3, 2, 2), 0.0);
}

TEST(SparseForms, BlockTraceAndDiagonalSumEqualNumpy) {
    // C upper rows as the reference script prints them.
    const auto c = make_ija({{{1, 0.35}, {2, 0.2}, {3, 0.05}, {4, -0.1}, {6, -0.4}, {7, -0.55}},
                             {{2, 0.9}, {3, 0.85}, {4, 0.8}, {5, 0.75}, {7, 0.65}},
                             {{3, 1.65}, {4, 1.7}, {5, 1.75}, {6, 1.8}},
                             {{4, 2.6}, {5, 2.75}, {6, 2.9}, {7, 3.05}},
                             {{5, 3.75}, {6, 4.0}, {7, 4.25}},
                             {{6, 5.1}, {7, 5.45}},
                             {{7, 6.65}}});
    // Against the block 0.85, 0.75 / 1.7, 2.75 of C the trace is 2 * 0.85 - 1.5 * (0.75 + 1.7) + 3
    // * 2.75 = 6.275. The 1.7 is C(4, 3), which is stored only as (3, 4).
    const auto a = make_ija({{{1, 2.0}, {2, -1.5}}, {{2, 3.0}}});
    // Rows 2, 4 and columns 3, 5 of C.
    EXPECT_NEAR(kelpo_trace_ac(2, a.ia, a.ja, a.a, 0, c.ia, c.ja, c.a, 2, 3, 5, 6, 2), 6.275,
                1e-14);
    EXPECT_NEAR(kelpo_trace_ac_ia8(2, a.ia8, a.ja, a.a, 0, c.ia8, c.ja, c.a, 2, 3, 5, 6, 2), 6.275,
                1e-14);
    // Range 1 to 9 with step 3 picks 1, 4 and 7. The end may exceed the order 7, as the last
    // equation reached does not.
    EXPECT_NEAR(kelpo_trace_ac_diag(0, c.ia, c.ja, c.a, 1, 9, 3), 0.35 + 2.6 + 6.65, 1e-14);
    // With A the identity and first column = first row the trace is the diagonal sum.
    const auto id = make_ija({{{1, 1.0}}, {{2, 1.0}}, {{3, 1.0}}});
    EXPECT_DOUBLE_EQ(kelpo_trace_ac(3, id.ia, id.ja, id.a, 0, c.ia, c.ja, c.a, 1, 1, 6, 6, 2),
                     kelpo_trace_ac_diag_ia8(0, c.ia8, c.ja, c.a, 1, 6, 2));
}

TEST(SparseForms, BothTrianglesStoredCountTwice) {
    const auto m = make_ija({{{2, 1.0}}, {{1, 1.0}}});
    const Vec<double> y = kelpo_matmul(2, m.ia, m.ja, m.a, Vec<double>{3.0, 5.0});
    // Both (1, 2) and its stored mirror add 1 * 5 to the first row, hence 10 and not 5.
    EXPECT_EQ(y(1), 10.0);
    EXPECT_EQ(y(2), 6.0);
}

TEST(SparseForms, ForwardSolveEqualsNumpyPlainAndLdl) {
    // Columns of L, diagonal first.
    const auto L = make_ija({{{1, 2.0}, {2, 1.0}, {3, 0.5}, {4, 0.5}},
                             {{2, 3.0}, {3, -1.0}, {4, 0.25}},
                             {{3, 1.5}, {4, 2.0}},
                             {{4, 4.0}}});
    Vec<double> x = {1.0, 2.0, -1.0, 0.5};
    // Solves in place, so x holds the right-hand side before the call and the solution after it.
    // The second entry is (2 - 1 * 0.5) / 3 = 0.5.
    kelpo_forward_solve(4, L.ia, L.ja, L.a, x);
    const Vec<double> plain = {0.5, 0.5, -0.5, 0.28125};
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), plain(i), 1e-15);
    Vec<double> z = {1.0, 2.0, -1.0, 0.5};
    // With the flag set, the diagonal is D and L has an implied unit diagonal; each entry is
    // divided by the root of its D. The second is (2 - 1 * 1) / sqrt(3) = 0.577, and the squares
    // of all four sum to the quadratic form checked below.
    kelpo_forward_solve_ia8(4, L.ia8, L.ja, L.a, z, true);
    const Vec<double> ldl = {0.7071067811865475, 0.5773502691896258, -0.4082482904638631, 0.375};
    double norm2 = 0.0;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(z(i), ldl(i), 1e-15);
        norm2 += z(i) * z(i);
    }
    EXPECT_NEAR(norm2, 1.140625, 1e-14);  // b' M^-1 b
    // A zero diagonal zeroes its entry and leaves the others alone; a zero x(i) is skipped.
    const auto d = make_ija({{{1, 0.0}, {2, 9.0}}, {{2, 4.0}}});
    Vec<double> w = {3.0, 8.0};
    kelpo_forward_solve(2, d.ia, d.ja, d.a, w);
    EXPECT_EQ(w(1), 0.0);
    // 8 / 4: the first entry became 0, so its 9 takes nothing off the second.
    EXPECT_EQ(w(2), 2.0);
}

TEST(SparseForms, EmptyMatrix) {
    // No rows still leaves one row pointer, equal to 1, so the arrays describe zero elements.
    const auto m = make_ija({});
    EXPECT_EQ(kelpo_matmul(0, m.ia, m.ja, m.a, Vec<double>{}).size(), 0);
    EXPECT_EQ(kelpo_quadform(0, m.ia, m.ja, m.a, Vec<double>{}), 0.0);
}

TEST(SparseForms, SizeAndStepFaultsStopWithTheirMessage) {
    const auto m = reference_a();
    const Vec<double> x4 = {1.0, 2.0, 3.0, 4.0};
    // Long enough for a range up to 10, so the step cases fail on divisibility and not on vector
    // length. The stop must come before any access, because the matrix has only 5 rows.
    const Vec<double> x10(10, 1.0);
    struct fault {
        std::function<void()> call;
        const char* message;
    };
    const fault faults[] = {
        {[&] { kelpo_matmul(m.n, m.ia, m.ja, m.a, x4); }, "kelpo_matmul"},
        {[&] { kelpo_quadform_ia8(m.n, m.ia8, m.ja, m.a, x4); }, "kelpo_quadform"},
        {[&] { kelpo_bilinear(m.n, m.ia, m.ja, m.a, x5, x4); }, "kelpo_bilinear"},
        // (10 - 1 + 1) mod 3 = 1
        {[&] { kelpo_quadform_subset(0, m.ia, m.ja, m.a, x10, 1, 1, 10, 10, 3); },
         "kelpo_quadform_subset"},
        {[&] { kelpo_bilinear_subset(0, m.ia, m.ja, m.a, x10, x10, 1, 1, 9, 10, 3); },
         "kelpo_bilinear_subset"},
        // Vectors indexed by equation must reach the last row and column used.
        {[&] { kelpo_bilinear_subset(0, m.ia, m.ja, m.a, x5, x4, 2, 2, 5, 5); },
         "kelpo_bilinear_subset"},
        {[&] { kelpo_quadform_subset(0, m.ia, m.ja, m.a, x4, 1, 1, 5, 5); },
         "kelpo_quadform_subset"},
        {[&] { kelpo_trace_ac(2, m.ia, m.ja, m.a, 0, m.ia, m.ja, m.a, 1, 1, 3, 4); },
         "kelpo_trace_ac"},
        {[&] { kelpo_trace_ac_diag(0, m.ia, m.ja, m.a, 1, 10, 3); }, "kelpo_trace_ac"},
    };
    for (const fault& f : faults) {
        const auto r = run_captured(f.call);
        EXPECT_TRUE(r.stopped) << f.message;
        EXPECT_EQ(r.status, 1);
        // The 64-bit variant reports the plain name, and the diagonal sum reports itself as
        // kelpo_trace_ac, so the expected name can differ from the function called.
        EXPECT_EQ(r.output, std::string(" ERROR: ") + f.message + "() size mismatch\n");
    }
}

}  // namespace
}  // namespace quarnel
