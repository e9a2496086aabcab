// Index and structure utilities: copies through index vectors, element search, pointer checks,
// adjacency graphs, the permuted upper structure, the MME diagonal check and the sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "diagnostics_fixtures.h"
#include "sparse/diagnostics/index_utils.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_ija;

TEST(IndexUtils, GatherScatterAndLines) {
    const Vec<int32_t> idx = {3, 1};
    const Vec<double> x = {10.0, 20.0, 30.0};
    Vec<double> y(2);
    // Entry k of the result is x(idx(k)), so idx = (3, 1) picks 30 and then 10.
    kelpo_gather(2, idx, x, y);
    EXPECT_EQ(y.raw(), (std::vector<double>{30.0, 10.0}));
    Vec<double> back(3, 0.0);
    // The opposite direction, back(idx(k)) = y(k). Position 2 does not occur in idx and keeps its
    // 0.
    kelpo_scatter(2, idx, y, back);
    EXPECT_EQ(back.raw(), (std::vector<double>{10.0, 0.0, 30.0}));
    // A(i, .) to B(idx(i), .) by rows, and by columns.
    Mat<double> A(2, 2), B(3, 3, 0.0), C(3, 3, 0.0);
    A(1, 1) = 1;
    A(1, 2) = 2;
    A(2, 1) = 3;
    A(2, 2) = 4;
    // Row 1 of A lands in row 3 of B and row 2 in row 1, so B(1, 2) is A(2, 2) = 4. Passing true
    // makes idx name target columns instead.
    kelpo_scatter_lines(false, 2, 2, idx, A.ref(), B.ref());
    EXPECT_EQ(B(3, 1), 1.0);
    EXPECT_EQ(B(3, 2), 2.0);
    EXPECT_EQ(B(1, 2), 4.0);
    kelpo_scatter_lines(true, 2, 2, idx, A.ref(), C.ref());
    EXPECT_EQ(C(1, 3), 1.0);
    EXPECT_EQ(C(2, 1), 4.0);
    Mat<double> F(2, 3, 0.0);
    // Column 1 of A goes to column 3 of F, so F(2, 3) is A(2, 1) = 3.
    kelpo_scatter_lines_fixed(true, 2, 2, 0, Vec<int32_t>{3, 1}, A.data(), F.data());
    EXPECT_EQ(F(2, 3), 3.0);
    EXPECT_EQ(F(1, 1), 2.0);
    Mat<double> X(2, 2, 1.0);
    // A mask value of 0 keeps its row and 1 clears it.
    kelpo_zero_masked_lines(false, 2, 2, X.data(), 2, Vec<int32_t>{0, 1});
    EXPECT_EQ(X(1, 2), 1.0);
    EXPECT_EQ(X(2, 1), 0.0);
    EXPECT_EQ(X(2, 2), 0.0);
}

TEST(IndexUtils, ElementSearchLooksOnlyRightOfTheDiagonal) {
    // Column 3 is stored twice in row 1, at positions 2 and 3 of ja, so both the value and the
    // position show which one was taken.
    const auto m = make_ija({{{1, 4.0}, {3, 2.5}, {3, 9.0}}, {{2, 1.0}}, {{3, 5.0}}});
    int32_t pos = -1;
    EXPECT_EQ(kelpo_ija4_find_element(3, 1, 3, m.ia, m.ja, m.a, pos), 2.5);  // first match
    EXPECT_EQ(pos, 2);
    // The indices are not exchanged to find the stored (1, 3). Positions count from 1, so position
    // 0 tells an absent element from a stored zero.
    EXPECT_EQ(kelpo_ija4_find_element(3, 3, 1, m.ia, m.ja, m.a, pos), 0.0);  // j < i
    EXPECT_EQ(pos, 0);
    int64_t pos8 = -1;
    EXPECT_EQ(kelpo_ija8_find_element(3, 2, 3, m.ia8, m.ja, m.a, pos8), 0.0);
    EXPECT_EQ(pos8, 0);
    // The diagonal itself is found too: three entries of row 1 and one of row 2 come before it,
    // which gives 5.
    EXPECT_EQ(kelpo_ija4_find_position(3, 3, 3, m.ia, m.ja), 5);
    EXPECT_EQ(kelpo_ija8_find_position(3, 1, 3, m.ia8, m.ja), 2);
}

