// Conjugate gradients, CGS and BiCGSTAB: the first rounds against a gfortran recomputation on
// 4 x 4 systems (tests/tools/krylov_goldens.f90), solutions against a dense solve or a chosen
// solution, the preconditioners, breakdowns, print levels and the edge cases of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/listout.h"
#include "dense/cholesky_solve.h"
#include "solver_lines.h"
#include "sparse/bicgstab.h"
#include "sparse/cgs.h"
#include "sparse/pcg.h"
#include "sparse/sparsem_options.h"
#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using fixtures::lines_of;
using fixtures::solver_golden;
using fixtures::triplet;
using testing::run_captured;

class Krylov : public ::testing::Test {
  protected:
    void SetUp() override { reset_sparsem_options(); }
    void TearDown() override { reset_sparsem_options(); }
};

densem spd4() {
    return fixtures::dense_rows(
        {{4, 1, 0.3, 0.5}, {1, 3, 0.5, 0}, {0.3, 0.5, 2, 0.25}, {0.5, 0, 0.25, 1.5}});
}
densem unsym4() {
    return fixtures::dense_rows(
        {{4, 1, 0, 0.5}, {-1, 3, 0.5, 0}, {0.2, -0.5, 2, 0.25}, {0.5, 0.3, -0.25, 1.5}});
}
const Vec<double> rhs4{1, 2, 3, 4};

// The numbers after "solution" in a reference file.
Vec<double> golden_solution(const std::vector<std::string>& lines) {
    std::istringstream in(lines.back());
    std::string word;
    in >> word;
    Vec<double> x(4);
    for (int i = 1; i <= 4; ++i) in >> x(i);
    return x;
}

TEST_F(Krylov, PcgRoundsAgreeWithRecomputation) {
    sparsem_options.max_rounds = 3;
    for (const auto& [block, name] : {std::pair{std::optional<int32_t>{}, "pcg_diag"},
                                      std::pair{std::optional{2}, "pcg_block2"}}) {
        SCOPED_TRACE(name);
        const auto want = lines_of(solver_golden(name));
        const sparse_hashm h = fixtures::hash_of(4, fixtures::upper_triplets(spd4()));
        Vec<double> x(4);
        auto out = run_captured([&] { SOLVE_SPARSE_HASHM_PCG(h, rhs4, x, block); });
        EXPECT_EQ(lines_of(out.output), want);
        // The dense member: the same rounds; its final line times the rounds.
        Vec<double> y(4);
        out = run_captured([&] { SOLVE_DENSEM_PCG(spd4(), rhs4, y, block); });
        const auto got = lines_of(out.output);
        ASSERT_EQ(got.size(), 4u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], want[k]);
        // "3 iterations,   convergence criterion=", G10.3, " sec per round=", G10.3.
        const std::string head = "3 iterations,   convergence criterion=";
        ASSERT_EQ(got[3].size(), head.size() + 10 + 15 + 10);
        EXPECT_EQ(got[3].substr(0, head.size()), head);
        EXPECT_EQ(got[3].substr(head.size() + 10, 15), " sec per round=");
        const double measure = std::stod(got[3].substr(head.size(), 10));
        const double ref = std::stod(want[3].substr(want[3].size() - 11));
        EXPECT_NEAR(measure, ref, 2e-3 * ref);
        for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), y(i), 1e-14);
    }
}

// Lines of a free-format solver run against a reference: the count line without its seconds.
void expect_free_format_lines(const std::string& output, const std::vector<std::string>& want,
                              const Vec<double>& x) {
    const auto got = lines_of(output);
    ASSERT_EQ(got.size() + 1, want.size()) << output;  // the reference adds the solution
    for (size_t k = 0; k + 1 < got.size(); ++k) fixtures::expect_same_items(got[k], want[k], 1e-9);
    const size_t cut = got.back().find(" sec/round=");
    ASSERT_NE(cut, std::string::npos);
    fixtures::expect_same_items(got.back().substr(0, cut),
                                want[want.size() - 2].substr(0, want[want.size() - 2].find(" sec")),
                                1e-9);
    const Vec<double> ref = golden_solution(want);
    // CGS lets the rounding of its first rounds grow: the solutions agree to 1e-10.
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), ref(i), 1e-10 * std::fabs(ref(i)));
}

