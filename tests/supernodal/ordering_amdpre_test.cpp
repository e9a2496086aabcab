// Dense-row reduction before minimum degree: the worked cases, its console block, the
// stand-alone detection and expansion, the 8-byte core, and patterns with repeated pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/amdpre.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering_fixtures.h"

namespace quarnel {
namespace {

using namespace ordering_test;

// What one run of run_pre leaves behind. ndense starts at -1, a value no count can have, so a run
// that never set it cannot pass for one that found no dense row.
struct pre_result {
    Vec<int32_t> perm, iperm;
    int32_t ndense = -1;
    std::string console;
};

// Builds the neighbour graph with find_graph4 and passes it to amdpre_ordering together with the
// pattern it came from. The graph is built with 4-byte pointers even for width 8; the width is
// just handed on.
pre_result run_pre(const pattern& p, double factor, int32_t level = 0, int32_t width = 4) {
    const int32_t n = p.n;
    Vec<int32_t> gia(n + 1), gja(get_size_for_graph_robust(n, p.ia, p.ja));
    find_graph4(n, p.ia, p.ja, gia, gja);
    pre_result r;
    r.perm = Vec<int32_t>(n);
    r.iperm = Vec<int32_t>(n);
    // Declared after the graph is built, so the captured text starts with what the ordering
    // prints.
    console_capture capture;
    amdpre_ordering(n, p.ia, p.ja, gia, gja, r.perm, r.iperm, factor, &r.ndense, level, width);
    r.console = capture.text();
    return r;
}

// Rows 1 and 2 have 11 neighbours, rows 3 to 12 have two and rows 13 to 16 none. Taking out rows 1
// and 2 therefore leaves 14 rows without a single edge.
edge_list sixteen() {
    // Rows 1 and 2 adjacent to each other and each to rows 3..12; rows 13..16 alone.
    edge_list e = {{1, 2}};
    for (int32_t i = 3; i <= 12; ++i) {
        e.emplace_back(1, i);
        e.emplace_back(2, i);
    }
    return e;
}

// perm(k) is the row at position k: the sparse rows come first, then the dense ones in the reverse
// of the order in which they were found. In K4 rows 4, 1 and 3 are taken out in turn, row 2 is
// left without neighbours and stays sparse, and the result is 2, 3, 1, 4.
TEST(OrderingAmdpre, WorkedCases) {
    struct worked {
        const char* what;
        int32_t n;
        edge_list edges;
        double factor;
        int32_t ndense;
        Vec<int32_t> perm;
    };
    edge_list star;
    for (int32_t i = 2; i <= 100; ++i) star.emplace_back(1, i);
    Vec<int32_t> star_perm(100);
    for (int32_t k = 1; k <= 99; ++k) star_perm(k) = k + 1;
    star_perm(100) = 1;
    Vec<int32_t> p16(16);
    // Rows 3 to 16 keep their order in positions 1 to 14, as no edge is left among them. Row 2 was
    // found first, so it goes to the very end, behind row 1.
    for (int32_t k = 1; k <= 14; ++k) p16(k) = k + 2;
    p16(15) = 1;
    p16(16) = 2;
    const edge_list k4 = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    const std::vector<worked> cases = {
        {"star of 100: row 1 dense", 100, star, 1.0, 1, star_perm},
        {"order 16: rows 2 then 1 dense", 16, sixteen(), 1.0, 2, p16},
        {"K4 with factor 0: rows 4, 1, 3 dense", 4, k4, 0.0, 3, vec({2, 3, 1, 4})},
        {"one row", 1, {}, 1.0, 0, vec({1})},
    };
    for (const auto& c : cases) {
        for (int32_t width : {4, 8}) {
            const pre_result r = run_pre(make_pattern(c.n, c.edges), c.factor, 0, width);
            EXPECT_EQ(r.ndense, c.ndense) << c.what;
            EXPECT_EQ(r.perm, c.perm) << c.what << " width " << width;
            EXPECT_TRUE(is_inverse_pair(c.n, r.perm, r.iperm)) << c.what;
            EXPECT_EQ(r.console, "") << c.what;
        }
    }
    EXPECT_EQ(run_pre(make_pattern(4, k4), 0.0).iperm, vec({3, 1, 2, 4}));
}

// Without the hub the 99 leaves have no edges, so nnz is 0 and the first free slot, pfree, is 1.
// The workspace length is then 2 x 99 + 1 = 199.
TEST(OrderingAmdpre, StatisticsBlockAndReducedGraphLine) {
    edge_list star;
    for (int32_t i = 2; i <= 100; ++i) star.emplace_back(1, i);
    const pre_result r = run_pre(make_pattern(100, star), 1.0, 3);
    EXPECT_EQ(r.console,
              "found a reduced graph\n"
              "Statistics for reduced graph: int(4)\n"
              "ndense  =          1\n"
              "nsparse =         99\n"
              "n       =         99\n"
              "nnz     =          0\n"
              "pfree   =          1\n"
              "iwlen   =        199\n");
    // A negative level prints the block too. The first 59 characters are the two heading lines, 22
    // and 37 long with their line ends.
    const pre_result r8 = run_pre(make_pattern(100, star), 1.0, -3, 8);
    EXPECT_EQ(r8.console.substr(0, 59),
              "found a reduced graph\nStatistics for reduced graph: int(8)\n");
}

TEST(OrderingAmdpre, NoDenseRowLeavesTheCoreOrdering) {
    // Tridiagonal of order 100: t = 10, no degree above it.
    edge_list tri;
    for (int32_t i = 1; i < 100; ++i) tri.emplace_back(i, i + 1);
    const pattern p = make_pattern(100, tri, true);
    const pre_result r = run_pre(p, 1.0, 3);
    EXPECT_EQ(r.ndense, 0);
    EXPECT_EQ(r.console.find("found a reduced graph"), std::string::npos);
    EXPECT_NE(r.console.find("ndense  =          0\nnsparse =        100\n"), std::string::npos);
    Vec<int32_t> gia(101), gja(198), perm(100), iperm(100);
    // The 99 edges appear in both of their rows, hence 198 entries. The core is run directly on
    // this graph, and both permutations must match those of the full routine entry by entry.
    find_graph4(100, p.ia, p.ja, gia, gja);
    order_amd4(100, gia, gja, perm, iperm);
    EXPECT_EQ(r.perm, perm);
    EXPECT_EQ(r.iperm, iperm);
}

// Runs the steps by hand in the order they depend on: build the graph, reduce it in place, order
// the reduced graph, then expand the result to all rows.
TEST(OrderingAmdpre, StandAloneStepsGiveTheSameOrdering) {
    const int32_t n = 16;
    const pattern p = make_pattern(n, sixteen());
    const pre_result whole = run_pre(p, 1.0);
    for (int32_t width : {4, 8}) {
        Vec<int32_t> gja(get_size_for_graph_robust(n, p.ia, p.ja)), new_index(n), dense_rows(n);
        int32_t ndense = -1, nsparse = -1;
        Vec<int32_t> perm(n), iperm(n);
        if (width == 4) {
            Vec<int32_t> gia(n + 1);
            find_graph4(n, p.ia, p.ja, gia, gja);
            find_reduced_graph4(n, p.ia, p.ja, gia, gja, new_index, dense_rows, 1.0, &ndense,
                                &nsparse);
            // The core sees just the 14 sparse rows in their new numbering. perm and iperm still
            // have length n, because the expansion adds the dense rows to the same arrays.
            order_amd4(nsparse, gia, gja, perm, iperm);
        } else {
            Vec<int64_t> gia(n + 1);
            find_graph8(n, p.ia, p.ja, gia, gja);
            find_reduced_graph8(n, p.ia, p.ja, gia, gja, new_index, dense_rows, 1.0, &ndense,
                                &nsparse);
            amd_order8(nsparse, gia, gja, perm, iperm);
        }
        EXPECT_EQ(ndense, 2);
        EXPECT_EQ(nsparse, 14);
        EXPECT_EQ(dense_rows(1), 2);
        EXPECT_EQ(dense_rows(2), 1);
        expand_reduced_ordering(n, new_index, dense_rows, perm, iperm, ndense, nsparse);
        EXPECT_EQ(perm, whole.perm);
        EXPECT_EQ(iperm, whole.iperm);
    }
    // Without dense rows the expansion only renumbers.
    Vec<int32_t> new_index = identity(5), none, perm(5), iperm = vec({3, 1, 2, 5, 4});
    expand_reduced_ordering(5, new_index, none, perm, iperm, 0, 5);
    // Checks the round trip from a row to its position and back, not one fixed permutation.
    for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(perm(iperm(new_index(i))), i);
}

TEST(OrderingAmdpre, RepeatedPairsAreRemovedBeforeTheCore) {
    // Every pair stored in both triangles: the graphs carry each neighbour twice until the
    // repeats are removed; the same rows must be found dense (list orders, and with them the
    // core's ties, differ from the one-triangle pattern).
    const int32_t n = 60;
    edge_list e = random_edges(n, 0.06, 5);
    // Joins row 2 to all later rows, which gives it at least 58 neighbours of 59 and makes it
    // dense. Some of these pairs may already be among the random ones, so the loop below drops
    // repeats in either direction.
    for (int32_t j = 3; j <= n; ++j) e.emplace_back(2, j);
    edge_list clean;
    std::vector<std::vector<char>> seen(n + 1, std::vector<char>(n + 1, 0));
    for (auto [a, b] : e) {
        if (!seen[a][b]) clean.emplace_back(a, b);
        seen[a][b] = seen[b][a] = 1;
    }
    const pattern once = make_pattern(n, clean);
    std::vector<std::vector<int32_t>> rows(n + 1);
    for (auto [a, b] : clean) {
        rows[a].push_back(b);
        rows[b].push_back(a);
    }
    pattern twice;
    twice.n = n;
    twice.ia = Vec<int32_t>(n + 1);
    twice.ja = Vec<int32_t>(2 * static_cast<int64_t>(clean.size()));
    int32_t k = 1;
    for (int32_t i = 1; i <= n; ++i) {
        // Row pointers count from 1: row i occupies ia(i) to ia(i + 1) - 1, and ia(n + 1) is set
        // after the loop to one past the last entry.
        twice.ia(i) = k;
        for (int32_t j : rows[i]) twice.ja(k++) = j;
    }
    twice.ia(n + 1) = k;
    const pre_result a = run_pre(once, 1.0);
    const pre_result b = run_pre(twice, 1.0);
    // With no dense row the final loop would compare nothing and the test would pass without
    // checking the rows.
    EXPECT_GE(a.ndense, 1);
    EXPECT_EQ(a.ndense, b.ndense);
    EXPECT_TRUE(is_inverse_pair(n, b.perm, b.iperm));
    // The dense rows fill the last ndense positions, so these must agree in order as well.
    for (int32_t m = n - a.ndense + 1; m <= n; ++m) EXPECT_EQ(a.perm(m), b.perm(m));
}

// ndense starts at 5 to show that order 0 still sets it to zero.
TEST(OrderingAmdpre, EmptyOrderOrdersNothing) {
    Vec<int32_t> ia = vec({1}), ja, gia = vec({1}), gja, perm, iperm;
    int32_t ndense = 5;
    amdpre_ordering(0, ia, ja, gia, gja, perm, iperm, 1.0, &ndense);
    EXPECT_EQ(ndense, 0);
}

}  // namespace
}  // namespace quarnel
