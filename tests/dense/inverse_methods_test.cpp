// The dense inverses behind the genomic inverse methods 2 to 7 and 9 against LAPACK's DPOTRF +
// DPOTRI, and each method's own behaviour on singular, indefinite and small hand-made matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/listout.h"
#include "dense/inplace_inverses.h"
#include "dense/lapack_solve.h"
#include "dense/sweep_inverse.h"
#include "dense/timed_lapack.h"
#include "lapack_reference.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Column-major 2 x 2 from rows (a b) and (c d).
Mat<double> m2(double a, double b, double c, double d) {
    // The arguments come in reading order while Mat stores by columns, so the elements are set by
    // their 1-based (row, column) index.
    Mat<double> m(2, 2);
    m(1, 1) = a;
    m(1, 2) = b;
    m(2, 1) = c;
    m(2, 2) = d;
    return m;
}

void expect_near(const Mat<double>& got, const Mat<double>& want, double tol) {
    // A fatal failure leaves this helper before the loops index a matrix of the wrong order; the
    // calling test itself goes on.
    ASSERT_EQ(got.rows(), want.rows());
    for (int64_t j = 1; j <= want.cols(); ++j) {
        for (int64_t i = 1; i <= want.rows(); ++i) {
            EXPECT_NEAR(got(i, j), want(i, j), tol) << "(" << i << "," << j << ")";
        }
    }
}

// Drops the processor-time line of ginv2 from captured output.
std::string without_ginv2_time(const std::string& out) {
    const std::string head = "    Inverse by ginv2 elapsed time: ";
    // The time differs from run to run, so its line is cut out, newline included, and what is left
    // can be compared exactly. Text without such a line is returned unchanged.
    const auto p = out.find(head);
    if (p == std::string::npos) return out;
    return out.substr(0, p) + out.substr(out.find('\n', p) + 1);
}

TEST(InverseMethods, AllInvertA50x50SpdMatrixAsLapackDoes) {
    const int32_t n = 50;
    const Mat<double> a = testing::random_spd(n, 0.5, 2024);
    const Mat<double> want = testing::lapack_inverse(a);
    struct method {
        int code;
        // The inverses differ in signature and in what they report. Each lambda adapts one to the
        // same form, replacing x by its inverse, and checks the rank or status where the routine
        // gives one.
        std::function<void(Mat<double>&)> invert;
    } methods[] = {
        {2, [](Mat<double>& x) { x = lu_inverse_r8(x); }},
        {3,
         [](Mat<double>& x) {
             int32_t rank = 0;
             ginv2(x.data(), 50, 1e-10, rank);
             EXPECT_EQ(rank, 50);
         }},
        {4,
         [](Mat<double>& x) {
             int32_t rank = 0;
             double logdet = 0;
             dkmxhf_inverse(x.data(), 50, rank, logdet, 1e-10);
             EXPECT_EQ(rank, 50);
         }},
        {5, [](Mat<double>& x) { invrt(x.data(), 50, 50); }},
        {6, [](Mat<double>& x) { BLASINVERSESYM(x.data(), 50); }},
        {7, [](Mat<double>& x) { BLASINVERSE(x.data(), 50); }},
        {9,
         [](Mat<double>& x) {
             // Starts at a nonzero value so that the expected 0 has to come from GETINVERSE.
             int32_t status = 1;
             GETINVERSE(x.data(), 50, status);
             EXPECT_EQ(status, 0);
         }},
    };
    for (const auto& m : methods) {
        // The methods overwrite their matrix, so each one needs a fresh copy of a.
        Mat<double> x = a;
        const auto r = testing::run_captured([&] { m.invert(x); });
        EXPECT_FALSE(r.stopped) << "method " << m.code;
        EXPECT_LT(testing::relative_max_difference(x.ref(), want.ref()), 1e-10)
            << "method " << m.code;
    }
    reset_inverse_wrappers();
}

