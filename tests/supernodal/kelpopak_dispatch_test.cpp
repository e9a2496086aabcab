// The task dispatcher end to end on small SPD matrices: the road from state 1, the logs, the
// new-matrix rule, argument checks, products and sparse inverse, concurrent products.
// The factorisation steps are test stand-ins that lay the factor out from a dense LDL'.
#include <gtest/gtest.h>
#include <omp.h>

#include "base/console.h"
#include "kelpopak_stand_ins.h"
#include "solve_fixtures.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/driver/kelpopak.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::dense_inverse;
using testing::dense_solve;
using testing::random_spd;

// Drives KELPOPAK with argument sets built from one small random matrix and checks the answers
// against dense solves and inverses. The fixture resets the solver module and installs the
// factorisation steps, and matrix_args packs the fixture's arrays into a call. The factor and its
// state live in the module, not in the arguments, so each call in a test carries on from the one
// before, and the order of calls decides whether a factor is made, reused, cleared or refused. Vec
// and Mat count from 1, std::vector from 0.
constexpr int N = 14;

// Compressed rows with 1-based positions and columns: row i fills positions ia[i-1] to ia[i]-1,
// and ia has N+1 entries.
struct csr {
    std::vector<int32_t> ia, ja;
    std::vector<double> a;
};
// Copying through data() puts v[0] at r(1), so the 1-based contents of the index arrays need no
// shift.
template <class T>
Vec<T> to_vec(const std::vector<T>& v) {
    Vec<T> r(static_cast<int64_t>(v.size()));
    std::copy(v.begin(), v.end(), r.data());
    return r;
}
// Stores both triangles, columns ascending within a row, and drops exact zeros. If row 1 has three
// nonzeros, ia begins 1, 4: each new pointer is the number of entries so far plus one.
csr to_csr(const Mat<double>& A) {
    csr m;
    m.ia.push_back(1);
    for (int i = 1; i <= N; ++i) {
        for (int j = 1; j <= N; ++j) {
            if (A(i, j) != 0) m.ja.push_back(j), m.a.push_back(A(i, j));
        }
        m.ia.push_back(static_cast<int32_t>(m.ja.size()) + 1);
    }
    return m;
}

class Kelpopak : public ::testing::Test {
  protected:
    // The reset comes first so that no factor from an earlier test survives. Both step tables are
    // filled because one test uses both pointer widths, and the fixed seed gives every test the
    // same matrix.
    void SetUp() override {
        reset_kelpo_module();
        testing::install_stand_in_steps(kelpopak_steps());
        testing::install_stand_in_steps(kelpopak_steps_ia8());
        A = random_spd(N, 0.25, 9);
        m = to_csr(A);
    }
    // The step tables outlive the fixture, so the pointers are cleared to keep these steps from
    // serving other tests in the same process.
    void TearDown() override {
        kelpopak_steps().symfac = nullptr;
        kelpopak_steps().numfac = nullptr;
        kelpopak_steps_ia8().symfac = nullptr;
        kelpopak_steps_ia8().numfac = nullptr;
        reset_kelpo_module();
    }
    // The result points into the fixture's own arrays. A second call refills those arrays, so an
    // argument set from an earlier call then sees the fresh values too. The status pointer must
    // stay valid for as long as the set is used.
    kelpopak_args matrix_args(int32_t* status, int32_t level = 0) {
        kelpopak_args g;
        g.n = N;
        ia = to_vec(m.ia);
        ja = to_vec(m.ja);
        values = to_vec(m.a);  // a fresh copy: the sparse inverse writes into argument 5
        g.ia = &ia;
        g.ja = &ja;
        g.a = &values;
        g.level = level;
        g.status = status;
        return g;
    }
    Mat<double> A;
    csr m;
    Vec<int32_t> ia, ja;
    Vec<double> values;
};

