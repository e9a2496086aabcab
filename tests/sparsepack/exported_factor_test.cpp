// The factor exported by the package and the solves with it: L D L' against the permuted
// matrix, solves and half-solves against dense references, the zero-pivot rules on a factor
// drawn by hand, the 8-byte twins, and solves from 8 threads at once.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "sparse/exported_factor_solve.h"
#include "sparsepack/dense_reference.h"
#include "sparsepack/package_fixture.h"

namespace quarnel::testing {
namespace {

// A factorised matrix with its permutation, its exported factor and a dense reference.
struct ExportedFactor : PackageTest {
    mme_builder b = random_mme(4, 150, 31);
    ija_matrix M;
    // Row k of F belongs to equation perm(k) of A, and iperm turns an equation number back into
    // its place in the factor. Right-hand sides and ref use the equation numbering; the
    // half-solves below work in factor order.
    sparse_ija A, F;
    Vec<int32_t> perm, iperm;
    Mat<double> dense;
    dense_result ref;

    void SetUp() override {
        PackageTest::SetUp();
        M = b.matrix(5);
        A = to_ija(M);
        dense = dense_from_ija(M);
        ref = dense_spd(dense, b.rhs);
        // When the reference factorisation fails, dense_spd returns before filling x and inverse.
        // A fatal failure in SetUp also keeps googletest from running the test body on them.
        ASSERT_EQ(ref.info, 0);
        perm = Vec<int32_t>(A.n);
        iperm = Vec<int32_t>(A.n);
        TORNIXER4("factorization", A);
        TORNIXER4("perm", A, {.PERM = perm});
        TORNIXER4("export", A, {.factija = &F});
        // For perm = (3, 1, 2) this gives iperm = (2, 3, 1).
        for (int32_t k = 1; k <= A.n; ++k) iperm(perm(k)) = k;
    }
};

TEST_F(ExportedFactor, LDLtIsThePermutedMatrix) {
    const int32_t n = A.n;
    EXPECT_EQ(F.n, n);
    EXPECT_EQ(F.tag, "IJA4");
    EXPECT_FALSE(F.sorted);
    EXPECT_EQ(F.ia(1), 1);
    EXPECT_EQ(F.nel, F.ia(n + 1) - 1);
    EXPECT_EQ(F.nel, n + tornix_core().record.get_int(slot_maxlnz));
    Mat<double> L(n, n, 0.0);
    Vec<double> d(n);
    // Row i of F holds D(i) first and then the elements of column i of L below the diagonal, so an
    // entry with column index j goes to L(j, i). The unit diagonal of L is implied, not stored.
    for (int32_t i = 1; i <= n; ++i) {
        L(i, i) = 1.0;
        ASSERT_EQ(F.ja(F.ia(i)), i) << "diagonal first";
        d(i) = F.a(F.ia(i));
        for (int32_t k = F.ia(i) + 1; k < F.ia(i + 1); ++k) {
            ASSERT_GT(F.ja(k), i);
            L(F.ja(k), i) = F.a(k);
        }
    }
    double scale = 0.0;
    // No element of a positive definite matrix exceeds its largest diagonal element in magnitude,
    // so that one sets the scale.
    for (int32_t i = 1; i <= n; ++i) scale = std::max(scale, std::fabs(dense(i, i)));
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i; j <= n; ++j) {
            double s = 0.0;
            for (int32_t k = 1; k <= i; ++k) s += L(i, k) * d(k) * L(j, k);
            ASSERT_NEAR(s, dense(perm(i), perm(j)), 1e-12 * scale) << i << " " << j;
        }
    }
    // Exporting again, into a record that holds a factor, gives the same factor.
    sparse_ija again = F;
    // The spoiled value would survive an export that left the old contents in place.
    again.a(1) = -1.0;
    TORNIXER4("export", A, {.factija = &again});
    EXPECT_TRUE(again.ia == F.ia && again.ja == F.ja && again.a == F.a);
}

