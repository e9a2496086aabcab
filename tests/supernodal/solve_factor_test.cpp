// Solves and products with supernodal factors laid out from a dense LDL' of small SPD
// matrices, compared with dense solves; column and panel layouts, LDL and Cholesky factors.
#include <gtest/gtest.h>

#include <numeric>

#include "base/console.h"
#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/solve/kelpo_solve.h"
#include "supernodal/solve/sx2_products.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::dense_solve;
using testing::factor_recipe;
using testing::install_dense_factor;
using testing::random_spd;

// Installs factors computed densely from small random SPD matrices into the solver module, then
// checks solves and factor products against dense solves of the same matrix. Each test calls
// install_dense_factor before any solver entry, since the entries read the factor from the shared
// module. One table of partitions, panel sizes, factor kinds and permutations drives the
// parameterized tests. The tests after it cover flagged equations, refused calls, console lines
// and the start position. Where two routes should do identical arithmetic, results are compared
// exactly instead of within a tolerance.
constexpr int N = 14;

std::vector<int> reversed_perm() {
    std::vector<int> p(N);
    // Despite the name this is a stride, not a reversal: j = 1, 2, 3 give 6, 11, 2, and j = 14
    // gives 1. Values are 1-based, the vector is 0-based.
    for (int j = 1; j <= N; ++j) p[j - 1] = (j * 5) % N + 1;  // 5 and 14 coprime: a permutation
    return p;
}

// The same seed gives the same vector, so tests can rebuild a right-hand side; values lie between
// -2 and 2.
std::vector<double> rhs(unsigned seed, int n = N) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<double> b(n);
    for (double& v : b) v = u(gen);
    return b;
}

void expect_near_vec(const std::vector<double>& got, const std::vector<double>& want,
                     double tol = 1e-11) {
    // A failed size check leaves this helper before the loop can index past the shorter vector.
    // With tol = 0 the comparison below demands equal values.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << "i=" << i + 1;
}

struct solve_case {
    const char* name;
    // 1-based first column of each supernode; the last one runs to N. {1, 3, 4, 7, 9} means
    // columns 1-2, 3, 4-6, 7-8 and 9-14.
    std::vector<int> first_columns;
    int panel_size;
    bool cholesky;
    bool permuted;
};

// Partitions: small column supernodes below a root of 6 columns; with P = 2 the root (and
// any other supernode without rows below it and more than 2 columns) takes the panel layout.
const solve_case solve_cases[] = {
    {"columns_ldl", {1, 3, 4, 7, 9}, 8, false, false},
    {"panel_root_ldl", {1, 3, 4, 7, 9}, 2, false, true},
    {"panel_root_chol", {1, 3, 4, 7, 9}, 2, true, true},
    {"singletons_ldl", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 1, false, true},
    {"one_dense_block_p3", {1}, 3, false, true},
    {"one_dense_block_chol_p5", {1}, 5, true, false},
};

class SolveCases : public ::testing::TestWithParam<solve_case> {};

TEST_P(SolveCases, SolveMatchesDenseSolve) {
    const solve_case& c = GetParam();
    const Mat<double> A = random_spd(N, 0.25, 7);
    // The fields are the partition, panel size, Cholesky switch, permutation and flagged
    // equations. An empty vector in the last two means natural order and no flags.
    factor_recipe r{c.first_columns,
                    c.panel_size,
                    c.cholesky,
                    c.permuted ? reversed_perm() : std::vector<int>{},
                    {}};
    install_dense_factor(A, r);
    const std::vector<double> b = rhs(3);
    // Filled with -1 so that a component the solve does not write shows up in the comparison.
    std::vector<double> x(N, -1.0);
    int32_t status = -1;
    kelpo_solve(b, x, status);
    ASSERT_EQ(status, 0);
    expect_near_vec(x, dense_solve(A, b));
    EXPECT_GE(kelpo_module().kelpo_real_params(RP_TIME_SOLVE), 0.0);
    // The same array as right-hand side and solution.
    std::vector<double> y = b;
    kelpo_solve(y, y, status);
    ASSERT_EQ(status, 0);
    // Solving in place must give the same values to the last bit, hence tolerance 0.
    expect_near_vec(y, x, 0);
}

