// The separate-solution solver against the solver's own several-right-hand-side solve and a
// dense solve, its checks and lines, and the flagged triangular solve against DTRSM.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
#include "dense/blas_lapack.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/solve/kelpo_msolve_bx.h"
#include "supernodal/solve/kelpo_solve.h"
#include "supernodal/solve_fixtures.h"

namespace quarnel {
namespace {

using testing::factor_recipe;
using testing::install_dense_factor;

// Checks the solver that takes B and writes X separately against the in-place solve and a dense
// solve, and the flagged triangular solve against DTRSM and hand-worked numbers. Right-hand sides
// come from this seeded generator, so each run sees the same values between -2 and 2. The solver
// tests first install a factor in the global module, which the solves then read, so a changed
// parameter or state stays in force until the next install. Bits are compared between thread
// counts, while different algorithms are compared within a tolerance.
std::vector<double> values(int64_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<double> b(static_cast<size_t>(n));
    for (double& v : b) v = u(gen);
    return b;
}

// All eight side, uplo and transa cases, both diagonals, two alphas: the reference DTRSM.
TEST(DtrsmFlagged, EqualsDtrsmWithoutFlags) {
    // Unequal m and n make the triangle 5 x 5 on the left and 4 x 4 on the right, so a mix-up of
    // the two sizes shows.
    const int32_t m = 5, n = 4;
    for (char side : {'L', 'R'}) {
        for (char uplo : {'L', 'U'}) {
            for (char transa : {'N', 'T'}) {
                for (char diag : {'N', 'U'}) {
                    for (double alpha : {1.0, -0.5}) {
                        const int32_t k = side == 'L' ? m : n;
                        std::vector<double> A = values(int64_t{k} * k, 1);
                        // The step k + 1 walks the diagonal of the column-major array. Adding 4 to
                        // values between -2 and 2 keeps every pivot at about 2 or more, so the
                        // divisions stay well away from zero.
                        for (int32_t i = 0; i < k; ++i) A[i * (k + 1)] += 4.0;
                        std::vector<double> B = values(int64_t{m} * n, 2), C = B;
                        const std::vector<int32_t> flags(k, 0);
                        dtrsm_flagged(side, uplo, transa, diag, m, n, alpha, A.data(), k, B.data(),
                                      m, flags.data());
                        const blas_int bm = m, bn = n, bk = k;
                        // The four trailing ones are the hidden lengths of the character arguments
                        // in the Fortran calling convention.
                        dtrsm_(&side, &uplo, &transa, &diag, &bm, &bn, &alpha, A.data(), &bk,
                               C.data(), &bm, 1, 1, 1, 1);
                        for (size_t i = 0; i < B.size(); ++i) {
                            EXPECT_NEAR(B[i], C[i], 1e-13)
                                << side << uplo << transa << diag << " alpha " << alpha;
                        }
                    }
                }
            }
        }
    }
}

// A = [2 0; 1 4], B = [1; 8]: without flags x2 = 2, x1 = (1 - 2) / 2; with x2 flagged,
// x2 = 0 and x1 = 1 / 2. Side R on B' gives the same numbers.
TEST(DtrsmFlagged, FlaggedUnknownsAreZeroAndPassNothingOn) {
    // Stored by columns, so the 1 is the entry below the diagonal. With transa T the equations are
    // 2 x1 + x2 = 1 and 4 x2 = 8.
    const double A[4] = {2, 1, 0, 4};
    // A nonzero entry, here -1, flags the unknown at that position.
    const int32_t none[2] = {0, 0}, second[2] = {0, -1};
    double B[2] = {1, 8};
    dtrsm_flagged('L', 'L', 'T', 'N', 2, 1, 1.0, A, 2, B, 2, none);
    EXPECT_EQ(B[0], -0.5);
    EXPECT_EQ(B[1], 2.0);
    double C[2] = {1, 8};
    dtrsm_flagged('L', 'L', 'T', 'N', 2, 1, 1.0, A, 2, C, 2, second);
    EXPECT_EQ(C[0], 0.5);
    EXPECT_EQ(C[1], 0.0);
    double D[2] = {1, 8};  // one row, two columns: side R with A' applied from the right
    // Here x A = d reads 2 x1 + x2 = 1 and 4 x2 = 8 again, the same system without a transpose.
    // With x2 held at zero, x1 = 1 / 2.
    dtrsm_flagged('R', 'L', 'N', 'N', 1, 2, 1.0, A, 2, D, 1, second);
    EXPECT_EQ(D[0], 0.5);
    EXPECT_EQ(D[1], 0.0);
}

TEST(DtrsmFlagged, ArgumentErrorsAreReportedAsDtrsm) {
    const double A[4] = {1, 0, 0, 1};
    double B[4] = {1, 1, 1, 1};
    const int32_t flags[2] = {0, 0};
    struct bad {
        char side, uplo, transa, diag;
        int32_t m, n;
        int64_t lda, ldb;
        int argument;
    };
    // Each row breaks a single argument, numbered by its place in the DTRSM list, where alpha, A
    // and B take 7, 8 and 10. The R row has m = 1 and n = 2, so lda = 1 would do for m and fails
    // only because side R measures A by n.
    for (const bad& c :
         {bad{'X', 'L', 'N', 'N', 2, 2, 2, 2, 1}, bad{'L', 'X', 'N', 'N', 2, 2, 2, 2, 2},
          bad{'L', 'L', 'X', 'N', 2, 2, 2, 2, 3}, bad{'L', 'L', 'N', 'X', 2, 2, 2, 2, 4},
          bad{'L', 'L', 'N', 'N', -1, 2, 2, 2, 5}, bad{'L', 'L', 'N', 'N', 2, -1, 2, 2, 6},
          bad{'L', 'L', 'N', 'N', 2, 2, 1, 2, 9}, bad{'R', 'L', 'N', 'N', 1, 2, 1, 1, 9},
          bad{'L', 'L', 'N', 'N', 2, 2, 2, 1, 11}}) {
        console_capture out;
        EXPECT_THROW(dtrsm_flagged(c.side, c.uplo, c.transa, c.diag, c.m, c.n, 1.0, A, c.lda, B,
                                   c.ldb, flags),
                     stop_error);
        // The number is right-aligned in two characters, as in " 9" and "11".
        const std::string number = (c.argument < 10 ? " " : "") + std::to_string(c.argument);
        EXPECT_EQ(out.text(),
                  " ** On entry to DTRSM  parameter number " + number + " had an illegal value\n");
    }
}

constexpr int N = 14;

// 5 and 14 have no common factor, so each position from 1 to 14 occurs once: j = 1, 2, 3 give 6,
// 11, 2 and j = 14 gives 1. Another N sharing a factor with 5 would repeat positions.
std::vector<int> scrambled_perm() {
    std::vector<int> p(N);
    for (int j = 1; j <= N; ++j) p[j - 1] = (j * 5) % N + 1;
    return p;
}

struct bx_case {
    const char* name;
    std::vector<int> first_columns;
    int panel_size;
    bool cholesky;
    std::vector<int> flagged;  // caller's equations
};

// A root of 6 columns in the panel layout at P = 2 (last panel full) and P = 4 (last panel of 2),
// flags in a column supernode and in the panel root.
const std::vector<bx_case> bx_cases = {
    {"columns ldl", {1, 3, 4, 7, 9}, 8, false, {}},
    {"panel root ldl", {1, 3, 4, 7, 9}, 2, false, {}},
    {"panel root chol P=4", {1, 3, 4, 7, 9}, 4, true, {}},
    {"one block P=3", {1}, 3, false, {}},
    {"flags in both layouts", {1, 3, 4, 7, 9}, 2, false, {3, 12}},
    {"flags chol", {1, 3, 4, 7, 9}, 2, true, {5, 10}},
};

// Against kelpo_msolve and a dense solve, both orientations, with a larger X than needed; the
// same bits at 1 and 8 threads.
TEST(MsolveBx, SameSolutionsAsTheSeveralRightHandSideSolve) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    const int nrhs = 3;
    for (const bx_case& c : bx_cases) {
        SCOPED_TRACE(c.name);
        // The non-identity ordering makes the caller's equation numbers differ from factor
        // positions, so a missed permutation shows in the solutions.
        install_dense_factor(A, factor_recipe{c.first_columns, c.panel_size, c.cholesky,
                                              scrambled_perm(), c.flagged});
        std::vector<std::vector<double>> b, want;
        for (int k = 0; k < nrhs; ++k) {
            b.push_back(values(N, 40 + k));
            want.push_back(testing::dense_solve(A, b.back(), c.flagged));
        }
        std::vector<double> block(N * nrhs);
        for (int k = 0; k < nrhs; ++k)
            for (int i = 0; i < N; ++i) block[k * N + i] = b[k][i];
        int32_t status = -1;
        // The solutions replace the right-hand sides in block, which is why b is kept apart for
        // the calls below.
        kelpo_msolve(false, nrhs, block, status);
        ASSERT_EQ(status, 0);
        const int saved = omp_get_max_threads();
        std::vector<double> first;
        for (int threads : {1, 8}) {
            omp_set_num_threads(threads);
            // trans false: (N + 1) x (nrhs + 1); trans true: (nrhs + 2) x N.
            Mat<double> Bc(N + 1, nrhs + 1, 9.0), Xc(N + 1, nrhs + 1, 5.0);
            // The spare rows make the leading dimension differ from the number of values used, and
            // the fills of 9 and 5 reveal a read or a skipped clear outside the solved part.
            Mat<double> Bt(nrhs + 2, N, 9.0), Xt(nrhs + 2, N, 5.0);
            for (int k = 1; k <= nrhs; ++k) {
                for (int i = 1; i <= N; ++i) Bc(i, k) = Bt(k, i) = b[k - 1][i - 1];
            }
            // as_const selects the read-only reference for B, while X is passed as writable.
            kelpo_msolve_bx(false, nrhs, std::as_const(Bc).ref(), Xc.ref(), status);
            ASSERT_EQ(status, 0);
            kelpo_msolve_bx(true, nrhs, std::as_const(Bt).ref(), Xt.ref(), status);
            ASSERT_EQ(status, 0);
            for (int k = 1; k <= nrhs; ++k) {
                for (int i = 1; i <= N; ++i) {
                    EXPECT_NEAR(Xc(i, k), block[(k - 1) * N + i - 1], 1e-12);
                    EXPECT_NEAR(Xc(i, k), want[k - 1][i - 1], 1e-11);
                    EXPECT_NEAR(Xt(k, i), Xc(i, k), 1e-12);
                }
                // X began as 5, so a zero here shows that the part beyond the solution is cleared
                // too.
                EXPECT_EQ(Xc(N + 1, k), 0.0);
            }
            for (int i = 1; i <= N; ++i) EXPECT_EQ(Xt(nrhs + 1, i), 0.0);
            // Flags and rows of X both use the caller's numbering, so no permutation is applied
            // here.
            for (int e : c.flagged) EXPECT_EQ(Xc(e, 1), 0.0);
            // The whole array is copied, spare row and column included, so the comparison between
            // thread counts covers the cleared part as well.
            std::vector<double> x(Xc.data(), Xc.data() + Xc.size());
            if (threads == 1) {
                first = x;
            } else {
                EXPECT_EQ(std::memcmp(x.data(), first.data(), x.size() * sizeof(double)), 0);
            }
        }
        omp_set_num_threads(saved);
        // The right-hand sides cleared first when constraints were given: the same solutions.
        kelpo_module().kelpo_int_params(IP_CONSTRAINTS) = 1;
        // B and X now have exactly N rows and nrhs columns, the smallest shape that fits.
        Mat<double> Bc(N, nrhs, 0.0), Xc(N, nrhs, 0.0);
        for (int k = 1; k <= nrhs; ++k)
            for (int i = 1; i <= N; ++i) Bc(i, k) = b[k - 1][i - 1];
        kelpo_msolve_bx(false, nrhs, std::as_const(Bc).ref(), Xc.ref(), status);
        ASSERT_EQ(status, 0);
        for (int k = 1; k <= nrhs; ++k)
            for (int i = 1; i <= N; ++i) EXPECT_NEAR(Xc(i, k), want[k - 1][i - 1], 1e-11);
        // B and X one array.
        kelpo_msolve_bx(false, nrhs, std::as_const(Bc).ref(), Bc.ref(), status);
        ASSERT_EQ(status, 0);
        // Exact equality holds because Xc came from the same call with separate arrays. This check
        // comes last, since it overwrites the right-hand sides in Bc.
        for (int k = 1; k <= nrhs; ++k)
            for (int i = 1; i <= N; ++i) EXPECT_EQ(Bc(i, k), Xc(i, k));
    }
}

TEST(MsolveBx, ChecksStatusesAndLines) {
    const Mat<double> A = testing::random_spd(N, 0.25, 7);
    install_dense_factor(A, factor_recipe{{1, 3, 4, 7, 9}, 2, false, {}, {}});
    // X starts at 7 so that an untouched array can be told from a cleared one.
    Mat<double> B(N, 2, 1.0), X(N, 2, 7.0), Xshort(N - 1, 2, 7.0), Bshort(N - 1, 2, 1.0);
    int32_t status = -1;
    kelpo_msolve_bx(false, 2, std::as_const(B).ref(), Xshort.ref(), status);
    EXPECT_EQ(status, kelpo_status::size_mismatch);
    // B and X agree with each other here, so only the comparison with the 14 equations can reject
    // them.
    kelpo_msolve_bx(false, 2, std::as_const(Bshort).ref(), Xshort.ref(), status);  // rows = neq - 1
    EXPECT_EQ(status, kelpo_status::size_mismatch);
    Mat<double> Bt(2, N - 1, 1.0), Xt(2, N - 1, 7.0);
    kelpo_msolve_bx(true, 2, std::as_const(Bt).ref(), Xt.ref(), status);  // cols = neq - 1
    EXPECT_EQ(status, kelpo_status::size_mismatch);
    // A rejected shape leaves X as it was; the size test comes before the clearing.
    EXPECT_EQ(Xshort(1, 1), 7.0);
    // nrhs 0 passes the shape tests and ends in the kernels with X cleared.
    kelpo_msolve_bx(false, 0, std::as_const(B).ref(), X.ref(), status);
    EXPECT_EQ(status, kelpo_status::solve_trouble);
    EXPECT_EQ(X(1, 1), 0.0);
    EXPECT_EQ(X(N, 2), 0.0);
    {
        console_capture out;
        // With -3 as the last argument the call prints its lines, while the 2 used further down
        // keeps it silent.
        kelpo_msolve_bx(false, 2, std::as_const(B).ref(), X.ref(), status, -3);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.text(),
                  " multiple-solution -----\n"
                  "   nrhs       =     2\n"
                  "   trans      =     F\n"
                  "   rows order =         14\n"
                  "   cols order =          2\n"
                  " - lower solution\n"
                  " - diagonal solution\n"
                  " - upper solution\n");
        // Without this the lines of the first call would still be in the text compared with the
        // empty string.
        out.clear();
        kelpo_msolve_bx(false, 2, std::as_const(B).ref(), X.ref(), status, 2);
        EXPECT_EQ(out.text(), "");
    }
    // Every later solve is refused in this state, so this check stands at the end of the test.
    kelpo_module().kelpo_int_params(IP_STATE) = STAT_SYMFAC;
    // The solves above have written X, so the marker is set again to show that the refused call
    // returns before clearing it.
    X(1, 1) = 7.0;
    kelpo_msolve_bx(false, 2, std::as_const(B).ref(), X.ref(), status);
    EXPECT_EQ(status, kelpo_status::invalid_step);
    EXPECT_EQ(X(1, 1), 7.0);
}

}  // namespace
}  // namespace quarnel
