// The symbolic factorization step: structure against dense symbolic elimination, the maximal
// partition, the slots it writes, its checks and statuses, and its console lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/symfac.h"
#include "supernodal/factor_problems.h"
#include "supernodal/ordering/graph_build.h"

namespace quarnel {
namespace {

using testing::install_ordering;
using testing::sym_problem;

// Rows of column j of the factor's structure: the rest of its supernode, then its rows below.
std::vector<int32_t> factor_rows(const sx2_factor& f, int32_t j) {
    // Rows below are stored once per supernode, not per column. In the split test further down,
    // column 4 belongs to {3, 4} with rows 5 and 6 below, so the result is 4, 5, 6. The order is
    // ascending because the rows below follow the supernode's last column.
    const int32_t s = f.sol2snode(j);
    std::vector<int32_t> rows;
    for (int32_t i = j; i < f.snode(s + 1); ++i) rows.push_back(i);
    for (int64_t k = f.XBSUB(s); k < f.XBSUB(s + 1); ++k) rows.push_back(f.BSUB(k));
    return rows;
}

// Runs the 4-byte form on the module state left by install_ordering, quietly unless a level is
// given. Status begins at -1 so that a call which never writes it cannot pass for success.
int32_t run_symfac(const sym_problem& p, int32_t level = 0) {
    int32_t status = -1;
    kelpo_symfac(p.n, p.ia, p.ja, status, level);
    return status;
}

TEST(Symfac, StructureEqualsDenseSymbolicElimination) {
    for (const auto& [p, perm] : testing::standard_problems()) {
        // P decides how values are laid out, not which rows a column has, so the same dense
        // reference holds for the three sizes.
        for (int32_t P : {256, 2, 3}) {
            SCOPED_TRACE(p.name + " P=" + std::to_string(P));
            // The ordering is installed afresh for each run, because it resets the module and the
            // step refuses factor arrays that already exist. The panel size has to follow it,
            // since installing also restores the defaults.
            install_ordering(p, perm);
            kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = P;
            ASSERT_EQ(run_symfac(p), 0);
            const kelpo_module_state& m = kelpo_module();
            const sx2_factor& f = m.factor;
            // The reference uses the factor's own iperm after the step, so both sides are in the
            // same numbering.
            const auto S = testing::symbolic_elimination(testing::permuted_dense(p.A, f.iperm));
            const int32_t n = p.n, ns = static_cast<int32_t>(m.kelpo_int_params(IP_NS));
            int64_t entries = 0;
            std::vector<std::vector<int32_t>> rows(n + 2);
            for (int32_t j = 1; j <= n; ++j) {
                std::vector<int32_t> expected;
                for (int32_t i = j; i <= n; ++i) {
                    if (S[i][j]) expected.push_back(i);
                }
                rows[j] = factor_rows(f, j);
                // An assertion, not an expectation: the comparisons of neighbouring columns below
                // rely on these rows being right.
                ASSERT_EQ(rows[j], expected) << "column " << j;
                entries += static_cast<int64_t>(expected.size());
            }
            // Maximal supernodes: j and j+1 together exactly when column j is column j+1
            // plus j itself.
            for (int32_t j = 1; j < n; ++j) {
                // Dropping the first row of column j, which is j itself, leaves what column j + 1
                // must equal for the two to share a supernode. The check runs both ways, so missed
                // merges fail as well as wrong ones.
                const std::vector<int32_t> tail(rows[j].begin() + 1, rows[j].end());
                EXPECT_EQ(f.sol2snode(j) == f.sol2snode(j + 1), tail == rows[j + 1]) << j;
            }
            // The supernodal tree: the supernode of the first row below, 0 for a root.
            for (int32_t s = 1; s <= ns; ++s) {
                // A root has no rows below, and its XBSUB start may already be past the end of
                // BSUB, so the length is tested before the first row is read.
                const int64_t below = f.XBSUB(s + 1) - f.XBSUB(s);
                EXPECT_EQ(f.snode_etree(s), below > 0 ? f.sol2snode(f.BSUB(f.XBSUB(s))) : 0);
            }
            EXPECT_EQ(m.kelpo_int_params(IP_STATE), STAT_SYMFAC);
            // IP_NL counts the true entries of L, while IP_NLNZ is the storage including filler. A
            // tridiagonal of 5 has 9 entries in 10 places, because its two-column root is kept as
            // a square. The end pointers are 1-based, hence the - 1 in the lines below.
            EXPECT_EQ(m.kelpo_int_params(IP_NL), entries);
            EXPECT_EQ(m.kelpo_int_params(IP_NLNZ), f.EXTLNZ(ns + 1) - 1);
            EXPECT_EQ(f.ELNZ.size(), f.EXTLNZ(ns + 1) - 1);
            EXPECT_EQ(m.kelpo_int_params(IP_NBSUB), f.XBSUB(ns + 1) - 1);
            EXPECT_EQ(f.snode(ns + 1), n + 1);
            EXPECT_EQ(f.panel_size, P);
            for (int32_t j = 1; j <= n; ++j) EXPECT_EQ(f.iszero(j), flag_false);
        }
    }
}

// A dense 300 is one root: in panels at P = 256 and 299, in the column layout at P = 300.
TEST(Symfac, DenseMatrixSizesForBothLayouts) {
    const sym_problem p = testing::from_dense("dense", testing::dense_spd_matrix(300, 1));
    struct size_case {
        int32_t P;
        int64_t nLNZ;
    };
    // Wider than P means panels, stored as full P x P blocks of the lower block triangle. At 256
    // there are two panels and three blocks, 3 * 65536 = 196608. At 299 the second panel holds a
    // single column but still costs full blocks, 3 * 89401 = 268203. At 300 the supernode fits and
    // takes 300 * 300 places.
    for (const size_case c :
         {size_case{256, 196608}, size_case{300, 90000}, size_case{299, 2 * 299 * 299 * 3 / 2}}) {
        install_ordering(p, testing::identity_perm(300));
        kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = c.P;
        ASSERT_EQ(run_symfac(p), 0);
        const kelpo_module_state& m = kelpo_module();
        EXPECT_EQ(m.kelpo_int_params(IP_NS), 1);
        EXPECT_EQ(m.kelpo_int_params(IP_NBSUB), 0);
        EXPECT_EQ(m.kelpo_int_params(IP_NLNZ), c.nLNZ) << "P=" << c.P;
    }
}

// Tridiagonal of 5 in its natural order, default parameters, level 3: every line by hand.
// Supernodes {1} {2} {3} {4,5}; nnz 9; column counts 2 2 2 2 1; nLNZ 2+2+2+4.
TEST(Symfac, LinesOfTheDefaultRun) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(5));
    // Four row lists of two make the 8 compressed elements, against 2 + 2 + 2 + 2 + 1 = 9 in full.
    // The root {4, 5} fills a 2 x 2 square with one filler place, so the factor takes 10 places
    // and the increase is 10 / 9 = 1.111. The nsplit shown is the default, which cuts nothing.
    const std::string expected =
        "   * find_tree\n"
        "   * find_permuted_structure2\n"
        "   * sort_matrix_indices\n"
        "   * find_row_indices_compressed         4                 8\n"
        "   > compressed row_indices elements =                   8;   0.000 GB\n"
        "   > uncompressed row_indices elements =                 9;   0.000 GB\n"
        "   * find_maximal_supernode; ns=         4\n"
        "   * check_supernodal_structure\n"
        "   * find_supernodal_etree_v1\n"
        "   ns       =                 4\n"
        "   maxcolcnt=                 2\n"
        "   increase =             1.111\n"
        "   nsplit   =        2147483647\n"
        "   nLNZ     =                10\n"
        "   nBSUB    =                 3\n"
        "   |Sm|     =                 2\n"
        "   max|Sj|  =                 1\n"
        "   max_kids =                 1                 1\n"
        "   ntarget  =                 0\n"
        "   splns    =                 4\n"
        "   |A|      =                 9\n"
        "   |L0|     =                 9\n"
        "   |Lx|     =                10\n"
        "   Lx blk   =               256\n"
        "   |L0|/|A| =             1.000\n"
        "   |Lx|/|A| =             1.111\n"
        "   |Lx|/|L0|=             1.111\n"
        "   Tried to allocate memory:\n"
        "   EXTLNZ(ns)     ix:    0.000 GB\n"
        "   XBSUB(ns)      ix:    0.000 GB\n"
        "   BSUB(nBSUB)    ik:    0.000 GB\n"
        "   sol2snode(neq) ik:    0.000 GB\n"
        "   EXIDIAG(neq)   ik:    0.000 GB\n"
        "   Tried to allocate memory:\n"
        "   iszero(neq)    lk:    0.000 GB\n"
        "   ELNZ(nLNZ)     r8:    0.000 GB\n";
    // The sign of the level does not matter here: 3 and -5 print the same lines, while 2, -2 and 0
    // further down print none.
    for (int32_t level : {3, -5}) {
        install_ordering(p, testing::identity_perm(5));
        console_capture out;
        ASSERT_EQ(run_symfac(p, level), 0);
        EXPECT_EQ(out.text(), expected) << "level " << level;
        const Vec<int64_t>& ip = kelpo_module().kelpo_int_params;
        EXPECT_EQ(ip(IP_NS), 4);
        EXPECT_EQ(ip(IP_NLNZ), 10);
        // Rows summed over supernodes, the supernode's own columns included: two for each of {1},
        // {2} and {3}, and two for {4, 5}.
        EXPECT_EQ(ip(IP_NSNROW), 2 + 2 + 2 + 2);
        EXPECT_EQ(ip(IP_NBSUB), 3);
        EXPECT_EQ(ip(IP_MAXCOLCNT), 2);
        EXPECT_EQ(ip(IP_NL), 9);
        EXPECT_EQ(ip(IP_PANEL_SIZE), 256);
    }
    for (int32_t level : {2, -2, 0}) {
        install_ordering(p, testing::identity_perm(5));
        console_capture out;
        ASSERT_EQ(run_symfac(p, level), 0);
        EXPECT_EQ(out.text(), "") << "level " << level;
    }
}