TEST_F(Krylov, CgsAndBicgstabRoundsAgreeWithRecomputation) {
    sparsem_options.max_rounds = 3;
    const sparse_hashm full = fixtures::hash_of(4, fixtures::all_triplets(unsym4()), 'f');
    Vec<double> x(4, 5.0);
    auto out = run_captured([&] { SOLVE_SPARSE_HASHM_CGS(full, rhs4, x); });
    expect_free_format_lines(out.output, lines_of(solver_golden("cgs_diag")), x);
    out = run_captured([&] { SOLVE_SPARSE_HASHM_BiCGSTAB(full, rhs4, x); });
    expect_free_format_lines(out.output, lines_of(solver_golden("bicgstab_diag")), x);
    out = run_captured([&] { SOLVE_DENSEM_BiCGSTAB(spd4(), rhs4, x, 2); });
    expect_free_format_lines(out.output, lines_of(solver_golden("bicgstab_block2_spd")), x);
    // The dense CGS member runs the same method; its products add in another order.
    Vec<double> y(4);
    run_captured([&] { SOLVE_SPARSE_HASHM_CGS(full, rhs4, x); });
    out = run_captured([&] { SOLVE_DENSEM_CGS(unsym4(), rhs4, y); });
    EXPECT_EQ(out.output.substr(0, 28), " Solving by SOLVE_DENSEM_CGS");
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(y(i), x(i), 1e-10 * std::fabs(x(i)));
}

// A solver of any kind run quietly; returns its result.
using solver = std::function<krylov_result(const densem&, const Vec<double>&, Vec<double>&,
                                           std::optional<int32_t>)>;
struct named_solver {
    const char* name;
    solver run;
    bool symmetric_only;
};

krylov_result quiet(const std::function<void(krylov_result*)>& f) {
    krylov_result r;
    run_captured([&] { f(&r); });
    return r;
}

const named_solver solvers[] = {
    {"dense pcg",
     [](const densem& a, const Vec<double>& b, Vec<double>& x, std::optional<int32_t> s) {
         return quiet([&](krylov_result* r) { SOLVE_DENSEM_PCG(a, b, x, s, 0, r); });
     },
     true},
    {"hash pcg",
     [](const densem& a, const Vec<double>& b, Vec<double>& x, std::optional<int32_t> s) {
         const sparse_hashm h = fixtures::hash_of(a.n, fixtures::upper_triplets(a));
         return quiet([&](krylov_result* r) { SOLVE_SPARSE_HASHM_PCG(h, b, x, s, 0, r); });
     },
     true},
    {"dense cgs",
     [](const densem& a, const Vec<double>& b, Vec<double>& x, std::optional<int32_t> s) {
         return quiet([&](krylov_result* r) { SOLVE_DENSEM_CGS(a, b, x, s, r); });
     },
     false},
    {"hash cgs",
     [](const densem& a, const Vec<double>& b, Vec<double>& x, std::optional<int32_t> s) {
         const sparse_hashm h = fixtures::hash_of(a.n, fixtures::all_triplets(a), 'f');
         return quiet([&](krylov_result* r) { SOLVE_SPARSE_HASHM_CGS(h, b, x, s, r); });
     },
     false},
    {"dense bicgstab",
     [](const densem& a, const Vec<double>& b, Vec<double>& x, std::optional<int32_t> s) {
         return quiet([&](krylov_result* r) { SOLVE_DENSEM_BiCGSTAB(a, b, x, s, r); });
     },
     false},
    {"hash bicgstab",
     [](const densem& a, const Vec<double>& b, Vec<double>& x, std::optional<int32_t> s) {
         const sparse_hashm h = fixtures::hash_of(a.n, fixtures::all_triplets(a), 'f');
         return quiet([&](krylov_result* r) { SOLVE_SPARSE_HASHM_BiCGSTAB(h, b, x, s, r); });
     },
     false},
};

TEST_F(Krylov, SolutionsOfSymmetricAndUnsymmetricSystems) {
    sparsem_options.conv_criterion = 1e-24f;
    const int32_t n = 40;
    const densem spd = fixtures::random_spd(n, 3, 51);
    // The same pattern made unsymmetric: the lower triangle scaled, the diagonal kept dominant.
    densem unsym = spd;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j < i; ++j) unsym.x(i, j) *= -0.6;
    }
    Vec<double> want(n);
    for (int i = 1; i <= n; ++i) want(i) = 1.0 + std::sin(3.0 * i);
    for (const named_solver& s : solvers) {
        for (std::optional<int32_t> block : {std::optional<int32_t>{}, std::optional{3}}) {
            for (const densem* a : {&spd, static_cast<const densem*>(&unsym)}) {
                if (s.symmetric_only && a == &unsym) continue;
                SCOPED_TRACE(std::string(s.name) + (block ? " blocks" : " diagonal") +
                             (a == &spd ? " spd" : " unsymmetric"));
                const Vec<double> b = fixtures::dense_times(*a, want);
                Vec<double> x(n, 3.0);
                const krylov_result r = s.run(*a, b, x, block);
                EXPECT_EQ(r.end, krylov_end::converged);
                EXPECT_LT(r.measure, 1e-24);
                for (int i = 1; i <= n; ++i) EXPECT_NEAR(x(i), want(i), 1e-10);
            }
        }
    }
}

