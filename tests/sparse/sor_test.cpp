// Successive over-relaxation in every storage type: the hash member's round lines against a
// gfortran recomputation on a 4 x 4 system (tests/tools/krylov_goldens.f90), solutions against
// a dense solve, the stopping rule, zero diagonals, order 0 and the refusal of full storage.
#include "sparse/sor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "base/listout.h"
#include "dense/cholesky_solve.h"
#include "solver_lines.h"
#include "sparse/sparsem_options.h"
#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using fixtures::triplet;
using testing::run_captured;

class Sor : public ::testing::Test {
  protected:
    void SetUp() override { reset_sparsem_options(); }
    void TearDown() override { reset_sparsem_options(); }
};

// The 4 x 4 system of the reference lines.
densem four() {
    return fixtures::dense_rows(
        {{4, 1, 0.3, 0.5}, {1, 3, 0.5, 0}, {0.3, 0.5, 2, 0.25}, {0.5, 0, 0.25, 1.5}});
}
const Vec<double> four_rhs{1, 2, 3, 4};

// Every member solving a = x, from a zero start; the console output of each.
struct member_run {
    const char* name;
    std::function<void(const densem&, const Vec<double>&, Vec<double>&)> solve;
};

const member_run members[] = {
    {"densem",
     [](const densem& a, const Vec<double>& b, Vec<double>& x) { SOLVE_DENSEM(a, b, x); }},
    {"dense_symm",
     [](const densem& a, const Vec<double>& b, Vec<double>& x) {
         dense_symm s;
         CONVERT_DENSEM_DENSE_SYMM(s, a);
         SOLVE_DENSE_SYMM(s, b, x);
     }},
    {"hash",
     [](const densem& a, const Vec<double>& b, Vec<double>& x) {
         sparse_hashm h = fixtures::hash_of(a.n, fixtures::upper_triplets(a));
         SOLVE_SPARSE_HASHM(h, b, x);
     }},
    {"ija",
     [](const densem& a, const Vec<double>& b, Vec<double>& x) {
         SOLVE_SPARSE_IJA(fixtures::ija_of<int32_t>(a.n, fixtures::upper_triplets(a)), b, x);
     }},
    {"ija8",
     [](const densem& a, const Vec<double>& b, Vec<double>& x) {
         SOLVE_SPARSE_IJA8(fixtures::ija_of<int64_t>(a.n, fixtures::upper_triplets(a)), b, x);
     }},
};

TEST_F(Sor, HashRoundLinesAgreeWithRecomputation) {
    for (const auto& [omega, name] : {std::pair{1.0f, "sor_w1"}, std::pair{1.5f, "sor_w15"}}) {
        SCOPED_TRACE(name);
        sparsem_options.relaxation = omega;
        sparse_hashm h = fixtures::hash_of(4, fixtures::upper_triplets(four()));
        Vec<double> x(4, 7.0);
        const auto out = run_captured([&] { SOLVE_SPARSE_HASHM(h, four_rhs, x); });
        const auto got = fixtures::lines_of(out.output);
        const auto want = fixtures::lines_of(fixtures::solver_golden(name));
        ASSERT_EQ(got.size(), want.size()) << out.output;
        // Round lines and the count as text; the measure of the last round, which sits at the
        // rounding level of the sums, as a number.
        for (size_t k = 0; k + 1 < got.size(); ++k) EXPECT_EQ(got[k], want[k]);
        fixtures::expect_same_items(got.back(), want.back(), 1e-3);
        EXPECT_EQ(h.status, 2);
    }
}

TEST_F(Sor, EveryMemberReachesTheDenseSolution) {
    sparsem_options.relaxation = 1.2f;
    sparsem_options.verbosity = 1;
    sparsem_options.conv_criterion = 1e-26f;
    const densem a = fixtures::random_spd(30, 3, 5);
    Vec<double> b(30);
    for (int i = 1; i <= 30; ++i) b(i) = std::sin(i);
    const Vec<double> want = cholesky_solve_r8(a.x, b);
    for (const member_run& m : members) {
        SCOPED_TRACE(m.name);
        Vec<double> x(30, 1.0);
        const auto out = run_captured([&] { m.solve(a, b, x); });
        EXPECT_FALSE(out.stopped);
        for (int i = 1; i <= 30; ++i) EXPECT_NEAR(x(i), want(i), 1e-8);
    }
}