// Without off-diagonal entries each column is a supernode and a root of its own: nothing below, no
// kids, and no filler, so |L0| and |Lx| agree at 6.
TEST(Symfac, DiagonalMatrixStatistics) {
    const sym_problem p = testing::from_dense("diag", testing::diagonal_matrix(6));
    install_ordering(p, testing::identity_perm(6));
    console_capture out;
    ASSERT_EQ(run_symfac(p, 3), 0);
    for (const char* line :
         {"   ns       =                 6\n", "   nBSUB    =                 0\n",
          "   |Sm|     =                 1\n", "   max|Sj|  =                 0\n",
          "   max_kids =                 0                 0\n",
          "   |L0|     =                 6\n", "   |Lx|     =                 6\n"}) {
        EXPECT_NE(out.text().find(line), std::string::npos) << line;
    }
    const sx2_factor& f = kelpo_module().factor;
    EXPECT_EQ(f.snode, (Vec<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(f.snode_etree, (Vec<int32_t>(6, 0)));
}

// Detection sets P to the widest supernode, keeps it in the slot and makes no panel block.
TEST(Symfac, PanelSizeDetection) {
    const sym_problem p = testing::from_dense("dense", testing::dense_spd_matrix(9, 2));
    install_ordering(p, testing::identity_perm(9));
    // Set after install_ordering, which would otherwise put the default back.
    kelpo_module().kelpo_int_params(IP_DETECT_PANEL) = 1;
    console_capture out;
    ASSERT_EQ(run_symfac(p, 3), 0);
    EXPECT_NE(out.text().find("   NOTE: panel size is automatically detecied: SM=          9\n"),
              std::string::npos);
    EXPECT_NE(out.text().find("   Lx blk   =                 9\n"), std::string::npos);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_PANEL_SIZE), 9);
    EXPECT_EQ(kelpo_module().factor.panel_size, 9);
    // The single supernode has 9 columns and P is now 9, so it is not wider than P and is stored
    // as a 9 x 9 square.
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_NLNZ), 81);  // column layout
}