TEST_F(ExportedFactor, SolvesReproduceTheDenseSolution) {
    const double tol = 1e-10 * max_abs(ref.x);
    Vec<double> x = b.rhs;
    SOLVE_FACTOR_IJA(F, x, perm.data());
    EXPECT_LE(max_abs_diff(x, ref.x), tol);
    Vec<double> via_iperm = b.rhs;
    SOLVE_FACTOR_IJA(F, via_iperm, nullptr, iperm.data());
    // perm and iperm describe one permutation, so the same operations should run in the same order
    // and the results must be equal, not just close.
    EXPECT_TRUE(via_iperm == x);
    Vec<int32_t> wrong(A.n, 1);  // ignored when perm is given
    Vec<double> both = b.rhs;
    SOLVE_FACTOR_IJA(F, both, perm.data(), wrong.data());
    EXPECT_TRUE(both == x);
    Vec<double> pack(A.n);
    TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = pack});
    EXPECT_LE(max_abs_diff(x, pack), tol);

    // A strided right-hand side: row 2 of a 3 x n array.
    Mat<double> rows(3, A.n, 9.0);
    for (int32_t i = 1; i <= A.n; ++i) rows(2, i) = b.rhs(i);
    // Mat stores by columns, so row 2 begins at offset 1 and its elements lie 3 apart: offsets 1,
    // 4, 7. The 9.0 in row 1 shows up a write with a wrong stride or start.
    SOLVE_FACTOR_IJA(F, strided_ref<double>(rows.data() + 1, 3, A.n), perm.data());
    for (int32_t i = 1; i <= A.n; ++i) {
        ASSERT_EQ(rows(2, i), x(i));
        ASSERT_EQ(rows(1, i), 9.0);
    }

    // Blocks: each right-hand side as the single solve gives it.
    const int32_t k = 3;
    Mat<double> X(k, A.n);
    for (int32_t r = 1; r <= k; ++r)
        for (int32_t i = 1; i <= A.n; ++i) X(r, i) = r * b.rhs(i) + i;
    Mat<double> Y = X, Z = X;
    SOLVE_FACTOR_IJA_MULTI(F, k, Y.ref(), perm.data());
    SOLVE_FACTOR_IJA_MULTI(F, k, Z.ref(), nullptr, iperm.data());
    for (int32_t r = 1; r <= k; ++r) {
        Vec<double> v(A.n);
        for (int32_t i = 1; i <= A.n; ++i) v(i) = X(r, i);
        SOLVE_FACTOR_IJA(F, v, perm.data());
        for (int32_t i = 1; i <= A.n; ++i) {
            ASSERT_NEAR(Y(r, i), v(i), 1e-12 * max_abs(v));
            ASSERT_EQ(Z(r, i), Y(r, i));
        }
    }
}

