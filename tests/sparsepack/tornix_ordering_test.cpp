// Orderings of the sparse core: the adjacency graph, the multiple minimum degree permutation on
// hand-worked graphs, its properties on mixed-model graphs, and the quotient minimum degree.
#include "supernodal/ordering/mmd_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

#include "sparsepack/graph_fixture.h"
#include "sparsepack/mme_fixture.h"
#include "sparsepack/tornix_qmd.h"
#include "sparsepack/tornix_symbolic.h"

namespace quarnel::testing {
namespace {


// Runs two minimum degree kernels on small sparse symmetric matrices and checks the numbering they
// return. A wrapper turns a matrix into adjacency lists, lends the kernel its work arrays and
// returns perm (the node at each position), iperm (the position of each node) and maxsub (a bound
// on subscripts). That result then goes to the symbolic factorisation, which counts the entries of
// L. Nodes and positions count from 1 while the vectors count from 0, so node v sits at index v -
// 1. Some tests call a kernel's helper routines directly on hand-filled arrays.
struct ordering {
    std::vector<int32_t> perm, iperm;
    int32_t maxsub = -1;
};

// The adjacency lists are local to the call, so whatever the kernel does to them cannot reach a
// later step. maxint limits the marker tags; a small value forces resets during the run.
ordering mmd(const ija_matrix& M, int32_t maxint = 9999999) {
    graph g = graph_of(M);
    const size_t n = static_cast<size_t>(M.n) + 1;
    ordering o;
    o.perm.assign(n, 0);
    o.iperm.assign(n, 0);
    std::vector<int32_t> dhead(n), qsize(n), llist(n), marker(n);
    // iperm goes in before perm here, the reverse of QUOTIENT_MINIMUM_DEGREE. Both are int32_t
    // pointers, so the compiler would accept a swap.
    MULTIPLE_MINIMUM_DEGREE(M.n, g.xadj.data(), g.adj.data(), o.iperm.data(), o.perm.data(), 0,
                            dhead.data(), qsize.data(), llist.data(), marker.data(), maxint,
                            o.maxsub);
    // Drops the spare element, because is_permutation_pair takes the order n from perm.size().
    o.perm.resize(static_cast<size_t>(M.n));
    o.iperm.resize(static_cast<size_t>(M.n));
    return o;
}

ordering qmd(const ija_matrix& M) {
    graph g = graph_of(M);
    const size_t n = static_cast<size_t>(M.n) + 1;
    ordering o;
    o.perm.assign(n, 0);
    o.iperm.assign(n, 0);
    std::vector<int32_t> deg(n), marker(n), rchset(n), nbrhd(n), qsize(n), qlink(n);
    QUOTIENT_MINIMUM_DEGREE(M.n, g.xadj.data(), g.adj.data(), o.perm.data(), o.iperm.data(),
                            deg.data(), marker.data(), rchset.data(), nbrhd.data(), qsize.data(),
                            qlink.data(), o.maxsub);
    o.perm.resize(static_cast<size_t>(M.n));
    o.iperm.resize(static_cast<size_t>(M.n));
    return o;
}

// n values that lie in 1..n without a repeat must cover the whole range, so no separate search for
// missing nodes is needed. iperm must be at least as long as perm.
bool is_permutation_pair(const ordering& o) {
    const int32_t n = static_cast<int32_t>(o.perm.size());
    std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t v = o.perm[static_cast<size_t>(k - 1)];
        // The range tests come first because v is then used as an index into seen.
        if (v < 1 || v > n || seen[static_cast<size_t>(v)]) return false;
        seen[static_cast<size_t>(v)] = 1;
        if (o.iperm[static_cast<size_t>(v - 1)] != k) return false;
    }
    return true;
}

// Off-diagonal entries of L for an ordering, by the symbolic factorisation with the ordering's
// subscript bound (which must be enough).
int64_t factor_entries(const ija_matrix& M, const ordering& o, int32_t* flag_out = nullptr) {
    graph g = graph_of(M);
    const size_t n = static_cast<size_t>(M.n) + 2;
    std::vector<int32_t> xlnz(n), xnzsub(n), link(n), merge(n), marker(n);
    // The kernel takes maxsub by reference, as room on entry and as the number used on return, so
    // it gets a copy and the ordering keeps its bound.
    int32_t maxsub = o.maxsub;
    // A diagonal matrix has a bound of 0; one element is kept even then.
    std::vector<int32_t> nzsub(static_cast<size_t>(std::max(maxsub, 1)));
    int32_t maxlnz = 0, flag = 0;
    SYMBOLIC_FACTOR(M.n, g.xadj.data(), g.adj.data(), o.perm.data(), o.iperm.data(), xlnz.data(),
                    maxlnz, xnzsub.data(), nzsub.data(), maxsub, link.data(), merge.data(),
                    marker.data(), flag);
    if (flag_out != nullptr) *flag_out = flag;
    return maxlnz;
}

// A plain minimum degree ordering on the elimination graph (smallest degree, then smallest
// node), as an independent yardstick for the fill.
ordering reference_minimum_degree(const ija_matrix& M) {
    const int32_t n = M.n;
    std::vector<std::set<int32_t>> nb(static_cast<size_t>(n) + 1);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = M.ia(i); p < M.ia(i + 1); ++p) {
            const int32_t j = M.ja(p);
            if (j == i) continue;
            // Each entry is entered at both ends, and the sets absorb an edge that is stored
            // twice.
            nb[static_cast<size_t>(i)].insert(j);
            nb[static_cast<size_t>(j)].insert(i);
        }
    }
    // Pairs sort by degree and then by node, so begin() is the next node to eliminate with ties
    // already settled.
    std::set<std::pair<size_t, int32_t>> queue;
    for (int32_t v = 1; v <= n; ++v) queue.insert({nb[static_cast<size_t>(v)].size(), v});
    ordering o;
    o.perm.resize(static_cast<size_t>(n));
    o.iperm.resize(static_cast<size_t>(n));
    o.maxsub = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t v = queue.begin()->second;
        queue.erase(queue.begin());
        o.perm[static_cast<size_t>(k - 1)] = v;
        o.iperm[static_cast<size_t>(v - 1)] = k;
        auto& nv = nb[static_cast<size_t>(v)];
        // The neighbours left at elimination are the rows of this column of L. Their sum is the
        // uncompressed count, which is enough room for compressed subscripts: the path 1-2-3 gives
        // 1 + 1 + 0 = 2.
        o.maxsub += static_cast<int32_t>(nv.size());
        for (int32_t u : nv) {
            auto& nu = nb[static_cast<size_t>(u)];
            // The queue key holds the old degree, so the pair must go before nu changes size;
            // afterwards it could no longer be found and a stale entry would remain.
            queue.erase({nu.size(), u});
            nu.erase(v);
            // Eliminating v joins its neighbours pairwise, which is the fill. u is never v, so nv
            // does not change while it is being walked.
            for (int32_t w : nv) {
                if (w != u) nu.insert(w);
            }
            queue.insert({nu.size(), u});
        }
        nv.clear();
    }
    return o;
}

