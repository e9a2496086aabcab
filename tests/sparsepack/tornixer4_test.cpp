// The sparse package's entry: factorisation, solves, sparse inverse, determinants and reset
// against dense references and published solutions, the stage transitions, work growth, and
// the messages of missing arguments and unknown tasks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "sparsepack/dense_reference.h"
#include "sparsepack/package_fixture.h"

namespace quarnel::testing {
namespace {

// The integer printed after `label` on its line of a report, or -1 when the label is missing.
long long value_after(const std::string& out, const std::string& label) {
    const size_t p = out.find(label);
    if (p == std::string::npos) return -1;
    return std::stoll(out.substr(p + label.size(), out.find('\n', p) - p - label.size()));
}

double numeric_calls() { return tornix_core().record.get_real(slot_numeric_calls); }
double solve_calls() { return tornix_core().record.get_real(slot_solve_calls); }

// The equations whose solution is not 0: those whose pivot the core kept.
std::vector<int32_t> kept_equations(const Vec<double>& x) {
    std::vector<int32_t> keep;
    for (int32_t i = 1; i <= static_cast<int32_t>(x.size()); ++i) {
        if (x(i) != 0.0) keep.push_back(i);
    }
    return keep;
}

TEST_F(PackageTest, SolvesMrodesExampleToThePublishedSolutions) {
    const mme_builder b = mrode_example_3_1();
    sparse_ija A = to_ija(b.matrix(7));
    Vec<double> x(A.n, 0.0);
    int32_t rank = 0;
    TORNIXER4("factorize", A, {.rank = &rank});
    EXPECT_EQ(rank, 10);
    TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
    // Exact solutions of Mrode's Example 3.1 (sexes, then animals 1 to 8).
    const double expected[10] = {4.358502,  3.404430,  0.098445, -0.018770, -0.041084,
                                 -0.008663, -0.185732, 0.176872, -0.249459, 0.182615};
    for (int32_t i = 1; i <= 10; ++i) EXPECT_NEAR(x(i), expected[i - 1], 5e-7) << i;
    EXPECT_TRUE(exists("tornixe.ord"));
}

TEST_F(PackageTest, SolvesInBothPrecisionsAgainstADenseSolve) {
    const mme_builder b = random_mme(5, 120, 11);
    sparse_ija A = to_ija(b.matrix(3));
    const Mat<double> D = dense_from_ija(b.matrix(3));
    const dense_result ref = dense_spd(D, b.rhs);
    ASSERT_EQ(ref.info, 0);
    Vec<double> x(A.n, 0.0);
    const stop_result r = run_captured([&] {
        TORNIXER4("solve", A, {.msg_level = 1, .RS8 = b.rhs, .SOL8 = x});  // factorises first
    });
    ASSERT_FALSE(r.stopped) << r.output;
    // The first ordering of 125 equations does not fit 100 positions: the vector grows.
    EXPECT_NE(r.output.find(" memory increased from:         100  to:"), std::string::npos)
        << r.output;
    EXPECT_LE(max_abs_diff(x, ref.x), 1e-10 * max_abs(ref.x));
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);

    // Single precision: the right-hand side widened, the solution rounded.
    Vec<float> rs(A.n), sol(A.n, -1.0f);
    for (int32_t i = 1; i <= A.n; ++i) rs(i) = static_cast<float>(b.rhs(i));
    TORNIXER4("solve", A, {.RS = rs, .SOL = sol});
    Vec<double> widened(A.n);
    for (int32_t i = 1; i <= A.n; ++i) widened(i) = rs(i);
    const dense_result ref4 = dense_spd(D, widened);
    for (int32_t i = 1; i <= A.n; ++i) EXPECT_EQ(sol(i), static_cast<float>(ref4.x(i))) << i;

    // Both pairs given: the double-precision pair is used and SOL is left alone.
    Vec<float> untouched(A.n, 7.0f);
    Vec<double> x2(A.n, 0.0);
    TORNIXER4("solve", A, {.RS = rs, .SOL = untouched, .RS8 = b.rhs, .SOL8 = x2});
    EXPECT_TRUE(x2 == x);
    for (float v : untouched) ASSERT_EQ(v, 7.0f);
}

TEST_F(PackageTest, StagesFollowTheTasks) {
    const mme_builder b = random_mme(3, 40, 5);
    sparse_ija A = to_ija(b.matrix(1));
    Vec<double> x(A.n);
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    TORNIXER4("factorization", A);
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);
    EXPECT_EQ(numeric_calls(), 1.0);
    TORNIXER4("fac", A);  // factorises numerically again
    EXPECT_EQ(numeric_calls(), 2.0);
    TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});  // no factorisation before the solve
    EXPECT_EQ(numeric_calls(), 2.0);
    EXPECT_EQ(solve_calls(), 1.0);

    // The sparse inverse consumes the factor: the next solve factorises A's new values.
    TORNIXER4("inverse", A);
    EXPECT_EQ(tornixe().stage, tornixe_stage::symbolic);
    EXPECT_TRUE(A.inverted);
    TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
    EXPECT_EQ(numeric_calls(), 3.0);  // inverse factorised nothing; the solve did
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);

    // A matrix of another order redoes the ordering, whatever the task.
    const mme_builder c = random_mme(3, 30, 6);
    sparse_ija B = to_ija(c.matrix(2));
    Vec<double> y(B.n);
    const double ordering_time_calls = numeric_calls();
    TORNIXER4("solve", B, {.RS8 = c.rhs, .SOL8 = y});
    EXPECT_EQ(numeric_calls(), ordering_time_calls + 1.0);
    EXPECT_EQ(tornixe().last_n, B.n);
    const std::string ord = bytes_of("tornixe.ord");
    EXPECT_EQ(ord.substr(0, 12), list_text(B.n)) << "file rewritten for B";
    const Mat<double> DB = dense_from_ija(c.matrix(2));
    EXPECT_LE(max_abs_diff(y, dense_spd(DB, c.rhs).x), 1e-10 * max_abs(y));

    // Reset: back to the start; twice is harmless; the work size is back to 100.
    TORNIXER4("reset", B);
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    EXPECT_FALSE(tornixe().has_work());
    EXPECT_EQ(tornixe().work_size, 100);
    TORNIXER4("res", B);
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    TORNIXER4("solve", B, {.RS8 = c.rhs, .SOL8 = y});
    EXPECT_EQ(tornixe().stage, tornixe_stage::factorised);
}