TEST_F(ExportedFactor, HalfSolveNormsAreTheDiagonalOfTheInverse) {
    const int32_t n = A.n;
    for (int32_t j = 1; j <= n; ++j) {
        Vec<double> e(n, 0.0);
        const int32_t at = iperm(j);
        e(at) = 1.0;
        // The forward half-solve applies D^(-1/2) L^(-1). With e the unit vector of equation j in
        // factor order, the squared length of the result is e' (L D L')^(-1) e, the j-th diagonal
        // element of the inverse. The elements before position at are zero and stay zero, so the
        // solve may start there.
        FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), e, at);
        double s = 0.0;
        for (double v : e) s += v * v;
        ASSERT_NEAR(s, ref.inverse(j, j), 1e-12 * ref.inverse(j, j)) << j;
    }
    // Rows before the start are neither read nor written.
    Vec<double> y(n, 0.0), z(n, 0.0);
    for (int32_t i = 10; i <= n; ++i) y(i) = z(i) = std::sin(i);
    // A start of 10 must leave this 42 alone; z has 0 in its place because its solve starts at row
    // 1, where a nonzero could spread into later rows.
    y(3) = 42.0;
    FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), y, 10);
    FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), z, 1);
    EXPECT_EQ(y(3), 42.0);
    for (int32_t i = 10; i <= n; ++i) ASSERT_EQ(y(i), z(i));

    // The block form column by column, and the backward half-solve after the forward one.
    const int32_t k = 2, ldx = 4;
    // Right-hand side r of equation i sits at (i - 1) * ldx + r - 1. With ldx = 4 and k = 2 the
    // last two places of each group are padding that keeps -7.
    std::vector<double> X(static_cast<size_t>(ldx * n), -7.0);
    for (int32_t i = 1; i <= n; ++i) {
        X[static_cast<size_t>((i - 1) * ldx)] = b.rhs(i);
        X[static_cast<size_t>((i - 1) * ldx + 1)] = std::cos(i);
    }
    FSOLVE_FACTOR_IJA_MULTI(F.n, F.ia.data(), F.ja.data(), F.a.data(), X.data(), ldx, k, 1);
    Vec<double> c1 = b.rhs, full = b.rhs;
    FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), c1, 1);
    for (int32_t i = 1; i <= n; ++i) {
        ASSERT_NEAR(X[static_cast<size_t>((i - 1) * ldx)], c1(i), 1e-12 * max_abs(c1));
        ASSERT_EQ(X[static_cast<size_t>((i - 1) * ldx + 2)], -7.0) << "beyond nrhs";
    }
    // The backward half applies L'^(-1) D^(-1/2), so the two halves together give the full solve.
    // No permutation is passed, hence both sides stay in factor order.
    BSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), c1);
    SOLVE_FACTOR_IJA(F, full);
    EXPECT_LE(max_abs_diff(c1, full), 1e-12 * max_abs(full));
}

TEST_F(ExportedFactor, EightBytePointersGiveTheSameResults) {
    // Only the row pointers change width; indices and values are the same, and so is the
    // arithmetic. The results are therefore compared with ==.
    sparse_ija8 F8;
    CONVERT_IJA_IJA8(F8, F);
    Vec<double> x4 = b.rhs, x8 = b.rhs;
    SOLVE_FACTOR_IJA(F, x4, perm.data());
    SOLVE_FACTOR_IJA8(F8, x8, perm.data());
    EXPECT_TRUE(x4 == x8);
    Mat<double> X4(2, A.n, 1.0), X8(2, A.n, 1.0);
    SOLVE_FACTOR_IJA_MULTI(F, 2, X4.ref(), nullptr, iperm.data());
    SOLVE_FACTOR_IJA8_MULTI(F8, 2, X8.ref(), nullptr, iperm.data());
    EXPECT_TRUE(X4 == X8);
    Vec<double> f4 = b.rhs, f8 = b.rhs;
    FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), f4, 2);
    FSOLVE_FACTOR_IJA8(F8.n, F8.ia.data(), F8.ja.data(), F8.a.data(), f8, 2);
    EXPECT_TRUE(f4 == f8);
    BSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), f4);
    BSOLVE_FACTOR_IJA8(F8.n, F8.ia.data(), F8.ja.data(), F8.a.data(), f8);
    EXPECT_TRUE(f4 == f8);
    Mat<double> B4(3, A.n, 0.5), B8(3, A.n, 0.5);
    FSOLVE_FACTOR_IJA_MULTI(F.n, F.ia.data(), F.ja.data(), F.a.data(), B4.data(), 3, 3, 1);
    FSOLVE_FACTOR_IJA8_MULTI(F8.n, F8.ia.data(), F8.ja.data(), F8.a.data(), B8.data(), 3, 3, 1);
    EXPECT_TRUE(B4 == B8);
}