ija_matrix tridiagonal(int32_t n) {
    Mat<double> A(n, n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        A(i, i) = 4.0;
        if (i < n) A(i, i + 1) = A(i + 1, i) = -1.0;
    }
    return upper_from_dense(A);
}

TEST(TornixOrdering, AdjacencyListsFollowScanOrderAndSkipOutsideColumns) {
    // Row 1: (1,3) (1,1) (1,0) (1,2); row 2: (2,5) (2,3); row 3: (3,3); n = 3.
    ija_matrix M;
    M.n = 3;
    // Row 1 has four entries, row 2 two and row 3 one. Columns 0 and 5 lie outside 1..3 and must
    // leave no trace in the lists.
    M.ia = {1, 5, 7, 8};
    M.ja = {3, 1, 0, 2, 5, 3, 3};
    M.a = Vec<double>(7, 1.0);
    graph g = graph_of(M);
    EXPECT_EQ(std::vector<int32_t>(g.xadj.begin(), g.xadj.end()),
              (std::vector<int32_t>{1, 3, 5, 7}));
    // Entry (1,3) puts 3 in list 1 and 1 in list 3, then (1,2) and (2,3) do likewise, giving
    // {3,2}, {1,3} and {1,2}. Only the six used elements are compared.
    EXPECT_EQ(std::vector<int32_t>(g.adj.begin(), g.adj.begin() + 6),
              (std::vector<int32_t>{3, 2, 1, 3, 1, 2}));
}

