// The hash-to-compressed-row link (build, refresh, rebuild on a new count or a moved slot),
// block Gauss-Seidel steps against a dense recomputation, and the full symmetric copies.
#include "sparse/hash_ija_link.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dense/cholesky_solve.h"
#include "sparse/sparsem_options.h"
#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using fixtures::triplet;
using testing::run_captured;

class HashIjaLink : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_sparsem_options();
        reset_hash_ija_map();
    }
    void TearDown() override {
        reset_sparsem_options();
        reset_hash_ija_map();
    }
};

// Order 5 without the diagonals of rows 2 and 4.
const std::vector<triplet> five{{1, 1, 4.0}, {1, 3, 1.0}, {1, 5, -1.0}, {2, 3, 2.0},
                                {3, 3, 6.0}, {3, 4, 0.5}, {4, 5, 1.5},  {5, 5, 3.0}};

// Every element of c sits in its mapped slot of h with the same value.
void expect_linked(const sparse_hashm& h, const sparse_ija& c) {
    ASSERT_EQ(hash_ija_map.slots.size(), static_cast<int64_t>(c.nel));
    ASSERT_EQ(h.filled, static_cast<int64_t>(c.nel));
    for (int32_t i = 1; i <= c.n; ++i) {
        for (int64_t p = c.ia(i); p < c.ia(i + 1); ++p) {
            const int64_t s = hash_ija_map.slots(p);
            EXPECT_EQ(h.entries(1, s), i);
            EXPECT_EQ(h.entries(2, s), c.ja(p));
            EXPECT_EQ(h.entries(3, s), c.a(p));
        }
    }
}

// h cleared and refilled with c's elements row by row in c's order, each value times `f`.
void refill(sparse_hashm& h, const sparse_ija& c, double f) {
    INIT_SPARSE_HASHM8(h, h.n);
    for (int32_t i = 1; i <= c.n; ++i) {
        for (int64_t p = c.ia(i); p < c.ia(i + 1); ++p)
            ADD_ELEMENT_HASHM(f * c.a(p), i, c.ja(p), h);
    }
}

TEST_F(HashIjaLink, BuildRefreshAndRebuild) {
    for (int method : {2, 1}) {
        SCOPED_TRACE(method);
        reset_hash_ija_map();
        sparsem_options.hash_method = method;
        sparse_hashm h = fixtures::hash_of(5, five);
        sparse_ija c;
        auto out = run_captured([&] { link_hash_ija(h, c); });
        EXPECT_EQ(out.output, "");
        // The missing diagonals were added as zeros to both: 5 diagonals and 5 off-diagonals.
        EXPECT_EQ(c.nel, 10);
        EXPECT_EQ(GET_ELEMENT_HASHM(2, 2, h), 0.0);
        EXPECT_EQ(GET_ELEMENT_HASHM(4, 4, h), 0.0);
        EXPECT_EQ(GET_ELEMENT_HASHM(1, 5, h), -1.0);
        expect_linked(h, c);

        // Same elements in the same slots, new values: carried over without a message.
        const sparse_ija before = c;
        refill(h, before, 2.0);
        out = run_captured([&] { link_hash_ija(h, c); });
        EXPECT_EQ(out.output, "");
        for (int64_t p = 1; p <= c.nel; ++p) EXPECT_EQ(c.a(p), 2.0 * before.a(p));
        EXPECT_EQ(c.ja, before.ja);

        // One more element: a new copy and a new map.
        ADD_ELEMENT_HASHM(7.0, 2, 5, h);
        out = run_captured([&] { link_hash_ija(h, c); });
        EXPECT_EQ(out.output, " link_hash_ija: reinitialized\n");
        EXPECT_EQ(c.nel, 11);
        expect_linked(h, c);
    }
}

TEST_F(HashIjaLink, MovedSlotsAreNoticed) {
    sparse_hashm h = fixtures::hash_of(5, five);
    sparse_ija c;
    link_hash_ija(h, c);
    // Another structure with the same count: (2, 3) replaced by (2, 4).
    INIT_SPARSE_HASHM8(h, 5);
    for (int32_t i = 1; i <= 5; ++i) ADD_ELEMENT_HASHM(10.0 + i, i, i, h);
    for (const auto& [i, j, v] : five) {
        if (i != j) ADD_ELEMENT_HASHM(v, i, (i == 2 && j == 3) ? 4 : j, h);
    }
    ASSERT_EQ(h.filled, hash_ija_map.slots.size());
    const auto out = run_captured([&] { link_hash_ija(h, c); });
    EXPECT_EQ(out.output, " link_hash_ija: reinitialized\n");
    expect_linked(h, c);
    densem d;
    CONVERT_IJA_DENSEM(d, c);
    EXPECT_EQ(d.x(2, 4), 2.0);
    EXPECT_EQ(d.x(2, 3), 0.0);
    EXPECT_EQ(d.x(3, 3), 13.0);
}