TEST_F(Krylov, IdentityAndNoRounds) {
    const densem eye = fixtures::dense_rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    const Vec<double> b{1, -2, 3};
    for (const named_solver& s : solvers) {
        SCOPED_TRACE(s.name);
        Vec<double> x(3, 7.0);
        krylov_result r = s.run(eye, b, x, std::nullopt);
        EXPECT_EQ(r.rounds, 1);
        EXPECT_EQ(r.measure, 0.0);
        EXPECT_EQ(r.end, krylov_end::converged);
        EXPECT_EQ(x, b);
        // max_rounds 0: no round, count 1, measure 0, the zero start.
        sparsem_options.max_rounds = 0;
        r = s.run(eye, b, x, std::nullopt);
        EXPECT_EQ(r.rounds, 1);
        EXPECT_EQ(r.measure, 0.0);
        EXPECT_EQ(r.end, krylov_end::max_rounds);
        EXPECT_EQ(x, Vec<double>(3, 0.0));
        reset_sparsem_options();
    }
    // Conjugate gradients without the zero start leave the solution as it was.
    sparsem_options.max_rounds = 0;
    sparsem_options.zero_start = false;
    Vec<double> x(3, 7.0);
    const auto out = run_captured(
        [&] { SOLVE_SPARSE_HASHM_PCG(fixtures::hash_of(3, fixtures::upper_triplets(eye)), b, x); });
    EXPECT_EQ(out.output, "    1 iterations,   convergence criterion=  0.000    \n");
    EXPECT_EQ(x, Vec<double>(3, 7.0));
}

TEST_F(Krylov, PrintLevelsAndTheFullStorageWarning) {
    const sparse_hashm h = fixtures::hash_of(4, fixtures::upper_triplets(spd4()));
    const sparse_hashm f = fixtures::hash_of(4, fixtures::all_triplets(spd4()), 'f');
    Vec<double> x(4);
    EXPECT_EQ(run_captured([&] { SOLVE_SPARSE_HASHM_PCG(h, rhs4, x, std::nullopt, 0); }).output,
              "");
    const auto final_only =
        lines_of(run_captured([&] { SOLVE_SPARSE_HASHM_PCG(h, rhs4, x, std::nullopt, 1); }).output);
    ASSERT_EQ(final_only.size(), 1u);
    EXPECT_EQ(final_only[0].substr(0, 42), "    4 iterations,   convergence criterion=");
    const auto all = lines_of(run_captured([&] { SOLVE_SPARSE_HASHM_PCG(h, rhs4, x); }).output);
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(run_captured([&] { SOLVE_SPARSE_HASHM_PCG(f, rhs4, x, std::nullopt, 0); }).output,
              " SOLVE_SPARSE_HASHM_PCG: not work Non-Symetric full-stored matrix\n");
    // Full storage is solved as stored: the same symmetric system, the same solution.
    Vec<double> y(4);
    run_captured([&] { SOLVE_SPARSE_HASHM_PCG(f, rhs4, y); });
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), y(i), 1e-14);
}