// Columns 1-5 dense and joined to column 6 only; columns 6-10 dense: a non-root supernode of
// five columns (one row below) and a root of five. T = 2 cuts the first into 2, 2 and 1.
TEST(Symfac, SplitOfNonRootSupernodes) {
    Mat<double> A(10, 10, 0.0);
    for (int32_t j = 1; j <= 10; ++j) {
        for (int32_t i = 1; i <= 10; ++i) {
            const bool block1 = i <= 5 && j <= 5, block2 = i > 5 && j > 5;
            // The values 1 / (i + j) are never zero, so from_dense keeps both blocks full.
            if (block1 || block2) A(i, j) = i == j ? 10.0 : 1.0 / (i + j);
        }
    }
    // Column 5 becomes {5, 6} while column 6 is {6, ..., 10}. The rest of column 5 is just {6}, so
    // the two blocks do not merge into one supernode.
    for (int32_t i = 1; i <= 5; ++i) A(i, 6) = A(6, i) = 0.5;
    const sym_problem p = testing::from_dense("split", A);
    install_ordering(p, testing::identity_perm(10));
    kelpo_module().kelpo_int_params(IP_NSPLIT) = 2;
    console_capture out;
    ASSERT_EQ(run_symfac(p, 3), 0);
    const sx2_factor& f = kelpo_module().factor;
    EXPECT_EQ(f.snode, (Vec<int32_t>{1, 3, 5, 6, 11}));
    // The pieces form a chain that ends in the old root: each piece's parent is the next one.
    EXPECT_EQ(f.snode_etree, (Vec<int32_t>{2, 3, 4, 0}));
    // A piece also lists the columns of the later pieces as rows below: {1, 2} has 3, 4, 5, 6,
    // then {3, 4} has 5, 6, and {5} has 6. The root adds nothing.
    EXPECT_EQ(f.BSUB, (Vec<int32_t>{3, 4, 5, 6, 5, 6, 6}));
    EXPECT_NE(out.text().find("   ntarget  =                 1\n"), std::string::npos);
    EXPECT_NE(out.text().find("   splns    =                 4\n"), std::string::npos);
    EXPECT_NE(out.text().find("   nsplit   =                 2\n"), std::string::npos);
    // Before the split: 5x6 + 5x5 values; after: 2x6 + 2x4 + 1x2 + 25.
    EXPECT_NE(out.text().find("   nLNZ     =                55\n"), std::string::npos);
    // The slot holds the size after the split, 47, whereas the console line above reports the 55
    // from before it. Cutting saves the filler above the diagonal between pieces.
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_NLNZ), 12 + 8 + 2 + 25);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_NS), 4);
}

