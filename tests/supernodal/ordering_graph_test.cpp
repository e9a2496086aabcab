// Structure checks, graph sizes, the unpermuted and permuted full graphs, repeated-neighbour
// removal and find_tree, on hand-drawn patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering_fixtures.h"

namespace quarnel {
namespace {

using namespace ordering_test;

// n = 3, upper triangle with diagonal:   [x . x]
//                                        [. x x]
//                                        [x x x]
pattern example3() {
    pattern p;
    p.n = 3;
    p.ia = vec({1, 3, 5, 6});
    p.ja = vec({1, 3, 2, 3, 3});
    return p;
}

struct check_case {
    const char* what;
    std::vector<int32_t> ia, ja;
    int32_t error;
};

TEST(OrderingGraph, StructureCheckReportsTheFirstFault) {
    const std::vector<check_case> cases = {
        {"passes", {1, 3, 5, 6}, {1, 3, 2, 3, 3}, 0},
        {"ia(1) not 1", {2, 3, 5, 6}, {1, 3, 2, 3, 3}, -1},
        {"zero pointer", {1, 0, 5, 6}, {1, 3, 2, 3, 3}, -2},
        {"column above n", {1, 3, 5, 6}, {1, 3, 2, 4, 3}, 4},
        {"column 0", {1, 3, 5, 6}, {0, 3, 2, 3, 3}, 1},
        {"decreasing pointers pass", {1, 5, 3, 6}, {1, 3, 2, 3, 3}, 0},
        // A row reaching past ia(n+1) would read unchecked columns.
        {"pointer past the end", {1, 9, 5, 6}, {1, 3, 2, 3, 3}, -2},
        {"ja shorter than the pattern", {1, 3, 5, 7}, {1, 3, 2, 3, 3}, 6},
    };
    for (const auto& c : cases) {
        Vec<int32_t> ia(c.ia.size()), ja(c.ja.size());
        std::copy(c.ia.begin(), c.ia.end(), ia.begin());
        std::copy(c.ja.begin(), c.ja.end(), ja.begin());
        int32_t e4 = 99, e8 = 99;
        check_ija4(3, ia, ja, e4);
        Vec<int64_t> ia8(ia.size());
        std::copy(ia.begin(), ia.end(), ia8.begin());
        check_ija8(3, ia8, ja, e8);
        EXPECT_EQ(e4, c.error) << c.what;
        EXPECT_EQ(e8, c.error) << c.what;
    }
}

TEST(OrderingGraph, UnpermutedGraphOfTheExample) {
    const pattern p = example3();
    EXPECT_EQ(get_size_for_graph_robust(3, p.ia, p.ja), 4);
    Vec<int32_t> gia(4), gja(4);
    int32_t status = -1;
    find_graph4(3, p.ia, p.ja, gia, gja, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(gia, vec({1, 2, 3, 5}));
    EXPECT_EQ(gja, vec({3, 3, 1, 2}));

    Vec<int64_t> gia8(4);
    Vec<int32_t> gja8(6, 7);  // longer than the graph: the tail is cleared
    find_graph8(3, p.ia, p.ja, gia8, gja8);
    EXPECT_EQ(gia8, (Vec<int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(gja8, vec({3, 3, 1, 2, 0, 0}));

    Vec<int64_t> ia8{1, 3, 5, 6};
    find_graph_ija8(3, ia8, p.ja, gia8, gja8);
    EXPECT_EQ(gia8, (Vec<int64_t>{1, 2, 3, 5}));
    EXPECT_EQ(get_size_for_graph_robust_ia8(3, ia8, p.ja), 4);
}

TEST(OrderingGraph, PermutedGraphAndTreeOfTheExample) {
    const pattern p = example3();
    const Vec<int32_t> P = vec({3, 1, 2});
    Vec<int32_t> gia(4), gja(4);
    find_permuted_graph4(3, p.ia, p.ja, P, gia, gja);
    EXPECT_EQ(gia, vec({1, 2, 4, 5}));
    EXPECT_EQ(gja, vec({2, 3, 1, 2}));

    Vec<int64_t> gia8(4), ia8{1, 3, 5, 6};
    Vec<int32_t> gja8(4);
    find_permuted_graph8(3, p.ia, p.ja, P, gia8, gja8);
    EXPECT_EQ(gia8, (Vec<int64_t>{1, 2, 4, 5}));
    EXPECT_EQ(gja8, gja);
    find_permuted_graph_ija8(3, ia8, p.ja, P, gia8, gja8);
    EXPECT_EQ(gja8, gja);
    Vec<int32_t> gia4(4);
    find_permuted_graph4_ija8(3, ia8, p.ja, P, gia4, gja8);
    EXPECT_EQ(gia4, gia);

    Vec<int32_t> parent(3, -1);
    int32_t status = -1;
    find_tree(3, p.ia, p.ja, P, parent, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(parent, vec({2, 3, 0}));
}

TEST(OrderingGraph, ListOrderFollowsTheTraversal) {
    // Upper triangle with (1,3) before (1,2) in row 1; node 3 also meets row 2.
    pattern p;
    p.n = 3;
    p.ia = vec({1, 3, 4, 4});
    p.ja = vec({3, 2, 3});
    Vec<int32_t> gia(4), gja(6);
    find_graph4(3, p.ia, p.ja, gia, gja);
    EXPECT_EQ(gia, vec({1, 3, 5, 7}));
    EXPECT_EQ(gja, vec({3, 2, 1, 3, 1, 2}));
}

TEST(OrderingGraph, SkipsDiagonalAndOutsideColumnsAndEmptyRows) {
    // Diagonal only: no entries.
    pattern d = make_pattern(4, {}, true);
    EXPECT_EQ(get_size_for_graph_robust(4, d.ia, d.ja), 0);
    Vec<int32_t> gia(5), gja;
    find_graph4(4, d.ia, d.ja, gia, gja);
    EXPECT_EQ(gia, vec({1, 1, 1, 1, 1}));

    // Columns 0 and 4 on a 3-row pattern are left out (counted by the size routine).
    Vec<int32_t> ia = vec({1, 3, 3, 4}), ja = vec({0, 2, 4});
    Vec<int32_t> g2(4), j2(4);
    find_graph4(3, ia, ja, g2, j2);
    EXPECT_EQ(g2, vec({1, 2, 3, 3}));
    EXPECT_EQ(j2, vec({2, 1, 0, 0}));

    // Row 2 of ia = (1, 5, 3, 6) runs from 5 to 2 and is empty; rows 1 (positions 1..4)
    // and 3 (positions 3..5) overlap: 3 + 1 off-diagonal positions.
    Vec<int32_t> ia3 = vec({1, 5, 3, 6}), ja3 = vec({1, 3, 2, 3, 3});
    int32_t error = 99;
    check_ija4(3, ia3, ja3, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(get_size_for_graph_robust(3, ia3, ja3), 8);

    Vec<int32_t> g0(1, 9), j0;
    find_graph4(0, Vec<int32_t>{1}, j0, g0, j0);
    EXPECT_EQ(g0(1), 1);
}

TEST(OrderingGraph, PairInBothTrianglesIsListedTwiceThenRemovedOnce) {
    // Pair (1,2) stored in row 1 and in row 2; (2,3) once.
    Vec<int32_t> ia = vec({1, 2, 4, 4}), ja = vec({2, 1, 3});
    const int64_t glen = get_size_for_graph_robust(3, ia, ja);
    EXPECT_EQ(glen, 6);
    Vec<int32_t> gia(4), gja(glen);
    find_graph4(3, ia, ja, gia, gja);
    EXPECT_EQ(gia, vec({1, 3, 6, 7}));
    EXPECT_EQ(gja, vec({2, 2, 1, 1, 3, 2}));
    EXPECT_EQ(remove_repeated_neighbours(3, gia, gja), 2);
    EXPECT_EQ(gia, vec({1, 2, 4, 5}));
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(gja(k), (vec({2, 1, 3, 2}))(k));

    // A graph without repeats is left exactly as it was.
    Vec<int64_t> g8{1, 2, 4, 5};
    Vec<int32_t> j8 = vec({2, 3, 1, 2});
    EXPECT_EQ(remove_repeated_neighbours(3, g8, j8), 0);
    EXPECT_EQ(g8, (Vec<int64_t>{1, 2, 4, 5}));
    EXPECT_EQ(j8, vec({2, 3, 1, 2}));
}

}  // namespace
}  // namespace quarnel
