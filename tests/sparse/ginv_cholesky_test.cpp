// The generalised inverse with rank: the drop rule, zero rows and columns, leading dimension.
#include "sparse/ginv_cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace quarnel {
namespace {

TEST(GinvCholesky, SmallCases) {
    struct row {
        int32_t n;
        std::vector<double> in;  // column-major, n x n
        double tol;
        std::vector<double> out;  // column-major
        int32_t rank;
    } rows[] = {
        {2, {4, 2, 99, 1}, 1e-8, {0.25, 0, 0, 0}, 1},          // second pivot 1 - 1 = 0 dropped
        {1, {-1}, 1e-8, {0}, 0},                               // negative pivot dropped silently
        {2, {1, 0, 7, 1}, 1e-8, {1, 0, 0, 1}, 2},              // identity; upper triangle not read
        {1, {1e-8}, 1e-8, {1e8}, 1},                           // a pivot equal to tol is kept
        {2, {4e-10, 2e-10, 0, 3e-10}, 1e-8, {0, 0, 0, 0}, 0},  // scaled: both dropped
        {2, {4, 2, 0, 3}, 1e-8, {0.375, -0.25, -0.25, 0.5}, 2},
    };
    for (const row& r : rows) {
        std::vector<double> a = r.in;
        int32_t rank = -1;
        ginv_cholesky(a.data(), r.n, r.n, r.tol, rank);
        EXPECT_EQ(rank, r.rank);
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], r.out[k], 1e-12 * (1 + std::fabs(r.out[k])));
    }
}

TEST(GinvCholesky, EmptyAndLeadingDimension) {
    std::vector<double> a = {5.0};
    int32_t rank = -1;
    ginv_cholesky(a.data(), 0, 1, 1e-8, rank);
    EXPECT_EQ(rank, 0);
    EXPECT_EQ(a[0], 5.0);
    // 2 x 2 in a 3-row array: row 3 stays as it was.
    std::vector<double> b = {2, 0, -7, 0, 8, -7};
    ginv_cholesky(b.data(), 2, 3, 1e-8, rank);
    EXPECT_EQ(rank, 2);
    EXPECT_DOUBLE_EQ(b[0], 0.5);
    EXPECT_DOUBLE_EQ(b[4], 0.125);
    EXPECT_EQ(b[2], -7.0);
    EXPECT_EQ(b[5], -7.0);
}

TEST(GinvCholesky, DependentRowGivesZeroRowAndColumn) {
    // Row 3 = row 1 + row 2 of a positive semi-definite matrix: its pivot is dropped, and on
    // rows 1, 2 the result is the inverse of the leading 2 x 2 block (hand inverse).
    const double m[9] = {2, 1, 3, 1, 2, 3, 3, 3, 6};
    std::vector<double> a(m, m + 9);
    int32_t rank = 0;
    ginv_cholesky(a.data(), 3, 3, 1e-8, rank);
    EXPECT_EQ(rank, 2);
    const double want[9] = {2.0 / 3, -1.0 / 3, 0, -1.0 / 3, 2.0 / 3, 0, 0, 0, 0};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(a[k], want[k], 1e-12);
}

// The relative test drops a pivot below tol times its diagonal element: the same pivots in any
// units, where the absolute test keeps or drops them by the size of the numbers.
TEST(GinvCholesky, RelativeTestDropsTheSamePivotsInAnyUnits) {
    struct row {
        int32_t n;
        std::vector<double> in;  // column-major, n x n, lower triangle read
        std::vector<double> out;
        int32_t rank;
    } rows[] = {
        // [[4, 2], [2, 3]] times 1e-10: both pivots kept (the absolute test drops both)
        {2, {4e-10, 2e-10, 0, 3e-10}, {0.375e10, -0.25e10, -0.25e10, 0.5e10}, 2},
        // dependent in units 1e-12 and 1e12: the second pivot dropped
        {2, {4e-12, 2e-12, 0, 1e-12}, {0.25e12, 0, 0, 0}, 1},
        {2, {4e12, 2e12, 0, 1e12}, {0.25e-12, 0, 0, 0}, 1},
        // the second pivot 2^-10 kept by the absolute test, but below 1e-8 of its diagonal 1e12
        {2, {4e12, 2e12, 0, 1e12 + 0x1p-10}, {0.25e-12, 0, 0, 0}, 1},
        // a zero row is dropped and a negative diagonal too
        {2, {0, 0, 0, 5e-9}, {0, 0, 0, 2e8}, 1},
        {1, {-1e-20}, {0}, 0},
    };
    for (const row& r : rows) {
        std::vector<double> a = r.in;
        int32_t rank = -1;
        ginv_cholesky_relative(a.data(), r.n, r.n, 1e-8, rank);
        EXPECT_EQ(rank, r.rank) << r.in[0];
        for (std::size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR(a[k], r.out[k], 1e-12 * std::fabs(r.out[k])) << r.in[0] << " " << k;
    }
}

// Where both tests keep every pivot the two inverses are the same bit for bit (a matrix of the
// largest group order, past the sweep's block of 64 columns).
TEST(GinvCholesky, RelativeTestKeepsTheArithmetic) {
    const int32_t n = 70, lda = 72;
    std::vector<double> a(static_cast<std::size_t>(lda) * n, -3.0);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < n; ++i)
            a[i + j * lda] = i == j ? n + 1.0 + 0.25 * i : 1.0 / (1 + i + j);
    }
    std::vector<double> b = a;
    int32_t ra = 0, rb = 0;
    ginv_cholesky(a.data(), n, lda, 1e-8, ra);
    ginv_cholesky_relative(b.data(), n, lda, 1e-8, rb);
    EXPECT_EQ(ra, n);
    EXPECT_EQ(rb, n);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
}

}  // namespace
}  // namespace quarnel
