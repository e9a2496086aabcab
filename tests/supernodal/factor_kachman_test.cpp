// The Kachman modification: dependent, zero, negative and tiny pivots replaced and flagged, the
// rank, the log-determinant of the equations kept, and the block routines by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_params.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"

namespace quarnel {
namespace {

using testing::install_ordering;
using testing::sym_problem;

struct run_result {
    int32_t status = -1;
    int32_t rank = -1;
    double logdet = 0.0;
    std::string lines;
    std::vector<char> flagged;  // (1 .. n) by factor position
};

run_result factorise(const sym_problem& p, const std::vector<int32_t>& perm,
                     const std::vector<std::pair<int, int64_t>>& slots = {}, double tol_abs = 1e-10,
                     double tol_rel = 1e-10) {
    install_ordering(p, perm);
    kelpo_module_state& m = kelpo_module();
    for (const auto& [slot, value] : slots) m.kelpo_int_params(slot) = value;
    m.kelpo_int_params(IP_WANT_LOGDET) = 1;
    m.kelpo_real_params(RP_TOL_ABS) = tol_abs;
    m.kelpo_real_params(RP_TOL_REL) = tol_rel;
    run_result r;
    kelpo_symfac(p.n, p.ia, p.ja, r.status);
    EXPECT_EQ(r.status, 0);
    console_capture out;
    KELPO_FAC_SNLL(p.n, p.ia, p.ja, p.a, r.rank, r.status, &r.logdet, 3);
    r.lines = out.text();
    r.flagged.assign(static_cast<size_t>(p.n) + 1, 0);
    int32_t count = 0;
    for (int32_t j = 1; j <= p.n; ++j) {
        r.flagged[static_cast<size_t>(j)] = flag_set(m.factor.iszero(j)) ? 1 : 0;
        count += r.flagged[static_cast<size_t>(j)];
    }
    EXPECT_EQ(m.kelpo_int_params(IP_NFLAGGED), count);
    EXPECT_EQ(p.n - r.rank, count);
    return r;
}

// The matrix without the flagged equations (given by factor position) as the reference of the
// equations kept: their log-determinant and P A P' over the kept equations.
double kept_logdet(const Mat<double>& A, const Vec<int32_t>& perm,
                   const std::vector<char>& flagged) {
    std::vector<int32_t> keep;
    for (int32_t k = 1; k < static_cast<int32_t>(flagged.size()); ++k) {
        if (!flagged[static_cast<size_t>(k)]) keep.push_back(perm(k));
    }
    const int32_t m = static_cast<int32_t>(keep.size());
    Mat<double> K(m, m);
    for (int32_t j = 1; j <= m; ++j) {
        for (int32_t i = 1; i <= m; ++i) K(i, j) = A(keep[i - 1], keep[j - 1]);
    }
    return testing::dense_logdet(K);
}

// Checks the factor over the equations kept against the matrix and the flagged columns' shape.
void check_kept_equations(const sym_problem& p, const run_result& r, double tol) {
    const sx2_factor& f = kelpo_module().factor;
    const Mat<double> F = testing::dense_factor(f, p.n);
    const Mat<double> PAP = testing::permuted_dense(p.A, f.iperm);
    EXPECT_LT(
        testing::relative_difference(testing::reconstruct(F, true, r.flagged), PAP, r.flagged),
        tol);
    // A replaced column is zero below its unit pivot inside the block factorised column by
    // column: the whole diagonal block, one block of bs columns, or one panel.
    const int32_t bs = static_cast<int32_t>(kelpo_module().kelpo_int_params(IP_KACHMAN_BLOCK));
    for (int32_t j = 1; j <= p.n; ++j) {
        if (!r.flagged[static_cast<size_t>(j)]) continue;
        EXPECT_EQ(F(j, j), 1.0) << j;
        const snode_shape sh = supernode_shape(f.snode, f.XBSUB, f.sol2snode(j), f.panel_size);
        const int32_t zone = sh.panel ? f.panel_size : (bs > 1 && bs < sh.ncols ? bs : sh.ncols);
        const int32_t end = std::min(sh.last, sh.first + ((j - sh.first) / zone + 1) * zone - 1);
        for (int32_t i = j + 1; i <= end; ++i) EXPECT_EQ(F(i, j), 0.0) << i << "," << j;
    }
    const double expected = kept_logdet(p.A, f.perm, r.flagged);
    EXPECT_NEAR(r.logdet, expected, 1e-9 * std::abs(expected) + 1e-9);
}

// Equation `copy` made identical to equation `of`.
Mat<double> with_duplicate(Mat<double> A, int32_t of, int32_t copy) {
    for (int32_t k = 1; k <= A.rows(); ++k) A(copy, k) = A(of, k);
    for (int32_t k = 1; k <= A.rows(); ++k) A(k, copy) = A(k, of);
    A(copy, copy) = A(of, of);
    return A;
}

TEST(Kachman, TwoIdenticalEquationsLoseTheLaterOne) {
    struct dup_case {
        std::string name;
        Mat<double> base;
        int32_t of, copy;
        std::vector<int32_t> perm;
        int32_t P;
    };
    const std::vector<dup_case> cases = {
        {"sparse natural", testing::random_sparse_spd(30, 0.15, 3), 4, 17,
         testing::identity_perm(30), 256},
        {"sparse shuffled", testing::random_sparse_spd(30, 0.15, 3), 4, 17,
         testing::random_perm(30, 6), 256},
        {"sparse P=2", testing::random_sparse_spd(40, 0.1, 8), 30, 2, testing::random_perm(40, 1),
         2},
        {"dense columns", testing::dense_spd_matrix(12, 4), 3, 9, testing::identity_perm(12), 256},
        {"dense panels", testing::dense_spd_matrix(40, 4), 3, 29, testing::random_perm(40, 2), 3},
    };
    for (const dup_case& c : cases) {
        SCOPED_TRACE(c.name);
        const sym_problem p = testing::from_dense(c.name, with_duplicate(c.base, c.of, c.copy));
        const run_result r = factorise(p, c.perm, {{IP_PANEL_SIZE, c.P}});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.rank, p.n - 1);
        const Vec<int32_t>& iperm = kelpo_module().factor.iperm;
        const int32_t later = std::max(iperm(c.of), iperm(c.copy));
        EXPECT_TRUE(r.flagged[static_cast<size_t>(later)]);
        EXPECT_NE(
            r.lines.find("   rank     =" + std::string(11 - std::to_string(p.n - 1).size(), ' ') +
                         std::to_string(p.n - 1) + "\n"),
            std::string::npos);
        EXPECT_NE(r.lines.find("   lost     =          1\n"), std::string::npos);
        EXPECT_EQ(kelpo_module().kelpo_int_params(IP_RANK), p.n - 1);
        check_kept_equations(p, r, 1e-10);
    }
}

// An equation without data: no entry at all, or only a zero diagonal.
TEST(Kachman, ZeroRowIsFlagged) {
    Mat<double> A = testing::random_sparse_spd(20, 0.2, 12);
    const int32_t z = 7;
    for (int32_t k = 1; k <= 20; ++k) A(z, k) = A(k, z) = 0.0;
    for (bool stored : {false, true}) {
        const sym_problem p = testing::from_dense("zero", A, stored);
        EXPECT_EQ(p.ia(z + 1) - p.ia(z), stored ? 1 : 0);
        const run_result r = factorise(p, testing::random_perm(20, 3));
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.rank, 19);
        EXPECT_TRUE(r.flagged[static_cast<size_t>(kelpo_module().factor.iperm(z))]);
        check_kept_equations(p, r, 1e-12);
    }
}

