// Blocks of dense, hash and compressed-row matrices against direct indexing of a dense source:
// whole-matrix blocks, steps, off-diagonal blocks, storage order within rows, the refusals.
#include "sparse/block_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using fixtures::triplet;
using testing::run_captured;

// The 6 x 6 source S(i, j) = 10 i + j (not symmetric), with S(2, 5) = 0 left out of the sparse
// forms; its hash and compressed-row copies hold every other element.
densem source() {
    densem d;
    INIT_DENSEM(d, 6);
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j) d.x(i, j) = 10 * i + j;
    }
    d.x(2, 5) = 0.0;
    return d;
}

// Rows in reverse column order, to see that blocks keep the storage order.
std::vector<triplet> reversed_triplets(const densem& d) {
    std::vector<triplet> t;
    for (int32_t i = 1; i <= d.n; ++i) {
        for (int32_t j = d.n; j >= 1; --j) {
            if (d.x(i, j) != 0.0) t.emplace_back(i, j, d.x(i, j));
        }
    }
    return t;
}

// The expected block of the dense source.
densem expected(const densem& s, int fr, int fc, int step, int m) {
    densem b;
    INIT_DENSEM(b, m);
    for (int k = 1; k <= m; ++k) {
        for (int l = 1; l <= m; ++l) b.x(k, l) = s.x(fr + (k - 1) * step, fc + (l - 1) * step);
    }
    return b;
}

struct block_case {
    int fr, lr, fc, lc, step, m;
};

const block_case cases[] = {
    {1, 6, 1, 6, 1, 6},  // the whole matrix
    {1, 5, 1, 5, 2, 3},  // rows and columns 1, 3, 5
    {1, 6, 1, 6, 2, 3},  // the step does not divide: ends at 5
    {2, 3, 4, 5, 1, 2},  // off-diagonal block, holds the missing S(2, 5)
    {4, 2, 4, 2, 1, 0},  // last before first: empty
    {3, 3, 6, 6, 1, 1},
};

TEST(BlockExtract, DenseAndCompressedRowsMatchDirectIndexing) {
    const densem s = source();
    const auto t = reversed_triplets(s);
    const sparse_ija ija = fixtures::ija_of<int32_t>(6, t);
    const sparse_ija8 ija8 = fixtures::ija_of<int64_t>(6, t);
    for (const block_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fr) + ":" + std::to_string(c.lr) + " step " +
                     std::to_string(c.step));
        const densem want = expected(s, c.fr, c.fc, c.step, c.m);
        const densem d = BLOCK_DENSEM(s, c.fr, c.lr, c.fc, c.lc, c.step);
        EXPECT_EQ(d.n, c.m);
        EXPECT_EQ(d.x, want.x);

        const sparse_ija b = BLOCK_IJA(ija, c.fr, c.lr, c.fc, c.lc, c.step);
        const sparse_ija8 b8 = BLOCK_IJA8(ija8, c.fr, c.lr, c.fc, c.lc, c.step);
        EXPECT_EQ(b.tag, "IJA4");
        EXPECT_EQ(b8.tag, "IJA8");
        EXPECT_FALSE(b.sorted);
        ASSERT_EQ(b.n, c.m);
        ASSERT_EQ(b8.n, c.m);
        int64_t nonzero = 0;
        for (int k = 1; k <= c.m; ++k) {
            // Every nonzero of the block row, in decreasing column order as in the source.
            int64_t q = b.ia(k);
            for (int l = c.m; l >= 1; --l) {
                if (want.x(k, l) == 0.0) continue;
                ASSERT_LT(q, b.ia(k + 1));
                EXPECT_EQ(b.ja(q), l);
                EXPECT_EQ(b.a(q), want.x(k, l));
                EXPECT_EQ(b8.ja(q), l);
                EXPECT_EQ(b8.a(q), want.x(k, l));
                ++q;
                ++nonzero;
            }
            EXPECT_EQ(q, b.ia(k + 1));
            EXPECT_EQ(b8.ia(k + 1), b.ia(k + 1));
        }
        EXPECT_EQ(b.nel, nonzero);
        EXPECT_EQ(b8.nel, nonzero);
    }
}

