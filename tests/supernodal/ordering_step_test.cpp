// The ordering step: its status table, what it leaves in the solver state, its console lines,
// the post-ordering (against a reference tree and postorder computed here), every method code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering/kelpo_ordering.h"
#include "supernodal/ordering_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using namespace ordering_test;
using quarnel::testing::run_captured;

// Runs the whole ordering step on small patterns and compares its status, console lines and the
// permutation left in the solver state with expected values. The solver state is one shared
// module, so the fixture resets it around each test, and a test that orders again after a success
// must call reset() first. The helper order() captures the console around a single call and hands
// back status and text together. Expected permutations are literals, or come from an elimination
// tree and postorder worked out independently with a dense matrix.
class OrderingStep : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_kelpo_module();
        kelpo_set_defaults();
    }
    void TearDown() override { reset_kelpo_module(); }
    // These accessors return references into the module, so a test can also write a slot, for
    // instance to force a state before a call.
    Vec<int64_t>& ip() { return kelpo_module().kelpo_int_params; }
    Vec<double>& rp() { return kelpo_module().kelpo_real_params; }
    sx2_factor& factor() { return kelpo_module().factor; }

    struct outcome {
        // No test expects -1, so a call that never sets the status is noticed.
        int32_t status = -1;
        std::string console;
    };
    // The permutation arguments are optional, and level 0 keeps the step quiet; tests that compare
    // console lines pass 3 or -3.
    outcome order(const pattern& p, int32_t code, Vec<int32_t>* perm = nullptr,
                  Vec<int32_t>* iperm = nullptr, int32_t level = 0) {
        outcome o;
        console_capture capture;
        kelpo_ordering(p.n, p.ia, p.ja, code, o.status, perm, iperm, level);
        o.console = capture.text();
        return o;
    }
    // Forget the last ordering, as the dispatcher's reset does.
    void reset() { kelpo_set_defaults(); }
};

edge_list path5() { return {{1, 2}, {2, 3}, {3, 4}, {4, 5}}; }

// Elimination tree of the pattern renumbered by iperm (dense symbolic elimination) and its
// depth-first postorder with children and roots in increasing order.
Vec<int32_t> reference_postordered(int32_t n, const edge_list& edges, const Vec<int32_t>& perm) {
    // perm(k) is the node placed at position k. The inverse gives the position of a node, which is
    // how the edges are renumbered below.
    Vec<int32_t> iperm(n);
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
    std::vector<std::vector<char>> m(n + 1, std::vector<char>(n + 1, 0));
    for (auto [a, b] : edges) m[iperm(a)][iperm(b)] = m[iperm(b)][iperm(a)] = 1;
    Vec<int32_t> parent(n, 0);
    // Eliminating position k joins its later neighbours pairwise, and the first of them is its
    // parent because i runs upwards. With entries (1,2) and (1,3), step 1 sets parent(1) = 2 and
    // adds (2,3), so parent(2) = 3. The loop also sets m[i][i], which has no effect since later
    // scans start beyond the diagonal.
    for (int32_t k = 1; k <= n; ++k) {
        for (int32_t i = k + 1; i <= n; ++i) {
            if (!m[i][k]) continue;
            if (parent(k) == 0) parent(k) = i;
            for (int32_t j = k + 1; j <= n; ++j) {
                if (m[j][k]) m[i][j] = m[j][i] = 1;
            }
        }
    }
    std::vector<std::vector<int32_t>> kids(n + 1);
    // Running j upwards leaves each child list in increasing order, which fixes the one postorder
    // to compare with.
    for (int32_t j = 1; j <= n; ++j) {
        if (parent(j) > 0) kids[parent(j)].push_back(j);
    }
    Vec<int32_t> out(n);
    int32_t k = 0;
    // A std::function is used because the lambda calls itself. Children are written before their
    // parent, and perm(v) turns the position back into the original node number.
    std::function<void(int32_t)> visit = [&](int32_t v) {
        for (int32_t c : kids[v]) visit(c);
        out(++k) = perm(v);
    };
    // A position without a parent is a root; a disconnected graph has several, and they are taken
    // in increasing order too.
    for (int32_t r = 1; r <= n; ++r) {
        if (parent(r) == 0) visit(r);
    }
    return out;
}