TEST_F(Krylov, Preconditioners) {
    // n = 10 in blocks of 4: equations 1-4, 5-8, 9-10, each the inverse of its block.
    const densem a = fixtures::random_spd(10, 4, 61);
    const krylov_preconditioner m = build_preconditioner(densem_system{a}, 4, "test");
    ASSERT_TRUE(m.blocks);
    EXPECT_TRUE(m.block_inverse.inverted);
    const int starts[] = {1, 5, 9, 11};
    for (int blk = 0; blk < 3; ++blk) {
        const int lo = starts[blk], hi = starts[blk + 1] - 1, s = hi - lo + 1;
        Mat<double> d(s, s);
        for (int i = 0; i < s; ++i) {
            for (int j = 0; j < s; ++j) d(i + 1, j + 1) = a.x(lo + i, lo + j);
        }
        for (int j = 1; j <= s; ++j) {
            Vec<double> e(s, 0.0);
            e(j) = 1.0;
            const Vec<double> col = cholesky_solve_r8(d, e);  // column j of the inverse
            for (int i = 1; i <= j; ++i) {
                EXPECT_NEAR(GET_ELEMENT_IJA(lo + i - 1, lo + j - 1, m.block_inverse), col(i),
                            1e-14);
            }
        }
        for (int i = lo; i <= hi; ++i) {
            for (int64_t p = m.block_inverse.ia(i); p < m.block_inverse.ia(i + 1); ++p) {
                EXPECT_GE(m.block_inverse.ja(p), i);
                EXPECT_LE(m.block_inverse.ja(p), hi);
            }
        }
    }
    // A zero diagonal element: that equation's preconditioned residual is 0.
    const densem z = fixtures::dense_rows({{2, 1, 0}, {1, 0, 1}, {0, 1, 4}});
    const krylov_preconditioner d = build_preconditioner(densem_system{z}, std::nullopt, "test");
    Vec<double> out(3);
    apply_preconditioner(d, Vec<double>{1, 1, 1}, out);
    EXPECT_EQ(out, (Vec<double>{0.5, 0.0, 0.25}));
    // A block size below 1 is refused.
    const auto stop = run_captured([&] { build_preconditioner(densem_system{z}, 0, "SOLVE_X"); });
    EXPECT_TRUE(stop.stopped);
    EXPECT_EQ(stop.output, " SOLVE_X: block_size below 1:           0\n");
    // A sorted hash matrix cannot give its elements.
    sparse_hashm h = fixtures::hash_of(3, fixtures::upper_triplets(z));
    h.status = 2;
    Vec<double> x(3);
    const auto sorted = run_captured([&] { SOLVE_SPARSE_HASHM_PCG(h, rhs4, x); });
    EXPECT_TRUE(sorted.stopped);
}

TEST_F(Krylov, ExactPreconditionerEndsInOneRound) {
    // One block over the whole matrix: M is the inverse of lhs.
    Vec<double> x(4);
    krylov_result r;
    run_captured([&] { SOLVE_DENSEM_PCG(spd4(), rhs4, x, 4, 2, &r); });
    EXPECT_EQ(r.rounds, 1);
    EXPECT_LT(r.measure, 1e-28);
    const auto out = run_captured([&] { SOLVE_DENSEM_BiCGSTAB(spd4(), rhs4, x, 9, &r); });
    EXPECT_EQ(r.rounds, 1);
    EXPECT_NE(out.output.find(" round            1    convergence by norms="), std::string::npos);
    const Vec<double> want = cholesky_solve_r8(spd4().x, rhs4);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(x(i), want(i), 1e-14);
}

TEST_F(Krylov, Breakdowns) {
    // A zero right-hand side: rho = 0 in round 1.
    const Vec<double> zero(4, 0.0);
    Vec<double> x(4, 1.0);
    krylov_result r;
    auto out = run_captured([&] { SOLVE_DENSEM_CGS(spd4(), zero, x, std::nullopt, &r); });
    auto lines = lines_of(out.output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " Solving by SOLVE_DENSEM_CGS");
    EXPECT_EQ(lines[1], " CGS Fail ");
    EXPECT_EQ(lines[2].substr(0, 77),
              "           1  iterations,   convergence criterion=   0.0000000000000000      ");
    EXPECT_EQ(r.end, krylov_end::breakdown);
    EXPECT_EQ(x, zero);
    x.fill(1.0);
    out = run_captured(
        [&] { SOLVE_SPARSE_HASHM_BiCGSTAB(fixtures::hash_of(4, {}), zero, x, std::nullopt, &r); });
    lines = lines_of(out.output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], " BiCGSAB Fail ");
    EXPECT_EQ(r.rounds, 1);
    EXPECT_EQ(r.measure, 0.0);
    EXPECT_EQ(x, zero);
    // Conjugate gradients on a zero right-hand side stop with a zero solution.
    x.fill(1.0);
    run_captured([&] { SOLVE_DENSEM_PCG(spd4(), zero, x, std::nullopt, 2, &r); });
    EXPECT_EQ(x, zero);
    EXPECT_EQ(r.rounds, 1);
    EXPECT_EQ(r.end, krylov_end::converged);

    // omega = 0 in round 1: A = [[1, -3], [1, 1]], rhs = (-2, 2) gives alpha = 1/2,
    // s = (2, 2) and t = A s = (-4, 4), orthogonal to s; the half-step measure is 1.
    const densem a = fixtures::dense_rows({{1, -3}, {1, 1}});
    Vec<double> y(2, 4.0);
    out = run_captured([&] { SOLVE_DENSEM_BiCGSTAB(a, Vec<double>{-2, 2}, y, std::nullopt, &r); });
    lines = lines_of(out.output);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], " BiCGSAB Fail ");
    EXPECT_EQ(r.rounds, 1);
    EXPECT_EQ(r.measure, 1.0);
    EXPECT_EQ(r.end, krylov_end::breakdown);
    EXPECT_EQ(y, Vec<double>(2, 0.0));
}