TEST_F(Sor, StoppingRule) {
    // Diagonal matrix, relaxation 1: round 1 gives b / d with the measure 1, round 2 changes
    // nothing, so the initial criterion stops after two rounds.
    const densem d = fixtures::dense_rows({{2, 0, 0}, {0, 4, 0}, {0, 0, 8}});
    const Vec<double> b{1, 2, 3};
    for (const member_run& m : members) {
        SCOPED_TRACE(m.name);
        Vec<double> x(3);
        auto out = run_captured([&] { m.solve(d, b, x); });
        EXPECT_EQ(x, (Vec<double>{0.5, 0.5, 0.375}));
        // The free-format report, counts in the width of the member's counter.
        const std::string count = m.name == std::string("hash")
                                      ? list_text("solutions computed in ", int64_t{2})
                                      : list_text("solutions computed in ", int32_t{2});
        const std::string report = count + "  rounds of iteration\n" +
                                   " reached convergence criterion    0.0000000000000000     \n";
        const std::string round1 = " round      1  convergence=   1.000    \n";
        EXPECT_EQ(out.output, (m.name == std::string("hash") ? round1 : "") + report);
        // A measure equal to the criterion does not stop: with the criterion 1 the measure 1
        // of round 1 goes on; just above 1 it stops.
        sparsem_options.conv_criterion = 1.0f;
        out = run_captured([&] { m.solve(d, b, x); });
        EXPECT_NE(out.output.find("2  rounds of iteration"), std::string::npos);
        sparsem_options.conv_criterion = std::nextafter(1.0f, 2.0f);
        out = run_captured([&] { m.solve(d, b, x); });
        EXPECT_NE(out.output.find("1  rounds of iteration"), std::string::npos);
        // max_rounds 1 or less: one round.
        reset_sparsem_options();
        for (int32_t rounds : {1, 0, -3}) {
            sparsem_options.max_rounds = rounds;
            Vec<double> x4(4);
            out = run_captured([&] { m.solve(four(), four_rhs, x4); });
            EXPECT_NE(out.output.find("1  rounds of iteration"), std::string::npos);
        }
        reset_sparsem_options();
    }
}

TEST_F(Sor, ZeroRightHandSideRunsEveryRound) {
    // x stays 0, the measure is 0/0 in every round, so max_rounds rounds run; the hash member
    // prints a round line for each but the last.
    sparsem_options.max_rounds = 3;
    for (const member_run& m : members) {
        SCOPED_TRACE(m.name);
        Vec<double> x(4, 5.0);
        const auto out = run_captured([&] { m.solve(four(), Vec<double>(4, 0.0), x); });
        EXPECT_EQ(x, Vec<double>(4, 0.0));
        const auto lines = fixtures::lines_of(out.output);
        const size_t round_lines = m.name == std::string("hash") ? 2 : 0;
        ASSERT_EQ(lines.size(), round_lines + 2);
        if (round_lines) {
            EXPECT_EQ(lines[1], " round      2  convergence=         NaN");
        }
        EXPECT_NE(lines[round_lines].find("3  rounds of iteration"), std::string::npos);
        EXPECT_NE(lines[round_lines + 1].find("NaN"), std::string::npos);
    }
}

TEST_F(Sor, KernelsStartFromTheGivenSolution) {
    // One Gauss-Seidel sweep from x = (1, 1, 1, 1), whatever zero_start says.
    sparsem_options.max_rounds = 1;
    sparsem_options.verbosity = 0;
    const densem a = four();
    Vec<double> want(4, 1.0);
    for (int j = 1; j <= 4; ++j) {
        double s = 0.0;
        for (int k = 1; k <= 4; ++k) s += a.x(j, k) * want(k);
        want(j) += (four_rhs(j) - s) / a.x(j, j);
    }
    Vec<double> x(4, 1.0);
    SOLVE_DENSEM_WORK(4, a.x.ref(), four_rhs, x);
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(x(j), want(j), 1e-15);
    const sparse_ija ija = fixtures::ija_of<int32_t>(4, fixtures::upper_triplets(a));
    Vec<double> y(4, 1.0);
    SOLVE_SPARSE_IJA_WORK(4, ija.ia, ija.ja, ija.a, four_rhs, y);
    for (int j = 1; j <= 4; ++j) EXPECT_NEAR(y(j), want(j), 1e-15);
    // The front end with zero_start false starts from x as well.
    sparsem_options.zero_start = false;
    Vec<double> z(4, 1.0);
    SOLVE_SPARSE_IJA(ija, four_rhs, z);
    EXPECT_EQ(z, y);
}