TEST_F(Kelpopak, SolveFromTheFirstCallRunsEveryStepWithItsLines) {
    const std::vector<double> b = {1, -2, 3, 0.5, 0, 4, -1, 2, 2, -3, 1, 0.25, 7, -0.5};
    std::vector<double> x(N);
    // Starting from -1 shows that the call really wrote the status, as success is 0.
    int32_t status = -1;
    kelpopak_args g = matrix_args(&status, 3);
    g.rhs = std::span<const double>(b);
    g.sol = std::span<double>(x);
    console_capture cap;
    // Nothing was ordered or factorised before, so this one call has to run every step from
    // initialisation to the solve.
    KELPOPAK(50, g);
    ASSERT_EQ(status, 0);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], dense_solve(A, b)[i], 1e-11);
    const std::string ok = "Completed successfully.";
    const std::string p = " KELPOPAK: ";
    const std::string want =
        p + "task= 50(solution)\n" + p + "[init  ] " + ok + "\n" + p + "[init  ] " + ok + "\n" + p +
        "[chkarg] " + ok + "\n" + p + "[order ] Computing...\n" +
        // the ordering step's own detail lines
        "   glen/iwlen/iwlen8           112           141           141\n"
        "   Ordering = AMD4\n   postordering...\n   checking...\n" +
        p + "[order ] " + ok + "\n" + p + "[symfac] Computing...\n" + p + "[symfac] " + ok + "\n" +
        p + "[numfac] Computing...\n" + p + "[numfac] " + ok + "\n" + p +
        "[solve ] Computing...\n" + p + "[solve ] " + ok + "\n";
    // The whole text is compared, so an extra, missing or reordered line fails as well as a wrong
    // one.
    EXPECT_EQ(cap.text(), want);
}

TEST_F(Kelpopak, SparseInverseThenTheNewMatrixRuleFactorizesAgain) {
    int32_t status = -1;
    KELPOPAK(2, [&] {
        kelpopak_args g;
        g.code = IP_PANEL_SIZE;  // small panels force the panel layout of the root
        // Static because int_value keeps only its address, which is read after the lambda has
        // returned.
        static int32_t two = 2;
        g.int_value = &two;
        return g;
    }());
    // The second pass starts from the state the first one left, after a finished inverse. Calling
    // matrix_args anew matters here, as the first pass replaced the matrix values with inverse
    // entries.
    for (int task : {60, 61}) {
        kelpopak_args g = matrix_args(&status);
        KELPOPAK(task, g);
        ASSERT_EQ(status, 0) << task;
        const Mat<double> Z = dense_inverse(A);
        for (int i = 1; i <= N; ++i) {
            // k is a 1-based position, so it indexes values directly but m.ja with k - 1. Only
            // positions in the pattern of A are compared; the rest of the inverse is not returned.
            for (int k = m.ia[i - 1]; k < m.ia[i]; ++k) {
                EXPECT_NEAR(values(k), Z(i, m.ja[k - 1]), 1e-12);
            }
        }
        EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SPINV);
    }
    // A solve at state 40 is a new matrix: the factor is cleared and made again.
    std::vector<double> b(N, 1.0), x(N);
    // The values hold the inverse at this point and must be refilled before they can be
    // factorised. Level 2 lets the note about the cleared factor appear.
    kelpopak_args g = matrix_args(&status, 2);
    g.rhs = std::span<const double>(b);
    g.sol = std::span<double>(x);
    console_capture cap;
    KELPOPAK(50, g);
    ASSERT_EQ(status, 0);
    EXPECT_NE(cap.text().find(" KELPOPAK: <solve>  new matrix: previous factor is cleared "
                              "(zero-filled).\n"),
              std::string::npos);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], dense_solve(A, b)[i], 1e-11);
}

