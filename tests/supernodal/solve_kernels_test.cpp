// The one-vector and many-right-hand-side solve kernels against the solver's own substitution
// and dense references, in both orientations, with flags, a start position and threads.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor_problems.h"
#include "supernodal/solve/sx2_solve_kernels.h"
#include "supernodal/solve_fixtures.h"

namespace quarnel {
namespace {

using testing::factor_recipe;
using testing::install_dense_factor;

constexpr int N = 14;

struct kernel_case {
    const char* name;
    std::vector<int> first_columns;
    int panel_size;
    bool cholesky;
    std::vector<int> flagged;  // factor positions (the identity ordering is used)
};

// Column supernodes below a root of 6 columns; P = 2 or 3 makes the root (and any supernode
// without rows below and more than P columns) panel-layout, with a last panel of 1 or 2.
const std::vector<kernel_case> kernel_cases = {
    {"columns ldl", {1, 3, 4, 7, 9}, 8, false, {}},
    {"panel root ldl", {1, 3, 4, 7, 9}, 2, false, {}},
    {"panel root chol", {1, 3, 4, 7, 9}, 2, true, {}},
    {"one block chol P=3", {1}, 3, true, {}},
    {"flag in a column supernode", {1, 3, 4, 7, 9}, 8, false, {5}},
    {"flags chol", {1, 3, 4, 7, 9}, 8, true, {2, 12}},
};

std::vector<double> values(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<double> b(n);
    for (double& v : b) v = u(gen);
    return b;
}

sx2_factor_view install(const kernel_case& c, const Mat<double>& A) {
    install_dense_factor(A,
                         factor_recipe{c.first_columns, c.panel_size, c.cholesky, {}, c.flagged});
    const kelpo_module_state& m = kelpo_module();
    return sx2_view(m.factor, N, static_cast<int32_t>(m.kelpo_int_params(IP_NS)));
}

// The single-vector kernels (lower, diagonal, upper) solve as the solver's own steps do.
TEST(SolveKernels, OneVectorSolveEqualsTheSolversSteps) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    for (const kernel_case& c : kernel_cases) {
        SCOPED_TRACE(c.name);
        const sx2_factor_view v = install(c, A);
        const bool ldl = !c.cholesky;
        std::vector<double> b = values(N, 3), x = b, y = b;
        b[3] = 0.0;  // a zero value is worked like any other
        x = y = b;
        int32_t st = -1;
        sx2_lower_solve(v, 1, x.data(), ldl, st);
        EXPECT_EQ(st, 0);
        sx2_diagonal_solve(v, 1, x.data(), ldl, st);
        EXPECT_EQ(st, 0);
        sx2_upper_solve(v, 1, x.data(), ldl, st);
        EXPECT_EQ(st, 0);
        solve_sx2_lower(v, y.data(), ldl, st);
        if (ldl) solve_sx2_diag(v, y.data(), st);
        solve_sx2_upper(v, y.data(), ldl, st);
        for (int i = 0; i < N; ++i) EXPECT_EQ(x[i], y[i]) << i + 1;
        std::vector<int> zero(c.flagged.begin(), c.flagged.end());
        const std::vector<double> dense = testing::dense_solve(A, b, zero);
        for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], dense[i], 1e-11) << i + 1;
        // The diagonal step that reads EXIDIAG gives the same.
        std::vector<double> z1 = b, z2 = b;
        sx2_diagonal_solve(v, 2, z1.data(), ldl, st);  // nrhs 2 is accepted here
        EXPECT_EQ(st, 0);
        sx2_diagonal_solve_exidiag(v, z2.data(), ldl, st);
        for (int i = 0; i < N; ++i) EXPECT_EQ(z1[i], z2[i]) << i + 1;
    }
}

