// The numerical factorization step: L D L' (or L L') against P A P', panel sizes, the load of
// the matrix, the dry run that sizes the work array, the log-determinant, statuses and lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::install_ordering;
using testing::sym_problem;

struct numfac_result {
    int32_t status = -1;
    int32_t rank = -1;
    double logdet = 0.0;
};

// Orders by perm, runs both steps with the given integer slots set after the defaults.
numfac_result factorise(const sym_problem& p, const std::vector<int32_t>& perm,
                        const std::vector<std::pair<int, int64_t>>& slots = {}, int32_t level = 0) {
    install_ordering(p, perm);
    for (const auto& [slot, value] : slots) kelpo_module().kelpo_int_params(slot) = value;
    int32_t status = -1;
    kelpo_symfac(p.n, p.ia, p.ja, status);
    EXPECT_EQ(status, 0);
    numfac_result r;
    KELPO_FAC_SNLL(p.n, p.ia, p.ja, p.a, r.rank, r.status, &r.logdet, level);
    return r;
}

Mat<double> current_factor(int32_t n) { return testing::dense_factor(kelpo_module().factor, n); }

TEST(Numfac, LdlFactorReproducesThePermutedMatrix) {
    for (const auto& [p, perm] : testing::standard_problems()) {
        Mat<double> reference;
        for (int32_t P : {256, 2, 3}) {
            SCOPED_TRACE(p.name + " P=" + std::to_string(P));
            const numfac_result r = factorise(p, perm, {{IP_PANEL_SIZE, P}, {IP_WANT_LOGDET, 1}});
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(r.rank, p.n);
            const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
            EXPECT_EQ(ip(IP_STATE), STAT_NUMFAC);
            EXPECT_EQ(ip(IP_RANK), p.n);
            EXPECT_EQ(ip(IP_NFLAGGED), 0);
            EXPECT_GE(ip(IP_MAXMEM), 1);
            const Mat<double> F = current_factor(p.n);
            const Mat<double> PAP = testing::permuted_dense(p.A, kelpo_module().factor.iperm);
            EXPECT_LT(testing::relative_difference(testing::reconstruct(F, true), PAP), 1e-12);
            // Any panel size gives the same factor, up to the order of the sums.
            if (P == 256) {
                reference = F;
            } else {
                EXPECT_LT(testing::relative_difference(F, reference), 1e-12);
            }
            const double expected = testing::dense_logdet(p.A);
            EXPECT_NEAR(r.logdet, expected, 1e-10 * std::abs(expected) + 1e-12);
            EXPECT_EQ(kelpo_module().kelpo_real_params(RP_LOGDET), r.logdet);
        }
    }
}

// The plain kernel and the Cholesky form, on the shapes that exercise every update form.
TEST(Numfac, PlainKernelAndCholeskyFactor) {
    for (const auto& [p, perm] : testing::standard_problems()) {
        for (int32_t P : {256, 3}) {
            for (int64_t type : {type_LL, type_LDL}) {
                SCOPED_TRACE(p.name + " P=" + std::to_string(P) + " type " + std::to_string(type));
                const numfac_result r = factorise(p, perm,
                                                  {{IP_PANEL_SIZE, P},
                                                   {IP_KACHMAN, 0},
                                                   {IP_FACTOR_TYPE, type},
                                                   {IP_WANT_LOGDET, 1}});
                ASSERT_EQ(r.status, 0);
                EXPECT_EQ(r.rank, p.n);
                const Mat<double> F = current_factor(p.n);
                const Mat<double> PAP = testing::permuted_dense(p.A, kelpo_module().factor.iperm);
                EXPECT_LT(
                    testing::relative_difference(testing::reconstruct(F, type == type_LDL), PAP),
                    1e-12);
                const double expected = testing::dense_logdet(p.A);
                EXPECT_NEAR(r.logdet, expected, 1e-10 * std::abs(expected) + 1e-12);
            }
        }
    }
}

// A split partition factorises as well: chunks of T columns chained in the tree.
TEST(Numfac, SplitSupernodesFactoriseCorrectly) {
    const sym_problem p = testing::from_dense("random", testing::random_sparse_spd(80, 0.1, 21));
    for (int64_t T : {2, 3}) {
        const numfac_result r = factorise(p, testing::random_perm(80, 4), {{IP_NSPLIT, T}});
        ASSERT_EQ(r.status, 0);
        const Mat<double> PAP = testing::permuted_dense(p.A, kelpo_module().factor.iperm);
        EXPECT_LT(
            testing::relative_difference(testing::reconstruct(current_factor(p.n), true), PAP),
            1e-12);
    }
}