TEST(LuSolve, SolvesAndInverses) {
    const Mat<double> a = m2(4, 1, 2, 3);
    // By hand: 4x + y = 1 and 2x + 3y = 2 with determinant 10 give x = (3 - 2) / 10 = 0.1 and y =
    // (8 - 2) / 10 = 0.6.
    const Vec<double> x = lu_solve_r8(a, Vec<double>{1, 2});
    EXPECT_NEAR(x(1), 0.1, 1e-15);
    EXPECT_NEAR(x(2), 0.6, 1e-15);
    // Non-symmetric inverse: (4 1; 2 3)^-1 = (3 -1; -2 4) / 10.
    expect_near(lu_inverse_r8(a), m2(0.3, -0.1, -0.2, 0.4), 1e-15);
    Mat<double> b = a;
    lu_inverse_in_place_r8(b);
    expect_near(b, m2(0.3, -0.1, -0.2, 0.4), 1e-15);
    // One element longer than the system: the solution fills the first two and the 7 in the third
    // must stay.
    Vec<double> into(3, 7.0);
    lu_solve_into_r8(a, Vec<double>{1, 2}, into);
    EXPECT_NEAR(into(2), 0.6, 1e-15);
    EXPECT_EQ(into(3), 7.0);
    // Order 0: nothing to do, an empty result.
    EXPECT_EQ(lu_inverse_r8(Mat<double>()).size(), 0);
    EXPECT_EQ(lu_solve_r8(Mat<double>(), Vec<double>()).size(), 0);
}

TEST(LuSolve, FourByteMembersRoundTheEightByteResult) {
    // (3 1; 1 3) x = (1, 0): x = (3/8, -1/8) exactly; 1/3-type values show the rounding.
    Mat<float> a(2, 2);
    a(1, 1) = 3, a(1, 2) = 1, a(2, 1) = 1, a(2, 2) = 3;
    const Vec<float> x = lu_solve_r4(a, Vec<float>{1, 0});
    // 3/8 and -1/8 are exact in four-byte reals, so no tolerance is needed.
    EXPECT_EQ(x(1), 0.375f);
    EXPECT_EQ(x(2), -0.125f);
    Mat<float> c(2, 2);
    c(1, 1) = 3, c(1, 2) = 0, c(2, 1) = 0, c(2, 2) = 7;
    const Mat<float> ci = lu_inverse_r4(c);
    // The expected value is divided in eight bytes and rounded once to four, the rule these
    // members follow. A diagonal matrix makes the entries plain reciprocals.
    EXPECT_EQ(ci(1, 1), static_cast<float>(1.0 / 3.0));
    EXPECT_EQ(ci(2, 2), static_cast<float>(1.0 / 7.0));
    lu_inverse_in_place_r4(c);
    EXPECT_EQ(c(2, 2), static_cast<float>(1.0 / 7.0));
}

TEST(LuSolve, FailuresStopWithTheDriverLines) {
    struct row {
        std::function<void()> call;
        // Follows the LAPACK convention: a positive INFO is the column of the zero pivot, here
        // U(2,2) = 0; a negative one names the bad argument. Three right-hand side values for
        // order 2 give -2, a 2 x 3 matrix gives -1.
        int32_t info;
    } rows[] = {
        {[] { lu_inverse_r8(m2(1, 2, 0, 0)); }, 2},
        {[] {
             lu_solve_r8(m2(1, 0, 0, 1), Vec<double>{1, 2, 3});
         },
         -2},
        {[] {
             Mat<double> r(2, 3, 1.0);
             lu_inverse_in_place_r8(r);
         },
         -1},
    };
    for (const auto& r : rows) {
        const auto out = testing::run_captured(r.call);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output, " Program terminated in LAPACK_90 subroutine LA_GESV\n" +
                                  list_text("Error indicator, INFO = ", r.info) + "\n");
    }
}