TEST_F(PackageTest, InverseOnThePatternMatchesTheDenseInverse) {
    const mme_builder b = random_mme(4, 80, 9, true);  // the sexes make one equation dependent
    const ija_matrix M = b.matrix(4);
    sparse_ija A = to_ija(M);
    int32_t rank = 0;
    TORNIXER4("factorize", A, {.rank = &rank});
    ASSERT_EQ(rank, A.n - 1);
    // The dependent equation is the one whose pivot the core dropped: its solution is 0.
    Vec<double> x(A.n, 0.0);
    TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
    const std::vector<int32_t> keep = kept_equations(x);
    ASSERT_EQ(static_cast<int32_t>(keep.size()), rank);
    const dense_result ref = dense_spd(dense_from_ija(M), b.rhs, keep);
    ASSERT_EQ(ref.info, 0);
    EXPECT_LE(max_abs_diff(x, ref.x), 1e-9 * max_abs(ref.x));

    const stop_result r = run_captured([&] { TORNIXER4("invert", A, {.msg_level = 2}); });
    EXPECT_EQ(r.output.find(" inversion time="), 0u) << r.output;
    for (int32_t i = 1; i <= A.n; ++i) {
        for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
            ASSERT_NEAR(A.a(p), ref.inverse(i, A.ja(p)), 1e-9) << i << " " << A.ja(p);
        }
    }
}

