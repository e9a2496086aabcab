// Elimination tree, postorder and its application: hand examples, and random patterns against
// a reference computed here from the definitions (dense symbolic elimination, recursive DFS).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "supernodal/ordering/etree.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering_fixtures.h"

namespace quarnel {
namespace {

using namespace ordering_test;

// Filled pattern of the Cholesky factor of the symmetric pattern (edges, renumbered by P):
// eliminating column k joins every pair of its later neighbours.
std::vector<std::vector<char>> filled_pattern(int32_t n, const edge_list& edges,
                                              const Vec<int32_t>& P) {
    std::vector<std::vector<char>> m(n + 1, std::vector<char>(n + 1, 0));
    for (auto [a, b] : edges) {
        m[P(a)][P(b)] = m[P(b)][P(a)] = 1;
    }
    for (int32_t k = 1; k <= n; ++k) {
        for (int32_t i = k + 1; i <= n; ++i) {
            if (!m[i][k]) continue;
            for (int32_t j = k + 1; j <= n; ++j) {
                if (m[j][k]) m[i][j] = m[j][i] = 1;
            }
        }
    }
    return m;
}

// parent(j) = smallest i > j with L(i, j) != 0.
Vec<int32_t> reference_etree(int32_t n, const std::vector<std::vector<char>>& m) {
    Vec<int32_t> parent(n, 0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j + 1; i <= n; ++i) {
            if (m[i][j]) {
                parent(j) = i;
                break;
            }
        }
    }
    return parent;
}

int64_t factor_entries(int32_t n, const std::vector<std::vector<char>>& m) {
    int64_t count = n;
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j + 1; i <= n; ++i) count += m[i][j];
    }
    return count;
}

// Depth-first postorder: roots and children in increasing order.
Vec<int32_t> reference_postorder(int32_t n, const Vec<int32_t>& parent) {
    std::vector<std::vector<int32_t>> kids(n + 1);
    for (int32_t j = 1; j <= n; ++j) {
        if (parent(j) > 0) kids[parent(j)].push_back(j);
    }
    Vec<int32_t> post(n, 0);
    int32_t k = 0;
    std::function<void(int32_t)> visit = [&](int32_t v) {
        for (int32_t c : kids[v]) visit(c);
        post(++k) = v;
    };
    for (int32_t r = 1; r <= n; ++r) {
        if (parent(r) < 1) visit(r);
    }
    return post;
}

TEST(OrderingEtree, HandExamples) {
    // Graph of the permuted 3-node example.
    Vec<int32_t> gia = vec({1, 2, 4, 5}), gja = vec({2, 3, 1, 2}), parent(3);
    find_etree4(3, gia, gja, parent);
    EXPECT_EQ(parent, vec({2, 3, 0}));
    Vec<int64_t> gia8{1, 2, 4, 5};
    find_etree8(3, gia8, gja, parent);
    EXPECT_EQ(parent, vec({2, 3, 0}));
    Vec<int32_t> post(3), perm = vec({1, 2, 3}), iperm = vec({1, 2, 3});
    postorder_tree(3, parent, post);
    EXPECT_EQ(post, vec({1, 2, 3}));
    apply_postorder(3, parent, post, perm, iperm);
    EXPECT_EQ(parent, vec({2, 3, 0}));
    EXPECT_EQ(perm, vec({1, 2, 3}));

    // No entries: every node a root, identity postorder.
    Vec<int32_t> g0 = vec({1, 1, 1, 1}), j0, p0(3), q0(3);
    find_etree4(3, g0, j0, p0);
    EXPECT_EQ(p0, vec({0, 0, 0}));
    postorder_tree(3, p0, q0);
    EXPECT_EQ(q0, vec({1, 2, 3}));

    // Two trees: roots 2 and 3, node 1 under 3.
    Vec<int32_t> p2 = vec({3, 0, 0}), q2(3);
    postorder_tree(3, p2, q2);
    EXPECT_EQ(q2, vec({2, 1, 3}));
}