TEST(BlockExtract, HashBlocksHoldTheSameElements) {
    const densem s = source();
    const sparse_hashm full = fixtures::hash_of(6, fixtures::all_triplets(s), 'f');
    const sparse_hashm upper = fixtures::hash_of(6, fixtures::all_triplets(s), 'u');
    for (const block_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fr) + ":" + std::to_string(c.lr));
        const densem want = expected(s, c.fr, c.fc, c.step, c.m);
        const sparse_hashm bf = BLOCK_HASHM(full, c.fr, c.lr, c.fc, c.lc, c.step);
        EXPECT_EQ(bf.storage, 'f');
        EXPECT_EQ(bf.n, c.m);
        EXPECT_EQ(bf.status, 1);
        for (int k = 1; k <= c.m; ++k) {
            for (int l = 1; l <= c.m; ++l) EXPECT_EQ(GET_ELEMENT_HASHM(k, l, bf), want.x(k, l));
        }
        // Upper storage keeps what lies on or above the diagonal both in the source and in the
        // block.
        const sparse_hashm bu = BLOCK_HASHM(upper, c.fr, c.lr, c.fc, c.lc, c.step);
        EXPECT_EQ(bu.storage, 'u');
        int64_t count = 0;
        for (int k = 1; k <= c.m; ++k) {
            for (int l = k; l <= c.m; ++l) {
                const int r = c.fr + (k - 1) * c.step, col = c.fc + (l - 1) * c.step;
                const double v = (col >= r) ? want.x(k, l) : 0.0;
                EXPECT_EQ(GET_ELEMENT_HASHM(k, l, bu), v);
                count += v != 0.0;
            }
        }
        EXPECT_EQ(bu.filled, count);
    }
    // Rows 3-4 against columns 1-2 of an upper-stored matrix: nothing there.
    const sparse_hashm e = BLOCK_HASHM(upper, 3, 4, 1, 2);
    EXPECT_EQ(e.n, 2);
    EXPECT_EQ(e.filled, 0);
    // A sorted source is read the same way.
    sparse_hashm sorted = upper;
    sorted.status = 2;
    EXPECT_EQ(BLOCK_HASHM(sorted, 1, 6, 1, 6).filled, upper.filled);
}

TEST(BlockExtract, Refusals) {
    const densem s = source();
    const sparse_hashm h = fixtures::hash_of(6, fixtures::upper_triplets(s));
    const sparse_ija ija = fixtures::ija_of<int32_t>(6, fixtures::all_triplets(s));
    const sparse_ija8 ija8 = fixtures::ija_of<int64_t>(6, fixtures::all_triplets(s));
    struct refusal {
        std::function<void()> call;
        std::string message;
    };
    const refusal table[] = {
        {[&] { BLOCK_DENSEM(s, 1, 3, 1, 4); }, " BLOCK_DENSEM: matrix not square\n"},
        {[&] { BLOCK_HASHM(h, 1, 3, 1, 4); }, " BLOCK_HASHM: matrix not square\n"},
        {[&] { BLOCK_IJA(ija, 1, 3, 1, 4); }, " BLOCK_IJA: matrix not square\n"},
        {[&] { BLOCK_IJA8(ija8, 1, 3, 1, 4); }, " BLOCK_IJA: matrix not square\n"},
        {[&] { BLOCK_DENSEM(s, 4, 7, 1, 4); }, " BLOCK_DENSEM: block outside the matrix"},
        {[&] { BLOCK_DENSEM(s, 0, 2, 1, 3); }, " BLOCK_DENSEM: block outside the matrix"},
        {[&] { BLOCK_IJA(ija, 5, 7, 1, 3); }, " BLOCK_IJA: block outside the matrix"},
        {[&] { BLOCK_IJA(ija, 0, 2, 1, 3); }, " BLOCK_IJA: block outside the matrix"},
        {[&] { BLOCK_IJA8(ija8, 1, 9, 1, 9, 4); }, " BLOCK_IJA: block outside the matrix"},
        {[&] { BLOCK_DENSEM(s, 1, 3, 1, 3, 0); }, " BLOCK_DENSEM: step below 1"},
    };
    for (const refusal& r : table) {
        const auto out = run_captured(r.call);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output.substr(0, r.message.size()), r.message);
    }
    // The last row the step reaches, not last_row, must lie inside: 1, 5, 9 would not.
    EXPECT_EQ(BLOCK_IJA(ija, 1, 8, 1, 8, 4).n, 2);
}