TEST_F(ExportedFactor, SolvesFromEightThreadsMatchOneThread) {
    const int m = 64;
    const int32_t n = A.n;
    std::vector<Vec<double>> in, serial_full, serial_half;
    for (int j = 0; j < m; ++j) {
        Vec<double> v(n);
        std::mt19937 rng(static_cast<unsigned>(j));
        std::uniform_real_distribution<double> u(-1, 1);
        for (double& x : v) x = u(rng);
        in.push_back(v);
        Vec<double> s = v, h = v;
        SOLVE_FACTOR_IJA(F, s, nullptr, iperm.data());
        FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), h, 1);
        serial_full.push_back(s);
        serial_half.push_back(h);
    }
    std::vector<Vec<double>> full(in), half(in);
    std::vector<Mat<double>> block(m, Mat<double>(2, n));
    // F and iperm are shared and only read, while every j has its own full[j], half[j] and
    // block[j], so the iterations need no locking here. The solves must not keep work space common
    // to the threads.
    omp_set_threads(8);
#pragma omp parallel for schedule(dynamic)
    for (int j = 0; j < m; ++j) {
        SOLVE_FACTOR_IJA(F, full[j], nullptr, iperm.data());
        FSOLVE_FACTOR_IJA(F.n, F.ia.data(), F.ja.data(), F.a.data(), half[j], 1);
        for (int32_t i = 1; i <= n; ++i) block[j](1, i) = block[j](2, i) = in[j](i);
        SOLVE_FACTOR_IJA_MULTI(F, 2, block[j].ref(), nullptr, iperm.data());
    }
    omp_set_threads(1);
    for (int j = 0; j < m; ++j) {
        EXPECT_TRUE(full[j] == serial_full[j]) << j;
        EXPECT_TRUE(half[j] == serial_half[j]) << j;
        for (int32_t i = 1; i <= n; ++i) {
            ASSERT_NEAR(block[j](2, i), serial_full[j](i), 1e-12 * max_abs(serial_full[j]));
        }
    }
}

TEST_F(PackageTest, ExportOfADependentEquationIsZero) {
    const mme_builder b = random_mme(3, 60, 13, true);  // the sexes: one dependent equation
    sparse_ija A = to_ija(b.matrix(2));
    int32_t rank = 0;
    TORNIXER4("factorization", A, {.rank = &rank});
    ASSERT_EQ(rank, A.n - 1);
    sparse_ija F;
    const stop_result r = run_captured([&] {
        TORNIXER4("export", A, {.msg_level = 1, .factija = &F});  // prints nothing at level 1
    });
    EXPECT_EQ(r.output, "");
    int32_t dropped = 0;
    for (int32_t i = 1; i <= F.n; ++i) {
        // A dropped pivot is stored as an exact 0, so it can be tested with ==; dropped = 0 means
        // none found yet, as rows count from 1.
        if (F.a(F.ia(i)) == 0.0) {
            EXPECT_EQ(dropped, 0) << "one dropped pivot";
            dropped = i;
        }
    }
    ASSERT_GT(dropped, 0);
    for (int32_t i = 1; i <= F.n; ++i) {
        for (int32_t k = F.ia(i); k < F.ia(i + 1); ++k) {
            // Both the row of the dropped equation and its column in the other rows must be zero,
            // so that it neither receives from nor gives to other equations in a solve.
            if (i == dropped || F.ja(k) == dropped) {
                ASSERT_EQ(F.a(k), 0.0) << i;
            }
        }
    }
    // At level 2 the two size lines of the core's factor.
    const stop_result two =
        run_captured([&] { TORNIXER4("export", A, {.msg_level = 2, .factija = &F}); });
    const auto& rec = tornix_core().record;
    EXPECT_EQ(two.output, "maxju=" + fmt_I(rec.get_int(slot_maxsub), 10) +
                              "\nmaxu= " + fmt_I(rec.get_int(slot_maxlnz), 10) + "\n");
}