// rho = 0 in round 2: A = [[1, 1, 1], [1, 1, 0], [-1, 1, 1]], rhs = e1, unit diagonal. Round 1:
// alpha = 1, x = (1, -1, 1), r = (0, 0, 1), measure 1; round 2: rhs . r = 0. The report keeps
// round 1's measure, the count is 2 and the solution is zeroed.
TEST_F(Krylov, CgsBreakdownAfterTheFirstRoundReportsTheLastMeasure) {
    const densem a = fixtures::dense_rows({{1, 1, 1}, {1, 1, 0}, {-1, 1, 1}});
    const Vec<double> e1{1, 0, 0};
    for (bool hash : {false, true}) {
        SCOPED_TRACE(hash ? "hash" : "dense");
        Vec<double> x(3, 5.0);
        krylov_result r;
        const auto out = run_captured([&] {
            if (hash) {
                SOLVE_SPARSE_HASHM_CGS(fixtures::hash_of(3, fixtures::all_triplets(a), 'f'), e1, x,
                                       std::nullopt, &r);
            } else {
                SOLVE_DENSEM_CGS(a, e1, x, std::nullopt, &r);
            }
        });
        const auto lines = lines_of(out.output);
        const size_t at = lines.size() - 3;  // past the entry lines of the member
        ASSERT_GE(lines.size(), 4u) << out.output;
        EXPECT_EQ(lines[at], list_text("round ", int32_t{1}, "   convergence=", 1.0));
        EXPECT_EQ(lines[at + 1], " CGS Fail ");
        EXPECT_EQ(lines[at + 2].substr(0, 77),
                  "           2  iterations,   convergence criterion=   1.0000000000000000      ");
        EXPECT_EQ(r.end, krylov_end::breakdown);
        EXPECT_EQ(r.rounds, 2);
        EXPECT_EQ(r.measure, 1.0);
        EXPECT_EQ(x, Vec<double>(3, 0.0));
    }
}

TEST_F(Krylov, ResidualRefreshAndRoundLimits) {
    // Recomputing the residual in every round, or never, leaves the convergence as it was.
    sparsem_options.conv_criterion = 1e-20f;
    const densem a = fixtures::random_spd(30, 4, 71);
    Vec<double> b(30);
    for (int i = 1; i <= 30; ++i) b(i) = std::cos(i);
    krylov_result base, each, never;
    Vec<double> x(30);
    run_captured([&] { SOLVE_DENSEM_PCG(a, b, x, std::nullopt, 0, &base); });
    sparsem_options.residual_interval = 1;
    run_captured([&] { SOLVE_DENSEM_PCG(a, b, x, std::nullopt, 0, &each); });
    sparsem_options.residual_interval = 0;
    run_captured([&] { SOLVE_DENSEM_PCG(a, b, x, std::nullopt, 0, &never); });
    EXPECT_EQ(base.end, krylov_end::converged);
    EXPECT_EQ(each.end, krylov_end::converged);
    EXPECT_EQ(never.end, krylov_end::converged);
    EXPECT_NEAR(each.rounds, base.rounds, 2);
    EXPECT_NEAR(never.rounds, base.rounds, 2);
    // Rounds that run out: the count is max_rounds, with a line for every round.
    reset_sparsem_options();
    sparsem_options.max_rounds = 5;
    const auto out = run_captured([&] { SOLVE_DENSEM_BiCGSTAB(a, b, x, std::nullopt, &base); });
    EXPECT_EQ(base.rounds, 5);
    EXPECT_EQ(base.end, krylov_end::max_rounds);
    EXPECT_EQ(lines_of(out.output).size(), 7u);
    // Lengths other than the order are refused.
    const auto stop = run_captured([&] { SOLVE_DENSEM_CGS(a, Vec<double>(29, 1.0), x); });
    EXPECT_TRUE(stop.stopped);
    EXPECT_NE(stop.output.find("SOLVE_DENSEM_CGS: right-hand side or solution of another length"),
              std::string::npos);
}

}  // namespace
}  // namespace quarnel