TEST(OrderingEtree, ApplyPostorderExample) {
    Vec<int32_t> parent = vec({3, 4, 4, 0}), post(4);
    postorder_tree(4, parent, post);
    EXPECT_EQ(post, vec({2, 1, 3, 4}));
    Vec<int32_t> perm = vec({4, 3, 2, 1}), iperm = vec({4, 3, 2, 1});
    apply_postorder(4, parent, post, perm, iperm);
    EXPECT_EQ(parent, vec({4, 3, 4, 0}));
    EXPECT_EQ(perm, vec({3, 4, 2, 1}));
    EXPECT_EQ(iperm, vec({4, 3, 1, 2}));
    EXPECT_EQ(post, vec({1, 2, 3, 4}));
}

TEST(OrderingEtree, InverseAndClock) {
    Vec<int32_t> iperm(3);
    invert_permutation(3, vec({2, 3, 1}), iperm);
    EXPECT_EQ(iperm, vec({3, 1, 2}));
    EXPECT_DOUBLE_EQ(elapsed_clock_seconds(1000, 21000), 2.0);
    EXPECT_DOUBLE_EQ(elapsed_clock_seconds(2147480000, 500),
                     (500.0 + 2147483647.0 - 2147480000.0) / 10000.0);
}

TEST(OrderingEtree, RandomPatternsMatchTheDefinitions) {
    const std::vector<std::pair<int32_t, double>> shapes = {{1, 0.0},   {7, 0.3},   {25, 0.08},
                                                            {40, 0.15}, {60, 0.03}, {80, 0.05}};
    uint32_t seed = 11;
    for (auto [n, density] : shapes) {
        for (int rep = 0; rep < 4; ++rep) {
            const edge_list edges = random_edges(n, density, seed++);
            const pattern p = make_pattern(n, edges, rep % 2 == 0);
            // A random renumbering, as the ordering step hands it over.
            Vec<int32_t> P = identity(n);
            std::mt19937 gen(seed);
            std::shuffle(P.begin(), P.end(), gen);

            const auto m = filled_pattern(n, edges, P);
            Vec<int32_t> parent(n, -1);
            int32_t status = -1;
            find_tree(n, p.ia, p.ja, P, parent, status);
            ASSERT_EQ(status, 0);
            ASSERT_EQ(parent, reference_etree(n, m)) << "n=" << n << " rep=" << rep;

            Vec<int32_t> post(n);
            postorder_tree(n, parent, post);
            ASSERT_EQ(post, reference_postorder(n, parent));

            // Post-ordering is an equivalent ordering: the factor keeps its entries, every
            // parent still follows its children, and perm/iperm stay inverse.
            Vec<int32_t> perm(n), iperm(n);
            for (int32_t i = 1; i <= n; ++i) perm(P(i)) = i;
            invert_permutation(n, perm, iperm);
            apply_postorder(n, parent, post, perm, iperm);
            EXPECT_TRUE(is_inverse_pair(n, perm, iperm));
            const auto m2 = filled_pattern(n, edges, iperm);
            EXPECT_EQ(factor_entries(n, m2), factor_entries(n, m));
            EXPECT_EQ(parent, reference_etree(n, m2));
            for (int32_t j = 1; j <= n; ++j) {
                if (parent(j) != 0) {
                    EXPECT_GT(parent(j), j);
                }
            }
        }
    }
}

TEST(OrderingEtree, LongChainNeedsNoRecursion) {
    const int32_t n = 200000;
    Vec<int32_t> parent(n), post(n);
    for (int32_t j = 1; j < n; ++j) parent(j) = j + 1;
    parent(n) = 0;
    postorder_tree(n, parent, post);
    EXPECT_EQ(post, identity(n));
}

}  // namespace
}  // namespace quarnel