TEST_F(OrderingStep, ArgumentAndStateErrorsChangeNothing) {
    const pattern p = make_pattern(5, path5());
    pattern empty = p;
    empty.n = 0;
    ip()(IP_STATE) = STAT_SYMFAC;  // n < 1 is tested first
    outcome o = order(empty, 1, nullptr, nullptr, 3);
    EXPECT_EQ(o.status, 4);
    EXPECT_EQ(o.console, "   ERR_PARAM: n<1         0\n");
    // The state is still STAT_SYMFAC, but n is now 5, so the size test passes and the state test
    // refuses the call. The negative level still prints the message.
    o = order(p, 1, nullptr, nullptr, -3);
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.console, "   ERR_STEP: status>STAT_ORD        20\n");
    EXPECT_FALSE(factor().perm.allocated());
    EXPECT_EQ(ip()(IP_ORDERING_USED), -1);
    EXPECT_EQ(order(p, 1).console, "");  // quiet below level 3
}

TEST_F(OrderingStep, BadStructureCreatesNothing) {
    const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> bad = {
        {{0, 3, 5, 6}, {1, 3, 2, 3, 3}},   // ia(1) = 0
        {{1, 0, 5, 6}, {1, 3, 2, 3, 3}},   // a zero row pointer
        {{1, 3, 5, 6}, {0, 3, 2, 3, 3}},   // column 0
        {{1, 3, 5, 6}, {1, 3, 2, 4, 3}}};  // column above n
    for (const auto& [ia, ja] : bad) {
        pattern p;
        p.n = 3;
        p.ia = Vec<int32_t>(4);
        p.ja = Vec<int32_t>(5);
        std::copy(ia.begin(), ia.end(), p.ia.begin());
        std::copy(ja.begin(), ja.end(), p.ja.begin());
        // No reset runs between the four patterns, so each case also depends on the previous
        // refusal having left the state at STAT_INIT with nothing allocated.
        EXPECT_EQ(order(p, 1).status, 91);
        EXPECT_FALSE(factor().perm.allocated());
        EXPECT_FALSE(factor().iperm.allocated());
        EXPECT_EQ(ip()(IP_STATE), STAT_INIT);
    }
}

TEST_F(OrderingStep, SuccessFillsTheStateAndTheArguments) {
    // The path has 4 edges and the diagonal is stored. That gives the 5 + 4 = 9 entries expected
    // in IP_NNZ, and 2 * 4 = 8 neighbours as the first length on the console, where the diagonal
    // does not count.
    const pattern p = make_pattern(5, path5(), true);
    Vec<int32_t> perm(5), iperm(5);
    const outcome o = order(p, 1, &perm, &iperm, 3);
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(o.console,
              "   glen/iwlen/iwlen8             8            19            19\n"
              "   Ordering = AMD4\n"
              "   postordering...\n"
              "   checking...\n");
    EXPECT_EQ(factor().perm, vec({5, 4, 3, 1, 2}));  // already in postorder
    // Inverse of the line above: node 5 sits at position 1, node 4 at 2, node 3 at 3, node 1 at 4
    // and node 2 at 5.
    EXPECT_EQ(factor().iperm, vec({4, 5, 3, 2, 1}));
    EXPECT_EQ(perm, factor().perm);
    EXPECT_EQ(iperm, factor().iperm);
    EXPECT_EQ(ip()(IP_STATE), STAT_ORD);
    EXPECT_EQ(ip()(IP_NEQ), 5);
    EXPECT_EQ(ip()(IP_NNZ), 9);
    EXPECT_EQ(ip()(IP_ORDERING_USED), 1);
    EXPECT_EQ(ip()(IP_NDENSE), 0);
    EXPECT_GE(rp()(RP_TIME_ORDERING), 0.0);
    EXPECT_GE(rp()(RP_TIME_ORDERING + 1), 0.0);
    // The arrays still exist: a second ordering before a reset has no memory for them.
    EXPECT_EQ(order(p, 1).status, 1);
    // The refused second call must leave the first permutation in place.
    EXPECT_EQ(factor().perm, vec({5, 4, 3, 1, 2}));
}

