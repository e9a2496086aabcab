// The structure steps one by one: the permuted lower triangle and its sort, the compressed row
// lists with their report, and the partition routines (supernodes, tree, splits, sizes).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/factor/permuted_structure.h"
#include "supernodal/factor/row_indices.h"
#include "supernodal/factor/supernode_partition.h"
#include "supernodal/factor_problems.h"

namespace quarnel {
namespace {

// Column j of (iap, jap) as a vector.
std::vector<int32_t> column(const Vec<int32_t>& iap, const Vec<int32_t>& jap, int32_t j) {
    // Positions in iap are 1-based and the end is exclusive, so the slice runs from data() +
    // iap(j) - 1 to data() + iap(j + 1) - 1. Equal neighbours in iap give an empty vector.
    return std::vector<int32_t>(jap.data() + iap(j) - 1, jap.data() + iap(j + 1) - 1);
}

// The pattern of
//   row 1: 1 3 2      (unsorted on purpose)
//   row 2: (none)
//   row 3: 3 4 4      (a repeated entry)
//   row 4: 4
TEST(PermutedStructure, TransposeEmptyRowsAndRepeats) {
    // Row 2 is empty because ia(2) = ia(3) = 4; the last pointer gives 8 - 1 = 7 stored entries.
    const Vec<int32_t> ia{1, 4, 4, 7, 8};
    const Vec<int32_t> ja{1, 3, 2, 3, 4, 4, 4};
    const Vec<int32_t> identity{1, 2, 3, 4};
    // Room for n + nnz + 1 = 12 row numbers: an empty row gains a diagonal that ja does not hold,
    // so the output can be longer than the input.
    Vec<int32_t> iap(5), jap(4 + 7 + 1);
    find_permuted_structure2(4, ia, ja, identity, iap, jap);
    EXPECT_EQ(column(iap, jap, 1), (std::vector<int32_t>{1, 3, 2}));  // visiting order kept
    EXPECT_EQ(column(iap, jap, 2), (std::vector<int32_t>{2}));        // empty row: its diagonal
    EXPECT_EQ(column(iap, jap, 3), (std::vector<int32_t>{3, 4, 4}));
    EXPECT_EQ(column(iap, jap, 4), (std::vector<int32_t>{4}));
    sort_matrix_indices(4, iap, jap);
    EXPECT_EQ(column(iap, jap, 1), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(column(iap, jap, 3), (std::vector<int32_t>{3, 4, 4}));

    // Reversed numbering: equation i goes to position 5 - i; the sort option sorts at once.
    const Vec<int32_t> reversed{4, 3, 2, 1};
    // The sort flag is optional and passed by address; the call above left it out and kept the
    // visiting order.
    const bool sort = true;
    find_permuted_structure2(4, ia, ja, reversed, iap, jap, &sort);
    // Entry (i, j) lands in the column of the smaller new number. With 3 -> 2 and 4 -> 1, the
    // repeated (3, 4) becomes row 2 of column 1 twice, and repeats are not merged.
    EXPECT_EQ(column(iap, jap, 1), (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(column(iap, jap, 2), (std::vector<int32_t>{2, 4}));
    EXPECT_EQ(column(iap, jap, 3), (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(column(iap, jap, 4), (std::vector<int32_t>{4}));

    // The 8-byte twin writes the same.
    Vec<int64_t> ia8(5), iap8(5);
    // The pointers are widened one by one, all n + 1 = 5 of them including the end pointer; ja
    // stays 4-byte in both forms.
    for (int32_t i = 1; i <= 5; ++i) ia8(i) = ia(i);
    Vec<int32_t> jap8(12);
    find_permuted_structure2_ia8(4, ia8, ja, reversed, iap8, jap8);
    sort_matrix_indices_ia8(4, iap8, jap8);
    for (int32_t j = 1; j <= 5; ++j) EXPECT_EQ(iap8(j), iap(j));
    EXPECT_EQ(jap8, jap);
}

// A column with no entries: every entry of its row went to an earlier column.
TEST(PermutedStructure, ColumnWithoutEntries) {
    // Entry (2, 1) lies below the diagonal and is filed under column 1 as row 2. Row 2 is not
    // empty, so no diagonal is added for it, and column 2 ends up with iap(2) = iap(3) = 4.
    const Vec<int32_t> ia{1, 3, 4}, ja{1, 2, 1};  // row 1: 1 2; row 2: (2,1) only
    Vec<int32_t> iap(3), jap(6);
    find_permuted_structure2(2, ia, ja, Vec<int32_t>{1, 2}, iap, jap);
    EXPECT_EQ(iap, (Vec<int32_t>{1, 4, 4}));
    EXPECT_EQ(column(iap, jap, 1), (std::vector<int32_t>{1, 2, 2}));
}

// Lists around the insertion-sort limit (21 entries) and long ones with many repeats.
TEST(PermutedStructure, SortAgainstStdSort) {
    std::mt19937 gen(4);
    for (int32_t len : {0, 1, 2, 20, 21, 22, 23, 100, 1000}) {
        // A range of 3 forces long runs of equal keys, while a range of 1000000 leaves the keys
        // mostly distinct.
        for (int32_t range : {3, 1000000}) {
            std::uniform_int_distribution<int32_t> u(1, range);
            // Column 1 is empty and column 2 holds all len entries, so the sort also has to pass
            // over an empty column, and over two of them when len is 0.
            Vec<int32_t> iap{1, 1, len + 1};
            Vec<int32_t> jap(std::max(len, 1));
            for (int32_t k = 1; k <= len; ++k) jap(k) = u(gen);
            // The reference is copied before the call because sort_matrix_indices works in place
            // on jap.
            std::vector<int32_t> expected(jap.data(), jap.data() + len);
            std::sort(expected.begin(), expected.end());
            sort_matrix_indices(2, iap, jap);
            EXPECT_EQ(column(iap, jap, 2), expected) << len << " " << range;
        }
    }
}

// Result of the row-list step. Column j either owns its list (parent 0) or points into the list of
// an earlier column through parent and start; count is the column's own length. The counters begin
// at -1 so that an unwritten output shows up.
struct lists {
    Vec<int64_t> colcnt;
    Vec<row_indices_entry> ri;
    int32_t nlists = -1;
    int64_t nstored = -1;
};

// Row lists of a problem under the natural order (the tree by dense elimination).
lists row_lists(const testing::sym_problem& p) {
    const int32_t n = p.n;
    Vec<int32_t> iperm(n);
    for (int32_t i = 1; i <= n; ++i) iperm(i) = i;
    // One place per stored entry, one for each diagonal that may be added, and one spare.
    Vec<int32_t> iap(n + 1), jap(n + p.nnz() + 1);
    const bool sort = true;
    find_permuted_structure2(n, p.ia, p.ja, iperm, iap, jap, &sort);
    const auto S = testing::symbolic_elimination(p.A);
    Vec<int32_t> etree(n, 0);
    for (int32_t j = 1; j <= n; ++j) {
        // The parent of column j is the first row below the diagonal in its eliminated structure.
        // The loop stops as soon as etree(j) is set, and a column with nothing below keeps 0 and
        // is a root.
        for (int32_t i = j + 1; i <= n && etree(j) == 0; ++i) {
            if (S[i][j]) etree(j) = i;
        }
    }
    lists l;
    // The caller sizes colcnt and ri to n beforehand; the counters come back through references.
    l.colcnt.assign(n, 0);
    l.ri.assign(n, row_indices_entry{});
    find_row_indices_compressed(n, iap, jap, etree, l.colcnt, l.ri, l.nlists, l.nstored);
    return l;
}

// A column whose rows are the tail of an earlier column's list stores nothing itself. In the
// tridiagonal case column 5 holds {5, 6} and column 6 is its second entry, so five lists of two
// make 10 stored rows for 11 entries of L.
TEST(RowIndices, TridiagonalDenseAndDiagonal) {
    {
        const lists l = row_lists(testing::from_dense("tri", testing::tridiagonal_matrix(6)));
        EXPECT_EQ(l.colcnt, (Vec<int64_t>{2, 2, 2, 2, 2, 1}));
        EXPECT_EQ(l.nlists, 5);
        EXPECT_EQ(l.nstored, 10);
        EXPECT_EQ(l.ri(6).parent, 5);
        EXPECT_EQ(l.ri(6).start, 2);
        EXPECT_EQ(*column_rows(l.ri, 6), 6);
        for (int32_t j = 1; j <= 5; ++j) EXPECT_EQ(l.ri(j).parent, 0);
    }
    {
        const lists l = row_lists(testing::from_dense("dense", testing::dense_spd_matrix(5, 1)));
        EXPECT_EQ(l.nlists, 1);
        EXPECT_EQ(l.nstored, 5);
        // Column 1 holds 1 to 5; column j begins at place j of that list and runs for 6 - j rows,
        // for example 3, 4, 5 for j = 3.
        for (int32_t j = 2; j <= 5; ++j) {
            EXPECT_EQ(l.ri(j).parent, 1);
            EXPECT_EQ(l.ri(j).start, j);
            EXPECT_EQ(l.ri(j).count, 6 - j);
        }
        int64_t total = 0;
        for (int32_t j = 1; j <= 5; ++j) total += l.colcnt(j);
        EXPECT_EQ(total, 15);
    }
    {
        const lists l = row_lists(testing::from_dense("diag", testing::diagonal_matrix(4)));
        EXPECT_EQ(l.nlists, 4);
        EXPECT_EQ(l.nstored, 4);
        for (int32_t j = 1; j <= 4; ++j) EXPECT_EQ(l.ri(j).list, (Vec<int32_t>{j}));
    }
}

// Every list equals the dense symbolic structure, on the shuffled shapes too.
TEST(RowIndices, ListsEqualDenseStructure) {
    for (const auto& [p0, perm] : testing::standard_problems()) {
        // The dense 300 is left out.
        if (p0.n > 150) continue;
        Vec<int32_t> iperm(p0.n);
        for (int32_t k = 1; k <= p0.n; ++k) iperm(perm[k - 1]) = k;
        // The matrix itself is permuted, so row_lists can work with the identity order and still
        // see the shuffled shape.
        const testing::sym_problem p =
            testing::from_dense(p0.name, testing::permuted_dense(p0.A, iperm));
        const lists l = row_lists(p);
        const auto S = testing::symbolic_elimination(p.A);
        for (int32_t j = 1; j <= p.n; ++j) {
            std::vector<int32_t> expected;
            for (int32_t i = j; i <= p.n; ++i) {
                if (S[i][j]) expected.push_back(i);
            }
            // For a column that shares a list this pointer lies inside the parent's list, so the
            // length has to come from the column's own count.
            const int32_t* rows = column_rows(l.ri, j);
            EXPECT_EQ(std::vector<int32_t>(rows, rows + l.ri(j).count), expected) << p.name << j;
        }
    }
}

TEST(RowIndices, ReportAndRelease) {
    // Columns {1, 2} and {2, 3} own their lists and column 3 is the tail of the second: 2 + 2 = 4
    // stored against 2 + 2 + 1 = 5 in full.
    lists l = row_lists(testing::from_dense("tri", testing::tridiagonal_matrix(3)));
    {
        console_capture out;
        print_row_indices(l.ri);
        EXPECT_EQ(out.text(),
                  "   > compressed row_indices elements =                   4;   0.000 GB\n"
                  "   > uncompressed row_indices elements =                 5;   0.000 GB\n"
                  "row i=    1; parent idx=   1   2\n"
                  "row i=    2; parent idx=   2   3\n"
                  "row i=    3; kids   idx=   3\n");
    }
    {
        console_capture out;
        // With the flag set, just the two total lines remain and the rows are left out.
        print_row_indices(l.ri, true);
        EXPECT_EQ(std::count(out.text().begin(), out.text().end(), '\n'), 2);
    }
    // Clearing zeroes the entries and empties their lists but keeps the array at three; releasing,
    // further down, drops the array too.
    clear_row_indices(3, l.ri);
    EXPECT_EQ(l.ri.size(), 3);
    for (const row_indices_entry& e : l.ri) {
        EXPECT_EQ(e.count + e.parent + e.start, 0);
        EXPECT_TRUE(e.list.empty());
    }
    release_row_indices(l.ri);
    EXPECT_EQ(l.ri.size(), 0);
}

TEST(Partition, TridiagonalSupernodesTreeAndSizes) {
    // Tree 1 -> 2 -> ... -> 6, counts 2 2 2 2 2 1: {1} .. {4}, {5, 6}.
    const Vec<int32_t> etree{2, 3, 4, 5, 6, 0};
    const Vec<int64_t> colcnt{2, 2, 2, 2, 2, 1};
    int32_t ns = 0;
    // Counting comes first because its ns sizes the arrays below. Columns 5 and 6 merge since
    // column 5 has one entry more than its parent, 2 = 1 + 1; the earlier pairs have equal counts
    // and stay apart.
    count_maximal_supernodes(6, etree, colcnt, ns);
    ASSERT_EQ(ns, 5);
    // snode has ns + 1 places: the last is n + 1 = 7, which closes the final supernode.
    Vec<int32_t> snode(ns + 1), tree_v1(ns), tree_scan(ns);
    find_maximal_supernode(6, etree, colcnt, ns, &snode);
    EXPECT_EQ(snode, (Vec<int32_t>{1, 2, 3, 4, 5, 7}));
    find_supernodal_etree_v1(etree, ns, snode, tree_v1);
    find_supernodal_etree_scan(etree, ns, snode, tree_scan);
    EXPECT_EQ(tree_v1, (Vec<int32_t>{2, 3, 4, 5, 0}));
    EXPECT_EQ(tree_scan, tree_v1);
    int64_t nLNZ = 0, nsnrow = 0, nBSUB = 0;
    // Four single columns of two rows give 8 values, and the two-column root is stored as a full 2
    // x 2 square. The row total is 4 * 2 + 2 = 10, and the four non-roots have one row below each.
    measure_supernodal_factor(6, colcnt, ns, snode, 2, nLNZ, nsnrow, nBSUB);
    EXPECT_EQ(nLNZ, 4 * 2 + 4);
    EXPECT_EQ(nsnrow, 10);
    EXPECT_EQ(nBSUB, 4);
    // P = 1: the last supernode, a root of two columns, takes the panel layout (2 panels, 3).
    measure_supernodal_factor(6, colcnt, ns, snode, 1, nLNZ, nsnrow, nBSUB);
    EXPECT_EQ(nLNZ, 4 * 2 + 3);
    int32_t ierr = -1;
    check_supernodal_structure(ns, snode, ierr);
    EXPECT_EQ(ierr, 0);
    // Zero equations give zero supernodes even though the input arrays are not empty.
    count_maximal_supernodes(0, etree, colcnt, ns);
    EXPECT_EQ(ns, 0);
}

TEST(Partition, BrokenPartitionIsReported) {
    // The boundary 3 appears twice, which would make the second supernode empty.
    const Vec<int32_t> snode{1, 3, 3, 5};
    console_capture out;
    int32_t ierr = 0;
    check_supernodal_structure(3, snode, ierr);
    EXPECT_EQ(ierr, 2);
    EXPECT_EQ(out.text(), "ERROR: snode is not sorted and/or has duplicate data.\n");
}

// T = 2: a non-root supernode of 5 columns becomes 2, 2, 1; a root of 5 stays whole.
TEST(Partition, Splits) {
    const Vec<int32_t> snode{1, 6, 11}, snode_etree{2, 0};
    int32_t ntarget = -1, splns = -1;
    // ntarget counts the supernodes that are cut and splns the supernodes afterwards: 3 pieces
    // plus the untouched root make 4. The second routine needs both, and its output needs splns +
    // 1 places.
    count_supernode_splits(2, snode, snode_etree, 2, ntarget, splns);
    EXPECT_EQ(ntarget, 1);
    EXPECT_EQ(splns, 4);
    Vec<int32_t> new_snode(splns + 1);
    split_supernodes(2, snode, snode_etree, 2, ntarget, splns, &new_snode);
    EXPECT_EQ(new_snode, (Vec<int32_t>{1, 3, 5, 6, 11}));
    // With the largest 4-byte integer as the limit no supernode is wide enough to be cut, so the
    // count stays at 2.
    count_supernode_splits(2, snode, snode_etree, 2147483647, ntarget, splns);
    EXPECT_EQ(ntarget, 0);
    EXPECT_EQ(splns, 2);
}

}  // namespace
}  // namespace quarnel