// The sparse inverse after a factorisation that sized the work vector for itself: with fewer
// stored elements than equations (equations without any entry, as levels without records give)
// the inversion needs more room than the factorisation, so the first attempt finds the vector
// too small and prints its time line, the vector grows to what the inversion asked for, and
// the rerun prints the time again and leaves the inverse in A.
TEST_F(PackageTest, InverseGrowsTheWorkVectorAndRunsAgain) {
    const int32_t n = 60;
    Mat<double> D(n, n, 0.0);
    std::vector<int32_t> stored;
    for (int32_t i = 1; i <= n; i += 3) D(i, i) = 2.0 + i % 7, stored.push_back(i);
    for (int32_t i = 1; i + 6 <= n; i += 12) D(i, i + 6) = D(i + 6, i) = 0.5;
    // Upper triangle by rows, only the stored elements: the other rows are empty.
    std::vector<int32_t> ia{1}, ja;
    std::vector<double> va;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i; j <= n; ++j) {
            if (D(i, j) != 0.0) ja.push_back(j), va.push_back(D(i, j));
        }
        ia.push_back(static_cast<int32_t>(ja.size()) + 1);
    }
    sparse_ija A;
    A.n = n;
    A.nel = static_cast<int32_t>(ja.size());
    A.ia = Vec<int32_t>(n + 1);
    A.ja = Vec<int32_t>(A.nel);
    A.a = Vec<double>(A.nel);
    std::copy(ia.begin(), ia.end(), A.ia.data());
    std::copy(ja.begin(), ja.end(), A.ja.data());
    std::copy(va.begin(), va.end(), A.a.data());
    TORNIXER4("factorize", A);
    const int32_t before = tornixe().work_size;
    const dense_result ref = dense_spd(D, Vec<double>(n, 1.0), stored);
    ASSERT_EQ(ref.info, 0);
    const stop_result r = run_captured([&] { TORNIXER4("invert", A, {.msg_level = 2}); });
    ASSERT_FALSE(r.stopped) << r.output;
    const int32_t after = tornixe().work_size;
    EXPECT_GT(after, before);
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.output.size();) {
        const size_t end = r.output.find('\n', at);
        lines.push_back(r.output.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u) << r.output;
    EXPECT_EQ(lines[0].rfind(" inversion time=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], list_text("memory increased from:", before, " to:", after));
    EXPECT_EQ(lines[2].rfind(" inversion time=", 0), 0u) << lines[2];
    for (int32_t i = 1; i <= A.n; ++i) {
        for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
            ASSERT_NEAR(A.a(p), ref.inverse(i, A.ja(p)), 1e-9) << i << " " << A.ja(p);
        }
    }
    EXPECT_EQ(tornixe().stage, tornixe_stage::symbolic);
}

// Equations in small or large units (a trait measured in grams instead of tonnes) are solved
// as the dense solve of the same scaled matrix: the pivot test is relative to each column,
// so only the dependent equation of the fixed part is dropped, at any scale.
TEST_F(PackageTest, EquationsOfAnyScaleSolveAsTheDenseSolve) {
    struct row {
        double scale;
        bool with_sex;  // two sexes beside the herds: one equation dependent
    } rows[] = {{1e-12, false}, {1e-12, true}, {1e-20, false}, {1e12, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "scale " << r.scale << " with_sex " << r.with_sex);
        reset_tornixe_state();
        const mme_builder b = random_mme(4, 60, 17, r.with_sex);
        ija_matrix M = b.matrix(3);
        for (double& v : M.a) v *= r.scale;
        sparse_ija A = to_ija(M);
        int32_t rank = 0;
        double ldet = 0.0;
        TORNIXER4("ldet", A, {.DET = &ldet, .rank = &rank});
        ASSERT_EQ(rank, A.n - (r.with_sex ? 1 : 0));
        Vec<double> x(A.n, 0.0);
        TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
        const std::vector<int32_t> keep = kept_equations(x);
        ASSERT_EQ(static_cast<int32_t>(keep.size()), rank);
        const dense_result ref = dense_spd(dense_from_ija(M), b.rhs, keep);
        ASSERT_EQ(ref.info, 0);
        EXPECT_LE(max_abs_diff(x, ref.x), 1e-9 * max_abs(ref.x));
        EXPECT_NEAR(ldet, ref.logdet, 1e-9 * std::fabs(ref.logdet));
        double largest = 0.0;
        for (int32_t i = 1; i <= A.n; ++i) {
            largest = std::max(largest, std::fabs(ref.inverse(i, i)));
        }
        TORNIXER4("inverse", A);
        for (int32_t i = 1; i <= A.n; ++i) {
            for (int32_t p = A.ia(i); p < A.ia(i + 1); ++p) {
                ASSERT_NEAR(A.a(p), ref.inverse(i, A.ja(p)), 1e-9 * largest) << i << " " << A.ja(p);
            }
        }
    }
}

TEST_F(PackageTest, DeterminantsOfTheKeptPivots) {
    // [[4 2 0] [2 5 0] [0 0 9]]: det 144; a dependent copy of row 1 adds a dropped pivot.
    Mat<double> D(3, 3, 0.0);
    D(1, 1) = 4, D(1, 2) = D(2, 1) = 2, D(2, 2) = 5, D(3, 3) = 9;
    sparse_ija A = to_ija(upper_from_dense(D));
    double det = 0.0, ldet = 0.0;
    int32_t rank = 0;
    TORNIXER4("det", A, {.DET = &det});
    TORNIXER4("ldet", A, {.DET = &ldet, .rank = &rank});
    EXPECT_NEAR(det, 144.0, 1e-12);
    EXPECT_NEAR(ldet, std::log(144.0), 1e-13);
    EXPECT_EQ(rank, 3);

    Mat<double> S(4, 4, 0.0);  // rows 1 and 4 equal: one pivot is dropped
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) S(i, j) = D(i, j);
    S(4, 4) = 4, S(1, 4) = S(4, 1) = 4, S(2, 4) = S(4, 2) = 2;
    sparse_ija B = to_ija(upper_from_dense(S));
    TORNIXER4("ldet", B, {.DET = &ldet, .rank = &rank});
    TORNIXER4("det", B, {.DET = &det});
    EXPECT_EQ(rank, 3);
    EXPECT_NEAR(ldet, std::log(144.0), 1e-12);
    EXPECT_NEAR(det, 144.0, 1e-10);

    // No pivot kept at all: the empty product and sum.
    sparse_ija Z = to_ija(upper_from_dense(Mat<double>(2, 2, 0.0)));
    TORNIXER4("det", Z, {.DET = &det, .rank = &rank});
    TORNIXER4("ldet", Z, {.DET = &ldet});
    EXPECT_EQ(det, 1.0);
    EXPECT_EQ(ldet, 0.0);
    EXPECT_EQ(rank, 0);
}

TEST_F(PackageTest, MissingArgumentsAndUnknownTasks) {
    const mme_builder b = random_mme(2, 12, 1);
    sparse_ija A = to_ija(b.matrix());
    Vec<double> x(A.n);
    Mat<double> X(2, A.n);
    const Vec<double> short_rhs(A.n - 1, 1.0);
    const std::string short_message =
        list_text("TORNIXE: RS8 holds", A.n - 1, " elements;", A.n, " needed") + "\n";
    const std::string short_block =
        list_text("TORNIXE: a column of MRS8 or MSOL8 holds", 2, " elements;", 3, " needed") + "\n";
    struct stopping {
        const char* task;
        tornixer4_args args;
        const char* message;
    } stops[] = {
        {"solve", {.RS8 = b.rhs}, " TORNIXE: optional parameter SOL or RS missing\n"},
        {"mninverse", {.SOL8 = x}, " TORNIXE: optional parameter SOL or RS missing\n"},
        {"xni", {.MRS8 = X.ref(), .MSOL8 = X.ref()}, " TORNIXE: nrhs missing\n"},
        {"xni",
         {.nrhs = 2, .MRS8 = X.ref()},
         " TORNIXE: optional parameter MSOL8 or MRS8 missing\n"},
        // Arrays shorter than the order are refused instead of read or written past their end.
        {"solve", {.RS8 = short_rhs, .SOL8 = x}, short_message.c_str()},
        {"xni", {.nrhs = 3, .MRS8 = X.ref(), .MSOL8 = X.ref()}, short_block.c_str()},
    };
    for (const auto& s : stops) {
        const stop_result r = run_captured([&] { TORNIXER4(s.task, A, s.args); });
        EXPECT_TRUE(r.stopped) << s.task;
        EXPECT_EQ(r.output, s.message);
    }
    struct returning {
        const char* task;
        const char* message;
    } returns[] = {
        {"ldet", " TORNIXE: optional parameter DET missing\n"},
        {"det", " TORNIXE: optional parameter DET missing\n"},
        {"perm", " TORNIXE: optional parameter PERM missing\n"},
        {"inp", " TORNIXE: optional parameter PERM missing\n"},
        {"export", " TORNIXE: optional parameter factija\n"},
        {"Solve", " TORNIXE operation Solve unknown\n"},
        {"ordering", " TORNIXE operation ordering unknown\n"},
    };
    for (const auto& s : returns) {
        const stop_result r = run_captured([&] { TORNIXER4(s.task, A); });
        EXPECT_FALSE(r.stopped) << s.task;
        EXPECT_EQ(r.output, s.message);
        EXPECT_EQ(tornixe().stage, tornixe_stage::none) << s.task << ": nothing factorised";
    }
}