TEST(Symfac, StateBelowOrderedGivesStatus3) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    for (int32_t level : {3, -3, 2}) {
        install_ordering(p, testing::identity_perm(4));
        // Lowered after install_ordering, which leaves the state at STAT_ORD.
        kelpo_module().kelpo_int_params(IP_STATE) = STAT_INIT;
        console_capture out;
        EXPECT_EQ(run_symfac(p, level), kelpo_status::invalid_step);
        // The status is the same at all three levels; the level decides just whether the line is
        // printed. The 1 at its end is the state that was found.
        EXPECT_EQ(out.text(), level == 2 ? "" : "   ERR_STEP: status<STAT_ORD         1\n");
        EXPECT_FALSE(kelpo_module().factor.snode.allocated());
    }
    // State exactly 10 proceeds.
    install_ordering(p, testing::identity_perm(4));
    EXPECT_EQ(run_symfac(p), 0);
}

TEST(Symfac, SizesThatDisagreeWithTheOrderingGiveStatus4) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    install_ordering(p, testing::identity_perm(4));
    // A tridiagonal of 4 stores 4 + 3 = 7 entries. Recording 6 makes the line show n and neq, both
    // 4, then the recorded 6 against the 7 from ia.
    kelpo_module().kelpo_int_params(IP_NNZ) = p.nnz() - 1;
    console_capture out;
    EXPECT_EQ(run_symfac(p, 3), kelpo_status::bad_arguments);
    EXPECT_EQ(out.text(),
              "   ERR_PARAM: n/=neq.or.nnz/=ia(n+1)-1         4         4         6         7\n");
    // A refused call leaves the state where it was.
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_ORD);
}