TEST_F(Kelpopak, ProductTasksComposeToIdentityAndSolve) {
    std::vector<double> v = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7}, y(N), z(N);
    int32_t status = -1;
    auto run = [&](int task, const std::vector<double>& in, std::vector<double>& out) {
        kelpopak_args g = matrix_args(&status);
        g.rhs = std::span<const double>(in);
        g.sol = std::span<double>(out);
        KELPOPAK(task, g);
        // ASSERT_EQ leaves only this lambda, so after a failure the test goes on with whatever the
        // output holds.
        ASSERT_EQ(status, 0) << task;
    };
    // Task 95 undoes task 100, so v must come back; 95 followed by 90 amounts to a full solve with
    // A.
    run(100, v, y);
    run(95, y, z);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(z[i], v[i], 1e-11);
    run(95, v, y);
    run(90, y, z);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(z[i], dense_solve(A, v)[i], 1e-11);
    // The permutation switches: 96 then 92 (no post, then no pre) is 95 then 90.
    run(96, v, y);
    // Input and output are the same vector here, so the product must also work in place. The z it
    // is compared with still holds the result of 95 then 90.
    run(92, y, y);
    for (int i = 0; i < N; ++i) EXPECT_NEAR(y[i], z[i], 1e-12);
}

// The first call factorises before any thread starts, because that step writes the shared module.
// After it the products need only the finished factor.
TEST_F(Kelpopak, ConcurrentProductsEqualSerialOnes) {
    int32_t status = -1;
    std::vector<double> y(N);
    kelpopak_args g0 = matrix_args(&status);
    std::vector<double> v0(N, 1.0);
    g0.rhs = std::span<const double>(v0);
    g0.sol = std::span<double>(y);
    KELPOPAK(100, g0);  // factorises once; state 30 from here on
    ASSERT_EQ(status, 0);
    constexpr int K = 64;
    std::vector<std::vector<double>> in(K, std::vector<double>(N)), serial(K), parallel(K);
    for (int k = 0; k < K; ++k) {
        in[k][k % N] = 1.0;
        // For k = 5 this gives 1.0 at index 5 and 0.5 at index 1, as 15 % 14 = 1. For k = 7 both
        // land on index 7 and add up to 1.5, which is why the line adds and does not assign.
        in[k][(3 * k) % N] += 0.5;
        serial[k].assign(N, 0);
        // Outputs get their size before the parallel loop, so each thread writes only into its own
        // vector and its own status.
        parallel[k].assign(N, 0);
    }
    // No matrix is passed, so the call depends on the factor already in the module.
    auto product = [&](int k, std::vector<double>& out, int32_t& st) {
        kelpopak_args g;
        g.rhs = std::span<const double>(in[k]);
        g.sol = std::span<double>(out);
        g.status = &st;
        KELPOPAK(98, g);
    };
    for (int k = 0; k < K; ++k) {
        int32_t st = -1;
        product(k, serial[k], st);
        ASSERT_EQ(st, 0);
    }
    std::vector<int32_t> st(K, -1);
#pragma omp parallel for num_threads(4)
    for (int k = 0; k < K; ++k) product(k, parallel[k], st[k]);
    for (int k = 0; k < K; ++k) {
        EXPECT_EQ(st[k], 0);
        // Compared without a tolerance: each product should do the same arithmetic in the same
        // order whether or not others run beside it.
        EXPECT_EQ(parallel[k], serial[k]);
    }
}

TEST_F(Kelpopak, ConstraintsGiveZeroComponents) {
    // The 7s make sure that the zeros read back later were written by the call and not left over.
    std::vector<int32_t> flags(N, 0), back(N, 7);
    flags[4] = 1;
    // A flag of -1 constrains just as 1 does. Indices 4 and 10 are unknowns 5 and 11, the numbers
    // given to dense_solve below.
    flags[10] = -1;
    std::vector<double> b(N, 1.0), x(N);
    int32_t status = -1;
    kelpopak_args g = matrix_args(&status, 2);
    g.rhs = std::span<const double>(b);
    g.sol = std::span<double>(x);
    g.set_constraints = std::span<const int32_t>(flags);
    console_capture cap;
    KELPOPAK(50, g);
    ASSERT_EQ(status, 0);
    EXPECT_NE(cap.text().find(" KELPOPAK: Constraints are supplied.\n KELPOPAK: Kachman "
                              "modification will be turned off in the factorization.\n"),
              std::string::npos);
    const std::vector<double> want = dense_solve(A, b, {5, 11});
    for (int i = 0; i < N; ++i) EXPECT_NEAR(x[i], want[i], 1e-11);
    // A constrained component must be exactly zero, not merely small.
    EXPECT_EQ(x[4], 0.0);
    kelpopak_args h;
    h.n = N;
    h.get_constraints = std::span<int32_t>(back);
    h.status = &status;
    // Task 7 reads the flags back from the module without a matrix; the sign of the -1 must
    // survive.
    KELPOPAK(7, h);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(back, flags);
}

