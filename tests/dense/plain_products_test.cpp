// Plain-loop products of the BLAS argument lists against OpenBLAS on random operands over every
// option, their special cases (alpha 0, beta 0 with NaN in C, untouched triangles), and the
// eigen-based determinants and 4-byte decomposition against hand values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dense/blas_lapack.h"
#include "dense/blas_plain.h"
#include "dense/eigen_determinant.h"
#include "dense/symmetric_eigen.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Compares the plain-loop products with the BLAS routines on reproducible random operands, then
// checks the eigenvalue-based routines against hand values. Each BLAS comparison starts two copies
// of C from the same numbers, passes one to the plain routine and the other to BLAS, and compares
// the whole arrays. Since that includes the padding rows below each column, a write outside the
// addressed block is noticed as well. The fixed seeds give every option the same operands, and the
// tests keep no state between them.
std::vector<double> random_values(size_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(count);
    for (auto& x : v) x = u(rng);
    return v;
}

// The size check comes first because the loop indexes both vectors by the length of want. The
// tolerance is absolute, which suits operands in [-1, 1) and sums of a few terms. A NaN in got
// fails the comparison, and the poisoned inputs below rely on that. A failed ASSERT leaves only
// this helper, so the calling loop goes on to its next option.
void expect_close(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-13) << i;
}

TEST(PlainBlas, DgemmMatchesBlasForEveryTransposeAndBeta) {
    const blas_int m = 5, n = 4, k = 3, ld = 7;  // leading dimensions larger than the rows
    for (char ta : {'N', 't', 'C'}) {
        for (char tb : {'n', 'T'}) {
            for (double beta : {0.0, 1.0, -0.5}) {
                // Seven columns of length ld are enough for either orientation: the largest need
                // is 5 columns, when A is transposed and stored as k x m. The mixed-case letters
                // check that case is ignored, and 'C' means the same as 'T' for real data.
                const auto a = random_values(ld * 7, 1), b = random_values(ld * 7, 2);
                auto c = random_values(ld * n, 3), ref = c;
                const double alpha = 1.5;
                plain_dgemm(ta, tb, m, n, k, alpha, a.data(), ld, b.data(), ld, beta, c.data(), ld);
                // The two trailing ones are the hidden lengths of the character arguments in the
                // Fortran calling convention.
                dgemm_(&ta, &tb, &m, &n, &k, &alpha, a.data(), &ld, b.data(), &ld, &beta,
                       ref.data(), &ld, 1, 1);
                expect_close(c, ref);
            }
        }
    }
}

