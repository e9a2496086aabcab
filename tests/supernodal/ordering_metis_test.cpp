// The library entries (METIS or its stand-in, multiple minimum degree), the 8-byte placeholders,
// the entries that end the run, supernode partition, chain merge and the row-index record.
#include <gtest/gtest.h>

#include "base/console.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering/metis_order.h"
#include "supernodal/ordering/mmd_order.h"
#include "supernodal/ordering/ordering_remnants.h"
#include "supernodal/ordering_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using namespace ordering_test;
using quarnel::testing::run_captured;

// Feeds hand-drawn graphs to the library ordering entries and checks the permutation pair that
// comes back, then calls placeholders and helper routines directly on literal arrays. A graph test
// goes from an edge list through make_pattern to find_graph4, whose gia and gja are the input of
// the ordering call. Console text is part of what is tested, so calls that print run under a
// capture and calls that end the run go through run_captured. The string below is expected both
// from order_metis4 built without METIS and from metis_nodend_dummy.
constexpr const char* caution = "Caution: You actually use a dummy subroutine for METIS_NodeND.\n";

TEST(OrderingMetis, OrdersAGraphWithTheSeparatorLast) {
    // A star with centre 5 among 12 nodes: every ordering worth its name puts the centre last.
    edge_list e;
    for (int32_t i = 1; i <= 12; ++i) {
        if (i != 5) e.emplace_back(5, i);
    }
    const pattern p = make_pattern(12, e);
    // gia holds n + 1 = 13 pointers. The 11 edges of the star are listed from both ends, hence 22
    // neighbours.
    Vec<int32_t> gia(13), gja(22), perm(12), iperm(12);
    find_graph4(12, p.ia, p.ja, gia, gja);
    int32_t status = -1;
    console_capture capture;
    order_metis4(12, gia, gja, perm, iperm, nullptr, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(is_inverse_pair(12, perm, iperm));
#ifdef QUARNEL_HAVE_METIS
    EXPECT_EQ(capture.text(), "");
    // perm maps a position to a node and iperm a node to its position, so position 12 holding node
    // 5 must also read iperm(5) = 12.
    EXPECT_EQ(perm(12), 5);
    EXPECT_EQ(iperm(5), 12);
    // A grid, with the eight option values given (accepted, not passed on).
    edge_list g;
    for (int32_t r = 0; r < 20; ++r) {
        for (int32_t c = 0; c < 20; ++c) {
            // Nodes are numbered row by row from 1, so r = 1, c = 0 is node 21. Linking only to
            // the right and downwards enters each grid edge once: 2 * 20 * 19 = 760 edges, 1520
            // neighbours.
            const int32_t v = r * 20 + c + 1;
            if (c + 1 < 20) g.emplace_back(v, v + 1);
            if (r + 1 < 20) g.emplace_back(v, v + 20);
        }
    }
    const pattern q = make_pattern(400, g);
    Vec<int32_t> gia2(401), gja2(get_size_for_graph_robust(400, q.ia, q.ja)), p2(400), ip2(400);
    find_graph4(400, q.ia, q.ja, gia2, gja2);
    const Vec<int32_t> options = vec({3, 0, 0, 0, 0, 0, 0, 0});
    order_metis4(400, gia2, gja2, p2, ip2, &options, &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(is_inverse_pair(400, p2, ip2));
#else
    // Built without METIS, the entry prints the caution and gives the natural order, so the centre
    // stays at position 5.
    EXPECT_EQ(capture.text(), caution);
    EXPECT_EQ(perm, identity(12));
#endif
}

TEST(OrderingMmd, OrdersTheGraphThroughTheSparsePackage) {
    // Star with centre 5 among 12 nodes: the leaves go first, the centre last.
    edge_list e;
    for (int32_t i = 1; i <= 12; ++i) {
        if (i != 5) e.emplace_back(5, i);
    }
    const pattern p = make_pattern(12, e);
    Vec<int32_t> gia(13), gja(22), perm(12), iperm(12);
    find_graph4(12, p.ia, p.ja, gia, gja);
    // Starts at -1 so that the check for a value of at least 0 fails unless the call writes it.
    int32_t nofsub = -1;
    order_mmd4(12, gia, gja, perm, iperm, 2147483647, &nofsub);
    EXPECT_TRUE(is_inverse_pair(12, perm, iperm));
    EXPECT_EQ(perm(12), 5);
    EXPECT_GE(nofsub, 0);
    // n = 0 leaves everything as it was.
    Vec<int32_t> none(1, 7);
    order_mmd4(0, gia, gja, none, none);
    EXPECT_EQ(none(1), 7);
}

TEST(OrderingMetis, StandInAndEightBytePlaceholder) {
    Vec<int32_t> perm(3, 0), iperm(3, 0);
    {
        // The inner block ends this capture before the second one below begins.
        console_capture capture;
        metis_nodend_dummy(3, perm.data(), iperm.data());
        EXPECT_EQ(capture.text(), caution);
    }
    EXPECT_EQ(perm, identity(3));
    EXPECT_EQ(iperm, identity(3));

    // The graph arrays stay empty: the placeholder fills in the identity from n alone.
    Vec<int64_t> x, a, p8(3, 0), ip8(3, 0);
    console_capture capture;
    METIS_NodeND8(3, x, a, p8, ip8);
    EXPECT_EQ(capture.text(), "ERROR: METIS_NodeND8 is not implemented yet.\n");
    EXPECT_EQ(p8, (Vec<int64_t>{1, 2, 3}));
    EXPECT_EQ(ip8, (Vec<int64_t>{1, 2, 3}));
}

TEST(OrderingRemnants, PlaceholdersAndEntriesThatEndTheRun) {
    Vec<int64_t> x, a, f4(2, 0), f5(2, 0);
    int64_t seventh = 0;
    {
        console_capture capture;
        GENMMD8(2, x, a, f4, f5, 0, &seventh);
        EXPECT_EQ(capture.text(), "ERROR: GENMMD8 is not implemented yet.\n");
    }
    EXPECT_EQ(f4, (Vec<int64_t>{1, 2}));
    EXPECT_EQ(f5, (Vec<int64_t>{1, 2}));
    EXPECT_EQ(seventh, 1);

    const auto sized = run_captured([] { get_size_for_graph(3, 5); });
    EXPECT_TRUE(sized.stopped);
    EXPECT_EQ(sized.output,
              "This function (get_size_for_graph) is obsolete.\n"
              "You have to use new function [get_size_for_graph_robust(n,ia,ja) ].\n");

    // One node without neighbours: both row pointers are 1 and the neighbour list is empty.
    Vec<int32_t> g = vec({1, 1}), j, perm(1, 5), iperm(1, 5);
    const auto pre0 = run_captured([&] { order_amdpre0(1, g, j, perm, iperm); });
    EXPECT_TRUE(pre0.stopped);
    EXPECT_NE(pre0.status, 0);
    EXPECT_EQ(pre0.output, "original amdpre:\nNot supported in this version.\n");
}

TEST(OrderingRemnants, SupernodePartition) {
    // A chain whose column counts shrink by one: one supernode.
    Vec<int32_t> parent = vec({2, 3, 4, 0}), snode(5), map(4);
    Vec<int64_t> count{4, 3, 2, 1};
    int32_t ns = 0;
    find_supernodes_with_map(4, parent, count, ns, &snode, &map);
    EXPECT_EQ(ns, 1);
    EXPECT_EQ(snode(1), 1);
    // snode has one entry more than there are supernodes: supernode s covers columns snode(s) to
    // snode(s + 1) - 1, here 1 to 4.
    EXPECT_EQ(snode(2), 5);
    EXPECT_EQ(map, vec({1, 1, 1, 1}));
    // Roots with count 1: one column each.
    Vec<int32_t> roots(4, 0);
    Vec<int64_t> ones(4, 1);
    find_supernodes_with_map(4, roots, ones, ns, &snode, &map);
    EXPECT_EQ(ns, 4);
    EXPECT_EQ(snode, vec({1, 2, 3, 4, 5}));
    EXPECT_EQ(map, vec({1, 2, 3, 4}));
    // A break in the counts splits the chain: {1, 2}, {3}.
    Vec<int32_t> p3 = vec({2, 3, 0});
    Vec<int64_t> c3{3, 2, 2};
    // The count falls from 3 to 2 between columns 1 and 2, but stays at 2 for column 3, which
    // therefore starts a new supernode. The partition and map arguments may be left out.
    find_supernodes_with_map(3, p3, c3, ns);
    EXPECT_EQ(ns, 2);
}

TEST(OrderingRemnants, RowIndexRecord) {
    Vec<row_indices_entry> rows(3);
    // Set beforehand to show that the call replaces count and list but leaves parent and start
    // alone.
    rows(2).parent = 4;
    rows(2).start = 6;
    int32_t status = 0;
    set_row_indices_entry(rows, 2, 3, vec({2, 5, 9}), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(rows(2).count, 3);
    EXPECT_EQ(rows(2).list, vec({2, 5, 9}));
    EXPECT_EQ(rows(2).parent, 4);
    EXPECT_EQ(rows(2).start, 6);
    set_row_indices_entry(rows, 3, 0, Vec<int32_t>(), status);
    EXPECT_EQ(rows(3).count, 0);
    EXPECT_EQ(rows(3).list.size(), 0);
}

TEST(OrderingRemnants, MergeIntoSortedChain) {
    Vec<int32_t> link(10, 0);
    link(2) = 5;
    link(5) = 9;
    // link(x) is the successor of x, so the chain is 2, 5, 9. Of the new columns, 1 lies before
    // the start 2 and is left out, 5 is already linked, and 3 and 7 are spliced in at their sorted
    // places.
    merge_into_link_list(4, vec({1, 3, 5, 7}), 0, 2, link);
    std::vector<int32_t> chain;
    for (int32_t x = 2; x != 9; x = link(x)) chain.push_back(x);
    chain.push_back(9);
    EXPECT_EQ(chain, (std::vector<int32_t>{2, 3, 5, 7, 9}));
}

}  // namespace
}  // namespace quarnel