TEST_F(PackageTest, WorkBeyondTheMemoryLimitStops) {
    const mme_builder b = random_mme(3, 50, 2);
    sparse_ija A = to_ija(b.matrix());
    const stop_result r = run_captured([&] { TORNIXER4("factorize", A, {.max_memory = 150}); });
    EXPECT_TRUE(r.stopped);
    // The ordering of 53 equations needs 7n + 2 + 2 nze positions.
    const int32_t need = 7 * A.n + 2 + 2 * (A.ia(A.n + 1) - 1);
    EXPECT_EQ(r.output, list_text("TORNIXE: memory needed:", need) + "\n" +
                            list_text("         maxmimum memory allowed:", 150) + "\n");
    EXPECT_EQ(tornixe().stage, tornixe_stage::to_order);
}

TEST_F(PackageTest, StatisticsAtAnyTimeAndTimeLines) {
    const mme_builder b = random_mme(2, 20, 3);
    sparse_ija A = to_ija(b.matrix());
    stop_result r = run_captured([&] { TORNIXER4("stat", A); });
    ASSERT_FALSE(r.stopped);
    EXPECT_NE(r.output.find("SPARSE STATISTICS"), std::string::npos);
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);

    r = run_captured([&] { TORNIXER4("factorize", A, {.msg_level = 3}); });
    EXPECT_EQ(r.output.find(list_text("TORNIXE: size=", A.n, "  #nonzeroes=", A.nel)), 0u)
        << r.output;
    for (const char* label :
         {" ordering time =", " symbolic factorization time=", " numerical factorization time="}) {
        EXPECT_NE(r.output.find(label), std::string::npos) << label;
    }
    int32_t rank = 0;
    r = run_captured([&] { TORNIXER4("stat", A, {.rank = &rank}); });
    EXPECT_EQ(value_after(r.output, "      DIMENSION OF MATRIX     ="), A.n);
    EXPECT_EQ(value_after(r.output, "      RANK                    ="), rank);
    EXPECT_EQ(value_after(r.output, "      STORAGE AVAILABLE       ="), tornixe().work_size);
    EXPECT_EQ(rank, A.n);
}

TEST_F(PackageTest, PermutationAndFactorBeforeAnyOrderingAreRefused) {
    const mme_builder b = random_mme(2, 10, 4);
    sparse_ija A = to_ija(b.matrix());
    Vec<int32_t> perm(A.n, 0);
    sparse_ija F;
    stop_result r = run_captured([&] { TORNIXER4("perm", A, {.PERM = perm}); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("no ordering of the matrix"), std::string::npos) << r.output;
    r = run_captured([&] { TORNIXER4("export", A, {.factija = &F}); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("no factor of the matrix"), std::string::npos) << r.output;
    EXPECT_FALSE(F.allocated());
}

TEST_F(PackageTest, TheDoublePrecisionShortcutAndTheCoresPermutationImport) {
    const mme_builder b = random_mme(3, 30, 8);
    sparse_ija A = to_ija(b.matrix(4));
    Vec<double> x(A.n), y(A.n);
    TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
    TORNIXER4_MULTI("solve", A, b.rhs, y);
    EXPECT_TRUE(x == y);
    TORNIXER4_MULTI("mni", A, b.rhs, y, std::nullopt, std::nullopt, 0);  // pre only dropped
    Vec<double> z(A.n);
    TORNIXER4("mni", A, {.RS8 = b.rhs, .SOL8 = z, .pre_perm = 0});
    EXPECT_TRUE(y == z);

    // The core orders matrices itself: an imported permutation is announced as not taken.
    Vec<int32_t> perm(A.n), again(A.n);
    TORNIXER4("perm", A, {.PERM = perm});
    const stop_result r = run_captured([&] { TORNIXER4("inp", A, {.PERM = perm}); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output.find(" TORNIXE: the 1994 core cannot import a permutation"), 0u);
    // A sparse inverse keeps the ordering.
    TORNIXER4("inverse", A);
    TORNIXER4("perm", A, {.PERM = again});
    EXPECT_TRUE(perm == again);
}

// Where the minimum degree's bound on the compressed subscripts falls short (equations moved to
// the end of the ordering), the symbolic step runs again with a wider layout, in place when the
// work vector already holds it: a vector of the size a run from 100 positions reached, with
// growth capped at that size, factorises without growing, to the same ordering file and the same
// solutions to the bit.
TEST_F(PackageTest, SymbolicStepRunsAgainInPlaceWhereTheWorkVectorHasRoom) {
    int rows = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const mme_builder b = random_mme(4, 200 + static_cast<int32_t>(seed) * 7, seed);
        std::mt19937 rng(seed);
        std::vector<int32_t> last;
        for (unsigned k = 0; k <= 3 * seed; ++k) {
            last.push_back(1 + static_cast<int32_t>(rng() % static_cast<unsigned>(b.n())));
        }
        reset_tornixe_state();
        sparse_ija A = to_ija(b.matrix());
        TORNIXER4("factorize", A, {.order_last = last});
        Vec<double> grown(A.n, 0.0);
        TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = grown});
        const std::string ordering = bytes_of("tornixe.ord");
        const int32_t size = tornixe().work_size;
        // The ordering file's first record holds n and the bound; the step's exact count above
        // the bound is a row of this test.
        long long order = 0, bound = 0;
        std::istringstream(ordering) >> order >> bound;
        if (tornix_core().record.get_int(slot_maxsub) <= bound) continue;
        ++rows;

        reset_tornixe_state();
        tornixe().work_size = size;
        Vec<double> x(A.n, 0.0);
        const stop_result r = run_captured([&] {
            TORNIXER4("factorize", A, {.msg_level = 1, .max_memory = size, .order_last = last});
            TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
        });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(r.output.find("memory increased"), std::string::npos) << r.output;
        EXPECT_EQ(tornixe().work_size, size);
        EXPECT_EQ(bytes_of("tornixe.ord"), ordering);
        EXPECT_EQ(std::memcmp(x.data(), grown.data(), sizeof(double) * A.n), 0);
    }
    EXPECT_GE(rows, 10);
}