TEST_F(Kelpopak, SeveralRightHandSides) {
    const int nrhs = 2;
    Mat<double> B(N, nrhs), X(N, nrhs, 0.0);
    for (int i = 1; i <= N; ++i) B(i, 1) = i, B(i, 2) = 1.0 / i;
    int32_t status = -1;
    kelpopak_args g = matrix_args(&status);
    g.nrhs = nrhs;
    // The last number is the distance between columns, here N because the columns lie back to
    // back.
    g.rhs_matrix = MatRef<const double>{B.data(), N, nrhs, N};
    g.sol_matrix = X.ref();
    console_capture cap;
    KELPOPAK(50, g);
    ASSERT_EQ(status, 0);
    // The note appears even at level 0, and nothing else may.
    EXPECT_EQ(cap.text(), " KELPOPAK: NOTE: Solution with multiple-rhs is experimental.\n");
    for (int c = 1; c <= nrhs; ++c) {
        std::vector<double> b(B.col(c), B.col(c) + N);
        const std::vector<double> want = dense_solve(A, b);
        for (int i = 1; i <= N; ++i) EXPECT_NEAR(X(i, c), want[i - 1], 1e-11);
    }
    // A solution matrix of the wrong shape is refused before any work.
    Mat<double> small(N - 1, nrhs, 5.0);
    g.sol_matrix = small.ref();
    KELPOPAK(50, g);
    EXPECT_EQ(status, kelpo_status::size_mismatch);
    // The fill value 5.0 is still there, so the refused call did not write this entry.
    EXPECT_EQ(small(1, 1), 5.0);
}

TEST_F(Kelpopak, EightByteRowPointersGiveTheSameAnswers) {
    const std::vector<double> b = {2, 1, 0, -1, 3, 5, -2, 1, 0, 4, 1, -3, 2, 1};
    std::vector<double> x4(N), x8(N);
    int32_t status = -1;
    kelpopak_args g = matrix_args(&status);
    g.rhs = std::span<const double>(b);
    g.sol = std::span<double>(x4);
    KELPOPAK(50, g);
    ASSERT_EQ(status, 0);
    KELPOPAK(61, g);
    ASSERT_EQ(status, 0);
    // Kept aside because the 61 task wrote the inverse over the matrix values.
    const Vec<double> inverse4 = values;

    // Without this reset the second half could lean on the factor of the first and would not test
    // the 8-byte road from its start.
    reset_kelpo_module();
    Vec<int64_t> ia8(N + 1);
    for (int i = 1; i <= N + 1; ++i) ia8(i) = m.ia[i - 1];
    // Taken from m.a, since the fixture's values now hold the inverse.
    Vec<double> values8 = to_vec(m.a);
    kelpopak_args_ia8 h;
    h.n = N;
    h.ia = &ia8;
    h.ja = &ja;
    h.a = &values8;
    h.rhs = std::span<const double>(b);
    h.sol = std::span<double>(x8);
    h.status = &status;
    KELPOPAK_IA8(50, h);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(x8, x4);
    KELPOPAK_IA8(61, h);
    ASSERT_EQ(status, 0);
    for (int k = 1; k <= values8.size(); ++k) EXPECT_EQ(values8(k), inverse4(k));
}