TEST_P(SolveCases, SeveralRightHandSidesInBothLayouts) {
    const solve_case& c = GetParam();
    const Mat<double> A = random_spd(N, 0.25, 7);
    install_dense_factor(A, {c.first_columns,
                             c.panel_size,
                             c.cholesky,
                             c.permuted ? reversed_perm() : std::vector<int>{},
                             {}});
    const int nrhs = 3;
    std::vector<double> cols(N * nrhs), rowsb(N * nrhs);
    std::vector<std::vector<double>> want;
    for (int k = 0; k < nrhs; ++k) {
        const std::vector<double> b = rhs(10 + k);
        want.push_back(dense_solve(A, b));
        // cols keeps each right-hand side contiguous, while rowsb keeps the values of one equation
        // together. For k = 1, i = 2 the value goes to cols[16] and rowsb[7].
        for (int i = 0; i < N; ++i) cols[k * N + i] = rowsb[i * nrhs + k] = b[i];
    }
    int32_t status = -1;
    kelpo_msolve(false, nrhs, cols, status);
    ASSERT_EQ(status, 0);
    {
        console_capture cap;  // the trans layout writes a free-format line of the extents
        kelpo_msolve(true, nrhs, rowsb, status);
    }
    ASSERT_EQ(status, 0);
    for (int k = 0; k < nrhs; ++k) {
        for (int i = 0; i < N; ++i) {
            EXPECT_NEAR(cols[k * N + i], want[k][i], 1e-11);
            EXPECT_NEAR(rowsb[i * nrhs + k], want[k][i], 1e-11);
        }
    }
}

TEST_P(SolveCases, ProductsInvertEachOtherAndComposeToTheSolve) {
    const solve_case& c = GetParam();
    const Mat<double> A = random_spd(N, 0.25, 7);
    install_dense_factor(A, {c.first_columns,
                             c.panel_size,
                             c.cholesky,
                             c.permuted ? reversed_perm() : std::vector<int>{},
                             {}});
    const std::vector<double> x = rhs(5);
    std::vector<double> y(N), z(N);
    int32_t status = -1;
    kelpo_mult_factor_vector(x, y, status);  // task 100: P' L~ P x
    ASSERT_EQ(status, 0);
    kelpo_mult_factor_vector(y, z, status, true);  // task 95: P' L~^-1 P
    ASSERT_EQ(status, 0);
    // Applying the factor and then its inverse must return the starting vector.
    expect_near_vec(z, x);
    // P' L~^-T P P' L~^-1 P b = A^-1 b.
    kelpo_mult_factor_vector(x, y, status, true);
    kelpo_mult_factor_vector(y, y, status, true, true);  // in place, task 90
    ASSERT_EQ(status, 0);
    expect_near_vec(y, dense_solve(A, x));
    // A = P' L~ L~' P: x' A x = |L~' P x|^2, checked via |L~^-1 P b|^2 = b' A^-1 b.
    kelpo_mult_factor_vector(x, y, status, true);
    const std::vector<double> s = dense_solve(A, x);
    // Here y = P' L~^-1 P x. The outer permutation does not change the norm, so y'y equals x' A^-1
    // x, which the dense solution s gives independently.
    EXPECT_NEAR(std::inner_product(y.begin(), y.end(), y.begin(), 0.0),
                std::inner_product(x.begin(), x.end(), s.begin(), 0.0), 1e-10);
}

