// The inverse driver by every code against numpy's inverse of the fixture's A22
// (tests/tools/genomic_a22_reference.py), its refusals, and the genomic difference.
#include "genomic/relationships/inverse_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The matrix is symmetric, so reading it by rows or by columns gives the same values. Animal 6 is
// unrelated to the rest, with zeros off its unit diagonal, and the inverse must keep that row and
// column.
const double a22[6][6] = {{1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0},
                          {0.71875, 1.25, 0.75, 0.75, 0.75, 0.0},
                          {0.625, 0.75, 1.125, 0.5, 0.5, 0.0},
                          {0.59375, 0.75, 0.5, 1.0, 0.75, 0.0},
                          {0.84375, 0.75, 0.5, 0.75, 1.25, 0.0},
                          {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
// numpy.linalg.inv(A22), by columns.
const double a22_inv[6][6] = {
    {1.8156028368794324, -0.22695035460992927, -0.453900709219858, 0.0, -0.9078014184397163, 0.0},
    {-0.22695035460992877, 2.0283687943262407, -0.7432624113475177, -0.8, -0.28652482269503543,
     0.0},
    {-0.45390070921985826, -0.7432624113475178, 1.606808510638298, -0.1066666666666668,
     0.17361702127659592, 0.0},
    {0.0, -0.7999999999999998, -0.10666666666666667, 2.2933333333333334, -0.8533333333333336, 0.0},
    {-0.9078014184397162, -0.28652482269503526, 0.1736170212765956, -0.8533333333333337,
     2.0272340425531916, 0.0},
    {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}};

// Column j of the result comes from row j of the table. The comparisons with a22_inv use the same
// [j - 1][i - 1] order, because that table is listed by columns and its mirrored elements differ
// in the last digits.
densem fixture_a22() {
    densem m;
    // The matrix needs its order and storage before elements can be written.
    INIT_DENSEM(m, 6);
    for (int j = 1; j <= 6; ++j) {
        for (int i = 1; i <= 6; ++i) m.x(i, j) = a22[j - 1][i - 1];
    }
    return m;
}

// The options and data of the genomic module are global, so they are reset on both sides of each
// test and nothing carries over to the next one.
class InverseDriver : public ::testing::Test {
  protected:
    void SetUp() override { reset_genomic_state(); }
    void TearDown() override { reset_genomic_state(); }
};

TEST_F(InverseDriver, EveryCodeGivesTheInverse) {
    // The sparse package of code 8 leaves its ordering file in the working directory.
    testing::scoped_directory here(testing::scratch_folder("inverse_driver"));
    // The source is const and is compared after each code with a freshly built fixture, so a code
    // that inverted its input in place would fail.
    const densem source = fixture_a22();
    for (int32_t code = 1; code <= 9; ++code) {
        SCOPED_TRACE(code);
        // A new, empty target for each code means that create_inverse has to size it, and that no
        // code can pass on the result of the one before.
        densem target;
        const auto r = run_captured([&] { create_inverse(target, source, code); });
        // A stopped run may leave the target without its elements, so this check and the one on
        // the order must end the test before the loops index into it.
        ASSERT_FALSE(r.stopped) << r.output;
        ASSERT_EQ(target.n, 6);
        for (int j = 1; j <= 6; ++j) {
            for (int i = 1; i <= 6; ++i) {
                // An absolute tolerance is enough because the largest element is about 2.3. Exact
                // equality would fail on the last digits, which depend on the order of the
                // arithmetic.
                EXPECT_NEAR(target.x(i, j), a22_inv[j - 1][i - 1], 1e-12) << i << "," << j;
            }
        }
        EXPECT_TRUE(source.x == fixture_a22().x);
        if (code == 8) {
            EXPECT_NE(r.output.find(" TORNIX inverse\n"), std::string::npos);
        }
    }
}

TEST_F(InverseDriver, GeneralisedCodesPrintRankOfSingularMatrix) {
    // Row 1 = row 2 + row 3: rank 2.
    densem s;
    INIT_DENSEM(s, 3);
    // Row 1 is (1, 1, 0) + (1, 0, 1) = (2, 1, 1), so an ordinary inverse does not exist and the
    // two codes below must still finish and report the rank.
    const double v[3][3] = {{2, 1, 1}, {1, 1, 0}, {1, 0, 1}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) s.x(i, j) = v[i - 1][j - 1];
    }
    for (int32_t code : {3, 4}) {
        densem t;
        const auto r = run_captured([&] { create_inverse(t, s, code); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find(" rank:            2\n"), std::string::npos) << r.output;
        // A generalised inverse: S T S = S.
        for (int i = 1; i <= 3; ++i) {
            for (int j = 1; j <= 3; ++j) {
                // The product S T S is checked instead of the elements of T, since a singular
                // matrix has many generalised inverses and the condition holds for whichever one a
                // code returns.
                double sts = 0.0;
                for (int k = 1; k <= 3; ++k) {
                    for (int l = 1; l <= 3; ++l) sts += s.x(i, k) * t.x(k, l) * s.x(l, j);
                }
                EXPECT_NEAR(sts, s.x(i, j), 1e-12);
            }
        }
    }
}

TEST_F(InverseDriver, RefusedCodes) {
    const densem source = fixture_a22();
    // The codes 0 and 10 lie just outside the range 1 to 9 that the first test runs.
    for (int32_t code : {0, 10}) {
        densem t;
        const auto r = run_captured([&] { create_inverse(t, source, code); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, " Wrong option Create Inverse\n");
        // The target was empty before the call, so equality with the source shows that the copy is
        // made before the code is refused.
        EXPECT_TRUE(t.x == source.x);
    }
    // Codes 1, 2 and 8 work through create_inverse but are refused by the in-place routine, while
    // 0 is refused by both.
    for (int32_t code : {1, 2, 8, 0}) {
        densem t = fixture_a22();
        // The view from ref() lets the routine work on the elements of t itself, so a refusal has
        // to come before anything is overwritten.
        const auto r = run_captured([&] { create_inverse_direct(t.x.ref(), code); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, " Wrong option Create Inverse in create_inverse_direct()\n");
        EXPECT_TRUE(t.x == source.x);
    }
}

TEST_F(InverseDriver, DirectInverseOfArrayAndSection) {
    // These are the codes from 1 to 9 that remain once 1, 2 and 8, refused in place, are left out.
    for (int32_t code : {3, 4, 5, 6, 7, 9}) {
        SCOPED_TRACE(code);
        densem whole = fixture_a22();
        ASSERT_FALSE(run_captured([&] { create_inverse_direct(whole.x.ref(), code); }).stopped);
        // The same matrix as the leading block of an 8 x 8 array.
        Mat<double> big(8, 8, 7.0);
        for (int j = 1; j <= 6; ++j) {
            for (int i = 1; i <= 6; ++i) big(i, j) = a22[j - 1][i - 1];
        }
        ASSERT_FALSE(run_captured([&] {
                         // The last value is the stride of the full 8 x 8 array. With 6 instead,
                         // the filler at storage positions 7 and 8 would be read as the start of
                         // the second line of the block.
                         create_inverse_direct(MatRef<double>{big.data(), 6, 6, 8}, code);
                     }).stopped);
        for (int j = 1; j <= 6; ++j) {
            for (int i = 1; i <= 6; ++i) {
                EXPECT_NEAR(whole.x(i, j), a22_inv[j - 1][i - 1], 1e-12);
                EXPECT_NEAR(big(i, j), a22_inv[j - 1][i - 1], 1e-12);
            }
        }
        // The 7.0 filler next to the block, in row 7 and in column 7, must survive; a routine that
        // ignored the stride or the order of the section would overwrite it.
        EXPECT_EQ(big(7, 1), 7.0);
        EXPECT_EQ(big(1, 7), 7.0);
    }
}

TEST_F(InverseDriver, GenomicDifference) {
    densem X, Y, R;
    INIT_DENSEM(X, 2);
    INIT_DENSEM(Y, 2);
    // Both matrices are unsymmetric on purpose: 0.5 - 0.125 = 0.375 above the diagonal but 0.25 -
    // 0.5 = -0.25 below it, so a transposed or mirrored result fails. The values are exact in
    // binary, which allows comparison without a tolerance.
    X.x(1, 1) = 3.0, X.x(1, 2) = 0.5, X.x(2, 1) = 0.25, X.x(2, 2) = 2.0;
    Y.x(1, 1) = 1.0, Y.x(1, 2) = 0.125, Y.x(2, 1) = 0.5, Y.x(2, 2) = 4.0;
    create_gma22_densem(X, Y, R);
    EXPECT_EQ(R.x(1, 1), 2.0);
    EXPECT_EQ(R.x(1, 2), 0.375);
    EXPECT_EQ(R.x(2, 1), -0.25);
    EXPECT_EQ(R.x(2, 2), -2.0);
    // R already holds the earlier difference, and -2 would remain at (2, 2) if the three optional
    // factors or the refill of R were ignored.
    create_gma22_densem(X, Y, R, 2.0, 1.0, 2.0);
    EXPECT_EQ(R.x(2, 2), 20.0);
    densem Z;
    INIT_DENSEM(Z, 3);
    // Orders 2 and 3 do not match, so the call stops and prints both of them.
    const auto r = run_captured([&] { create_gma22_densem(X, Z, R); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" G(i)   N=           2\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" A22(i) N=           3\n"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