TEST(Symfac, MalformedPatternGivesStatus91WithoutFactorArrays) {
    sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    // This is the diagonal of row 2, and 0 is below the valid columns 1 to 4. The row pointers
    // stay intact, so the size check passes and it is the pattern that gets refused, without a
    // line even at level 3.
    p.ja(3) = 0;
    install_ordering(p, testing::identity_perm(4));
    console_capture out;
    EXPECT_EQ(run_symfac(p, 3), kelpo_status::bad_input);
    EXPECT_EQ(out.text(), "");
    const sx2_factor& f = kelpo_module().factor;
    // The refusal leaves none of these arrays behind, so a later call with a good pattern does not
    // run into existing ones.
    EXPECT_FALSE(f.snode.allocated() || f.EXTLNZ.allocated() || f.ELNZ.allocated());
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_ORD);
}

// The factor arrays must not exist when the step creates them.
TEST(Symfac, ExistingFactorArraysGiveStatus1) {
    const sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    install_ordering(p, testing::identity_perm(4));
    ASSERT_EQ(run_symfac(p), 0);
    // The first run moved the state on. Setting it back makes the last check meaningful: if the
    // failing call advanced the state, it would show. The module is deliberately not reset, so the
    // arrays of the first run are still there.
    kelpo_module().kelpo_int_params(IP_STATE) = STAT_ORD;
    EXPECT_EQ(run_symfac(p), kelpo_status::no_memory);
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_ORD);
}