TEST_P(SolveCases, MatrixProductEqualsVectorProductRowByRow) {
    const solve_case& c = GetParam();
    const Mat<double> A = random_spd(N, 0.25, 7);
    install_dense_factor(A, {c.first_columns,
                             c.panel_size,
                             c.cholesky,
                             c.permuted ? reversed_perm() : std::vector<int>{},
                             {}});
    const int nrhs = 3;
    // A strided view: X lives in the first 3 rows of a 5-row array.
    Mat<double> store(5, N, 99.0);
    std::vector<std::vector<double>> want;
    for (int k = 1; k <= nrhs; ++k) {
        std::vector<double> v = rhs(20 + k), y(N);
        // Gives the second vector four leading zeros, so rows of one block differ in where their
        // nonzeros begin. Without pre-permutation these stay the first equations of the factor.
        if (k == 2) std::fill(v.begin(), v.begin() + 4, 0.0);
        for (int j = 1; j <= N; ++j) store(k, j) = v[j - 1];
        int32_t st = -1;
        // The reference is computed vector by vector first, because the matrix product later
        // overwrites store in place. The four flags are inverse, transposed, pre-permutation and
        // post-permutation.
        kelpo_mult_factor_vector(v, y, st, true, false, false, true);
        ASSERT_EQ(st, 0);
        want.push_back(y);
    }
    int32_t status = -1;
    // The view has nrhs rows and N columns, with a step of 5 between columns, the row count of
    // store.
    kelpo_mult_factor_matrix(nrhs, MatRef<double>{store.data(), nrhs, N, 5}, status, true, false,
                             false, true);
    ASSERT_EQ(status, 0);
    for (int k = 1; k <= nrhs; ++k) {
        for (int j = 1; j <= N; ++j) EXPECT_NEAR(store(k, j), want[k - 1][j - 1], 1e-12);
    }
    for (int j = 1; j <= N; ++j) EXPECT_EQ(store(4, j), 99.0);
}

