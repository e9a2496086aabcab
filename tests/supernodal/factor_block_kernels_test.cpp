// The separate left-looking kernels against plain loops and a dense LAPACK Cholesky.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dense/blas_lapack.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/block_kernels.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {
namespace {

const kelpo_routines R = kelpo_routine_table();

Vec<double> random_values(int64_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Vec<double> v(n, 0.0);
    for (double& x : v) x = u(gen);
    return v;
}

// A well-conditioned SPD matrix of order n (random plus n on the diagonal).
Mat<double> spd(int32_t n, uint32_t seed) {
    const Vec<double> v = random_values(int64_t{n} * n, seed);
    Mat<double> A(n, n, 0.0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j; i <= n; ++i) {
            A(i, j) = A(j, i) = v(int64_t{j - 1} * n + i) + (i == j ? n : 0.0);
        }
    }
    return A;
}

// LAPACK's lower Cholesky factor (upper part zeroed).
Mat<double> lapack_cholesky(Mat<double> A) {
    const blas_int n = static_cast<blas_int>(A.rows());
    blas_int info = 0;
    dpotrf_("L", &n, A.data(), &n, &info, 1);
    EXPECT_EQ(info, 0);
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t i = 1; i < j; ++i) A(i, j) = 0.0;
    return A;
}

constexpr double tol = 1e-13;

TEST(BlockKernels, ZeroFlaggedDiagonalAndRelativePositions) {
    Vec<double> A(9, 5.0);
    zero_flagged_diagonal(3, A, 3, Vec<int32_t>{0, -1, 2});
    EXPECT_EQ(A, (Vec<double>{5, 5, 5, 5, 0, 5, 5, 5, 5}));  // lowest bit only
    Vec<int32_t> out(3, 0);
    gather_relative_positions(2, 3, Vec<int32_t>{9, 4, 1, 3}, Vec<int32_t>{10, 20, 30, 40}, out);
    EXPECT_EQ(out, (Vec<int32_t>{40, 10, 30}));
}

// Source: h = 4 rows of cnt = 2 columns (leading dimension 6, from position 2); target: a
// panel block of 5 columns, panel width 2 (3 panels), whose columns 2 and 3 are the source's
// first two rows (o = 5, R = 3, 2).
TEST(BlockKernels, DirectUpdatesEqualPlainLoops) {
    const int32_t h = 4, cnt = 2, d = 2, o = 5, np = 3, b = 2;
    const int64_t k0 = 2, inc = 6;
    const Vec<double> X = random_values(12, 1);
    const Vec<int32_t> Rel{3, 2};
    Vec<double> Y = random_values(panel_block_size(np, b), 2), expected = Y;
    for (int32_t i = 1; i <= d; ++i) {
        const int32_t t = o - Rel(i);
        for (int32_t s = 0; s <= h - i; ++s) {
            double sum = 0.0;
            for (int32_t c = 1; c <= cnt; ++c) {
                sum += X(k0 + i - 1 + (c - 1) * inc) * X(k0 + i - 1 + s + (c - 1) * inc);
            }
            expected(panel_offset(t + s, t, np, b) + 1) -= sum;
        }
    }
    Vec<double> Y2 = Y;
    ll_direct_update_panel(h, cnt, d, k0, o, inc, X, Y, np, b, Rel, R);
    Vec<block_pos> E(5, 0);
    for (int32_t t = 1; t <= 5; ++t) E(t) = panel_diag_place(t - 1, np, b);
    ll_direct_update_diagpos(h, cnt, d, k0, o, inc, E, X, Y2, Rel, R);
    for (int64_t k = 1; k <= Y.size(); ++k) {
        EXPECT_NEAR(Y(k), expected(k), tol) << k;
        EXPECT_EQ(Y2(k), Y(k)) << k;
    }
}

TEST(BlockKernels, PackedUpdateThroughTheTemporaryEqualsPlainLoops) {
    const int32_t h = 5, cnt = 3, d = 3;
    const int64_t k0 = 1, inc = 5, ldY = 5;
    const double alpha = -0.5;
    const Vec<double> X = random_values(15, 3);
    Vec<double> Y = random_values(15, 4), expected = Y, T(h, 0.0);
    int64_t s = 1;
    for (int32_t i = 1; i <= d; ++i) {
        for (int32_t q = 0; q <= h - i; ++q) {
            double sum = 0.0;
            for (int32_t c = 1; c <= cnt; ++c) {
                sum += X(k0 + i - 1 + (c - 1) * inc) * X(k0 + i - 1 + q + (c - 1) * inc);
            }
            expected(s + q) += alpha * sum;
        }
        s += ldY - i + 1;
    }
    ll_update_packed_via_temp(h, cnt, d, k0, inc, alpha, X, Y, ldY, T, R);
    for (int64_t k = 1; k <= Y.size(); ++k) EXPECT_NEAR(Y(k), expected(k), tol) << k;
    EXPECT_EQ(T, Vec<double>(h, 0.0));
    // No source column: the zero temporary is added, nothing changes.
    Vec<double> Z = Y;
    ll_update_packed_via_temp(h, 0, d, k0, inc, alpha, X, Y, ldY, T, R);
    EXPECT_EQ(Y, Z);
}