// Tridiagonal of 5, natural order: supernodes {1} {2} {3} {4,5}. The dry run by hand: the
// accumulators hold 2, 2, 2 and 3 values, each descendant brings one pending row, and {4,5}
// needs its two columns: maxMEM 4, TMP 2, LJ 3; nLNZ 10.
TEST(Numfac, LinesOfTheDefaultRun) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(5));
    install_ordering(p, testing::identity_perm(5));
    int32_t status = -1, rank = -1;
    kelpo_symfac(p.n, p.ia, p.ja, status);
    console_capture out;
    KELPO_FAC_SNLL(p.n, p.ia, p.ja, p.a, rank, status, nullptr, -3);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out.text(),
              "KELPO_FAC_SNLL\n"
              "simulation supernodal left-looking\n"
              "size: maxMEM, TMP, LJ          4          2          3\n"
              "MB  : maxMEM, TMP, LJ      0.000      0.000      0.000\n"
              "maxMEM/|Lx|=      0.400\n"
              "   rank     =          5\n"
              "   lost     =          0\n");
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_MAXMEM), 4);
}

TEST(Numfac, DryRunSizes) {
    // A dense 7 at P = 3: one panel-layout root, nothing updates it: only its reference
    // diagonal needs room.
    const sym_problem dense = testing::from_dense("dense", testing::dense_spd_matrix(7, 3));
    factorise(dense, testing::identity_perm(7), {{IP_PANEL_SIZE, 3}});
    const sx2_factor& f = kelpo_module().factor;
    int64_t maxMEM = -1, TMP = -1, LJ = -1;
    int32_t ierr = -1;
    simulate_supernodal_ll(7, f.EXTLNZ, f.XBSUB, f.BSUB, 3, 1, f.snode, f.sol2snode, maxMEM, TMP,
                           LJ, ierr);
    EXPECT_EQ(maxMEM, 7);
    EXPECT_EQ(TMP, 7);
    EXPECT_EQ(LJ, 0);
    EXPECT_EQ(ierr, 0);
    simulate_supernodal_ll(7, f.EXTLNZ, f.XBSUB, f.BSUB, 3, 0, f.snode, f.sol2snode, maxMEM, TMP,
                           LJ, ierr);
    EXPECT_EQ(maxMEM + TMP + LJ, 0);
    // Arrow of 4, natural order: {1} and {2}, each with row 4 below, and the root {3, 4}
    // (column layout). Each singleton brings its one row to the root's accumulator of 3
    // values: maxMEM 1 + 3, TMP 2 (the root's two columns), LJ 3.
    const sym_problem arrow = testing::from_dense("arrow", testing::arrow_matrix(4));
    factorise(arrow, testing::identity_perm(4));
    ASSERT_EQ(f.snode, (Vec<int32_t>{1, 2, 3, 5}));
    simulate_supernodal_ll(4, f.EXTLNZ, f.XBSUB, f.BSUB, 256, 3, f.snode, f.sol2snode, maxMEM, TMP,
                           LJ, ierr);
    EXPECT_EQ(maxMEM, 4);
    EXPECT_EQ(TMP, 2);
    EXPECT_EQ(LJ, 3);
}

TEST(Numfac, PlainKernelRejectsAnIndefiniteMatrix) {
    Mat<double> A = testing::tridiagonal_matrix(6);
    A(4, 4) = -1.0;
    const sym_problem p = testing::from_dense("indefinite", A);
    console_capture out;
    const numfac_result r = factorise(p, testing::identity_perm(6), {{IP_KACHMAN, 0}}, 3);
    EXPECT_EQ(r.status, kelpo_status::numfac_trouble);
    EXPECT_EQ(out.text().find("   rank"), std::string::npos);
    EXPECT_EQ(r.rank, 6);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_RANK), 0);  // not written on failure
}