// All five nodes have degree 0 and share one bucket, so the last one pushed, 5, comes off first.
TEST(TornixOrdering, DiagonalMatrixIsNumberedFromTheLastNode) {
    Mat<double> A(5, 5, 0.0);
    for (int i = 1; i <= 5; ++i) A(i, i) = 1.0;
    const ordering o = mmd(upper_from_dense(A));
    EXPECT_EQ(o.perm, (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(o.iperm, (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(o.maxsub, 0);
}

// Hand-worked orderings (the buckets are stacks filled for nodes 1..n, elimination takes the
// head; eliminations of one pass are an independent set of the minimum degree).
TEST(TornixOrdering, HandWorkedPermutations) {
    struct row {
        const char* name;
        ija_matrix M;
        std::vector<int32_t> perm;
        int32_t maxsub;
    };
    Mat<double> K4(4, 4, 1.0);
    for (int i = 1; i <= 4; ++i) K4(i, i) = 5.0;
    // Star with centre 1 and leaves 2..4: the leaves go first (4, then 3 and 2 in the next
    // passes as their degrees stay 1), the centre last.
    Mat<double> star(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) star(i, i) = 4.0;
    for (int i = 2; i <= 4; ++i) star(1, i) = star(i, 1) = 1.0;
    // Cycle 1-2-3-4-1: 4 and 2 in one pass; then 1 and 3 touch exactly the two new elements,
    // so 1 merges into 3 and is numbered right after it.
    Mat<double> cycle(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) {
        cycle(i, i) = 4.0;
        // Gives 2, 3, 4 and then 1, the last edge closing the cycle.
        const int j = i % 4 + 1;
        cycle(i, j) = cycle(j, i) = 1.0;
    }
    // The bounds add up by column, with merged nodes sharing one list. The star needs one
    // subscript for each of three leaves; the cycle needs two for 4, two for 2 and one for the
    // merged pair 3 and 1, hence 5.
    const row rows[] = {
        // Path 1-2-3-4-5: 5 and 1 (degree 1, 5 on top) together, then 4 and 2, then 3.
        {"tridiagonal", tridiagonal(5), {5, 1, 4, 2, 3}, 4},
        // Complete graph: node 4 first; 1, 2, 3 become indistinguishable from it and follow.
        {"complete", upper_from_dense(K4), {4, 1, 2, 3}, 3},
        {"star", upper_from_dense(star), {4, 3, 2, 1}, 3},
        {"cycle", upper_from_dense(cycle), {4, 2, 3, 1}, 5},
    };
    for (const row& r : rows) {
        const ordering o = mmd(r.M);
        EXPECT_EQ(o.perm, r.perm) << r.name;
        EXPECT_EQ(o.maxsub, r.maxsub) << r.name;
        EXPECT_TRUE(is_permutation_pair(o)) << r.name;
    }
}

TEST(TornixOrdering, EmptyOrderLeavesOutputsUnchanged) {
    // 7, 8 and 42 are markers that any write would destroy. With n = 0 a caller gets back what it
    // put in, so maxsub has to be set beforehand.
    int32_t xadj[1] = {1}, adj[1] = {0}, iperm[1] = {7}, perm[1] = {8}, w[4][1] = {};
    int32_t maxsub = 42;
    MULTIPLE_MINIMUM_DEGREE(0, xadj, adj, iperm, perm, 0, w[0], w[1], w[2], w[3], 9999999, maxsub);
    EXPECT_EQ(iperm[0], 7);
    EXPECT_EQ(perm[0], 8);
    EXPECT_EQ(maxsub, 42);
}

TEST(TornixOrdering, InitialBucketsAreStacksByListLength) {
    // Path 1-2-3: nodes 1 and 3 in bucket 2 (3 on top), node 2 in bucket 3.
    graph g = graph_of(tridiagonal(3));
    // Left uninitialised, so the values checked below have to be written by MMD_INIT.
    int32_t dhead[3], fw[3], bw[3], qsize[3], llist[3], marker[3];
    MMD_INIT(3, g.xadj.data(), g.adj.data(), dhead, fw, bw, qsize, llist, marker);
    EXPECT_EQ(dhead[1], 3);
    EXPECT_EQ(fw[2], 1);  // 3 -> 1
    EXPECT_EQ(bw[0], 3);  // 1 <- 3
    // The head of a bucket has no predecessor and holds the negated bucket number instead: -2 for
    // node 3, -3 for node 2. A forward link of 0 ends the chain.
    EXPECT_EQ(bw[2], -2);
    EXPECT_EQ(dhead[2], 2);
    EXPECT_EQ(bw[1], -3);
    EXPECT_EQ(fw[1], 0);
}

TEST(TornixOrdering, NumberingPlacesMergedNodesAfterTheirRepresentative) {
    // Node 2 eliminated as number 1 with nodes 4 and 1 merged into it, node 1 through 4;
    // node 3 eliminated as number 4.
    int32_t invp[4] = {-4, -1, -4, -2};
    // qsize decides how a negative invp is read: above 0 it is the node's own number, at 0 the
    // node it was merged into. So -4 means number 4 for node 3 but parent 4 for node 1. The size 3
    // of node 2 reserves numbers 1 to 3 for itself, 1 and 4.
    const int32_t qsize[4] = {0, 3, 1, 0};
    int32_t perm[4] = {};
    MMD_NUMBER(4, perm, invp, qsize);
    EXPECT_EQ(std::vector<int32_t>(invp, invp + 4), (std::vector<int32_t>{2, 1, 4, 3}));
    EXPECT_EQ(std::vector<int32_t>(perm, perm + 4), (std::vector<int32_t>{2, 1, 4, 3}));
}

TEST(TornixOrdering, EdgesStoredTwiceStillGiveAPermutation) {
    ija_matrix M;
    M.n = 3;
    M.ia = {1, 3, 5, 6};
    M.ja = {1, 2, 2, 1, 3};  // (1,2) and (2,1)
    M.a = Vec<double>(5, 1.0);
    EXPECT_TRUE(is_permutation_pair(mmd(M)));
}

TEST(TornixOrdering, MixedModelGraphsFillNoWorseThanPlainMinimumDegree) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const ija_matrix M = random_mme(8, 600 * seed, seed).matrix(seed);
        const ordering o = mmd(M);
        ASSERT_TRUE(is_permutation_pair(o));
        // Starts at -1 so that the 0 expected below must come from the kernel.
        int32_t flag = -1;
        const int64_t fill = factor_entries(M, o, &flag);
        EXPECT_EQ(flag, 0) << "the ordering's subscript bound is enough";
        const int64_t reference = factor_entries(M, reference_minimum_degree(M));
        ordering natural;
        for (int32_t i = 1; i <= M.n; ++i) {
            natural.perm.push_back(i);
            natural.iperm.push_back(i);
        }
        // The full strict lower triangle, which no ordering can exceed. The product is formed in
        // int32_t and fits up to n = 46341.
        natural.maxsub = M.n * (M.n - 1) / 2;
        const int64_t unordered = factor_entries(M, natural);
        std::printf("n=%d nnz(A)=%d  nnz(L): mmd %lld, plain md %lld, natural order %lld\n", M.n,
                    M.nza(), static_cast<long long>(fill), static_cast<long long>(reference),
                    static_cast<long long>(unordered));
        // Ties are broken differently in the two methods, so up to 5 percent more fill is
        // accepted.
        EXPECT_LE(fill, reference + reference / 20);
        EXPECT_LT(fill, unordered);
    }
}

TEST(TornixOrdering, MarkerResetsDoNotChangeThePermutation) {
    const ija_matrix M = random_mme(5, 400, 8).matrix(8);
    const ordering a = mmd(M);
    // A stale mark taken for a current one would change degrees or merges, and so the result.
    const ordering b = mmd(M, 3 * M.n);  // tags wrap many times
    EXPECT_EQ(a.perm, b.perm);
    EXPECT_EQ(a.maxsub, b.maxsub);
}

TEST(TornixOrdering, QuotientMinimumDegreeGivesAPermutationWithEnoughSubscripts) {
    Mat<double> D(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) D(i, i) = 1.0;
    // Equal degrees are taken in ascending order here, whereas mmd numbers a diagonal matrix from
    // the last node.
    EXPECT_EQ(qmd(upper_from_dense(D)).perm, (std::vector<int32_t>{1, 2, 3, 4}));
    for (unsigned seed : {4u, 5u}) {
        const ija_matrix M = random_mme(6, 500, seed).matrix(seed);
        const ordering q = qmd(M);
        ASSERT_TRUE(is_permutation_pair(q));
        int32_t flag = -1;
        const int64_t fill = factor_entries(M, q, &flag);
        EXPECT_EQ(flag, 0) << "nofsub bounds the compressed subscripts";
        const int64_t fill_mmd = factor_entries(M, mmd(M));
        EXPECT_LE(fill, fill_mmd + fill_mmd / 10);
    }
}

}  // namespace
}  // namespace quarnel::testing