// A factor drawn by hand, in factor order: L(3,1) = 0.5, D = (4, 0, 2); equation 2 is
// dependent (its row and column of M = L D L' are zero):
//   M = [4 0 2; 0 0 0; 2 0 3].
sparse_ija hand_factor() {
    sparse_ija F;
    F.n = 3;
    F.nel = 5;
    // Row 1 takes places 1 to 3: the pivot 4, then L(3,1) = 0.5 and a stored zero L(2,1), out of
    // column order; rows 2 and 3 have only pivots. M(3,3) = 0.5 * 4 * 0.5 + 2 = 3.
    F.ia = {1, 4, 5, 6};
    F.ja = {1, 3, 2, 2, 3};
    F.a = {4.0, 0.5, 0.0, 0.0, 2.0};
    return F;
}

TEST(ExportedFactorSolves, ZeroPivotRulesOfEachRoutine) {
    const sparse_ija F = hand_factor();
    const int32_t* ia = F.ia.data();
    const int32_t* ja = F.ja.data();
    const double* a = F.a.data();
    // Full solve: [4 2; 2 3] (x1, x3) = (16, 4) gives (5, -2); x2 keeps its right-hand side.
    Vec<double> x = {16.0, 5.0, 4.0};
    // Forward: x3 = 4 - 0.5 * 16 = -4. Division by the pivots: x1 = 16 / 4 = 4, x3 = -4 / 2 = -2,
    // with x2 passed over. Backward: x1 = 4 - 0.5 * (-2) = 5.
    SOLVE_FACTOR_IJA(F, x);
    EXPECT_EQ(x, (Vec<double>{5.0, 5.0, -2.0}));
    Mat<double> X(1, 3);
    X(1, 1) = 16, X(1, 2) = 5, X(1, 3) = 4;
    SOLVE_FACTOR_IJA_MULTI(F, 1, X.ref());
    EXPECT_EQ(X(1, 1), 5.0);
    EXPECT_EQ(X(1, 2), 5.0);
    EXPECT_EQ(X(1, 3), -2.0);
    // Forward half: x1 = 16/2, x3 = (4 - 0.5*16)/sqrt(2); x2 unscaled, or 0 in the block form.
    Vec<double> h = {16.0, 5.0, 4.0};
    FSOLVE_FACTOR_IJA(3, ia, ja, a, h, 1);
    EXPECT_EQ(h(1), 8.0);
    EXPECT_EQ(h(2), 5.0);
    EXPECT_DOUBLE_EQ(h(3), -4.0 / std::sqrt(2.0));
    double B[3] = {16.0, 5.0, 4.0};
    // The single form leaves the 5 of a zero pivot in place, the block form clears it. The last
    // three arguments are the leading dimension, the number of right-hand sides and the first row.
    FSOLVE_FACTOR_IJA_MULTI(3, ia, ja, a, B, 1, 1, 1);
    EXPECT_EQ(B[0], 8.0);
    EXPECT_EQ(B[1], 0.0);
    EXPECT_DOUBLE_EQ(B[2], -4.0 / std::sqrt(2.0));
    // Backward half: x3 = 1/sqrt(2), x2 = 0, x1 = (1 - (0.5*2) x3) / 2.
    Vec<double> g = {1.0, 1.0, 1.0};
    BSOLVE_FACTOR_IJA(3, ia, ja, a, g);
    EXPECT_DOUBLE_EQ(g(3), 1.0 / std::sqrt(2.0));
    EXPECT_EQ(g(2), 0.0);
    EXPECT_DOUBLE_EQ(g(1), (1.0 - 1.0 / std::sqrt(2.0)) / 2.0);
}