TEST(Kachman, NegativeAndTinyPivots) {
    Mat<double> A = testing::tridiagonal_matrix(8);
    for (int32_t k = 1; k <= 8; ++k) A(3, k) = A(k, 3) = A(6, k) = A(k, 6) = 0.0;
    A(3, 3) = -2.0;   // negative: replaced, not an error
    A(6, 6) = 1e-20;  // tiny: its reference is not above the absolute tolerance
    const sym_problem p = testing::from_dense("pivots", A);
    run_result r = factorise(p, testing::identity_perm(8));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rank, 6);
    EXPECT_TRUE(r.flagged[3] && r.flagged[6]);
    // With both tolerances 0 only pivots that are not above 0 are replaced.
    r = factorise(p, testing::identity_perm(8), {}, 0.0, 0.0);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rank, 7);
    EXPECT_TRUE(r.flagged[3] && !r.flagged[6]);
    EXPECT_DOUBLE_EQ(testing::dense_factor(kelpo_module().factor, 8)(6, 6), 1e-20);
}

// Every pivot replaced: rank 0 and a log-determinant of 0.
TEST(Kachman, AllPivotsReplaced) {
    const sym_problem p = testing::from_dense("zero", Mat<double>(5, 5, 0.0));
    const run_result r = factorise(p, testing::identity_perm(5));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.rank, 0);
    EXPECT_EQ(r.logdet, 0.0);
    EXPECT_EQ(kelpo_module().kelpo_real_params(RP_LOGDET), 0.0);
}