TEST_F(Sor, DiagonalRulesOfCompressedRows) {
    // Row 1 stores its diagonal twice (2, then 3): 3 is the pivot, both enter the sums. One
    // round from 0 with b = (1, 1): x(1) = 1/3, w(2) = 1 - 1/3, x(2) = (2/3) / 4.
    sparsem_options.max_rounds = 1;
    sparsem_options.verbosity = 0;
    const std::vector<triplet> t{{1, 1, 2.0}, {1, 2, 1.0}, {1, 1, 3.0}, {2, 2, 4.0}};
    Vec<double> x(2);
    SOLVE_SPARSE_IJA(fixtures::ija_of<int32_t>(2, t), Vec<double>{1, 1}, x);
    EXPECT_DOUBLE_EQ(x(1), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(x(2), 1.0 / 6.0);
    // A zero diagonal: the row is skipped and keeps its value; it still enters the sums of the
    // dense rows before and after it.
    const densem z = fixtures::dense_rows({{2, 1, 0}, {1, 0, 1}, {0, 1, 4}});
    Vec<double> y{0.0, 3.0, 0.0};
    sparsem_options.zero_start = false;
    SOLVE_DENSEM(z, Vec<double>{1, 1, 1}, y);
    EXPECT_DOUBLE_EQ(y(1), (1.0 - 3.0) / 2.0);
    EXPECT_EQ(y(2), 3.0);
    EXPECT_DOUBLE_EQ(y(3), (1.0 - 3.0) / 4.0);
}

// Row 2 holds nothing at all in the sparse forms (a zero row and column in the dense ones):
// it is skipped, keeps its starting 0, and the hash member's row starts give it an empty range
// without taking row 1's entries. The rest is [[4, 1], [1, 3]] x = (1, 2): x = (1/11, 7/11).
TEST_F(Sor, RowWithoutEntriesStaysZero) {
    sparsem_options.conv_criterion = 1e-26f;
    sparsem_options.verbosity = 0;
    const densem a = fixtures::dense_rows({{4, 0, 1}, {0, 0, 0}, {1, 0, 3}});
    const Vec<double> b{1, 5, 2};
    for (const member_run& m : members) {
        SCOPED_TRACE(m.name);
        Vec<double> x(3, 1.0);
        const auto out = run_captured([&] { m.solve(a, b, x); });
        ASSERT_FALSE(out.stopped) << out.output;
        EXPECT_NEAR(x(1), 1.0 / 11.0, 1e-14);
        EXPECT_EQ(x(2), 0.0);
        EXPECT_NEAR(x(3), 7.0 / 11.0, 1e-14);
    }
}

// The closing report needs verbosity 2; the hash member's round lines do not depend on it.
TEST_F(Sor, ClosingReportFromVerbosityTwo) {
    const densem d = fixtures::dense_rows({{2, 0, 0}, {0, 4, 0}, {0, 0, 8}});
    const Vec<double> b{1, 2, 3};
    for (const member_run& m : members) {
        SCOPED_TRACE(m.name);
        const std::string round1 =
            m.name == std::string("hash") ? " round      1  convergence=   1.000    \n" : "";
        for (int32_t verbosity : {0, 1, 2, 3}) {
            sparsem_options.verbosity = verbosity;
            Vec<double> x(3);
            const auto out = run_captured([&] { m.solve(d, b, x); });
            if (verbosity < 2) {
                EXPECT_EQ(out.output, round1) << verbosity;
            } else {
                EXPECT_NE(out.output.find("2  rounds of iteration\n"), std::string::npos);
                EXPECT_EQ(out.output.substr(0, round1.size()), round1);
            }
        }
    }
}

TEST_F(Sor, HashStatusesOrderZeroAndFullStorage) {
    sparse_hashm h = fixtures::hash_of(4, fixtures::upper_triplets(four()));
    Vec<double> x(4), y(4);
    run_captured([&] { SOLVE_SPARSE_HASHM(h, four_rhs, x); });
    ASSERT_EQ(h.status, 2);
    // Row order in slots 1 .. filled.
    for (int64_t k = 2; k <= h.filled; ++k) {
        const bool ordered =
            h.entries(1, k - 1) < h.entries(1, k) ||
            (h.entries(1, k - 1) == h.entries(1, k) && h.entries(2, k - 1) < h.entries(2, k));
        EXPECT_TRUE(ordered) << k;
    }
    const sparse_hashm sorted = h;
    // A second solve finds the order and leaves the table as it is.
    run_captured([&] { SOLVE_SPARSE_HASHM(h, four_rhs, y); });
    EXPECT_EQ(x, y);
    EXPECT_TRUE(h.entries == sorted.entries);

    sparse_hashm empty;
    Vec<double> none;
    auto out = run_captured([&] { SOLVE_SPARSE_HASHM(empty, none, none); });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(out.output, " Unknown status of hash matrix\n");
    sparse_hashm zero = fixtures::hash_of(0, {});
    out = run_captured([&] { SOLVE_SPARSE_HASHM(zero, none, none); });
    EXPECT_EQ(out.output, "");
    // The other members run their rounds without rows.
    sparsem_options.max_rounds = 2;
    out = run_captured([&] { SOLVE_SPARSE_IJA(fixtures::ija_of<int32_t>(0, {}), none, none); });
    EXPECT_NE(out.output.find("2  rounds of iteration"), std::string::npos);

    sparse_hashm full = fixtures::hash_of(4, fixtures::all_triplets(four()), 'f');
    Vec<double> kept(4, 9.0);
    out = run_captured([&] { SOLVE_SPARSE_HASHM(full, four_rhs, kept); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " SOLVE_SPARSE_HASHM: not yet implemented for full-stored matrix\n");
    EXPECT_EQ(kept, Vec<double>(4, 9.0));
    EXPECT_EQ(full.status, 1);
}

}  // namespace
}  // namespace quarnel