TEST(Ginv2, HandMadeCases) {
    struct row {
        Mat<double> a;
        // Case 1: the second pivot is 1 - 1 = 0, so its row and column become zero. Case 2 is
        // taken as (4 2; 2 2) with determinant 4, and the inverse is written to both triangles.
        // Case 3: 1e-12 in size is below the tolerance 1e-10.
        Mat<double> want;
        int32_t rank;
    } rows[] = {
        {m2(1, 1, 1, 1), m2(1, 0, 0, 0), 1},
        {m2(4, 7, 2, 2), m2(0.5, -0.5, -0.5, 1), 2},  // the 7 above the diagonal is not read
        {m2(1, 0, 0, -1e-12), m2(1, 0, 0, 0), 1},     // tiny negative pivot: zero
    };
    for (auto& r : rows) {
        // No valid rank is -1, so ginv2 has to set it.
        int32_t rank = -1;
        const auto out = testing::run_captured([&] { ginv2(r.a.data(), 2, 1e-10, rank); });
        EXPECT_EQ(without_ginv2_time(out.output), "");
        EXPECT_EQ(rank, r.rank);
        expect_near(r.a, r.want, 1e-15);
    }
    Mat<double> d(3, 3, 0.0);
    // A zero pivot in the middle: row 2 is left zero and the elimination goes on to row 3, giving
    // rank 2 and the reciprocals of 4 and 9.
    d(1, 1) = 4, d(3, 3) = 9;
    int32_t rank = 0;
    testing::run_captured([&] { ginv2(d.data(), 3, 1e-10, rank); });
    EXPECT_EQ(rank, 2);
    EXPECT_EQ(d(1, 1), 0.25);
    EXPECT_EQ(d(2, 2), 0.0);
    EXPECT_NEAR(d(3, 3), 1.0 / 9.0, 1e-16);
}

TEST(Ginv2, NegativePivotStopsAndOrderZeroOnlyTimes) {
    Mat<double> a = m2(1, 2, 2, 1);
    int32_t rank = 0;
    const auto out = testing::run_captured([&] { ginv2(a.data(), 2, 1e-10, rank); });
    EXPECT_TRUE(out.stopped);
    // The second pivot is 1 - 2 * 2 / 1 = -3, far beyond the tolerance, so the run stops and names
    // row 2 instead of zeroing it.
    EXPECT_EQ(out.output, list_text("ginv2: Negative pivot:", 2, -3.0) + "\n");
    // Order 0 must not touch the array, so a null pointer will do; the rank is set to 0 and the
    // time line is still printed.
    const auto empty = testing::run_captured([&] { ginv2(nullptr, 0, 1e-10, rank); });
    EXPECT_EQ(rank, 0);
    EXPECT_EQ(without_ginv2_time(empty.output), "");
    EXPECT_EQ(empty.output.rfind("    Inverse by ginv2 elapsed time: ", 0), 0u);
    EXPECT_EQ(ginv2_time_line(1.5), "    Inverse by ginv2 elapsed time: 1.500");
    // Below one second as the F0.3 editor writes it (no leading zero).
    EXPECT_EQ(ginv2_time_line(0.25), "    Inverse by ginv2 elapsed time: .250");
}

TEST(Invrt, GaussJordanWithoutPivoting) {
    const std::string warning = " Matrix not positive definite (diagonal=0) in subr invrt\n";
    struct row {
        // A zero pivot is replaced by 1e-12, with a warning. Case 3 thus has 1 / 1e-12 = 1e12 in
        // its corner, and case 4 is the inverse of (1e-12 1; 1 0). Case 2 is not symmetric: both
        // triangles are read.
        Mat<double> a;
        Mat<double> want;
        int warnings;
    } rows[] = {
        {m2(2, 1, 1, 1), m2(1, -1, -1, 2), 0},
        {m2(2, 1, 0, 1), m2(0.5, -0.5, 0, 1), 0},
        {m2(0, 0, 0, 4), m2(1e12, 0, 0, 0.25), 1},
        {m2(0, 1, 1, 0), m2(0, 1, 1, -1e-12), 1},
    };
    for (auto& r : rows) {
        const auto out = testing::run_captured([&] { invrt(r.a.data(), 2, 2); });
        EXPECT_EQ(out.output, r.warnings ? warning : "");
        for (int64_t j = 1; j <= 2; ++j) {
            for (int64_t i = 1; i <= 2; ++i) {
                // The bound grows with the expected value: 1e12 allows 1e-3, while entries up to 1
                // in size keep 1e-15.
                EXPECT_NEAR(r.a(i, j), r.want(i, j),
                            1e-15 * std::max(1.0, std::fabs(r.want(i, j))));
            }
        }
    }
    // The singular (1 1; 1 1): one warning and entries of the order of 1e12.
    Mat<double> s = m2(1, 1, 1, 1);
    // Eliminating row 1 leaves the second pivot at 1 - 1 = 0, which becomes 1e-12, so s(2,2) is
    // near its reciprocal. Only the size is checked.
    const auto out = testing::run_captured([&] { invrt(s.data(), 2, 2); });
    EXPECT_EQ(out.output, warning);
    EXPECT_GT(std::fabs(s(2, 2)), 1e11);
}