TEST_F(PackageTest, GrowthRerunsOnlyTheStepThatNeededIt) {
    const mme_builder b = random_mme(4, 200, 12);
    sparse_ija A = to_ija(b.matrix(6));
    const stop_result r = run_captured([&] { TORNIXER4("factorize", A, {.msg_level = 1}); });
    // One line per growth, each to a larger size; the factor is computed once.
    int32_t last = 100;
    size_t at = 0, lines = 0;
    while ((at = r.output.find(" memory increased from:", at)) != std::string::npos) {
        const std::string line = r.output.substr(at, r.output.find('\n', at) - at);
        EXPECT_EQ(line, list_text("memory increased from:", last,
                                  " to:", std::stoi(line.substr(line.rfind(':') + 1))));
        last = std::stoi(line.substr(line.rfind(':') + 1));
        ++lines;
        ++at;
    }
    EXPECT_GE(lines, 2u);
    EXPECT_EQ(tornixe().work_size, last);
    EXPECT_EQ(numeric_calls(), 1.0);
    // The work size stays for the next matrix of another order.
    TORNIXER4("factorize", A);
    EXPECT_EQ(tornixe().work_size, last);
}

TEST_F(PackageTest, AFactorBeyondFourBytePositionsIsReportedNotGrown) {
    const mme_builder b = random_mme(2, 20, 14);
    sparse_ija A = to_ija(b.matrix());
    TORNIXER4("factorize", A);
    // Positions that a 4-byte integer cannot address: the core's 10*option+1 for the product
    // with the factor (1001) is also option 10's "work too short"; it must not grow the vector.
    tornix_core().record.set_int(slot_maxlnz, 1 << 30);
    const std::vector<uint64_t> work = tornixe().work;
    Vec<double> x(A.n);
    const stop_result r = run_captured([&] { TORNIXER4("m_fact", A, {.RS8 = b.rhs, .SOL8 = x}); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              list_text("TORNIXE (tornix): Too many non-zero elements in the Cholesky factor.") +
                  "\n" +
                  list_text("The index for work vector exceeds the limit of 2**30 (not 2**31).") +
                  "\n" + list_text("Non-zeros in the factor:      ", 1 << 30) + "\n" +
                  list_text("Please use simpler models, or try \"OPTION use_kelpo\".") + "\n");
    EXPECT_TRUE(tornixe().work == work);
}

TEST_F(PackageTest, TheSupernodalSolverGivesTheCoresAnswers) {
    const mme_builder b = random_mme(2, 15, 16);
    sparse_ija A = to_ija(b.matrix());
    sparse_ija A_core = to_ija(b.matrix());
    const int32_t n = A.n;
    Vec<double> rhs(n, 0.0), x_core(n, 0.0), x_kelpo(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) rhs(i) = std::sin(1.0 * i);
    double ld_core = 0.0, ld_kelpo = 0.0;
    TORNIXER4("factorize", A_core);
    TORNIXER4("solve", A_core, {.RS8 = rhs, .SOL8 = x_core});
    TORNIXER4("ldet", A_core, {.DET = &ld_core});
    TORNIXER4("inverse", A_core);
    TORNIXER4("reset", A_core);

    const int threads = omp_max_threads();
    tornixe().use_kelpo = true;
    stop_result r = run_captured([&] { TORNIXER4("factorize", A, {.msg_level = 1}); });
    EXPECT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(r.output.find(" TORNIXE: number of threads for KELPO =" + fmt_I(threads, 3) +
                            " by default.\n"),
              0u);
    TORNIXER4("solve", A, {.RS8 = rhs, .SOL8 = x_kelpo});
    TORNIXER4("ldet", A, {.DET = &ld_kelpo});
    for (int32_t i = 1; i <= n; ++i) {
        EXPECT_NEAR(x_kelpo(i), x_core(i), 1e-10 * (1.0 + std::fabs(x_core(i)))) << i;
    }
    EXPECT_NEAR(ld_kelpo, ld_core, 1e-10 * (1.0 + std::fabs(ld_core)));
    TORNIXER4("inverse", A);
    for (int32_t i = 1; i <= n; ++i) {
        const double want = GET_ELEMENT_IJA(i, i, A_core);
        EXPECT_NEAR(GET_ELEMENT_IJA(i, i, A), want, 1e-10 * (1.0 + std::fabs(want))) << i;
    }
    SET_KELPO_THREADS(0);
    EXPECT_EQ(tornixe().kelpo_threads, 1);
    SET_KELPO_THREADS(3);
    r = run_captured([&] { TORNIXER4("stat", A, {.msg_level = 2}); });
    EXPECT_FALSE(r.stopped);  // the solver's statistics report
    EXPECT_EQ(r.output.find(" TORNIXE: number of threads for KELPO =  3; default =" +
                            fmt_I(threads, 3) + "\n"),
              0u);
    EXPECT_EQ(omp_max_threads(), threads) << "the thread count is put back";
    // The dump is the same on both back-ends; reset works without the solver's tasks.
    r = run_captured([&] { TORNIXER4("dump", A); });
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(exists("xx_ija4.bin"));
    TORNIXER4("reset", A);
    EXPECT_EQ(tornixe().stage, tornixe_stage::none);
    EXPECT_TRUE(KELPO_AVAILABLE());
}

// Animal-model equations with a covariable: the covariable (equation 1), 4 herds (2-5) and 60
// animals (6-65); each record holds origin + unit x v, v = (37 r) mod 200 for record r, or,
// with `dependent`, origin + unit x 3h for its herd h (a combination of the herds' equations).
// Beside it the sum of the covariable's squares about its mean, its scale. The ordering
// eliminates the covariable after the herds, as it does in the evaluation's equations, where a
// covariable meets every record.
constexpr int32_t covariable_eq = 1;
constexpr int32_t herd_shift = 1;
constexpr int32_t first_animal = 6;
struct covariable_case {
    mme_builder b{4, 61};
    double spread = 0.0;
};
covariable_case covariable_mme(double origin, double unit, bool dependent) {
    const mme_builder base = random_mme(4, 60, 17);
    covariable_case c;
    mme_builder& b = c.b;
    std::vector<double> values;
    int32_t r = 0;
    // The base's records, from its herd-animal entries (one record per recorded animal), and
    // the animals' prior, its animal block less the records.
    for (const auto& [key, v] : base.upper) {
        if (key.first > 4) {
            const double record = key.first == key.second && base.rhs(key.first) != 0.0;
            b.add(key.first + herd_shift, key.second + herd_shift, v - record);
            continue;
        }
        if (key.second <= 4) continue;
        const int32_t h = key.first;
        const double x = dependent ? origin + unit * 3.0 * h : origin + unit * ((37 * ++r) % 200);
        const double y = base.rhs(key.second) / v;
        const int32_t eq[3] = {h + herd_shift, key.second + herd_shift, covariable_eq};
        const double val[3] = {1.0, 1.0, x};
        for (int u = 0; u < 3; ++u) {
            b.rhs(eq[u]) += val[u] * y;
            for (int w = u; w < 3; ++w) b.add(eq[u], eq[w], val[u] * val[w]);
        }
        values.push_back(x);
    }
    double mean = 0.0;
    for (double x : values) mean += x / static_cast<double>(values.size());
    for (double x : values) c.spread += (x - mean) * (x - mean);
    return c;
}

// Each equation is judged against its own scale on both roads: an equation is dropped as
// dependent when its pivot is small against its scale, whatever its units or a covariable's
// origin. Without scales the default road tests the pivot against the diagonal (a covariable far
// from 0 is taken for dependent) and the supernodal one has an absolute tolerance of 1e-10 (an
// equation in small units is dropped); the supernodal road then reports every equation that the
// default road's test keeps. Scales serve the one factorisation they are given to.
TEST_F(PackageTest, EachEquationIsJudgedAgainstItsOwnScale) {
    // Rows: origin, unit and dependence of the covariable, the matrix times `times`, the scales
    // given (the covariable's spread and the diagonals) or not, and per road the equations kept:
    // all (the solution of the covariable at origin 0 and unit 1 in the covariable's own units,
    // the herds taking the origin), all but one (the covariable, or with a dependent one an
    // equation of the dependent set), or none. The covariable far from 0 is met first on the
    // supernodal road: the last herd then keeps of its diagonal only what the covariable's
    // spread leaves against its origin (1e-12), below 1e-8 of it, and that herd is dropped as the
    // default road would drop it there (`a_herd`); the program centres such a covariable, so
    // that its equations never carry that origin.
    enum class kept { all, no_covariable, none, a_herd };
    struct row {
        double origin, unit;
        bool dependent;
        double times;
        bool scales;
        kept default_road, supernodal_road;
    } rows[] = {
        {0.0, 1.0, false, 1.0, true, kept::all, kept::all},
        {1e6, 1.0, false, 1.0, true, kept::all, kept::a_herd},
        {1e6, 1.0, false, 1.0, false, kept::no_covariable, kept::all},
        {0.0, 1e-9, false, 1.0, true, kept::all, kept::all},
        {0.0, 1e-9, false, 1.0, false, kept::all, kept::no_covariable},
        {0.0, 1.0, false, 1e-16, true, kept::all, kept::all},
        {0.0, 1.0, false, 1e-16, false, kept::all, kept::none},
        {1.0, 1.0, true, 1.0, true, kept::no_covariable, kept::no_covariable},
        {1.0, 1.0, true, 1e-16, true, kept::no_covariable, kept::no_covariable},
    };
    const covariable_case plain = covariable_mme(0.0, 1.0, false);
    const dense_result ref = dense_spd(dense_from_ija(plain.b.matrix()), plain.b.rhs);
    ASSERT_EQ(ref.info, 0);
    const covariable_case none = covariable_mme(0.0, 0.0, true);  // the covariable 0
    std::vector<int32_t> keep;
    for (int32_t i = 2; i < first_animal + 60; ++i) keep.push_back(i);
    const dense_result ref_none = dense_spd(dense_from_ija(none.b.matrix()), none.b.rhs, keep);
    ASSERT_EQ(ref_none.info, 0);
    for (const bool kelpo : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(::testing::Message()
                         << (kelpo ? "supernodal" : "default") << " road, origin " << r.origin
                         << ", unit " << r.unit << (r.dependent ? ", dependent" : "") << ", times "
                         << r.times << (r.scales ? ", scales" : ""));
            reset_tornixe_state();
            tornixe().use_kelpo = kelpo;
            covariable_case c = covariable_mme(r.origin, r.unit, r.dependent);
            ija_matrix M = c.b.matrix();
            for (double& v : M.a) v *= r.times;
            sparse_ija A = to_ija(M);
            Vec<double> scale(A.n);
            for (int32_t i = 1; i <= A.n; ++i) scale(i) = GET_ELEMENT_IJA(i, i, A);
            scale(covariable_eq) = c.spread * r.times;
            Vec<double> rhs = c.b.rhs;
            for (double& v : rhs) v *= r.times;
            // The factorisation before has another matrix's scales: they are not kept.
            TORNIXER4("factorize", A, {.dependency_scale = scale});
            int32_t rank = -1;
            if (r.scales) {
                TORNIXER4("factorize", A, {.rank = &rank, .dependency_scale = scale});
            } else {
                TORNIXER4("factorize", A, {.rank = &rank});
            }
            const tornixe_independent_drops drops =
                tornixe_find_independent_drops(A, r.scales ? &scale : nullptr);
            Vec<double> x(A.n, 0.0);
            TORNIXER4("solve", A, {.RS8 = rhs, .SOL8 = x});
            const kept want = kelpo ? r.supernodal_road : r.default_road;
            if (want == kept::none) {
                EXPECT_EQ(rank, 0);
                EXPECT_EQ(max_abs(x), 0.0);
                EXPECT_EQ(drops.count, A.n);
                continue;
            }
            if (want == kept::a_herd) {
                EXPECT_EQ(rank, A.n - 1);
                EXPECT_EQ(drops.count, 0);
                EXPECT_NE(x(covariable_eq), 0.0);
                int32_t zero_herds = 0;
                for (int32_t i = covariable_eq + 1; i < first_animal; ++i)
                    zero_herds += x(i) == 0.0;
                EXPECT_EQ(zero_herds, 1);
                continue;
            }
            EXPECT_EQ(drops.count, kelpo && !r.dependent ? A.n - rank : 0);
            if (want == kept::no_covariable) {
                // A dependent covariable takes one equation of the dependent set with it, which
                // one depending on the ordering; a covariable far from 0 is taken itself.
                EXPECT_EQ(rank, A.n - 1);
                if (!r.dependent) {
                    EXPECT_EQ(x(covariable_eq), 0.0);
                }
            } else {
                EXPECT_EQ(rank, A.n);
            }
            // The animals' solutions: those of the plain covariable when it is kept, else those
            // of the model without it (the coefficient in the covariable's units, the herds
            // taking its origin, when it is kept).
            const dense_result& want_x = want == kept::all && !r.dependent ? ref : ref_none;
            for (int32_t i = first_animal; i < first_animal + 60; ++i) {
                EXPECT_NEAR(x(i), want_x.x(i), 1e-6 * max_abs(want_x.x)) << i;
            }
            if (want == kept::all) {
                EXPECT_NEAR(x(covariable_eq) * r.unit, ref.x(covariable_eq),
                            1e-6 * std::fabs(ref.x(covariable_eq)));
            }
        }
    }
}