TEST(SolveKernels, StatusRules) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    sx2_factor_view v = install(kernel_cases[0], A);
    std::vector<double> x = values(N, 4), keep = x, y(N, 0.0);
    int32_t st = -1;
    sx2_lower_solve(v, 2, x.data(), true, st);
    EXPECT_EQ(st, 1);
    sx2_upper_solve(v, 0, x.data(), true, st);
    EXPECT_EQ(st, 1);
    mult_sx2_inv_LN1(v, 2, x.data(), y.data(), true, st);
    EXPECT_EQ(st, 1);
    mult_sx2_inv_LT1(v, 2, x.data(), y.data(), true, st);
    EXPECT_EQ(st, 1);
    sx2_diagonal_solve(v, 0, x.data(), true, st);
    EXPECT_EQ(st, 1);
    EXPECT_EQ(x, keep);
    // A Cholesky factor: both diagonal steps return 0 at once, even for neq < 1.
    v.neq = 0;
    sx2_diagonal_solve(v, 1, x.data(), false, st);
    EXPECT_EQ(st, 0);
    sx2_diagonal_solve_exidiag(v, x.data(), false, st);
    EXPECT_EQ(st, 0);
    sx2_diagonal_solve_exidiag(v, x.data(), true, st);
    EXPECT_EQ(st, 1);
    int32_t ms = -1;
    sx2_lower_msolve(v, false, 1, x.data(), 1, N, true, ms);
    EXPECT_EQ(ms, 1);
    v.neq = N;
    sx2_upper_msolve(v, true, 0, x.data(), 1, N, true, ms);
    EXPECT_EQ(ms, 1);
    EXPECT_EQ(x, keep);
}

// x = L~^-1 b and L~^-T b from a start position, against dense triangular solves with L~
// (L for Cholesky, L D^1/2 for LDL) on b with the entries before the start taken as zero.
TEST(SolveKernels, ProductsFromAStartEqualDenseProducts) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    for (const kernel_case& c : kernel_cases) {
        if (!c.flagged.empty()) continue;
        const sx2_factor_view v = install(c, A);
        const bool ldl = !c.cholesky;
        const Mat<double> F = testing::dense_factor(kelpo_module().factor, N);
        Mat<double> Lt(N, N, 0.0);  // L~
        for (int j = 1; j <= N; ++j) {
            const double s = ldl ? std::sqrt(F(j, j)) : 1.0;
            for (int i = j; i <= N; ++i) Lt(i, j) = i == j ? (ldl ? s : F(j, j)) : F(i, j) * s;
        }
        for (int start : {1, 5, 8, 0, N + 1}) {
            SCOPED_TRACE(std::string(c.name) + " start " + std::to_string(start));
            const int js = start < 1 || start > N ? 1 : start;
            const std::vector<double> b = values(N, 9);
            std::vector<double> x(N, 0.0), want(b);
            int32_t st = -1;
            mult_sx2_inv_LN1(v, 1, b.data(), x.data(), ldl, st, start);
            ASSERT_EQ(st, 0);
            for (int i = js; i <= N; ++i) {
                double s = b[i - 1];
                for (int k = js; k < i; ++k) s -= Lt(i, k) * want[k - 1];
                want[i - 1] = s / Lt(i, i);
            }
            for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], want[i], 1e-12) << i + 1;
            want = b;
            mult_sx2_inv_LT1(v, 1, b.data(), x.data(), ldl, st, start);
            for (int i = N; i >= js; --i) {
                double s = b[i - 1];
                for (int k = i + 1; k <= N; ++k) s -= Lt(k, i) * want[k - 1];
                want[i - 1] = s / Lt(i, i);
            }
            for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], want[i], 1e-12) << i + 1;
        }
    }
}