// Columns 1 and 2 (4 and 3 values) update columns 3 and 4 (2 and 1 values) of one array.
TEST(BlockKernels, ColumnUpdatesEqualPlainLoops) {
    const Vec<int64_t> P{1, 5, 8, 10}, Q{4, 3, 2, 1};
    Vec<double> W = random_values(10, 5), expected = W;
    for (int32_t i = 1; i <= 2; ++i) {
        const int32_t t = 2 + i, len = 2 - i + 1;
        for (int32_t j = 1; j <= 2; ++j) {
            const int64_t from = P(j) + Q(j) - len;
            for (int32_t q = 0; q < len; ++q) expected(P(t) + q) -= W(from) * W(from + q);
        }
    }
    ll_direct_update_columns(3, 1, 2, 2, 2, P, W, Q, R);
    for (int64_t k = 1; k <= W.size(); ++k) EXPECT_NEAR(W(k), expected(k), tol) << k;
}

// A source of 2 columns whose 3 pending rows are columns 2, 4 and 5 of a panel target (5
// columns, width 2): the scatter through the diagonal-place table, the one through the layout
// formula and a plain loop agree.
TEST(BlockKernels, PanelScatterThroughDiagonalPlaces) {
    const int32_t nc = 5, np = 3, b = 2, n = 3, ncK = 2;
    const int64_t nrK = 3;
    const Vec<double> E = random_values(6, 8);
    const Vec<int32_t> relind{3, 1, 0};  // nc - column
    Vec<double> Y = random_values(panel_block_size(np, b), 9), Y2 = Y, expected = Y;
    for (int32_t t = 1; t <= n; ++t) {
        for (int32_t q = t; q <= n; ++q) {
            double sum = 0.0;
            for (int32_t c = 0; c < ncK; ++c) sum += E(t + c * nrK) * E(q + c * nrK);
            expected(panel_offset(nc - relind(q), nc - relind(t), np, b) + 1) -= sum;
        }
    }
    Vec<block_pos> D(nc, 0);
    for (int32_t c = 1; c <= nc; ++c) D(c) = panel_diag_place(c - 1, np, b);
    Vec<double> tmp(n, 0.0);
    test_scatter_panel_update(n, ncK, n, 1, nc, nrK, D.data(), E, Y.data(), np, b, relind,
                              tmp.data(), R);
    scatter_panel_update(n, ncK, n, 1, nc, nrK, E, Y2.data(), np, b, relind, tmp.data(), R);
    EXPECT_EQ(Y, Y2);
    for (int64_t k = 1; k <= Y.size(); ++k) EXPECT_NEAR(Y(k), expected(k), tol) << k;
    EXPECT_EQ(tmp, Vec<double>(n, 0.0));
}

TEST(BlockKernels, UnblockedKachmanEqualsLapackOrReplacesPivots) {
    const int32_t n = 6;
    const Mat<double> A = spd(n, 6);
    Mat<double> F = A;
    Vec<double> ref(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) ref(i) = A(i, i);
    Vec<int32_t> flags(n, 0);
    int32_t lost = -1, status = -1;
    kachman_dense_unblocked(n, F.data(), n, 1e-10, 1e-10, lost, ref.data(), flags.data(), R,
                            status);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(status, 0);
    const Mat<double> L = lapack_cholesky(A);
    for (int32_t j = 1; j <= n; ++j)
        for (int32_t i = j; i <= n; ++i) EXPECT_NEAR(F(i, j), L(i, j), tol) << i << "," << j;
    // A first reference value not above tol_abs: unit pivot, zeros below, one lost.
    Mat<double> G = A;
    ref(1) = 0.0;
    kachman_dense_unblocked(n, G.data(), n, 1e-10, 1e-10, lost, ref.data(), flags.data(), R,
                            status);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(flags(1), -1);
    EXPECT_EQ(G(1, 1), 1.0);
    for (int32_t i = 2; i <= n; ++i) EXPECT_EQ(G(i, 1), 0.0);
}

TEST(BlockKernels, PanelPotrfEqualsLapack) {
    for (int32_t n : {5, 6}) {  // last panel narrower, and all panels full
        const int32_t b = 2, np = (n + b - 1) / b;
        const Mat<double> A = spd(n, 7);
        Vec<double> block(panel_block_size(np, b), 0.0);
        for (int32_t j = 1; j <= n; ++j)
            for (int32_t i = j; i <= n; ++i) block(panel_offset(i, j, np, b) + 1) = A(i, j);
        int32_t status = -1;
        panel_block_potrf(n, block.data(), b, np, status, R);
        EXPECT_EQ(status, 0);
        const Mat<double> L = lapack_cholesky(A);
        for (int32_t j = 1; j <= n; ++j) {
            for (int32_t i = j; i <= n; ++i) {
                EXPECT_NEAR(block(panel_offset(i, j, np, b) + 1), L(i, j), tol) << n;
            }
        }
        // Column 3 a copy of column 1: the second panel's first minor fails.
        Mat<double> S = A;
        for (int32_t i = 1; i <= n; ++i) S(i, 3) = S(3, i) = A(i, 1);
        S(3, 3) = A(1, 1);
        for (int32_t j = 1; j <= n; ++j)
            for (int32_t i = j; i <= n; ++i) block(panel_offset(i, j, np, b) + 1) = S(i, j);
        panel_block_potrf(n, block.data(), b, np, status, R);
        EXPECT_EQ(status, 1);
    }
}

}  // namespace
}  // namespace quarnel