TEST_F(OrderingStep, NaturalAndUserOrderings) {
    const pattern p = make_pattern(3, {{1, 2}, {2, 3}});
    outcome o = order(p, 8, nullptr, nullptr, 3);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.console.find("postordering"), std::string::npos);
    EXPECT_EQ(factor().perm, identity(3));
    EXPECT_EQ(ip()(IP_ORDERING_USED), 8);

    reset();
    // Code 9 without a permutation argument falls back to the natural order.
    EXPECT_EQ(order(p, 9).status, 0);
    EXPECT_EQ(factor().perm, identity(3));

    reset();
    // This order swaps 1 and 2, so it is its own inverse. On the path 1-2-3 its tree is a chain
    // and already in postorder, so only the missing console line can show that post-ordering was
    // skipped.
    Vec<int32_t> user = vec({2, 1, 3}), back(3);
    o = order(p, 9, &user, &back, 3);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.console.find("postordering"), std::string::npos);
    EXPECT_NE(o.console.find("   Ordering = user\n"), std::string::npos);
    EXPECT_EQ(factor().perm, vec({2, 1, 3}));
    EXPECT_EQ(factor().iperm, vec({2, 1, 3}));
    EXPECT_EQ(ip()(IP_ORDERING_USED), 9);

    // Not permutations: a repeat, and entries outside 1..n (refused before they are used as
    // positions). The solver keeps no permutation and stays where it was.
    for (Vec<int32_t> wrong : {vec({1, 1, 3}), vec({0, 2, 3}), vec({1, 2, 4}), vec({1, 2})}) {
        reset();
        // The last candidate has 2 entries for n = 3, so the length is tested as well as the
        // values.
        EXPECT_EQ(order(p, 9, &wrong).status, 6);
        EXPECT_FALSE(factor().perm.allocated());
        EXPECT_EQ(ip()(IP_STATE), STAT_INIT);
    }
}

TEST_F(OrderingStep, UnknownCodesEndBeforeAnyGraph) {
    const pattern p = make_pattern(5, path5());
    for (int32_t code : {6, 7, 10, -1, 12}) {
        reset();
        const outcome o = order(p, code, nullptr, nullptr, 3);
        EXPECT_EQ(o.status, 6) << code;
        // The length line comes out before the code is rejected, and no line naming a method
        // follows it.
        EXPECT_EQ(o.console, "   glen/iwlen/iwlen8             8             8             8\n")
            << code;
        EXPECT_FALSE(factor().perm.allocated());
    }
}

TEST_F(OrderingStep, PostOrderingFollowsTheEliminationTree) {
    const int32_t n = 70;
    const edge_list e = random_edges(n, 0.05, 31);
    const pattern p = make_pattern(n, e);
    // Repeats by hand what the step does for code 1, up to the raw result of order_amd4. That
    // gives the order before any post-ordering.
    Vec<int32_t> gia(n + 1), gja(get_size_for_graph_robust(n, p.ia, p.ja)), perm(n), iperm(n);
    find_graph4(n, p.ia, p.ja, gia, gja);
    order_amd4(n, gia, gja, perm, iperm);
    const Vec<int32_t> expected = reference_postordered(n, e, perm);
    ASSERT_NE(expected, perm);  // the case is one where the postorder moves something

    ASSERT_EQ(order(p, 1).status, 0);
    EXPECT_EQ(factor().perm, expected);

    // Slot 23 = 0 keeps the method's order as it came.
    reset();
    // Has to come after reset(), which sets the defaults again.
    ip()(IP_POSTORDER) = 0;
    const outcome o = order(p, 1, nullptr, nullptr, 3);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.console.find("postordering"), std::string::npos);
    EXPECT_EQ(factor().perm, perm);
}

TEST_F(OrderingStep, EveryMethodGivesAPermutation) {
    const int32_t n = 90;
    edge_list e = random_edges(n, 0.04, 8);
    // Row 1 reaches the 89 other nodes. A random edge that already starts at node 1 now appears
    // twice in the pattern, so repeated neighbours are covered too.
    for (int32_t j = 2; j <= n; ++j) e.emplace_back(1, j);  // one long row
    const pattern p = make_pattern(n, e, true);
    for (int32_t code : {0, 1, 2, 3, 4, 5}) {
        reset();
        ASSERT_EQ(order(p, code).status, 0) << code;
        EXPECT_TRUE(is_inverse_pair(n, factor().perm, factor().iperm)) << code;
        EXPECT_EQ(ip()(IP_ORDERING_USED), code);
        EXPECT_EQ(ip()(IP_STATE), STAT_ORD);
    }
}

