// The minimum degree permutation and the compressed structure of L on single-step-like graphs
// (a pedigree with herds and a dense block of genotyped animals), pinned to the values of the
// straightforward form of both kernels, and the same whichever nodes the ordering keeps apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <vector>

#include "sparsepack/graph_fixture.h"
#include "sparsepack/mme_fixture.h"
#include "supernodal/ordering/mmd_core.h"
#include "sparsepack/tornix_symbolic.h"

namespace quarnel::testing {
namespace {

using tornix_detail::mmd_wide_limits;

// The pattern of single-step equations with `traits` equations per level: the one-trait
// equations of `base` plus every pair of the `genotyped` animals (1-based animal numbers), each
// level's equations all linked to each other's. Values are 1: only the pattern matters here.
ija_matrix single_step(const mme_builder& base, const std::vector<int32_t>& genotyped,
                       int32_t traits, unsigned shuffle_seed) {
    std::set<std::pair<int32_t, int32_t>> levels;
    for (const auto& [key, v] : base.upper) levels.insert(key);
    for (int32_t a : genotyped) {
        for (int32_t b : genotyped) {
            if (a <= b) levels.insert({base.nfixed + a, base.nfixed + b});
        }
    }
    mme_builder b(0, traits * base.n());
    for (const auto& [i, j] : levels) {
        for (int32_t t = 0; t < traits; ++t) {
            for (int32_t u = 0; u < traits; ++u) {
                const int32_t r = traits * (i - 1) + 1 + t, c = traits * (j - 1) + 1 + u;
                if (r <= c || i != j) b.add(r, c, 1.0);
            }
        }
    }
    return b.matrix(shuffle_seed);
}

std::vector<int32_t> every(int32_t first, int32_t last, int32_t step) {
    std::vector<int32_t> v;
    for (int32_t a = first; a <= last; a += step) v.push_back(a);
    return v;
}

// Ordering and structure of one matrix.
struct structure {
    std::vector<int32_t> perm, iperm, xlnz, xnzsub, nzsub;
    int32_t bound = 0, maxsub = 0, maxlnz = 0, flag = -1;
};

structure order_and_lay_out(const ija_matrix& M, const mmd_wide_limits& limits) {
    const int32_t n = M.n;
    const size_t n1 = static_cast<size_t>(n) + 1;
    std::vector<int32_t> xadj(n1), adj(static_cast<size_t>(2 * M.nza()) + 1), count(n1);
    BUILD_ADJACENCY(n, M.ia.data(), M.ja.data(), xadj.data(), adj.data(), count.data());
    const std::vector<int32_t> graph = adj;
    structure s;
    s.perm.assign(n1, 0);
    s.iperm.assign(n1, 0);
    std::vector<int32_t> dhead(n1), qsize(n1), llist(n1), marker(n1);
    tornix_detail::multiple_minimum_degree(n, xadj.data(), adj.data(), s.iperm.data(),
                                           s.perm.data(), 0, dhead.data(), qsize.data(),
                                           llist.data(), marker.data(), 9999999, s.bound, limits);
    s.xlnz.assign(n1, 0);
    s.xnzsub.assign(n1, 0);
    s.nzsub.assign(static_cast<size_t>(s.bound) + 1, 0);
    std::vector<int32_t> link(n1), merge(n1), mark(n1);
    s.maxsub = s.bound;
    SYMBOLIC_FACTOR(n, xadj.data(), graph.data(), s.perm.data(), s.iperm.data(), s.xlnz.data(),
                    s.maxlnz, s.xnzsub.data(), s.nzsub.data(), s.maxsub, link.data(), merge.data(),
                    mark.data(), s.flag);
    s.nzsub.resize(static_cast<size_t>(s.maxsub));
    return s;
}

// A 64-bit mix of the values of v, continuing from h.
uint64_t mix(const std::vector<int32_t>& v, uint64_t h = 0x9e3779b97f4a7c15ull) {
    for (int32_t x : v) {
        h ^= static_cast<uint32_t>(x);
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h;
}

struct pinned {
    uint64_t perm;
    int32_t bound, maxsub, maxlnz;
    uint64_t layout;  // xlnz, xnzsub and the subscripts used
};

struct structure_case {
    const char* name;
    ija_matrix (*make)();
    pinned expected;
};

// Values of the straightforward form: the ordering purging and counting every list in full, the
// symbolic step inserting each row of A into the column's sorted list from its head (the form
// of commit e0c2417, before nodes with long lists were kept apart; building that commit's
// ordering and symbolic step remakes them).
const structure_case cases[] = {
    {"herds_youngest_genotyped_two_traits",
     [] { return single_step(herd_mme(12, 900, 5, 0.05, 200), every(751, 900, 1), 2, 2); },
     {1396799382835393053ull, 12563, 11349, 90848, 15369763480106936605ull}},
    {"random_scattered_genotyped_one_trait",
     [] { return single_step(random_mme(20, 700, 9, true), every(3, 700, 6), 1, 4); },
     {14727064390495585905ull, 9201, 7306, 24842, 5637839615773754335ull}},
    {"few_herds_two_blocks_two_traits",
     [] {
         std::vector<int32_t> g = every(1201, 1500, 2);
         for (int32_t a : every(100, 400, 3)) g.push_back(a);
         return single_step(herd_mme(3, 1500, 17, 0.2, 50), g, 2, 1);
     },
     {6737615581285598846ull, 40531, 31481, 356863, 16469069095523111570ull}},
};

TEST(TornixSingleStepStructure, PermutationAndStructureKeepTheirValues) {
    for (const structure_case& k : cases) {
        SCOPED_TRACE(k.name);
        const ija_matrix M = k.make();
        const structure s = order_and_lay_out(M, tornix_detail::default_mmd_wide_limits(M.n));
        ASSERT_EQ(s.flag, 0);
        EXPECT_EQ(mix(s.perm), k.expected.perm);
        EXPECT_EQ(s.bound, k.expected.bound);
        EXPECT_EQ(s.maxsub, k.expected.maxsub);
        EXPECT_EQ(s.maxlnz, k.expected.maxlnz);
        EXPECT_EQ(mix(s.nzsub, mix(s.xnzsub, mix(s.xlnz))), k.expected.layout);
    }
}

// Column k of L by its definition: the rows of A(*,k) below k and the rows of every column whose
// first row is k, less k itself; compared with the compressed form, rows in increasing order.
TEST(TornixSingleStepStructure, CompressedColumnsHoldTheRowsOfTheFactor) {
    for (const structure_case& k : cases) {
        SCOPED_TRACE(k.name);
        const ija_matrix M = k.make();
        const int32_t n = M.n;
        const structure s = order_and_lay_out(M, tornix_detail::default_mmd_wide_limits(n));
        ASSERT_EQ(s.flag, 0);
        // The arrays are 1-based: element i is v[i - 1].
        auto at = [](const std::vector<int32_t>& v, int32_t i) {
            return v[static_cast<size_t>(i - 1)];
        };
        std::vector<std::set<int32_t>> rows(static_cast<size_t>(n) + 1);
        for (int32_t i = 1; i <= n; ++i) {
            for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
                const int32_t a = at(s.iperm, i), b = at(s.iperm, M.ja(p));
                if (a != b) rows[static_cast<size_t>(std::min(a, b))].insert(std::max(a, b));
            }
        }
        std::vector<std::vector<int32_t>> children(static_cast<size_t>(n) + 1);
        int64_t entries = 0;
        for (int32_t c = 1; c <= n; ++c) {
            auto& col = rows[static_cast<size_t>(c)];
            for (int32_t child : children[static_cast<size_t>(c)]) {
                for (int32_t r : rows[static_cast<size_t>(child)]) {
                    if (r != c) col.insert(r);
                }
            }
            if (!col.empty()) children[static_cast<size_t>(*col.begin())].push_back(c);
            const std::vector<int32_t> expected(col.begin(), col.end());
            const int32_t first = at(s.xnzsub, c) - 1;
            const int32_t len = at(s.xlnz, c + 1) - at(s.xlnz, c);
            ASSERT_EQ(len, static_cast<int32_t>(expected.size())) << "column " << c;
            const std::vector<int32_t> stored(s.nzsub.begin() + first,
                                              s.nzsub.begin() + first + len);
            ASSERT_EQ(stored, expected) << "column " << c;
            entries += len;
        }
        EXPECT_EQ(entries, s.maxlnz);
    }
}

// The rows of M with a copy of every fifth off-diagonal entry stored again in the other
// triangle: those nodes list a neighbour twice.
ija_matrix with_entries_twice(const ija_matrix& M) {
    std::vector<std::vector<int32_t>> rows(static_cast<size_t>(M.n) + 1);
    for (int32_t i = 1; i <= M.n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            rows[static_cast<size_t>(i)].push_back(M.ja(p));
            if (p % 5 == 0 && M.ja(p) != i) rows[static_cast<size_t>(M.ja(p))].push_back(i);
        }
    }
    return ija_from_rows(M.n, rows);
}

// Which nodes the ordering keeps apart changes nothing: none (every list purged and counted in
// place), the default ones, every node with a list, or nodes kept apart down to two neighbours;
// on the single-step graphs, on a graph without a dense block, and on one whose lists hold a
// neighbour twice (such nodes stay in place).
TEST(TornixSingleStepStructure, NodesKeptApartOrNotGiveTheSameOrderingAndStructure) {
    std::vector<ija_matrix> graphs;
    for (const structure_case& k : cases) graphs.push_back(k.make());
    graphs.push_back(random_mme(6, 400, 3).matrix(5));
    graphs.push_back(with_entries_twice(graphs[0]));
    graphs.push_back(with_entries_twice(graphs[1]));
    for (size_t g = 0; g < graphs.size(); ++g) {
        SCOPED_TRACE(::testing::Message() << "graph " << g);
        const ija_matrix& M = graphs[g];
        const structure ref = order_and_lay_out(M, {INT_MAX, INT_MAX});
        ASSERT_EQ(ref.flag, 0);
        const mmd_wide_limits limits[] = {
            tornix_detail::default_mmd_wide_limits(M.n), {1, 2}, {40, 2}, {1, 60}};
        for (const mmd_wide_limits& l : limits) {
            SCOPED_TRACE(::testing::Message() << "from " << l.from << ", keep " << l.keep);
            const structure s = order_and_lay_out(M, l);
            EXPECT_EQ(s.perm, ref.perm);
            EXPECT_EQ(s.iperm, ref.iperm);
            EXPECT_EQ(s.bound, ref.bound);
            EXPECT_EQ(s.maxsub, ref.maxsub);
            EXPECT_EQ(s.maxlnz, ref.maxlnz);
            EXPECT_EQ(s.xlnz, ref.xlnz);
            EXPECT_EQ(s.xnzsub, ref.xnzsub);
            EXPECT_EQ(s.nzsub, ref.nzsub);
        }
    }
}

}  // namespace
}  // namespace quarnel::testing