// B B' of rank 12 in 20 equations, one column-layout supernode: the unblocked (bs 1, bs >= 20)
// and the blocked (bs 3, 7) factorization of the diagonal block find the same 8 dependencies;
// the panel layout (P = 3) too.
TEST(Kachman, BlockSizesAndLayoutsAgree) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> B(20, 12);
    for (int64_t k = 0; k < B.size(); ++k) B.data()[k] = u(gen);
    Mat<double> A(20, 20, 0.0);
    for (int32_t j = 1; j <= 20; ++j) {
        for (int32_t i = 1; i <= 20; ++i) {
            for (int32_t k = 1; k <= 12; ++k) A(i, j) += B(i, k) * B(j, k);
        }
    }
    const sym_problem p = testing::from_dense("rank 12", A);
    std::vector<char> reference;
    for (const auto& [bs, P] : std::vector<std::pair<int64_t, int64_t>>{
             {1, 256}, {20, 256}, {256, 256}, {3, 256}, {7, 256}, {256, 3}, {256, 7}}) {
        SCOPED_TRACE("bs=" + std::to_string(bs) + " P=" + std::to_string(P));
        const run_result r =
            factorise(p, testing::identity_perm(20), {{IP_KACHMAN_BLOCK, bs}, {IP_PANEL_SIZE, P}});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.rank, 12);
        if (reference.empty()) reference = r.flagged;
        EXPECT_EQ(r.flagged, reference);
        check_kept_equations(p, r, 1e-10);
    }
}