// The element-wise many-right-hand-side solves equal the one-vector kernels on every column,
// in both orientations and with spaced elements; the blocked forward solve equals them up to
// rounding and has the same bits at 1 and 8 threads.
TEST(SolveKernels, ManyRightHandSidesInBothOrientations) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    const kelpo_routines rt = kelpo_routine_table();
    const int nrhs = 3;
    for (const kernel_case& c : kernel_cases) {
        SCOPED_TRACE(c.name);
        const sx2_factor_view v = install(c, A);
        const bool ldl = !c.cholesky;
        std::vector<std::vector<double>> b, lower, full;
        for (int k = 0; k < nrhs; ++k) {
            b.push_back(values(N, 20 + k));
            std::vector<double> y = b.back();
            int32_t st = -1;
            sx2_lower_solve(v, 1, y.data(), ldl, st);
            lower.push_back(y);
            sx2_upper_solve(v, 1, y.data(), ldl, st);
            full.push_back(y);
        }
        // Columns of a neq x nrhs array (leading dimension N + 2); rows of an nrhs x neq one
        // (leading dimension nrhs + 1); the trans layout with every other element used.
        const int64_t ldc = N + 2, ldr = nrhs + 1;
        std::vector<double> C(ldc * nrhs, 7.0), Rw(ldr * N, 7.0), S(2 * nrhs * N, 7.0);
        for (int k = 0; k < nrhs; ++k) {
            for (int j = 0; j < N; ++j) {
                C[k * ldc + j] = Rw[j * ldr + k] = S[2 * (j * nrhs + k)] = b[k][j];
            }
        }
        std::vector<double> C2 = C, R2 = Rw;
        int32_t st = -1;
        sx2_lower_msolve(v, false, nrhs, C.data(), 1, ldc, ldl, st);
        ASSERT_EQ(st, 0);
        sx2_lower_msolve(v, true, nrhs, Rw.data(), 1, ldr, ldl, st);
        sx2_lower_msolve(v, true, nrhs, S.data(), 2, 2 * nrhs, ldl, st);
        for (int k = 0; k < nrhs; ++k) {
            for (int j = 0; j < N; ++j) {
                EXPECT_EQ(C[k * ldc + j], lower[k][j]);
                EXPECT_EQ(Rw[j * ldr + k], lower[k][j]);
                EXPECT_EQ(S[2 * (j * nrhs + k)], lower[k][j]);
            }
        }
        EXPECT_EQ(C[N], 7.0);  // padding untouched
        if (c.cholesky) {
            sx2_upper_msolve(v, false, nrhs, C.data(), 1, ldc, ldl, st);
            sx2_upper_msolve(v, true, nrhs, Rw.data(), 1, ldr, ldl, st);
            for (int k = 0; k < nrhs; ++k) {
                for (int j = 0; j < N; ++j) {
                    EXPECT_EQ(C[k * ldc + j], full[k][j]);
                    EXPECT_EQ(Rw[j * ldr + k], full[k][j]);
                }
            }
        }
        const int saved = omp_get_max_threads();
        std::vector<double> one_thread;
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            std::vector<double> Cb = C2, Rb = R2;
            sx2_lower_msolve_blas(v, false, nrhs, Cb.data(), ldc, ldl, rt, st);
            ASSERT_EQ(st, 0);
            sx2_lower_msolve_blas(v, true, nrhs, Rb.data(), ldr, ldl, rt, st);
            for (int k = 0; k < nrhs; ++k) {
                for (int j = 0; j < N; ++j) {
                    EXPECT_NEAR(Cb[k * ldc + j], lower[k][j], 1e-12);
                    EXPECT_NEAR(Rb[j * ldr + k], lower[k][j], 1e-12);
                }
            }
            if (threads == 1) {
                one_thread = Cb;
            } else {
                EXPECT_EQ(std::memcmp(Cb.data(), one_thread.data(), Cb.size() * sizeof(double)), 0);
            }
        }
        omp_set_num_threads(saved);
    }
}

// A flagged equation inside a panel supernode goes through the blocked solve like any other
// and is zeroed at the end; the element-wise solve zeroes it when it meets it.
TEST(SolveKernels, FlagInAPanelSupernode) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    const kernel_case c{"flag in panel root", {1, 3, 4, 7, 9}, 2, false, {11}};
    const sx2_factor_view v = install(c, A);
    const std::vector<double> b = values(N, 30);
    std::vector<double> x = b, y = b;
    int32_t st = -1;
    sx2_lower_msolve_blas(v, false, 1, x.data(), N, true, kelpo_routine_table(), st);
    sx2_lower_msolve(v, false, 1, y.data(), 1, N, true, st);
    EXPECT_EQ(x[10], 0.0);
    EXPECT_EQ(y[10], 0.0);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], y[i], 1e-12) << i + 1;
}

TEST(SolveKernels, IndexCopiesRestoreTheArray) {
    const Vec<int32_t> idx{3, 1, 2};
    const std::vector<double> A = {1, 2, 3, 4, 5, 6};  // 3 x 2, leading dimension 3
    std::vector<double> B(6, 0.0), back(6, 0.0);
    gather_rows_by_index(3, 3, idx, 2, A.data(), B.data());
    EXPECT_EQ(B, (std::vector<double>{3, 1, 2, 6, 4, 5}));
    scatter_rows_by_index(3, 3, idx, 2, back.data(), B.data());
    EXPECT_EQ(back, A);
    // Three columns of two values.
    gather_columns_by_index(3, idx, 2, A.data(), B.data());
    EXPECT_EQ(B, (std::vector<double>{5, 6, 1, 2, 3, 4}));
    std::fill(back.begin(), back.end(), 0.0);
    scatter_columns_by_index(3, idx, 2, back.data(), B.data());
    EXPECT_EQ(back, A);
    gather_rows_by_index(3, 0, idx, 2, A.data(), B.data());  // nothing copied
    EXPECT_EQ(B, (std::vector<double>{5, 6, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace quarnel