TEST(IndexUtils, PointerChecks) {
    struct check_case {
        Vec<int32_t> ia, ja;
        int32_t want;
    };
    // A positive result is a position in ja, not a row or column: the second case fails in row 1
    // with column 3 and yields 2. Bad pointers yield -1.
    const check_case cases[] = {
        {{1, 3, 4}, {1, 2, 2}, 0},   // sound
        {{1, 3, 4}, {1, 3, 2}, 2},   // ja(2) = 3 > n
        {{0, 3, 4}, {1, 2, 2}, -1},  // ia(1) = 0
        {{1, 1, 2}, {2}, -1},        // empty first row
        {{1, 2, 2}, {1}, 0},         // empty second row passes
    };
    for (const auto& c : cases) {
        int32_t r = 99;
        kelpo_check_ija4_pointers(2, c.ia, c.ja, r);
        EXPECT_EQ(r, c.want);
    }
    int32_t bad = 99;
    // Column 0 lies below the valid range 1..n; it sits in row 2 at position 3 of ja, and the
    // position is what comes back.
    kelpo_first_bad_column(2, Vec<int32_t>{1, 2, 4}, Vec<int32_t>{1, 2, 0}, bad);
    EXPECT_EQ(bad, 3);
}

TEST(IndexUtils, GraphsAndPermutedStructure) {
    const auto m = make_ija({{{1, 1.0}, {2, 1.0}, {3, 1.0}}, {{2, 1.0}}, {{3, 1.0}}});
    Vec<int64_t> xadj(4);
    Vec<int32_t> adjncy(4);
    int32_t status = 9;
    // Diagonals are dropped and each off-diagonal entry appears under both of its ends, so the two
    // stored here need 2 * 2 = 4 places in adjncy.
    kelpo_ija8_to_graph(3, m.ia8, m.ja, xadj, adjncy, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(xadj.raw(), (std::vector<int64_t>{1, 3, 4, 5}));
    EXPECT_EQ(adjncy.raw(), (std::vector<int32_t>{2, 3, 1, 1}));
    // Rows 1, 3, 4 of a 4 x 4 pattern, numbered 1, 2, 3.
    const auto s = make_ija({{{1, 1.0}, {2, 1.0}, {3, 1.0}}, {{4, 1.0}}, {{4, 1.0}}, {{4, 1.0}}});
    Vec<int64_t> sx(4);
    Vec<int32_t> sa(4);
    // The 0 drops row 2 together with its entries (1, 2) and (2, 4). What remains, (1, 3) and (3,
    // 4), becomes the edges 1-2 and 2-3.
    kelpo_ija4_subset_graph(4, s.ia, s.ja, Vec<int32_t>{1, 0, 2, 3}, sx, sa);
    EXPECT_EQ(sx.raw(), (std::vector<int64_t>{1, 2, 4, 5}));
    EXPECT_EQ(sa.raw(), (std::vector<int32_t>{2, 1, 3, 2}));
    // perm = (3, 1, 2): the stored (1, 2) becomes row 1, column 3; every diagonal stays.
    const auto p = make_ija({{{1, 1.0}, {2, 1.0}}, {{2, 1.0}}, {{3, 1.0}}});
    Vec<int32_t> px(4), pa(4);
    // Entry (1, 2) maps to (3, 1) and is flipped into the upper triangle. Row 1 comes out as 3, 1,
    // so a caller cannot rely on sorted columns or on the diagonal coming first.
    kelpo_permuted_upper_structure(3, p.ia, p.ja, Vec<int32_t>{3, 1, 2}, px, pa);
    EXPECT_EQ(px.raw(), (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(pa.raw(), (std::vector<int32_t>{3, 1, 2, 3}));
}

TEST(IndexUtils, MmeDiagonalCountsAndStop) {
    const auto m = make_ija({{{1, 4.0}}, {}, {{3, 0.0}}, {{4, 1.0}, {5, 2.0}}, {{5, 1.0}}});
    int32_t empty = -1, zero = -1, entries = -1;
    kelpo_check_mme_diagonal(5, m.ia, m.ja, m.a, empty, zero, entries);
    EXPECT_EQ(empty, 1);
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(entries, 4);
    // Row 2 has an entry but no diagonal, which stops the program; the wholly empty row above was
    // merely counted.
    const auto bad = make_ija({{{1, 4.0}}, {{5, 1.0}}, {}, {}, {}});
    const auto r = testing::run_captured(
        [&] { kelpo_check_mme_diagonal(5, bad.ia, bad.ja, bad.a, empty, zero, entries); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              " There is no diagonal element within the column.\n"
              " The matrix seems not to be a MME.\n");
}

// The sort exactly as described step by step: explicit stack, insertion for hi - lo <= 20,
// median-of-three pivot, Hoare partition, the shorter part on top. Equal keys show every
// exchange through the values carried along.
void described_sort(int32_t n, std::vector<int64_t>& x, std::vector<double>& v) {
    if (n < 2) return;
    auto X = [&](int32_t i) -> int64_t& { return x[static_cast<std::size_t>(i - 1)]; };
    auto swap = [&](int32_t i, int32_t j) {
        std::swap(X(i), X(j));
        std::swap(v[static_cast<std::size_t>(i - 1)], v[static_cast<std::size_t>(j - 1)]);
    };
    std::vector<std::pair<int32_t, int32_t>> stack = {{1, n}};
    while (!stack.empty()) {
        // The pair is copied, not referenced, because pop_back destroys the element.
        const auto [lo, hi] = stack.back();
        stack.pop_back();
        // Up to 21 keys are handled by insertion; 22 is the smallest part that is partitioned.
        if (hi - lo <= 20) {
            for (int32_t k = lo + 1; k <= hi; ++k)
                for (int32_t p = k; p > lo && X(p) < X(p - 1); --p) swap(p, p - 1);
            continue;
        }
        // The median comes from sorted copies, so choosing the pivot moves no key.
        int64_t t[3] = {X(lo), X(hi), X((lo + hi) / 2)};
        std::sort(t, t + 3);
        const int64_t pivot = t[1];
        // Both scans step before they compare, so they start one place outside the part. They also
        // stop at keys equal to the pivot, which exchanges equal keys. The three sampled positions
        // differ and at least two hold keys not below the pivot, so i first stops before hi and j
        // ends below hi: both parts are non-empty and the loop makes progress.
        int32_t i = lo - 1, j = hi + 1;
        for (;;) {
            do --j;
            while (X(j) > pivot);
            do ++i;
            while (X(i) < pivot);
            if (i < j) {
                swap(i, j);
            } else {
                break;
            }
        }
        // The part pushed last is sorted next. Taking the shorter one first keeps the stack to
        // logarithmic depth; on equal lengths the left part goes first.
        if (j - lo < hi - j) {
            stack.push_back({j + 1, hi});
            stack.push_back({lo, j});
        } else {
            stack.push_back({lo, j});
            stack.push_back({j + 1, hi});
        }
    }
}

TEST(IndexUtils, SortsFollowTheDescribedExchanges) {
    std::mt19937 gen(17);
    // 21, 22 and 23 straddle the switch from insertion to partitioning.
    for (int32_t n : {0, 1, 21, 22, 23, 100, 1000}) {
        std::uniform_int_distribution<int64_t> key(1, n / 7 + 2);  // many equal keys
        Vec<int64_t> x(n);
        Vec<double> v(n);
        for (int32_t i = 1; i <= n; ++i) {
            x(i) = key(gen);
            // Each value is its key's starting position, so keys that tie can still be told apart.
            v(i) = i;
        }
        std::vector<int64_t> wx = x.raw();
        std::vector<double> wv = v.raw();
        described_sort(n, wx, wv);
        kelpo_sort_int8_with_values(n, x, v);
        EXPECT_EQ(x.raw(), wx) << n;
        EXPECT_EQ(v.raw(), wv) << n;
        Vec<int32_t> y(n);
        // Subtracting 3 brings in negative keys, down to -2.
        for (int32_t i = 1; i <= n; ++i) y(i) = static_cast<int32_t>(key(gen)) - 3;
        std::vector<int32_t> sorted = y.raw();
        // No values travel with these keys, so equal ones are indistinguishable and any correct
        // sort serves as the reference.
        std::sort(sorted.begin(), sorted.end());
        kelpo_sort_int4(n, y);
        EXPECT_EQ(y.raw(), sorted);
    }
}

}  // namespace
}  // namespace quarnel