// A sparse block with one dependency (column-layout supernodes) beside a dense rank-10 block of
// 15 equations that forms a panel-layout root at P = 3.
TEST(Kachman, DependenciesInPanelAndColumnSupernodes) {
    Mat<double> A(40, 40, 0.0);
    const Mat<double> S = with_duplicate(testing::random_sparse_spd(25, 0.12, 2), 5, 20);
    for (int32_t j = 1; j <= 25; ++j) {
        for (int32_t i = 1; i <= 25; ++i) A(i, j) = S(i, j);
    }
    std::mt19937 gen(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat<double> B(15, 10);
    for (int64_t k = 0; k < B.size(); ++k) B.data()[k] = u(gen);
    for (int32_t j = 1; j <= 15; ++j) {
        for (int32_t i = 1; i <= 15; ++i) {
            for (int32_t k = 1; k <= 10; ++k) A(25 + i, 25 + j) += B(i, k) * B(j, k);
        }
    }
    const sym_problem p = testing::from_dense("mixed", A);
    const run_result r = factorise(p, testing::identity_perm(40), {{IP_PANEL_SIZE, 3}});
    ASSERT_EQ(r.status, 0);
    const sx2_factor& f = kelpo_module().factor;
    const snode_shape root = supernode_shape(f.snode, f.XBSUB, f.sol2snode(40), 3);
    EXPECT_TRUE(root.panel);
    EXPECT_EQ(root.first, 26);
    EXPECT_EQ(r.rank, 40 - 6);
    EXPECT_TRUE(r.flagged[20]);
    check_kept_equations(p, r, 1e-10);
}

// By hand: [4 2 2; 2 1 1; 2 1 3]. Column 1: pivot 4, L = (2, 1, 1). Column 2: 1 - 1 = 0,
// replaced. Column 3: 3 - 1 - 0 = 2. L = [2; 1 1; 1 0 sqrt2].
TEST(Kachman, DenseBlockByHand) {
    const kelpo_routines r = kelpo_routine_table();
    for (int32_t bs : {1, 2, 3}) {
        double A[9] = {4, 2, 2, -7, 1, 1, -7, -7, 3};  // column-major, above the diagonal unused
        const double ref[3] = {4, 1, 3};
        int32_t flags[3] = {0, 0, 0};
        int32_t count = -1, info = -1;
        kachman_dense_block(3, A, 3, 1e-10, 1e-10, count, ref, flags, bs, r, info);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(info, 0);
        EXPECT_EQ(flags[1], flag_true);
        EXPECT_EQ(flags[0] | flags[2], 0);
        EXPECT_DOUBLE_EQ(A[0], 2.0);
        EXPECT_DOUBLE_EQ(A[1], 1.0);
        EXPECT_DOUBLE_EQ(A[2], 1.0);
        EXPECT_EQ(A[4], 1.0);
        EXPECT_EQ(A[5], 0.0);
        EXPECT_DOUBLE_EQ(A[8], std::sqrt(2.0));
    }
}

// The same matrix in the panel layout with P = 2: panel 0 holds rows 1-4 of columns 1-2
// (leading dimension 4), panel 1 rows 3-4 of columns 3-4 from offset 8.
TEST(Kachman, PanelBlockByHand) {
    const kelpo_routines r = kelpo_routine_table();
    double block[12] = {4, 2, 2, 0, -7, 1, 1, 0, 3, 0, -7, 0};
    const double ref[3] = {4, 1, 3};
    int32_t flags[3] = {0, 0, 0};
    int32_t count = 0, info = -1;
    kachman_panel_block(3, block, 2, 2, info, 1e-10, 1e-10, count, ref, flags, r);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(flags[1], flag_true);
    EXPECT_DOUBLE_EQ(block[0], 2.0);
    EXPECT_DOUBLE_EQ(block[1], 1.0);
    EXPECT_DOUBLE_EQ(block[2], 1.0);
    EXPECT_EQ(block[5], 1.0);
    EXPECT_EQ(block[6], 0.0);
    EXPECT_DOUBLE_EQ(block[8], std::sqrt(2.0));
}

// The pivots of the replaced columns are kept where a place is given, so that a caller can tell
// a dependent equation (pivot 0) from one that is not positive semi-definite. By hand:
// [4 2 2; 2 1 1; 2 1 -3]: column 2's pivot is 1 - 1 = 0, column 3's -3 - 1 - 0 = -4; column 1
// is kept and its place left alone. In both layouts, at every block size.
TEST(Kachman, ReplacedPivotsAreKept) {
    const kelpo_routines r = kelpo_routine_table();
    const double ref[3] = {4, 1, -3};
    for (int32_t bs : {1, 2, 3}) {
        double A[9] = {4, 2, 2, -7, 1, 1, -7, -7, -3};
        int32_t flags[3] = {0, 0, 0};
        double pivots[3] = {7, 7, 7};
        int32_t count = -1, info = -1;
        kachman_dense_block(3, A, 3, 1e-10, 1e-10, count, ref, flags, bs, r, info, pivots);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(pivots[0], 7.0);
        EXPECT_EQ(pivots[1], 0.0);
        EXPECT_EQ(pivots[2], -4.0);
    }
    double block[12] = {4, 2, 2, 0, -7, 1, 1, 0, -3, 0, -7, 0};
    int32_t flags[3] = {0, 0, 0};
    double pivots[3] = {7, 7, 7};
    int32_t count = 0, info = -1;
    kachman_panel_block(3, block, 2, 2, info, 1e-10, 1e-10, count, ref, flags, r, pivots);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(pivots[0], 7.0);
    EXPECT_EQ(pivots[1], 0.0);
    EXPECT_EQ(pivots[2], -4.0);

    // The numerical factorization keeps them for the caller, who reads them by equation: the
    // negative diagonal -2 of equation 3, the tiny 1e-20 of equation 6, 0 elsewhere.
    Mat<double> M = testing::tridiagonal_matrix(8);
    for (int32_t k = 1; k <= 8; ++k) M(3, k) = M(k, 3) = M(6, k) = M(k, 6) = 0.0;
    M(3, 3) = -2.0;
    M(6, 6) = 1e-20;
    const sym_problem p = testing::from_dense("pivots", M);
    const run_result run = factorise(p, testing::random_perm(8, 5));
    ASSERT_EQ(run.status, 0);
    std::vector<double> by_equation(8, 7.0);
    std::vector<int32_t> positions(8, 0);
    int32_t status = -1;
    kelpo_get_replaced_pivots(8, by_equation.data(), positions.data(), status);
    ASSERT_EQ(status, 0);
    for (int32_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(positions[static_cast<size_t>(i - 1)], kelpo_module().factor.iperm(i)) << i;
        EXPECT_EQ(by_equation[static_cast<size_t>(i - 1)], i == 3 ? -2.0 : (i == 6 ? 1e-20 : 0.0))
            << i;
    }
    // None kept after a factorization with constraints (equations 3 and 6 set aside by the
    // caller), which has no pivot test.
    std::vector<int32_t> aside(8, flag_false);
    aside[2] = aside[5] = flag_true;
    kelpo_set_constraints(8, aside.data(), status);
    int32_t rank = -1;
    KELPO_FAC_SNLL(p.n, p.ia, p.ja, p.a, rank, status, nullptr, 0);
    ASSERT_EQ(status, 0);
    kelpo_get_replaced_pivots(8, by_equation.data(), positions.data(), status);
    EXPECT_EQ(status, kelpo_status::invalid_step);
}

// A pivot that is not a number is replaced like any other failing one.
TEST(Kachman, NotANumberPivot) {
    const kelpo_routines r = kelpo_routine_table();
    double A[4] = {std::nan(""), std::nan(""), -7, 2};
    const double ref[2] = {std::nan(""), 2};
    int32_t flags[2] = {0, 0};
    int32_t count = -1, info = -1;
    kachman_dense_block(2, A, 2, 1e-10, 1e-10, count, ref, flags, 256, r, info);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(A[0], 1.0);
    EXPECT_EQ(A[1], 0.0);
    EXPECT_DOUBLE_EQ(A[3], std::sqrt(2.0));
}

}  // namespace
}  // namespace quarnel