// log det A by Gaussian elimination without pivoting (A is SPD).
double dense_logdet(Mat<double> M) {
    double sum = 0;
    const int64_t n = M.rows();
    for (int64_t k = 1; k <= n; ++k) {
        // The determinant is the product of the pivots, so its logarithm is their sum. A positive
        // definite matrix keeps each pivot above zero, which the logarithm needs.
        sum += std::log(M(k, k));
        for (int64_t i = k + 1; i <= n; ++i) {
            // The factor is read before the inner loop, whose first step at j = k overwrites M(i,
            // k).
            const double l = M(i, k) / M(k, k);
            for (int64_t j = k; j <= n; ++j) M(i, j) -= l * M(k, j);
        }
    }
    return sum;
}

TEST_F(Kelpopak, DeterminantRankAndTheStateAfterAnInverse) {
    int32_t status = -1;
    double det = 0, logdet = 0;
    int32_t rank = -1;
    kelpopak_args g = matrix_args(&status);
    g.det = &logdet;
    KELPOPAK(55, g);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(logdet, dense_logdet(A), 1e-10);
    g.det = &det;
    // Task 55 gave the logarithm and 54 gives the determinant itself, from the same factor.
    KELPOPAK(54, g);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(std::log(det), logdet, 1e-10);
    kelpopak_args r;
    r.unit_or_rank = &rank;
    r.status = &status;
    KELPOPAK(56, r);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rank, N);
    KELPOPAK(61, g);
    ASSERT_EQ(status, 0);
    // A marker value: the refused call below must leave it alone.
    det = 123;
    KELPOPAK(54, g);  // no new-matrix rule for the determinant
    EXPECT_EQ(status, kelpo_status::invalid_step);
    EXPECT_EQ(det, 123);
    // The inverse overwrote the matrix values, so they are refilled before the new factorisation.
    g = matrix_args(&status);
    g.det = &logdet;
    KELPOPAK(55, g);  // factorises again
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(logdet, dense_logdet(A), 1e-10);
    KELPOPAK(1, r);  // clear: back to state 20 with the structure
    EXPECT_EQ(status, 0);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
}

struct refusal_case {
    const char* name;
    int task;
    int32_t want;
};

TEST_F(Kelpopak, RefusedTasks) {
    const refusal_case cases[] = {
        {"unknown_94", 94, kelpo_status::unknown_task},
        {"unknown_101", 101, kelpo_status::unknown_task},
        {"unknown_negative", -1, kelpo_status::unknown_task},
        {"rank_without_25", 56, kelpo_status::missing_argument},
        {"ordering_before_any", 12, kelpo_status::invalid_step},
    };
    // All cases share one module, and the last relies on it: task 12 is an invalid step only while
    // none of the refused calls before it has ordered the matrix.
    for (const refusal_case& c : cases) {
        int32_t status = -1;
        kelpopak_args g = matrix_args(&status, 2);
        Vec<int32_t> perm(N);
        // Supplied so that task 12 is refused for its step and not for a missing argument. Task 56
        // gets no unit_or_rank and is refused for just that.
        if (c.task == 12) g.perm = &perm;
        console_capture cap;
        KELPOPAK(c.task, g);
        EXPECT_EQ(status, c.want) << c.name;
        if (c.want == kelpo_status::unknown_task) {
            EXPECT_NE(cap.text().find(" KELPOPAK: Invalid command of task.\n"), std::string::npos);
        }
    }
    // Both constraint arguments: refused whatever the task.
    std::vector<int32_t> f1(N), f2(N);
    int32_t status = -1;
    kelpopak_args g = matrix_args(&status);
    g.set_constraints = std::span<const int32_t>(f1);
    g.get_constraints = std::span<int32_t>(f2);
    KELPOPAK(50, g);
    EXPECT_EQ(status, kelpo_status::setc_getc_exclusive);
}

// With no matrix the argument check fails; level -1 prints that failure and then stops, and
// run_captured brings control back to the test.
TEST_F(Kelpopak, NegativeLevelStopsAfterAFailureReport) {
    int32_t status = -1;
    kelpopak_args g;
    g.level = -1;
    g.status = &status;
    const auto r = testing::run_captured([&] { KELPOPAK(50, g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " KELPOPAK: [chkarg] A trouble in KELPOPAK: the lack of argument(s).\n");
}

}  // namespace
}  // namespace quarnel