// One dependency rule on both roads: a covariable equation that is a herds' combination with a
// pivot of `left` times its diagonal left over (the rounding that a million records summed into
// its diagonal leave is of the order of 1e-10 to 1e-9 of it), or an independent one whose pivot
// is `left` of its diagonal. Given the diagonals as scales, both roads drop the equation below
// 1e-8 of its scale and keep it above, in any units (`times`). The supernodal solver's test
// against 1e-10 of the reference diagonal kept the pivots of 1e-9 and 3e-9.
TEST_F(PackageTest, BothRoadsDropAPivotBelowOneHundredMillionthOfItsScale) {
    struct row {
        double left, times;
        bool kept;
    } rows[] = {
        {1e-9, 1.0, false}, {3e-9, 1.0, false},  {3e-9, 1e6, false},
        {1e-7, 1.0, true},  {1e-7, 1e-16, true}, {1e-2, 1e-16, true},
    };
    for (const bool kelpo : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(::testing::Message() << (kelpo ? "supernodal" : "default")
                                              << " road, left " << r.left << ", times " << r.times);
            reset_tornixe_state();
            tornixe().use_kelpo = kelpo;
            // Herds of 300 and 500 records, the covariable 2 on the first and 5 on the second:
            // its diagonal 300 x 4 + 500 x 25, its pivot after the herds `left` of that.
            const double d = (300.0 * 4.0 + 500.0 * 25.0) * (1.0 + r.left);
            Mat<double> D(3, 3, 0.0);
            D(1, 1) = 300.0;
            D(2, 2) = 500.0;
            D(1, 3) = D(3, 1) = 600.0;
            D(2, 3) = D(3, 2) = 2500.0;
            D(3, 3) = d;
            for (int32_t i = 1; i <= 3; ++i)
                for (int32_t j = 1; j <= 3; ++j) D(i, j) *= r.times;
            sparse_ija A = to_ija(upper_from_dense(D));
            Vec<double> scale(3);
            for (int32_t i = 1; i <= 3; ++i) scale(i) = D(i, i);
            int32_t rank = -1;
            TORNIXER4("factorize", A, {.rank = &rank, .dependency_scale = scale});
            EXPECT_EQ(rank, r.kept ? 3 : 2);
            EXPECT_EQ(tornixe_find_independent_drops(A, &scale).count, 0);
        }
    }
}