TEST_F(OrderingStep, DenseRowReductionThroughTheStep) {
    // Rows 1 and 2 adjacent to each other and to rows 3..12; rows 13..16 alone. The method
    // gives (3, ..., 16, 1, 2); the post-ordering then puts the lone rows (roots 11..14 of the
    // tree) before the tree of rows 3..12, 1, 2.
    edge_list e = {{1, 2}};
    for (int32_t i = 3; i <= 12; ++i) {
        e.emplace_back(1, i);
        e.emplace_back(2, i);
    }
    const pattern p = make_pattern(16, e, true);
    const outcome o = order(p, 5, nullptr, nullptr, 3);
    ASSERT_EQ(o.status, 0);
    // Both lines are searched as one string, so the reduction message must directly follow the
    // method's name.
    EXPECT_NE(o.console.find("   Ordering = AMDPRE int(4)\nfound a reduced graph\n"),
              std::string::npos);
    // Rows 13 to 16 stand at positions 11 to 14 and are roots; the large tree has its root at
    // position 16. Roots are visited in increasing position, so the lone rows come out first.
    EXPECT_EQ(factor().perm, vec({13, 14, 15, 16, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2}));
    // The two dense rows are 1 and 2, each with 11 neighbours.
    EXPECT_EQ(ip()(IP_NDENSE), 2);
    EXPECT_EQ(ip()(IP_ORDERING_USED), 5);
}

TEST_F(OrderingStep, PairsStoredInBothTrianglesAreOrdered) {
    // Every off-diagonal pair stored twice: without the removal of repeated neighbours the
    // cores would see degrees up to 2(n-1).
    const int32_t n = 40;
    const edge_list e = random_edges(n, 0.2, 4);
    edge_list both = e;
    for (auto [a, b] : e) both.emplace_back(b, a);
    // The rows are built by hand because make_pattern would move both copies of a pair into the
    // row of its smaller end, and nothing would be stored in the lower triangle.
    std::vector<std::vector<int32_t>> rows(n + 1);
    for (auto [a, b] : both) rows[a].push_back(b);
    pattern p;
    p.n = n;
    p.ia = Vec<int32_t>(n + 1);
    p.ja = Vec<int32_t>(static_cast<int64_t>(both.size()));
    int32_t k = 1;
    for (int32_t i = 1; i <= n; ++i) {
        p.ia(i) = k;
        for (int32_t j : rows[i]) p.ja(k++) = j;
    }
    p.ia(n + 1) = k;
    for (int32_t code : {1, 2, 3, 4, 5, 0}) {
        reset();
        ASSERT_EQ(order(p, code).status, 0) << code;
        EXPECT_TRUE(is_inverse_pair(n, factor().perm, factor().iperm)) << code;
    }
}

TEST_F(OrderingStep, DiagonalOnlyMatrix) {
    const pattern p = make_pattern(6, {}, true);
    // Without off-diagonal entries no node has a neighbour, and the natural order is expected
    // back.
    ASSERT_EQ(order(p, 2).status, 0);
    EXPECT_EQ(factor().perm, identity(6));
}

TEST_F(OrderingStep, AmdPreZeroEndsTheRun) {
    const pattern p = make_pattern(5, path5());
    // Code 11 ends the run inside the step, so the call needs run_captured and the status is not
    // looked at.
    const auto r = run_captured([&] {
        int32_t status = -1;
        kelpo_ordering(p.n, p.ia, p.ja, 11, status, nullptr, nullptr, 3);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(
        r.output.find("   Ordering = AMDpre0\noriginal amdpre:\nNot supported in this version.\n"),
        std::string::npos);
}

TEST_F(OrderingStep, EightBytePointerTwin) {
    const int32_t n = 60;
    const edge_list e = random_edges(n, 0.06, 12);
    const pattern p = make_pattern(n, e, true);
    ASSERT_EQ(order(p, 1).status, 0);
    // A copy, because reset() in the loop forgets the ordering made with 4-byte pointers that code
    // 1 is compared with.
    const Vec<int32_t> four = factor().perm;

    Vec<int64_t> ia8(n + 1);
    for (int32_t i = 1; i <= n + 1; ++i) ia8(i) = p.ia(i);
    for (int32_t code : {1, 2, 3, 0, 4, 5, 11}) {
        reset();
        int32_t status = -1;
        console_capture capture;
        kelpo_ordering_ia8(n, ia8, p.ja, code, status, nullptr, nullptr, 3);
        // With 8-byte pointers, codes 1 to 3 order the matrix. The others return status 6,
        // including 11, which ends the run in the 4-byte entry.
        if (code <= 3 && code >= 1) {
            EXPECT_EQ(status, 0) << code;
            EXPECT_TRUE(is_inverse_pair(n, factor().perm, factor().iperm));
            EXPECT_EQ(ip()(IP_NDENSE), 0);
        } else {
            EXPECT_EQ(status, 6) << code;
        }
        if (code == 1) {
            EXPECT_NE(capture.text().find("   Ordering = AMD8\n"), std::string::npos);
            // The pointer width must not change the result: AMD8 gives the same permutation as the
            // 4-byte run.
            EXPECT_EQ(factor().perm, four);
        }
    }
}

}  // namespace
}  // namespace quarnel