TEST(Numfac, StatusesBeforeTheKernel) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    int32_t status = -1, rank = 77;
    // State below 20.
    install_ordering(p, testing::identity_perm(4));
    {
        console_capture out;
        KELPO_FAC_SNLL(p.n, p.ia, p.ja, p.a, rank, status, nullptr, 3);
        EXPECT_EQ(status, kelpo_status::invalid_step);
        EXPECT_EQ(out.text(), "   ERR_STEP: status<STAT_ORD        10\n");
    }
    kelpo_symfac(p.n, p.ia, p.ja, status);
    // Sizes that disagree.
    {
        console_capture out;
        KELPO_FAC_SNLL(3, p.ia, p.ja, p.a, rank, status, nullptr, 3);
        EXPECT_EQ(status, kelpo_status::bad_arguments);
        EXPECT_EQ(
            out.text(),
            "   ERR_PARAM: n/=neq.or.nnz/=ia(n+1)-1         3         4         7         6\n");
    }
    // A first row pointer that is not 1: status 91 and no line, even at level 3.
    {
        sym_problem bad = p;
        bad.ia(1) = 2;
        console_capture out;
        KELPO_FAC_SNLL(bad.n, bad.ia, bad.ja, bad.a, rank, status, nullptr, 3);
        EXPECT_EQ(status, kelpo_status::bad_input);
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(rank, 77);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
}

// A pattern with the same counts but an entry the structure does not hold.
TEST(Numfac, EntryOutsideTheStructure) {
    // Tridiagonal structure, then (1,3) in place of (1,2): row 3 is not below column 1.
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    install_ordering(p, testing::identity_perm(4));
    int32_t status = -1, rank = -1;
    kelpo_symfac(p.n, p.ia, p.ja, status);
    sym_problem moved = p;
    moved.ja(2) = 3;
    KELPO_FAC_SNLL(moved.n, moved.ia, moved.ja, moved.a, rank, status);
    EXPECT_EQ(status, kelpo_status::bad_input);

    // Two dense 4 x 4 blocks at P = 2: two panel-layout roots. An entry (1, 5) falls outside
    // the first block: the run stops with the element error at every level.
    Mat<double> A(8, 8, 0.0);
    for (int32_t j = 1; j <= 8; ++j) {
        for (int32_t i = 1; i <= 8; ++i) {
            if ((i <= 4) == (j <= 4)) A(i, j) = i == j ? 8.0 : 1.0;
        }
    }
    const sym_problem blocks = testing::from_dense("blocks", A);
    install_ordering(blocks, testing::identity_perm(8));
    kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = 2;
    kelpo_symfac(blocks.n, blocks.ia, blocks.ja, status);
    ASSERT_EQ(status, 0);
    sym_problem outside = blocks;
    outside.ja(2) = 5;  // row 1 now stores (1,5) in place of (1,2)
    const auto res = testing::run_captured([&] {
        KELPO_FAC_SNLL(outside.n, outside.ia, outside.ja, outside.a, rank, status, nullptr, 0);
    });
    EXPECT_TRUE(res.stopped);
    EXPECT_EQ(res.output, "ERROR: set_sx2_factor_element() Element not allocated\n");
}

// Both triangles with equal values load as one; with unequal values the later entry wins.
TEST(Numfac, BothTrianglesAndTheLaterEntry) {
    const Mat<double> A = testing::random_sparse_spd(12, 0.3, 5);
    const sym_problem upper = testing::from_dense("upper", A);
    // Full storage of the same matrix, by rows.
    sym_problem full = upper;
    {
        std::vector<int32_t> ja;
        std::vector<double> a;
        for (int32_t i = 1; i <= 12; ++i) {
            for (int32_t j = 1; j <= 12; ++j) {
                if (A(i, j) != 0.0) {
                    ja.push_back(j);
                    a.push_back(A(i, j));
                }
            }
            full.ia(i + 1) = static_cast<int32_t>(ja.size()) + 1;
        }
        full.ja.assign(static_cast<int64_t>(ja.size()), 0);
        full.a.assign(static_cast<int64_t>(a.size()), 0.0);
        for (size_t k = 0; k < ja.size(); ++k) {
            full.ja(k + 1) = ja[k];
            full.a(k + 1) = a[k];
        }
    }
    const std::vector<int32_t> perm = testing::random_perm(12, 8);
    ASSERT_EQ(factorise(upper, perm).status, 0);
    const Mat<double> F1 = current_factor(12);
    ASSERT_EQ(factorise(full, perm).status, 0);
    EXPECT_EQ(testing::relative_difference(current_factor(12), F1), 0.0);

    // Lower-triangle values changed: rows come in order, so every (i, j) with i > j is loaded
    // after its mirror and decides.
    Mat<double> B = A;
    for (int32_t j = 1; j <= 12; ++j) {
        for (int32_t i = j + 1; i <= 12; ++i) {
            if (A(i, j) != 0.0) B(i, j) = B(j, i) = 0.5 * A(i, j);
        }
    }
    sym_problem later = full;
    for (int32_t i = 1; i <= 12; ++i) {
        for (int32_t k = full.ia(i); k < full.ia(i + 1); ++k) {
            if (full.ja(k) < i) later.a(k) = B(i, full.ja(k));
        }
    }
    ASSERT_EQ(factorise(later, perm).status, 0);
    const Mat<double> PBP = testing::permuted_dense(B, kelpo_module().factor.iperm);
    EXPECT_LT(testing::relative_difference(testing::reconstruct(current_factor(12), true), PBP),
              1e-12);
}