// Of a set of dependent equations the one eliminated last is dropped: the equations given as
// order_last go to the end of either road's ordering. X'X of 40 records: equation 1 a
// covariable 2 g + 1, equations 2-6 five herds, 7-10 four groups g (crossed with the herds):
// the groups' sum is the herds' (one dependency) and the covariable a sum of groups (another).
// Ordered last, the covariable is one of the two equations dropped, on both roads and wherever
// it stands among the others, and the solve still meets every equation.
TEST_F(PackageTest, AnEquationOrderedLastIsTheOneOfItsDependentSetDropped) {
    Mat<double> D(10, 10, 0.0);
    Vec<double> b(10, 0.0);
    for (int32_t r = 0; r < 40; ++r) {
        const int32_t g = r % 4;
        double x[11] = {};
        x[1] = 2.0 * g + 1.0;
        x[2 + r % 5] = 1.0;
        x[7 + g] = 1.0;
        const double y = 3.0 + 0.5 * (r % 7) + 0.25 * g;
        for (int32_t i = 1; i <= 10; ++i) {
            b(i) += x[i] * y;
            for (int32_t j = 1; j <= 10; ++j) D(i, j) += x[i] * x[j];
        }
    }
    for (const bool kelpo : {false, true}) {
        for (const int32_t last : {1, 4, 9}) {
            SCOPED_TRACE(::testing::Message() << (kelpo ? "supernodal" : "default")
                                              << " road, equation " << last << " last");
            reset_tornixe_state();
            tornixe().use_kelpo = kelpo;
            sparse_ija A = to_ija(upper_from_dense(D));
            const int32_t order_last[] = {last};
            int32_t rank = -1;
            TORNIXER4("factorize", A, {.rank = &rank, .order_last = order_last});
            EXPECT_EQ(rank, 8);
            const std::vector<int32_t> dropped = tornixe_find_dropped_equations(A);
            ASSERT_EQ(dropped.size(), 2u);
            if (last == 1) {
                EXPECT_EQ(dropped[0], 1);
            } else {
                EXPECT_TRUE(dropped[0] == last || dropped[1] == last);
            }
            Vec<double> x(10, 0.0);
            TORNIXER4("solve", A, {.RS8 = b, .SOL8 = x});
            for (int32_t i = 1; i <= 10; ++i) {
                double ax = 0.0;
                for (int32_t j = 1; j <= 10; ++j) ax += D(i, j) * x(j);
                EXPECT_NEAR(ax, b(i), 1e-9 * std::fabs(b(i)) + 1e-9) << i;
            }
        }
    }
}