TEST(ExportedFactorSolves, EdgeCases) {
    const sparse_ija F = hand_factor();
    const int32_t* ia = F.ia.data();
    const int32_t* ja = F.ja.data();
    const double* a = F.a.data();
    // start past the last row, no right-hand sides, order 0: nothing changes.
    Vec<double> x = {1.0, 2.0, 3.0};
    FSOLVE_FACTOR_IJA(3, ia, ja, a, x, 4);
    EXPECT_EQ(x, (Vec<double>{1.0, 2.0, 3.0}));
    double B[3] = {1.0, 2.0, 3.0};
    FSOLVE_FACTOR_IJA_MULTI(3, ia, ja, a, B, 1, 0, 1);
    FSOLVE_FACTOR_IJA_MULTI(3, ia, ja, a, B, 1, 1, 4);
    EXPECT_EQ(B[0] + B[1] + B[2], 6.0);
    Mat<double> X(1, 3, 1.5);
    SOLVE_FACTOR_IJA_MULTI(F, 0, X.ref());
    SOLVE_FACTOR_IJA_MULTI(F, -1, X.ref());
    EXPECT_TRUE(X == Mat<double>(1, 3, 1.5));
    sparse_ija empty;
    Vec<double> none;
    int32_t no_perm = 0;
    SOLVE_FACTOR_IJA(empty, none, &no_perm);
    FSOLVE_FACTOR_IJA(0, empty.ia.data(), empty.ja.data(), empty.a.data(), none, 1);
    BSOLVE_FACTOR_IJA(0, empty.ia.data(), empty.ja.data(), empty.a.data(), none);
    // start = n: only the last row.
    Vec<double> last = {1.0, 2.0, 8.0};
    FSOLVE_FACTOR_IJA(3, ia, ja, a, last, 3);
    EXPECT_EQ(last(1), 1.0);
    EXPECT_EQ(last(2), 2.0);
    EXPECT_DOUBLE_EQ(last(3), 8.0 / std::sqrt(2.0));
    // Entries of a row in another order give the same result.
    sparse_ija G = hand_factor();
    // Places 2 and 3 are the off-diagonal elements of row 1; place 1 stays, as the pivot must come
    // first. Index and value move together.
    std::swap(G.ja(2), G.ja(3));
    std::swap(G.a(2), G.a(3));
    Vec<double> y1 = {16.0, 5.0, 4.0}, y2 = y1;
    SOLVE_FACTOR_IJA(F, y1);
    SOLVE_FACTOR_IJA(G, y2);
    EXPECT_TRUE(y1 == y2);
}

TEST(ExportedFactorSolves, NegativePivotGivesNaNInTheHalfSolves) {
    // Row 1: D = -4, L(2,1) = 0.5; row 2: D = 1.
    sparse_ija F;
    F.n = 2;
    F.nel = 3;
    F.ia = {1, 3, 4};
    F.ja = {1, 2, 2};
    F.a = {-4.0, 0.5, 1.0};
    Vec<double> f = {1.0, 1.0};
    // The root of -4 is NaN and spoils f(1) only. Row 2 gets 1 - 0.5 * 1 = 0.5 from the value
    // before scaling, then divides by the root of 1.
    FSOLVE_FACTOR_IJA(2, F.ia.data(), F.ja.data(), F.a.data(), f, 1);
    EXPECT_TRUE(std::isnan(f(1)));
    EXPECT_EQ(f(2), 0.5);  // the column update uses the unscaled value
    Vec<double> g = {1.0, 1.0};
    BSOLVE_FACTOR_IJA(2, F.ia.data(), F.ja.data(), F.a.data(), g);
    EXPECT_EQ(g(2), 1.0);
    EXPECT_TRUE(std::isnan(g(1)));
    // The full solve divides by it: M = [-4 -2; -2 0], M (x1, x2) = (1, 1) gives (-0.5, 0.5).
    Vec<double> x = {1.0, 1.0};
    // Forward: x2 = 1 - 0.5 = 0.5. Pivots: x1 = 1 / -4 = -0.25. Backward: x1 = -0.25 - 0.5 * 0.5 =
    // -0.5. No root is taken, and every step is exact in binary.
    SOLVE_FACTOR_IJA(F, x);
    EXPECT_EQ(x, (Vec<double>{-0.5, 0.5}));
}

}  // namespace
}  // namespace quarnel::testing