TEST(Invrt, DeclaredDimension) {
    std::vector<double> a = {2, 1, 55, 1, 1, 66, 77, 88, 99};  // 3 x 3 array, order 2 used
    // Columns are 3 apart, so the order-2 matrix sits at positions 0, 1, 3 and 4. The 55 and 66 of
    // row 3 and the whole third column must stay.
    testing::run_captured([&] { invrt(a.data(), 3, 2); });
    EXPECT_EQ(a, (std::vector<double>{1, -1, 55, -1, 2, 66, 77, 88, 99}));
    // Declared dimension 2 with order 3: the order may not exceed the dimension.
    const auto out = testing::run_captured([&] { invrt(a.data(), 2, 3); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " MATRIX DIMENSION IN INVRT LARGER THAN DECLARED\n");
}

TEST(SweepInverse, HandMadeCases) {
    struct row {
        // The packed half of the matrix, (1,1), (1,2), (2,2): {4, 2, 3} is (4 2; 2 3) with
        // determinant 8.
        std::vector<double> hm;
        double tol;
        std::vector<double> want;
        int32_t rank;
        // Sum of the logs of the accepted pivots' absolute values: 4 and 3 - 1 = 2 give log 8. An
        // odd count of negative pivots adds a warning, an even one does not. The 1e-6 pivot is
        // above the tolerance, so it is used but reported.
        double logdet;
        std::string output;
    } rows[] = {
        {{4, 2, 3}, 1e-10, {0.375, -0.25, 0.5}, 2, std::log(8.0), ""},
        {{1, 1, 1},
         1e-10,
         {1, 0, 0},
         1,
         0.0,
         "Generalised inverse of matrix with order =    2   and rank =    1\n"},
        {{-2, 0, 1},
         1e-10,
         {-0.5, 0, 1},
         2,
         std::log(2.0),
         list_text("negative pivot, ignore sign for log det", 1, 1, -2.0) + "\n" +
             list_text("no. of negative pivots =", 1) +
             "\n dkmxhf : uneven no. of negative pivots - log determinant not correct !\n"},
        {{-2, 0, -1},
         1e-10,
         {-0.5, 0, -1},
         2,
         std::log(2.0),
         list_text("negative pivot, ignore sign for log det", 1, 1, -2.0) + "\n" +
             list_text("negative pivot, ignore sign for log det", 2, 2, -1.0) + "\n" +
             list_text("no. of negative pivots =", 2) + "\n"},
        {{1e-6, 0, 1},
         1e-10,
         {1e6, 0, 1},
         2,
         std::log(1e-6),
         list_text("small pivot ", 2, 1e-6) + "\n"},
        {{0, 0, 0},
         1e-10,
         {0, 0, 0},
         0,
         0.0,
         "Generalised inverse of matrix with order =    2   and rank =    0\n"},
        // Equal magnitudes: the lowest row is the first pivot.
        {{2, 1, 2}, 1e-10, {2.0 / 3, -1.0 / 3, 2.0 / 3}, 2, std::log(3.0), ""},
        {{4}, 1e-10, {0.25}, 1, std::log(4.0), ""},
        {{-3}, 1e-10, {0}, 0, 0.0, ""},
    };
    for (auto& r : rows) {
        int32_t rank = -1;
        double logdet = -99;
        Vec<double> hm(static_cast<int64_t>(r.hm.size()));
        std::copy(r.hm.begin(), r.hm.end(), hm.begin());
        // One packed element means order 1, three mean order 2, as n(n+1)/2. Order 1 behaves
        // differently: {-3} yields 0 with rank 0 and no message, whereas a negative pivot at order
        // 2 is inverted.
        const int32_t n = r.hm.size() == 1 ? 1 : 2;
        const auto out = testing::run_captured([&] { dkmxhf(hm, logdet, r.tol, rank, n); });
        EXPECT_EQ(out.output, r.output) << r.hm[0];
        EXPECT_EQ(rank, r.rank) << r.hm[0];
        EXPECT_NEAR(logdet, r.logdet, 1e-14) << r.hm[0];
        for (size_t k = 0; k < r.want.size(); ++k) {
            // Relative above 1, absolute below: the expected 1e6 may be off by 1e-3.
            EXPECT_NEAR(hm(static_cast<int64_t>(k + 1)), r.want[k],
                        1e-9 * std::max(1.0, std::fabs(r.want[k])))
                << r.hm[0] << " element " << k + 1;
        }
    }
}

TEST(SweepInverse, GeneralisedInverseOfASemidefiniteMatrix) {
    // Rows 1, 2, 3 independent; row 4 = row 1 + row 2; row 5 zero.
    const Mat<double> a = testing::gram_matrix({1, 1, 1, -1, 0}, 7);
    // The right-hand side is zero because just the determinant of this reference is used.
    const auto ref = testing::reference_on_kept(a, {1, 2, 3}, Vec<double>(5, 0.0));
    // Sweeping picks pivots by size, so the kept rows may differ from 1, 2, 3; check A G A = A.
    Mat<double> g = a;
    for (int64_t j = 1; j <= 5; ++j) {
        // A value this large would ruin the result if it were read. The products below use all of
        // g, so the inverse must also have been written over it.
        for (int64_t i = j + 1; i <= 5; ++i) g(i, j) = 1e300;  // lower triangle is not read
    }
    int32_t rank = 0;
    double logdet = 0;
    const auto out =
        testing::run_captured([&] { dkmxhf_inverse(g.data(), 5, rank, logdet, 1e-8); });
    EXPECT_EQ(rank, 3);
    // 15 = 5 * 6 / 2 elements in the packed half of order 5.
    EXPECT_EQ(out.output.rfind(list_text(int64_t{15}, "elements in matrix") + "\n", 0), 0u);
    EXPECT_NE(out.output.find(" Inversion done\n"), std::string::npos);
    // A G A = A holds for a generalised inverse whichever rows were kept, so the check does not
    // depend on the pivot order.
    Mat<double> ag(5, 5, 0.0), aga(5, 5, 0.0);
    for (int64_t j = 1; j <= 5; ++j)
        for (int64_t i = 1; i <= 5; ++i)
            for (int64_t k = 1; k <= 5; ++k) ag(i, j) += a(i, k) * g(k, j);
    for (int64_t j = 1; j <= 5; ++j)
        for (int64_t i = 1; i <= 5; ++i)
            for (int64_t k = 1; k <= 5; ++k) aga(i, j) += ag(i, k) * a(k, j);
    EXPECT_LT(testing::relative_max_difference(aga.ref(), a.ref()), 1e-12);
    // Any two of rows 1, 2 and 4 give the same determinant: replacing row 2 by row 1 + row 2
    // leaves it unchanged. The reference on rows 1, 2, 3 therefore fits whichever pivots the sweep
    // took.
    EXPECT_NEAR(std::exp(logdet), ref.determinant, 1e-8 * ref.determinant);
}

}  // namespace
}  // namespace quarnel