// Many equations moved to the end of the ordering change the factor's structure: on the default
// road the minimum degree's bound on the compressed subscripts then falls short in most of these
// systems (herds and animals of a pedigree, 4 to 121 equations of 207 to 484 moved), and the
// symbolic step takes more room and runs again. Both roads still solve to a dense solve.
TEST_F(PackageTest, EquationsOrderedLastStillSolveToADenseSolve) {
    for (const bool kelpo : {false, true}) {
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(::testing::Message()
                         << (kelpo ? "supernodal" : "default") << " road, seed " << seed);
            const mme_builder b = random_mme(4, 200 + static_cast<int32_t>(seed) * 7, seed);
            const dense_result ref = dense_spd(dense_from_ija(b.matrix()), b.rhs);
            ASSERT_EQ(ref.info, 0);
            std::mt19937 rng(seed);
            std::vector<int32_t> last;
            for (unsigned k = 0; k <= 3 * seed; ++k) {
                last.push_back(1 + static_cast<int32_t>(rng() % static_cast<unsigned>(b.n())));
            }
            reset_tornixe_state();
            tornixe().use_kelpo = kelpo;
            sparse_ija A = to_ija(b.matrix());
            int32_t rank = -1;
            TORNIXER4("factorize", A, {.rank = &rank, .order_last = last});
            EXPECT_EQ(rank, b.n());
            Vec<double> x(A.n, 0.0);
            TORNIXER4("solve", A, {.RS8 = b.rhs, .SOL8 = x});
            for (int32_t i = 1; i <= A.n; ++i) {
                EXPECT_NEAR(x(i), ref.x(i), 1e-8 * (1.0 + std::fabs(ref.x(i)))) << i;
            }
        }
    }
}

}  // namespace
}  // namespace quarnel::testing