// Where a form only compares indices, rows and columns past the source are empty block rows
// and columns rather than a stop.
TEST(BlockExtract, RangesPastTheSourceGiveEmptyRowsAndColumns) {
    const densem s = source();
    const sparse_hashm upper = fixtures::hash_of(6, fixtures::upper_triplets(s));
    const sparse_hashm full = fixtures::hash_of(6, fixtures::all_triplets(s), 'f');
    const sparse_ija ija = fixtures::ija_of<int32_t>(6, fixtures::all_triplets(s));
    const sparse_ija8 ija8 = fixtures::ija_of<int64_t>(6, fixtures::all_triplets(s));

    // Rows and columns 5..8 of the upper hash: (5,5), (5,6), (6,6); rows 3 and 4 empty.
    const sparse_hashm hu = BLOCK_HASHM(upper, 5, 8, 5, 8);
    EXPECT_EQ(hu.n, 4);
    EXPECT_EQ(hu.filled, 3);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, hu), 55.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 2, hu), 56.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 2, hu), 66.0);
    // Rows and columns 0..2 of the full hash: block row and column 1 stand for index 0.
    const sparse_hashm hf = BLOCK_HASHM(full, 0, 2, 0, 2);
    EXPECT_EQ(hf.n, 3);
    EXPECT_EQ(hf.filled, 4);
    for (int k = 2; k <= 3; ++k) {
        for (int l = 2; l <= 3; ++l) EXPECT_EQ(GET_ELEMENT_HASHM(k, l, hf), s.x(k - 1, l - 1));
    }

    // Columns 5..7 of rows 1..3: block column 3 (source column 7) is empty, and S(2, 5) is
    // not stored. Columns 0..2: block column 1 is empty.
    struct column_case {
        int32_t fc, lc;
        std::vector<std::vector<int32_t>> cols;  // block columns per block row
    };
    const column_case cases[] = {
        {5, 7, {{1, 2}, {2}, {1, 2}}},
        {0, 2, {{2, 3}, {2, 3}, {2, 3}}},
    };
    for (const column_case& c : cases) {
        SCOPED_TRACE(c.fc);
        const sparse_ija b = BLOCK_IJA(ija, 1, 3, c.fc, c.lc);
        const sparse_ija8 b8 = BLOCK_IJA8(ija8, 1, 3, c.fc, c.lc);
        ASSERT_EQ(b.n, 3);
        ASSERT_EQ(b8.n, 3);
        for (int32_t k = 1; k <= 3; ++k) {
            std::vector<int32_t> got, got8;
            for (int32_t q = b.ia(k); q < b.ia(k + 1); ++q) {
                got.push_back(b.ja(q));
                EXPECT_EQ(b.a(q), s.x(k, c.fc + b.ja(q) - 1));
            }
            for (int64_t q = b8.ia(k); q < b8.ia(k + 1); ++q) got8.push_back(b8.ja(q));
            std::sort(got.begin(), got.end());
            std::sort(got8.begin(), got8.end());
            EXPECT_EQ(got, c.cols[static_cast<size_t>(k - 1)]) << k;
            EXPECT_EQ(got8, got) << k;
        }
    }

    // A last below first by less than the step: order 1 by the formula. The dense block holds
    // S(first_row, first_col); that position lies outside the ranges, so the others hold nothing.
    // By the step or more: empty.
    const densem d1 = BLOCK_DENSEM(s, 4, 3, 4, 3, 2);
    EXPECT_EQ(d1.n, 1);
    EXPECT_EQ(d1.x(1, 1), 44.0);
    EXPECT_EQ(BLOCK_IJA(ija, 4, 3, 4, 3, 2).n, 1);
    EXPECT_EQ(BLOCK_IJA(ija, 4, 3, 4, 3, 2).nel, 0);
    EXPECT_EQ(BLOCK_HASHM(full, 4, 3, 4, 3, 2).n, 1);
    EXPECT_EQ(BLOCK_HASHM(full, 4, 3, 4, 3, 2).filled, 0);
    EXPECT_EQ(BLOCK_DENSEM(s, 4, 2, 4, 2, 2).n, 0);
    EXPECT_EQ(BLOCK_IJA8(ija8, 5, 1, 5, 1, 3).n, 0);
}

// The hash form walks every slot, the last one included.
TEST(BlockExtract, HashBlockReadsTheLastSlot) {
    for (char storage : {'u', 'f'}) {
        sparse_hashm h;
        INIT_SPARSE_HASHM(h, 6, 16, std::string_view(&storage, 1));
        const int64_t last = h.capacity;
        h.entries(1, last) = 2;
        h.entries(2, last) = 5;
        h.entries(3, last) = 7.5;
        h.filled = 1;
        const sparse_hashm b = BLOCK_HASHM(h, 1, 6, 1, 6);
        EXPECT_EQ(b.filled, 1) << storage;
        EXPECT_EQ(GET_ELEMENT_HASHM(2, 5, b), 7.5) << storage;
    }
}

TEST(BlockExtract, RelDiff) {
    EXPECT_DOUBLE_EQ(rel_diff(1.0, 3.0), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(rel_diff(-3.0, 1.0), 4.0 / 3.0);
    EXPECT_EQ(rel_diff(0.0, 0.0), 0.0);
    EXPECT_EQ(rel_diff(2.5, 2.5), 0.0);
    EXPECT_EQ(rel_diff(0.0, -4.0), 1.0);
}

}  // namespace
}  // namespace quarnel