// The case name becomes part of the test name, so it must be unique and contain no spaces or
// punctuation marks such as dashes.
INSTANTIATE_TEST_SUITE_P(Layouts, SolveCases, ::testing::ValuesIn(solve_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SolveFlags, FlaggedEquationsAreZeroAndPassNothingOn) {
    const Mat<double> A = random_spd(N, 0.3, 11);
    const std::vector<int> flagged = {3, 12};  // caller's equations
    // Both slot values must give the same results, since the expectations below do not depend on
    // the slot.
    for (int constraint_slot : {0, 1}) {
        install_dense_factor(A, {{1, 3, 4, 7, 9}, 2, false, reversed_perm(), flagged});
        kelpo_module().kelpo_int_params(IP_CONSTRAINTS) = constraint_slot;
        std::vector<double> b = rhs(4), x(N);
        int32_t status = -1;
        kelpo_solve(b, x, status);
        ASSERT_EQ(status, 0);
        // The reference solve receives the same flagged list, in the caller's 1-based numbering;
        // equations 3 and 12 are x[2] and x[11].
        const std::vector<double> want = dense_solve(A, b, flagged);
        expect_near_vec(x, want);
        EXPECT_EQ(x[2], 0.0);
        EXPECT_EQ(x[11], 0.0);
        // Changing a flagged right-hand side value changes nothing.
        b[2] += 100;
        std::vector<double> x2(N);
        kelpo_solve(b, x2, status);
        expect_near_vec(x2, x, 0);
        // The products: flagged components zero in all three.
        std::vector<double> y(N);
        for (bool inv : {false, true}) {
            for (bool tr : {false, true}) {
                // b still carries the added 100, so a zero in y[2] comes from the flag and not
                // from the input.
                kelpo_mult_factor_vector(b, y, status, inv, tr);
                ASSERT_EQ(status, 0);
                EXPECT_EQ(y[2], 0.0);
                EXPECT_EQ(y[11], 0.0);
            }
        }
    }
}

TEST(SolveFlags, NonPositivePivotGivesZeroComponent) {
    const Mat<double> A = random_spd(6, 0.5, 2);
    install_dense_factor(A, {{1, 3}, 2, false, {}, {}});
    sx2_factor& f = kelpo_module().factor;
    // With the partition {1, 3}, equation 5 belongs to supernode 2, columns 3 to 6. EXTLNZ(2) is
    // where its values start and EXIDIAG(5) the 1-based place of the pivot within them, hence the
    // -1.
    f.ELNZ(f.EXTLNZ(2) + f.EXIDIAG(5) - 1) = -1.0;  // pivot of equation 5
    std::vector<double> b = rhs(1, 6), x(6);
    int32_t status = -1;
    kelpo_solve(b, x, status);
    EXPECT_EQ(status, 0);
    // No permutation was installed, so equation 5 is x[4]. The solve still reports status 0.
    EXPECT_EQ(x[4], 0.0);
}

TEST(SolveStatus, StateAndExtentsAreChecked) {
    const Mat<double> A = random_spd(N, 0.25, 7);
    install_dense_factor(A, {{1, 3, 4, 7, 9}, 2, false, {}, {}});
    // x is filled with 7 so that the refused calls below can be shown to leave it alone.
    std::vector<double> b = rhs(1), x(N, 7.0), longer(N + 1);
    int32_t status = -1;
    kelpo_solve(longer, x, status);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    kelpo_mult_factor_vector(b, longer, status);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    // Two right-hand sides need 2 * 14 = 28 values; the block has 29.
    std::vector<double> block(N * 2 + 1);
    kelpo_msolve(false, 2, block, status);
    EXPECT_EQ(status, kelpo_status::size_mismatch);
    // Vectors lie along the rows of X, so the column count is the extent that must equal N.
    Mat<double> X(2, N + 1, 0.0);
    kelpo_mult_factor_matrix(2, X.ref(), status, true);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    std::vector<double> empty;
    kelpo_msolve(false, 0, empty, status);
    EXPECT_EQ(status, 0);  // nothing to solve
    {
        console_capture cap;
        // The same empty block is an error in the trans layout, although the other layout accepts
        // it.
        kelpo_msolve(true, 0, empty, status);
    }
    EXPECT_EQ(status, kelpo_status::solve_trouble);
    for (int64_t state : {STAT_SYMFAC, STAT_SPINV}) {
        kelpo_module().kelpo_int_params(IP_STATE) = state;
        // A marker that no measured time can equal: a refused call must not touch the timer slot.
        kelpo_module().kelpo_real_params(RP_TIME_SOLVE) = -5;
        kelpo_solve(b, x, status);
        EXPECT_EQ(status, kelpo_status::invalid_step);
        EXPECT_EQ(x[0], 7.0);
        kelpo_mult_factor_vector(b, x, status);
        EXPECT_EQ(status, kelpo_status::invalid_step);
        EXPECT_EQ(kelpo_module().kelpo_real_params(RP_TIME_SOLVE), -5);
    }
}

TEST(SolveLines, ProductLinesAndTheUnimplementedProducts) {
    const Mat<double> A = random_spd(N, 0.25, 7);
    install_dense_factor(A, {{1, 3, 4, 7, 9}, 2, false, {}, {}});
    std::vector<double> b = rhs(1), y(N);
    int32_t status = -1;
    {
        console_capture cap;
        // The last two arguments are start position 4 and print level 3. The permutation flags are
        // left to their defaults, which here do both permutations, so the start is put back and
        // the console reports startj as 1.
        kelpo_mult_factor_vector(b, y, status, true, false, std::nullopt, std::nullopt, 4, 3);
        EXPECT_EQ(cap.text(),
                  "* pre-permutation of the right hand side\n* reset starting position\n"
                  "* startj=         1\n* mult_sx2_inv_LT (TRSM_LN) non-transposed\n"
                  "* post-permutation of solutions\n");
    }
    {
        // kelpo_msolve overwrites its block with the solutions, so it works on a copy of b.
        std::vector<double> block = b;
        console_capture cap;
        kelpo_msolve(false, 1, block, status, std::nullopt, std::nullopt, -3);
        EXPECT_EQ(cap.text(),
                  " multiple-solution -----\n   nrhs       =     1\n   trans      =     F\n"
                  "   rows order =         14\n   cols order =          1\n"
                  " - lower solution;    rhs=    1\n - diagonal solution; rhs=    1\n"
                  " - upper solution;    rhs=    1\n");
    }
    Mat<double> X(1, N, 1.0);
    for (bool inverse : {false, true}) {
        // The transposed matrix product ends the run with or without inverse, so each call needs
        // run_captured.
        const auto r = testing::run_captured(
            [&] { kelpo_mult_factor_matrix(1, X.ref(), status, inverse, true); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, "Not implemented yet.\n");
    }
}

TEST(SolveStart, StartPositionSkipsLeadingEquations) {
    const Mat<double> A = random_spd(N, 0.25, 7);
    install_dense_factor(A, {{1, 3, 4, 7, 9}, 2, false, {}, {}});
    std::vector<double> x = rhs(8), full(N), started(N);
    // Equations 1 to 5 are zero, so a forward solve leaves them zero and starting at 6 skips no
    // work that matters. Both permutations are off, so the start counts in the factor's own order.
    std::fill(x.begin(), x.begin() + 5, 0.0);
    int32_t status = -1;
    kelpo_mult_factor_vector(x, full, status, true, false, false, false);
    kelpo_mult_factor_vector(x, started, status, true, false, false, false, 6);
    expect_near_vec(started, full, 0);
    // Starts outside 1..N must give the full product. Had N + 1 been taken literally, the result
    // would have stayed a copy of x.
    for (int32_t start : {0, -5, N + 1}) {
        kelpo_mult_factor_vector(x, started, status, true, false, false, false, start);
        expect_near_vec(started, full, 0);
    }
}

// With leading values that are not zero the start shows: the equations before it keep the
// copied values, the others are the product of the vector whose leading equations are zero,
// also when the start falls inside a supernode (4-6 and 7-8 here). A pre-permutation puts the
// start back to 1.
TEST(SolveStart, EquationsBeforeTheStartKeepTheirValues) {
    const Mat<double> A = random_spd(N, 0.25, 7);
    const std::vector<double> x = rhs(9);
    int32_t status = -1;
    for (const int32_t start : {5, 6, 8}) {
        SCOPED_TRACE(start);
        std::vector<double> tail = x, full(N), started(N, -1.0);
        // For start = 6 this clears equations 1 to 5, so the full product of tail shows what the
        // equations from 6 on should give when nothing comes from the earlier ones.
        std::fill(tail.begin(), tail.begin() + (start - 1), 0.0);
        for (const bool ldl : {true, false}) {
            // The factor is installed anew for each kind, because LDL and Cholesky factors are
            // laid out from the same matrix but hold different values.
            install_dense_factor(A, {{1, 3, 4, 7, 9}, 2, !ldl, {}, {}});
            kelpo_mult_factor_vector(tail, full, status, true, false, false, false);
            kelpo_mult_factor_vector(x, started, status, true, false, false, false, start);
            ASSERT_EQ(status, 0);
            for (int32_t i = 0; i < start - 1; ++i) EXPECT_EQ(started[i], x[i]) << i + 1;
            // Exact equality: skipping leading equations must run the same arithmetic as carrying
            // zeros through them.
            for (int32_t i = start - 1; i < N; ++i) EXPECT_EQ(started[i], full[i]) << i + 1;
            kelpo_mult_factor_vector(x, full, status, true, false, true, false);
            // With pre-permutation on, the start is ignored, so the nonzero leading values of x
            // take part and both calls must agree throughout.
            kelpo_mult_factor_vector(x, started, status, true, false, true, false, start);
            expect_near_vec(started, full, 0);
        }
    }
}

}  // namespace
}  // namespace quarnel