// A 9 x 9 symmetric positive definite system in blocks 1-3, 4-6, 7-9.
TEST_F(HashIjaLink, BlockStepsMakeBlockGaussSeidelSweeps) {
    const densem a = fixtures::random_spd(9, 3, 17);
    sparse_ija c;
    CONVERT_DENSEM_IJA(c, a);
    Vec<double> b(9);
    for (int i = 1; i <= 9; ++i) b(i) = i - 4.5;
    const int firsts[] = {1, 4, 7};

    // One sweep by hand on the dense matrix: block k solves its rows with the newest values.
    Vec<double> want(9, 0.0);
    for (int f : firsts) {
        Mat<double> blk(3, 3);
        Vec<double> r(3);
        for (int i = 0; i < 3; ++i) {
            r(i + 1) = b(f + i);
            for (int j = 1; j <= 9; ++j) {
                if (j < f || j > f + 2) r(i + 1) -= a.x(f + i, j) * want(j);
            }
            for (int j = 0; j < 3; ++j) blk(i + 1, j + 1) = a.x(f + i, f + j);
        }
        const Vec<double> y = cholesky_solve_r8(blk, r);
        for (int i = 0; i < 3; ++i) want(f + i) = y(i + 1);
    }

    Vec<double> x(9, 0.0);
    Mat<double> d(3, 3);
    for (int sweep = 1; sweep <= 40; ++sweep) {
        Vec<double> rhs = b;  // every sweep consumes its own copy
        for (int f : firsts) {
            block_step_ija(c, rhs, x, f, f + 2, d, "solve");
            block_step_ija(c, rhs, x, f, f + 2, d, "update   ");
        }
        if (sweep == 1) {
            for (int i = 1; i <= 9; ++i) EXPECT_NEAR(x(i), want(i), 1e-14);
        }
    }
    const Vec<double> exact = cholesky_solve_r8(a.x, b);
    for (int i = 1; i <= 9; ++i) EXPECT_NEAR(x(i), exact(i), 1e-12);

    // Other task words, and "update" of the last block, change nothing.
    Vec<double> rhs = b, x0 = x;
    block_step_ija(c, rhs, x, 1, 3, d, "Solve");
    block_step_ija(c, rhs, x, 4, 6, d, "upd");
    block_step_ija(c, rhs, x, 7, 9, d, "update");
    EXPECT_EQ(rhs, b);
    EXPECT_EQ(x, x0);
}

TEST_F(HashIjaLink, SolveOfAnIsolatedBlock) {
    // Rows 1-2 have no element outside the block: b stays, x gets the block's own solution.
    const std::vector<triplet> t{{1, 1, 4.0}, {1, 2, 1.0}, {2, 2, 3.0},
                                 {3, 3, 2.0}, {3, 4, 1.0}, {4, 4, 5.0}};
    const sparse_ija c = fixtures::ija_of<int32_t>(4, t);
    Vec<double> b{1, 2, 3, 4}, x(4, 9.0);
    Mat<double> d(2, 2);
    block_step_ija(c, b, x, 1, 2, d, "solve");
    EXPECT_EQ(b, (Vec<double>{1, 2, 3, 4}));
    // [[4, 1], [1, 3]] y = (1, 2): y = (1/11, 7/11).
    EXPECT_NEAR(x(1), 1.0 / 11.0, 1e-15);
    EXPECT_NEAR(x(2), 7.0 / 11.0, 1e-15);
    EXPECT_EQ(x(3), 9.0);
    EXPECT_EQ(d(1, 2), 1.0);
    EXPECT_EQ(d(2, 1), 1.0);
}

TEST_F(HashIjaLink, FullCopies) {
    const sparse_hashm h = fixtures::hash_of(5, five);
    sparse_ija f;
    sparse_ija8 f8;
    CONVERT_HASH_IJA_FULL(f, h);
    CONVERT_HASH_IJA8_FULL(f8, h);
    EXPECT_EQ(f.tag, "IJA4");
    EXPECT_EQ(f8.tag, "IJA8");
    EXPECT_EQ(f.nel, 5 + 2 * 5);
    EXPECT_EQ(f8.nel, 5 + 2 * 5);
    for (const auto& [i, j, v] : five) {
        EXPECT_EQ(GET_ELEMENT_IJA(i, j, f), v);
        EXPECT_EQ(GET_ELEMENT_IJA(j, i, f), v);
        EXPECT_EQ(GET_ELEMENT_IJA8(j, i, f8), v);
    }
    const auto out = run_captured([&] { CONVERT_HASH_IJA_FULL(f, fixtures::hash_of(2, {}, 'f')); });
    EXPECT_TRUE(out.stopped);
}

}  // namespace
}  // namespace quarnel
