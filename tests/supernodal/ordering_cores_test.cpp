// Minimum degree, quasi-dense minimum degree and minimum fill: the worked permutations, the
// agreement of the 4- and 8-byte entries, compressions, workspace lengths and the fill scores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/amf.h"
#include "supernodal/ordering/graph_build.h"
#include "supernodal/ordering/qamd.h"
#include "supernodal/ordering_fixtures.h"

namespace quarnel {
namespace {

using namespace ordering_test;

using entry4 = void (*)(int32_t, Vec<int32_t>&, const Vec<int32_t>&, Vec<int32_t>&, Vec<int32_t>&);
using entry8 = void (*)(int32_t, Vec<int64_t>&, const Vec<int32_t>&, Vec<int32_t>&, Vec<int32_t>&);

// One ordering method with its two entries, which differ in the width of the graph pointers; the
// neighbour indices are 4-byte in both. The tests take a method as a parameter, so the same graph
// can go through either entry and the results be compared.
struct method {
    const char* name;
    entry4 four;
    entry8 eight;
};
const method AMD{"AMD", order_amd4, amd_order8};
const method QAMD{"QAMD", order_qamd4, qamd_order8};
const method AMF{"AMF", order_amf4, amf_order8};

struct result {
    Vec<int32_t> perm, iperm;
};

// Builds a fresh graph for each run, because the entry takes gia by non-const reference and a
// caller must not count on its contents afterwards.
result run4(const method& m, int32_t n, const edge_list& edges) {
    const pattern p = make_pattern(n, edges);
    Vec<int32_t> gia(n + 1), gja(get_size_for_graph_robust(n, p.ia, p.ja));
    find_graph4(n, p.ia, p.ja, gia, gja);
    result r{Vec<int32_t>(n), Vec<int32_t>(n)};
    m.four(n, gia, gja, r.perm, r.iperm);
    return r;
}

// Same steps as run4 with 8-byte row pointers. The pattern itself keeps its 4-byte form, and
// find_graph8 produces the wider pointers.
result run8(const method& m, int32_t n, const edge_list& edges) {
    const pattern p = make_pattern(n, edges);
    Vec<int64_t> gia(n + 1);
    Vec<int32_t> gja(get_size_for_graph_robust(n, p.ia, p.ja));
    find_graph8(n, p.ia, p.ja, gia, gja);
    result r{Vec<int32_t>(n), Vec<int32_t>(n)};
    m.eight(n, gia, gja, r.perm, r.iperm);
    return r;
}

edge_list complete(int32_t n) {
    edge_list e;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i + 1; j <= n; ++j) e.emplace_back(i, j);
    }
    return e;
}
// The centre must lie outside first..last, otherwise it would be joined to itself.
edge_list star(int32_t centre, int32_t first, int32_t last) {
    edge_list e;
    for (int32_t i = first; i <= last; ++i) e.emplace_back(centre, i);
    return e;
}
edge_list path(int32_t n) {
    edge_list e;
    for (int32_t i = 1; i < n; ++i) e.emplace_back(i, i + 1);
    return e;
}
// Numbers the nodes row by row from 1 and adds an edge to the right and one downwards, so no pair
// appears twice. For k = 12 this gives 144 nodes and 2 x 12 x 11 = 264 edges.
edge_list grid(int32_t k) {
    edge_list e;
    for (int32_t r = 0; r < k; ++r) {
        for (int32_t c = 0; c < k; ++c) {
            const int32_t v = r * k + c + 1;
            if (c + 1 < k) e.emplace_back(v, v + 1);
            if (r + 1 < k) e.emplace_back(v, v + k);
        }
    }
    return e;
}
// Both ends are included: descending(7, 1) has 7 - 1 + 1 = 7 entries, from 7 down to 1.
Vec<int32_t> descending(int32_t hi, int32_t lo) {
    Vec<int32_t> v(hi - lo + 1);
    for (int32_t k = 1; k <= v.size(); ++k) v(k) = hi - k + 1;
    return v;
}
Vec<int32_t> concat(std::initializer_list<Vec<int32_t>> parts) {
    Vec<int32_t> v;
    for (const auto& p : parts) v.raw().insert(v.raw().end(), p.begin(), p.end());
    return v;
}