// The 8-byte tree step: a forest of roots without off-diagonal entries, the chain of a
// tridiagonal, and the tree of the 4-byte step on a shuffled sparse matrix.
TEST(Symfac, EightByteEliminationTree) {
    int32_t ierr = -1;
    const sym_problem diag = testing::from_dense("diag", testing::diagonal_matrix(5));
    // Filled with -1 so that a root has to be written as 0 and cannot be mistaken for an untouched
    // place.
    Vec<int32_t> etree(5, -1), iperm{1, 2, 3, 4, 5};
    find_tree_ia8(5, diag.ia8(), diag.ja, iperm, etree, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(etree, (Vec<int32_t>(5, 0)));
    const sym_problem tri = testing::from_dense("tri", testing::tridiagonal_matrix(5));
    find_tree_ia8(5, tri.ia8(), tri.ja, iperm, etree, ierr);
    EXPECT_EQ(etree, (Vec<int32_t>{2, 3, 4, 5, 0}));
    const sym_problem p = testing::from_dense("random", testing::random_sparse_spd(50, 0.06, 3));
    const std::vector<int32_t> perm = testing::random_perm(50, 7);
    Vec<int32_t> ip(50), e4(50), e8(50);
    // The tree routines take the inverse permutation, the position of each equation, so perm is
    // turned round here.
    for (int32_t k = 1; k <= 50; ++k) ip(perm[k - 1]) = k;
    find_tree(50, p.ia, p.ja, ip, e4, ierr);
    find_tree_ia8(50, p.ia8(), p.ja, ip, e8, ierr);
    EXPECT_EQ(e8, e4);
}

// The 8-byte form leaves the same arrays, slots and lines.
TEST(Symfac, EightByteRowPointersGiveIdenticalResults) {
    for (const auto& [p, perm] : testing::standard_problems()) {
        SCOPED_TRACE(p.name);
        install_ordering(p, perm);
        // A panel size of 3 puts the dense 300 into panels, so the comparison covers both layouts.
        kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = 3;
        std::string lines4, lines8;
        {
            console_capture out;
            ASSERT_EQ(run_symfac(p, 3), 0);
            lines4 = out.text();
        }
        // Copies, not references: the next install_ordering resets the module these live in. The
        // second result can stay a reference because nothing runs after it.
        const sx2_factor f4 = kelpo_module().factor;
        const Vec<int64_t> ip4 = kelpo_module().kelpo_int_params;
        install_ordering(p, perm);
        kelpo_module().kelpo_int_params(IP_PANEL_SIZE) = 3;
        {
            console_capture out;
            int32_t status = -1;
            kelpo_symfac_ia8(p.n, p.ia8(), p.ja, status, 3);
            ASSERT_EQ(status, 0);
            lines8 = out.text();
        }
        const sx2_factor& f8 = kelpo_module().factor;
        EXPECT_EQ(lines4, lines8);
        EXPECT_EQ(f4.snode, f8.snode);
        EXPECT_EQ(f4.snode_etree, f8.snode_etree);
        EXPECT_EQ(f4.sol2snode, f8.sol2snode);
        EXPECT_EQ(f4.EXTLNZ, f8.EXTLNZ);
        EXPECT_EQ(f4.XBSUB, f8.XBSUB);
        EXPECT_EQ(f4.BSUB, f8.BSUB);
        EXPECT_EQ(f4.EXIDIAG, f8.EXIDIAG);
        // Of ELNZ just the length is compared, which is what this step determines; the index
        // arrays are compared in full.
        EXPECT_EQ(f4.ELNZ.size(), f8.ELNZ.size());
        EXPECT_EQ(f4.iszero, f8.iszero);
        for (int slot : {IP_STATE, IP_NS, IP_NLNZ, IP_NSNROW, IP_NBSUB, IP_MAXCOLCNT, IP_NL}) {
            EXPECT_EQ(ip4(slot), kelpo_module().kelpo_int_params(slot)) << slot;
        }
    }
}

TEST(Symfac, EightByteFormChecksItsSizesAndPattern) {
    sym_problem p = testing::from_dense("tri", testing::tridiagonal_matrix(4));
    install_ordering(p, testing::identity_perm(4));
    // One more than the 7 stored entries, so the line below must show 8 against 7.
    kelpo_module().kelpo_int_params(IP_NNZ) = p.nnz() + 1;
    int32_t status = -1;
    console_capture out;
    kelpo_symfac_ia8(p.n, p.ia8(), p.ja, status, 3);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    EXPECT_EQ(out.text(),
              "   ERR_PARAM: n/=neq.or.nnz/=ia(n+1)-1         4         4         8         7\n");
    // Installing again restores the right nnz; otherwise the size check would answer first and the
    // pattern would not be reached.
    install_ordering(p, testing::identity_perm(4));
    // The off-diagonal of row 1 now points past the last column, 5 > 4, the opposite end of the
    // range from the 0 used in the 4-byte test.
    p.ja(2) = 5;
    kelpo_symfac_ia8(p.n, p.ia8(), p.ja, status, 3);
    EXPECT_EQ(status, kelpo_status::bad_input);
}

}  // namespace
}  // namespace quarnel