TEST(PlainBlas, DgemmSpecialCases) {
    // A = (1, 2) as one column: A A' = ((1, 2), (2, 4)), beta 0 never reads the NaNs in C.
    const std::vector<double> a = {1, 2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Beta 0 has to overwrite C, not scale it, because 0 * NaN is still NaN and would fail the
    // equality below.
    std::vector<double> c(4, nan);
    plain_dgemm('N', 'T', 2, 2, 1, 1.0, a.data(), 2, a.data(), 2, 0.0, c.data(), 2);
    EXPECT_EQ(c, (std::vector<double>{1, 2, 2, 4}));
    std::vector<double> c1 = {nan, 5, 6, 7};
    plain_dgemm('N', 'T', 2, 2, 1, 0.0, a.data(), 2, a.data(), 2, 1.0, c1.data(), 2);
    EXPECT_TRUE(std::isnan(c1[0]));  // alpha 0 and beta 1: untouched
    plain_dgemm('N', 'T', 2, 2, 1, 0.0, a.data(), 2, a.data(), 2, 0.0, c1.data(), 2);
    EXPECT_EQ(c1, std::vector<double>(4, 0.0));
    // A negative size acts as 0.
    std::vector<double> c2 = {3, 3, 3, 3};
    // With m = -2 the call must return before it applies beta, or beta 0 would have turned the
    // threes into zeros.
    plain_dgemm('N', 'N', -2, 2, 1, 1.0, a.data(), 2, a.data(), 1, 0.0, c2.data(), 2);
    EXPECT_EQ(c2, std::vector<double>(4, 3.0));
}

TEST(PlainBlas, DsymmMatchesBlasAndReadsOneTriangle) {
    const blas_int m = 4, n = 3, ld = 5;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (char side : {'L', 'r'}) {
        for (char uplo : {'U', 'l'}) {
            for (double beta : {0.0, 1.0, 2.0}) {
                // A is square with the order of the side it multiplies on: 4 (m) from the left, 3
                // (n) from the right.
                const blas_int na = (side == 'L') ? m : n;
                auto a = random_values(ld * ld, 4);
                // Poison the triangle that must not be read.
                const bool upper = uplo == 'U';
                for (blas_int j = 0; j < na; ++j) {
                    for (blas_int i = 0; i < na; ++i) {
                        // With 'U' the elements below the diagonal become NaN, with 'l' those
                        // above it. Storage is by column, so row i of column j is at j * ld + i.
                        // One read of a poisoned element would carry NaN into C and fail
                        // expect_close.
                        if (upper ? i > j : i < j) a[j * ld + i] = nan;
                    }
                }
                const auto b = random_values(ld * n, 5);
                auto c = random_values(ld * n, 6), ref = c;
                const double alpha = -0.75;
                plain_dsymm(side, uplo, m, n, alpha, a.data(), ld, b.data(), ld, beta, c.data(),
                            ld);
                dsymm_(&side, &uplo, &m, &n, &alpha, a.data(), &ld, b.data(), &ld, &beta,
                       ref.data(), &ld, 1, 1);
                expect_close(c, ref);
            }
        }
    }
}

TEST(PlainBlas, DsyrkLowerMatchesBlasAndUpperStops) {
    const blas_int n = 5, k = 3, ld = 6;
    for (char trans : {'N', 'T'}) {
        for (double beta : {0.0, 1.0, 0.5}) {
            // Six columns cover both forms: A is 5 x 3 for 'N' and 3 x 5 for 'T'.
            const auto a = random_values(ld * 6, 7);
            auto c = random_values(ld * n, 8), ref = c;
            const double alpha = 2.0;
            const char uplo = 'L';
            plain_dsyrk(uplo, trans, n, k, alpha, a.data(), ld, beta, c.data(), ld);
            dsyrk_(&uplo, &trans, &n, &k, &alpha, a.data(), &ld, &beta, ref.data(), &ld, 1, 1);
            expect_close(c, ref);  // the strict upper triangle is untouched by both
        }
    }
    // The arrays are null, so the stop has to come before any element is touched. The option is
    // passed in lower case, yet the message shows it as a capital.
    const auto r = testing::run_captured(
        [] { plain_dsyrk('u', 'N', 2, 1, 1.0, nullptr, 2, 0.0, nullptr, 2); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "This routine does not support \"U\" operations.\n");
}

TEST(PlainBlas, FixedParameterProducts) {
    // A rows (2 9) and (1 3): the 9 is never read; B = identity.
    const std::vector<double> a = {2, 1, 9, 3}, b = {1, 0, 0, 1};
    std::vector<double> c(4, std::numeric_limits<double>::quiet_NaN());
    symm_lower_times_matrix(a.data(), b.data(), c.data(), 2, 2);
    EXPECT_EQ(c, (std::vector<double>{2, 1, 1, 3}));
    const std::vector<double> x = {1, 2};
    // The product of (1, 2) with its transpose has lower elements 1, 2 and 4. The 42 is the
    // element above the diagonal and must survive.
    std::vector<double> g = {0, 0, 42, 0};
    syrk_lower_accumulate(x.data(), g.data(), 2, 1);
    EXPECT_EQ(g, (std::vector<double>{1, 2, 42, 4}));
}

TEST(EigenDeterminant, HandValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected values are the product of the positive eigenvalues and the log of that product.
    // Where none counts as positive, as for the empty matrix, the zero matrices and the single
    // 1e-50, both results are 0, so a log of 0 may mean either a determinant of 1 or no eigenvalue
    // at all.
    struct row {
        Mat<double> a;
        double det, logdet;
    } rows[] = {
        {Mat<double>(), 0.0, 0.0},
        {Mat<double>(3, 3, 0.0), 0.0, 0.0},
        {Mat<double>(2, 2, 0.0), 0.0, 0.0},
        {Mat<double>(5, 5, 0.0), 1.0, 0.0},  // made the identity below
        {Mat<double>(2, 2, 0.0), 3.0, std::log(3.0)},
        {Mat<double>(2, 2, 0.0), 1.0, 0.0},
        {Mat<double>(1, 1, 1e-50), 0.0, 0.0},
    };
    for (int64_t i = 1; i <= 5; ++i) rows[3].a(i, i) = 1.0;
    // For diag(-2, 3) the ordinary determinant is -6; the expected 3 shows that the negative
    // eigenvalue is left out of the product.
    rows[4].a(1, 1) = -2, rows[4].a(2, 2) = 3;
    rows[5].a(1, 2) = 1, rows[5].a(2, 1) = 5;  // eigenvalues of the upper triangle: -1, 1
    rows[2].a(2, 1) = nan;                     // the lower triangle is not read
    for (const auto& r : rows) {
        const Mat<double> before = r.a;
        EXPECT_NEAR(generalized_determinant_r8(r.a), r.det, 1e-14);
        EXPECT_NEAR(generalized_log_determinant_r8(r.a), r.logdet, 1e-14);
        if (r.a.size() > 0) {  // bitwise, for the NaN below the diagonal
            EXPECT_EQ(std::memcmp(before.data(), r.a.data(), sizeof(double) * r.a.size()), 0);
        }
    }
}

TEST(EigenDeterminant, FourByteDecompositionIsTheRoundedEightByteOne) {
    Mat<float> a(2, 2);
    // The 77 must be ignored: only the upper triangle defines the matrix, and using it would move
    // the eigenvalues away from 1 and 3.
    a(1, 1) = 2, a(1, 2) = 1, a(2, 1) = 77, a(2, 2) = 2;  // (2 1; 1 2): eigenvalues 1 and 3
    Vec<float> w(2);
    Mat<float> v(2, 2);
    symmetric_eigen_r4(a, w, v);
    EXPECT_EQ(w(1), 1.0f);
    EXPECT_EQ(w(2), 3.0f);
    // The 8-byte decomposition of the same matrix, rounded once.
    Mat<double> a8(2, 2);
    a8(1, 1) = 2, a8(1, 2) = 1, a8(2, 1) = 1, a8(2, 2) = 2;
    Vec<double> w8(2);
    Mat<double> v8(2, 2);
    symmetric_eigen_r8(a8, w8, v8);
    // Both eigenvectors have elements of size sqrt(1/2), about 0.7071.
    const float h = static_cast<float>(std::sqrt(0.5));
    for (int64_t j = 1; j <= 2; ++j) {
        for (int64_t i = 1; i <= 2; ++i) {
            EXPECT_EQ(v(i, j), static_cast<float>(v8(i, j)));
            EXPECT_NEAR(std::fabs(v(i, j)), h, 1e-7f);
        }
    }
    // An eigenvector is fixed only up to its sign, so the products test the pattern instead:
    // opposite signs for eigenvalue 1, equal signs for eigenvalue 3. This also pins the vectors to
    // the columns, in the order of the eigenvalues.
    EXPECT_LT(v(1, 1) * v(2, 1), 0.0f);
    EXPECT_GT(v(1, 2) * v(2, 2), 0.0f);
}

}  // namespace
}  // namespace quarnel