// Slot 22: the values already in the factor storage are factorised, nothing is loaded.
TEST(Numfac, MatrixAlreadyLoaded) {
    const sym_problem p = testing::from_dense("random", testing::random_sparse_spd(15, 0.3, 6));
    for (int32_t level : {2, 1}) {
        install_ordering(p, testing::random_perm(15, 2));
        int32_t status = -1, rank = -1;
        kelpo_symfac(p.n, p.ia, p.ja, status);
        sx2_factor& f = kelpo_module().factor;
        const Mat<double> PAP = testing::permuted_dense(p.A, f.iperm);
        f.ELNZ.fill(0.0);
        for (int32_t j = 1; j <= 15; ++j) {
            for (int32_t i = j; i <= 15; ++i) {
                const int64_t pos = sx2_element_position(15, i, j, f.EXTLNZ, f.XBSUB, f.BSUB,
                                                         f.panel_size, f.sol2snode, f.snode);
                if (pos > 0) f.ELNZ(pos) = PAP(i, j);
            }
        }
        f.iszero.fill(flag_true);  // cleared all the same: no constraints
        kelpo_module().kelpo_int_params(IP_MATRIX_LOADED) = 1;
        const Vec<double> garbage(p.a.size(), 123.0);
        console_capture out;
        KELPO_FAC_SNLL(p.n, p.ia, p.ja, garbage, rank, status, nullptr, level);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(
            out.text(),
            level >= 2 ? "NOTE: The sparse matrix is not loaded to the internal storage.\n" : "");
        EXPECT_EQ(rank, 15);
        EXPECT_LT(testing::relative_difference(testing::reconstruct(current_factor(15), true), PAP),
                  1e-12);
    }
}

// Constraints: a flagged equation loads as a unit row and column, the plain kernel runs and
// the rank stays neq; without a stored diagonal the kernel fails.
TEST(Numfac, ConstrainedEquations) {
    const Mat<double> A = testing::random_sparse_spd(10, 0.4, 9);
    const sym_problem p = testing::from_dense("random", A);
    const std::vector<int32_t> perm = testing::random_perm(10, 1);
    install_ordering(p, perm);
    int32_t status = -1, rank = -1;
    kelpo_symfac(p.n, p.ia, p.ja, status);
    kelpo_module_state& m = kelpo_module();
    m.kelpo_int_params(IP_CONSTRAINTS) = 1;
    const int32_t eq = 4;
    m.factor.iszero(m.factor.iperm(eq)) = 1;  // a caller's true: lowest bit set
    console_capture out;
    KELPO_FAC_SNLL(p.n, p.ia, p.ja, p.a, rank, status, nullptr, 3);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(rank, 10);
    EXPECT_NE(out.text().find("   lost     =          0\n"), std::string::npos);
    EXPECT_EQ(m.kelpo_int_params(IP_NFLAGGED), 1);
    Mat<double> B = A;
    for (int32_t k = 1; k <= 10; ++k) B(eq, k) = B(k, eq) = k == eq ? 1.0 : 0.0;
    const Mat<double> PBP = testing::permuted_dense(B, m.factor.iperm);
    EXPECT_LT(testing::relative_difference(testing::reconstruct(current_factor(10), true), PBP),
              1e-12);

    // The same equation left without its diagonal: 0 on the diagonal, status 8.
    Mat<double> C = A;
    C(eq, eq) = 0.0;
    const sym_problem nodiag = testing::from_dense("nodiag", C, false);
    install_ordering(nodiag, perm);
    kelpo_symfac(nodiag.n, nodiag.ia, nodiag.ja, status);
    m.kelpo_int_params(IP_CONSTRAINTS) = 1;
    m.factor.iszero(m.factor.iperm(eq)) = flag_true;
    KELPO_FAC_SNLL(nodiag.n, nodiag.ia, nodiag.ja, nodiag.a, rank, status);
    EXPECT_EQ(status, kelpo_status::numfac_trouble);
}

}  // namespace
}  // namespace quarnel