// A graph and the permutation expected from both entries of a method. m points to one of the
// constants above, which outlive the table.
struct worked_case {
    const method* m;
    std::string what;
    int32_t n;
    edge_list edges;
    Vec<int32_t> perm;
};

TEST(OrderingCores, WorkedPermutations) {
    // Nodes 1 and 2 each joined to 3 and 4, and 3 joined to 4: 3 and 4 merge into a
    // supervariable, node 1 is eliminated with them.
    const edge_list twins = {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    // perm lists the nodes in elimination order. These are exact results and not just valid
    // orderings, so a change in how a core breaks ties shows up here even when the new ordering is
    // equally good.
    const std::vector<worked_case> cases = {
        {&AMD, "one node", 1, {}, vec({1})},
        {&AMD, "no edges", 4, {}, identity(4)},
        {&AMD, "complete", 6, complete(6), identity(6)},
        {&AMD, "star", 7, star(1, 2, 7), descending(7, 1)},
        {&AMD, "supervariable", 4, twins, vec({2, 1, 3, 4})},
        {&AMD, "path", 5, path(5), vec({5, 4, 3, 1, 2})},
        {&AMF, "one node", 1, {}, vec({1})},
        {&AMF, "no edges", 4, {}, identity(4)},
        {&AMF, "complete", 6, complete(6), identity(6)},
        {&AMF, "star of 3", 3, star(1, 2, 3), vec({3, 2, 1})},
        {&AMF, "star of 10", 10, star(1, 2, 10), concat({descending(10, 4), vec({2, 3, 1})})},
        {&QAMD, "one node", 1, {}, vec({1})},
        {&QAMD, "no edges", 4, {}, identity(4)},
        {&QAMD, "single edge", 2, {{1, 2}}, vec({2, 1})},
        {&QAMD, "K4", 4, complete(4), vec({2, 3, 4, 1})},
        {&QAMD, "K7", 7, complete(7), vec({2, 3, 4, 5, 6, 7, 1})},
        {&QAMD, "star of 100", 100, star(1, 2, 100), descending(100, 1)},
        // Hub 1 with leaves 2..29 and node 30 alone: the hub is quasi-dense, waits, and is put
        // back with degree 1 once the leaves are gone.
        {&QAMD, "hub first, lone node last", 30, star(1, 2, 29),
         concat({vec({30}), descending(29, 1)})},
        // Lone node first, hub 2 with leaves 3..30: the hub is fully dense from the start.
        {&QAMD, "lone node first, hub second", 30, star(2, 3, 30),
         concat({vec({1}), descending(30, 2)})},
    };
    for (const auto& c : cases) {
        const result r4 = run4(*c.m, c.n, c.edges);
        EXPECT_EQ(r4.perm, c.perm) << c.m->name << ": " << c.what;
        EXPECT_TRUE(is_inverse_pair(c.n, r4.perm, r4.iperm)) << c.m->name << ": " << c.what;
        const result r8 = run8(*c.m, c.n, c.edges);
        EXPECT_EQ(r8.perm, c.perm) << c.m->name << " (8-byte): " << c.what;
        // r4.iperm has just been checked as the inverse of the expected permutation, so equality
        // here covers the 8-byte inverse too.
        EXPECT_EQ(r8.iperm, r4.iperm) << c.m->name << " (8-byte): " << c.what;
    }
}

// Compares whole permutations, so with no row held back the two methods must also break ties
// alike.
TEST(OrderingCores, QuasiDenseEqualsMinimumDegreeWithoutLongRows) {
    // A 12 x 12 grid: degrees 2..4, threshold 31, nothing is held back.
    const edge_list g = grid(12);
    EXPECT_EQ(run4(QAMD, 144, g).perm, run4(AMD, 144, g).perm);
    const edge_list r = random_edges(150, 0.02, 77);
    EXPECT_EQ(run4(QAMD, 150, r).perm, run4(AMD, 150, r).perm);
}

TEST(OrderingCores, FourAndEightByteEntriesAgree) {
    const std::vector<std::pair<int32_t, double>> shapes = {
        {30, 0.2}, {120, 0.03}, {300, 0.01}, {400, 0.05}, {800, 0.004}};
    // The seed runs on across methods and shapes, so the 15 graphs use seeds 3 to 17. Results are
    // compared between the two widths of one method, never between methods.
    uint32_t seed = 3;
    for (const method* m : {&AMD, &QAMD, &AMF}) {
        for (auto [n, density] : shapes) {
            edge_list e = random_edges(n, density, seed++);
            // A few long rows, so that the quasi-dense rules come into play.
            for (int32_t h = 1; h <= 3; ++h) {
                // The long rows are 8, 15 and 22, joined to every second, third and fourth node,
                // starting at nodes 2, 3 and 4.
                for (int32_t j = h + 1; j <= n; j += 1 + h) e.emplace_back(h * 7 % n + 1, j);
            }
            edge_list clean;
            std::vector<std::vector<char>> seen(n + 1, std::vector<char>(n + 1, 0));
            for (auto [a, b] : e) {
                // Self pairs do occur: row 8 is joined to the even nodes and so meets itself, as
                // does row 15 among the multiples of 3. Marking both directions also drops a pair
                // that comes back reversed.
                if (a == b || seen[a][b]) continue;
                seen[a][b] = seen[b][a] = 1;
                clean.emplace_back(a, b);
            }
            const result r4 = run4(*m, n, clean);
            const result r8 = run8(*m, n, clean);
            EXPECT_TRUE(is_inverse_pair(n, r4.perm, r4.iperm)) << m->name << " n=" << n;
            EXPECT_EQ(r4.perm, r8.perm) << m->name << " n=" << n;
            EXPECT_EQ(r4.iperm, r8.iperm) << m->name << " n=" << n;
        }
    }
}

// Calls a 4-byte core directly on a graph, with the workspace length given.
struct core_run {
    Vec<int32_t> perm;
    // Set by the core: how often it had to compress its workspace.
    int32_t compressions = 0;
    // Holds the first free slot on entry and the peak workspace use on return.
    int32_t peak = 0;
};
// Does by hand what must be ready before a core can run: row lengths, the graph copied into a
// larger workspace, and the scratch arrays. extra is the free space behind the graph, which
// decides whether the core has to compress.
core_run call_core(const char* which, int32_t n, const edge_list& edges, int64_t extra) {
    const pattern p = make_pattern(n, edges);
    Vec<int32_t> gia(n + 1), gja(get_size_for_graph_robust(n, p.ia, p.ja));
    find_graph4(n, p.ia, p.ja, gia, gja);
    // The pointer past the last row is also the first free slot of the workspace, so the graph
    // fills slots 1 to pfree0 - 1.
    const int32_t pfree0 = gia(n + 1);
    const int32_t iwlen = static_cast<int32_t>(pfree0 + extra);
    Vec<int32_t> iw(iwlen, 0), len(n), nv(n), elen(n), last(n), degree(n), head(2 * n + 2), next(n),
        w(n), ndense(n);
    Vec<int64_t> wf(n);
    for (int32_t i = 1; i <= n; ++i) len(i) = gia(i + 1) - gia(i);
    // The core works inside iw, which needs room beyond the graph, so the neighbour lists are
    // copied there and the slack behind them stays zero.
    for (int32_t k = 1; k < pfree0; ++k) iw(k) = gja(k);
    core_run r;
    r.peak = pfree0;
    const std::string w8 = which;
    if (w8 == "AMD") {
        amd_core4(n, iwlen, gia.data(), r.peak, len.data(), iw.data(), nv.data(), elen.data(),
                  last.data(), r.compressions, degree.data(), head.data(), next.data(), w.data());
    } else if (w8 == "QAMD") {
        nv(1) = -1;
        qamd_core4(n, 2, 1, ndense.data(), n, iwlen, gia.data(), r.peak, len.data(), iw.data(),
                   nv.data(), elen.data(), last.data(), r.compressions, degree.data(), head.data(),
                   next.data(), w.data());
    } else {
        nv(1) = -1;
        amf_core4(n, 2 * n, iwlen, gia.data(), r.peak, len.data(), iw.data(), nv.data(),
                  elen.data(), last.data(), r.compressions, degree.data(), wf.data(), next.data(),
                  w.data(), head.data());
    }
    // The cores return the ordering in the array passed as last.
    r.perm = last;
    return r;
}

// Runs the same graph with 25000 and with 250 free slots. The amount of slack may change how often
// the core compresses, but neither the ordering nor the reported peak.
TEST(OrderingCores, CompressionDoesNotChangeTheOrdering) {
    const int32_t n = 250;
    const edge_list e = random_edges(n, 0.03, 2024);
    for (const char* which : {"AMD", "QAMD", "AMF"}) {
        const core_run roomy = call_core(which, n, e, 100 * n);
        const core_run tight = call_core(which, n, e, n);
        // These two checks give the comparison its meaning: one run must never compress and the
        // other must do so at least once.
        EXPECT_EQ(roomy.compressions, 0) << which;
        EXPECT_GT(tight.compressions, 0) << which;
        EXPECT_EQ(tight.perm, roomy.perm) << which;
        EXPECT_EQ(tight.peak, roomy.peak) << which;
    }
}

// With order 0 the arrays are null, so the core must return before touching them. pfree and ncmpa
// start at other values to show that both are set to zero.
TEST(OrderingCores, EmptyOrderAndPeakWorkspace) {
    int32_t pfree = 1, ncmpa = 7;
    amd_core4(0, 1, nullptr, pfree, nullptr, nullptr, nullptr, nullptr, nullptr, ncmpa, nullptr,
              nullptr, nullptr, nullptr);
    EXPECT_EQ(pfree, 0);
    EXPECT_EQ(ncmpa, 0);
}

// The length is the larger of 1.25 c, cut to a whole number, and c + 2n, where c is the second
// argument. For n = 40 and c = 1001 that is 1251 against 1081.
TEST(OrderingCores, WorkspaceLengths) {
    EXPECT_EQ(amd_workspace_length(40, 1001), 1251);  // 1.25 x 1001 wins over 1081
    EXPECT_EQ(amd_workspace_length(100, 99), 299);    // 2n wins over 123
    EXPECT_EQ(amd_workspace_length(5, 1), 11);        // no edges: 2n + 1
    // 1.25 c past the 4-byte range: only c + 2n.
    EXPECT_EQ(amd_workspace_length(10, 2000000000), 2000000020);
}

TEST(OrderingCores, FillScoresAndBuckets) {
    // Scores are rounded to the nearest whole number and are at least 1, so 0.4 becomes 1 rather
    // than 0.
    EXPECT_EQ(amf_score4(5.5, 100), 6);
    EXPECT_EQ(amf_score4(0.4, 100), 1);
    // Too large for 4 bytes, so the score is divided by n: 3e9 / 1000 = 3000000. In the next case
    // 3e15 / 1000 = 3e12 is still too large and ends at the clamp, 2^31 - 2.
    EXPECT_EQ(amf_score4(3e9, 1000), 3000000);
    EXPECT_EQ(amf_score4(3e15, 1000), 2147483646);
    // Just below the clamp the score is neither divided nor capped, only rounded.
    EXPECT_EQ(amf_score4(2147483645.4, 1000), 2147483645);
    // The 8-byte core keeps large scores; both agree below the 4-byte clamp.
    EXPECT_EQ(amf_score8(3e9, 1000), 3000000000);
    EXPECT_EQ(amf_score8(3e15, 1000), 3000000000000000);
    EXPECT_EQ(amf_score8(3e21, 1000), 3000000000000000000);  // past 2^63: divided by n
    // 1e25 / 1000 = 1e22 is still past the 8-byte range, so the score is held at 2^63 - 2.
    EXPECT_EQ(amf_score8(1e22 * 1000, 1000), 9223372036854775806);
    EXPECT_EQ(amf_score8(5.5, 100), 6);
    // A score up to n has a bucket of its own, numbered like the score.
    EXPECT_EQ(amf_bucket(8, 8, 16), 8);
    EXPECT_EQ(amf_bucket(9, 8, 16), 9);  // n = 8: width 1
    // Above n the buckets are n / 8 wide, here 125: (1250 - 1000) / 125 = 2 gives bucket 1002.
    // Likewise 126000 is the first score in bucket 2000, while 125999 still falls in 1999.
    EXPECT_EQ(amf_bucket(1250, 1000, 2000), 1002);
    EXPECT_EQ(amf_bucket(126000, 1000, 2000), 2000);
    EXPECT_EQ(amf_bucket(125999, 1000, 2000), 1999);
}

}  // namespace
}  // namespace quarnel
