// Dense, packed symmetric and linked-list storage: initialisation and reuse, element access
// with its refusals, packed positions against the row-by-row count, and the dense copies.
#include "sparse/dense.h"

#include <gtest/gtest.h>

#include "sparse/sparse_ll.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Checks the storage forms through their own routines and, where layout matters, through the raw
// arrays behind them. Initialising again with the same order must clear the values but keep the
// memory; dense and packed storage also accept a new order, while the linked list has to be
// nullified first. Packed storage holds the upper triangle by rows, and its tests tie element
// access, the position formula and the copies to that one layout. Refused calls run under
// run_captured, which reports the stop and its output.
TEST(Densem, InitialiseReuseAndAccess) {
    densem m;
    INIT_DENSEM(m, 0);
    EXPECT_EQ(m.n, 0);
    EXPECT_EQ(m.x.size(), 0);
    INIT_DENSEM(m, 3, 99);
    EXPECT_EQ(m.x.rows(), 3);
    SET_ELEMENT_DENSEM(2.0, 1, 3, m);
    ADD_ELEMENT_DENSEM(0.5, 1, 3, m);
    EXPECT_EQ(GET_ELEMENT_DENSEM(1, 3, m), 2.5);
    EXPECT_EQ(m.x.data()[2 * 3 + 0], 2.5);  // column-major: (j - 1) * n + i
    const double* kept = m.x.data();
    INIT_DENSEM(m, 3);
    EXPECT_EQ(m.x.data(), kept);
    EXPECT_EQ(GET_ELEMENT_DENSEM(1, 3, m), 0.0);
    INIT_DENSEM(m, 4);
    EXPECT_EQ(m.x.size(), 16);
    auto out = run_captured([&] { ADD_ELEMENT_DENSEM(1.0, 5, 1, m); });
    EXPECT_TRUE(out.stopped);
    EXPECT_NE(out.output.find("ADD_ELEMENT_DENSEM: element outside the matrix"), std::string::npos);
    DESTROY_DENSEM(m);
    EXPECT_EQ(m.n, 0);
    EXPECT_EQ(m.x.size(), 0);
}

TEST(DenseSymm, PackedPositions) {
    // The position of (i, j), i <= j, is the count of upper elements before it by rows, plus one.
    for (int64_t n : {1, 4, 7, 50000}) {
        int64_t p = 0;
        // At most 7 rows are walked, which keeps order 50000 to about 350000 positions; the check
        // of the last element after the loops covers the far end.
        for (int64_t i = 1; i <= std::min<int64_t>(n, 7); ++i) {
            for (int64_t j = i; j <= n; ++j) {
                ++p;
                ASSERT_EQ(symm_packed_index(i, j, n), p);
                ASSERT_EQ(symm_packed_index(j, i, n), p);
            }
        }
        EXPECT_EQ(symm_packed_index(n, n, n), symm_packed_length(n));
    }
    // For order 4, row 1 takes positions 1 to 4, row 2 takes 5 to 7, row 3 takes 8 and 9, and row
    // 4 takes 10.
    EXPECT_EQ(symm_packed_index(1, 1, 4), 1);
    EXPECT_EQ(symm_packed_index(1, 4, 4), 4);
    EXPECT_EQ(symm_packed_index(2, 2, 4), 5);
    EXPECT_EQ(symm_packed_index(4, 3, 4), 9);
    EXPECT_EQ(symm_packed_index(4, 4, 4), 10);
    // Orders above 46340: lengths and positions past 2^31.
    EXPECT_EQ(symm_packed_length(46341), int64_t{1073767311});  // 46341 * 23171
    EXPECT_EQ(symm_packed_length(100000), int64_t{5000050000});
    EXPECT_EQ(symm_packed_index(100000, 100000, 100000), int64_t{5000050000});
    // 69999 * 100000 - 70000 * 69999 / 2 + 70001
    EXPECT_EQ(symm_packed_index(70000, 70001, 100000), int64_t{4550005001});
}

TEST(DenseSymm, InitialiseAccessAndRefusal) {
    dense_symm s;
    INIT_DENSE_SYMM(s, 3);
    EXPECT_EQ(s.x.size(), 6);
    // Each element holds its own packed position, so a value read back tells which position was
    // used: (2, 3) gives 5.
    for (int k = 1; k <= 6; ++k) s.x(k) = k;
    EXPECT_EQ(GET_ELEMENT_DENSE_SYMM(2, 3, s), 5.0);
    EXPECT_EQ(GET_ELEMENT_DENSE_SYMM(2, 2, s), 4.0);
    ADD_ELEMENT_DENSE_SYMM(1.0, 1, 3, s);
    SET_ELEMENT_DENSE_SYMM(9.0, 3, 3, s);
    // Element (1, 3) sits at position 3, so 3 + 1 = 4.
    EXPECT_EQ(s.x(3), 4.0);
    EXPECT_EQ(s.x(6), 9.0);
    const double* kept = s.x.data();
    INIT_DENSE_SYMM(s, 3);
    EXPECT_EQ(s.x.data(), kept);
    EXPECT_EQ(s.x(6), 0.0);
    INIT_DENSE_SYMM(s, 4);
    EXPECT_EQ(s.x.size(), 10);
    // Row 3, column 2 lies below the diagonal. Element access refuses it, although
    // symm_packed_index takes the indices in either order.
    for (auto call : {std::function<void()>([&] { GET_ELEMENT_DENSE_SYMM(3, 2, s); }),
                      std::function<void()>([&] { SET_ELEMENT_DENSE_SYMM(1, 3, 2, s); }),
                      std::function<void()>([&] { ADD_ELEMENT_DENSE_SYMM(1, 3, 2, s); })}) {
        auto out = run_captured(call);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output, " Warning !!! this is an upper-triangular matrix\n");
    }
    auto beyond = run_captured([&] { GET_ELEMENT_DENSE_SYMM(1, 5, s); });
    EXPECT_TRUE(beyond.stopped);
    INIT_DENSE_SYMM(s, 0);
    EXPECT_EQ(s.x.size(), 0);
    DESTROY_DENSE_SYMM(s);
    EXPECT_EQ(s.n, 0);
}

TEST(DenseSymm, Copies) {
    dense_symm s;
    INIT_DENSE_SYMM(s, 3);
    for (int k = 1; k <= 6; ++k) s.x(k) = k;
    densem d;
    COPY_DENSE_SYMM_DENSEM(d, s);
    // The packed 1 to 6 fill the upper triangle by rows and are mirrored below the diagonal, so
    // packed element 5 appears at (2, 3) and (3, 2).
    const double rows[3][3] = {{1, 2, 3}, {2, 4, 5}, {3, 5, 6}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(d.x(i, j), rows[i - 1][j - 1]);
    }
    d.x(3, 1) = -100;  // below the diagonal: not read
    dense_symm back;
    CONVERT_DENSEM_DENSE_SYMM(back, d);
    EXPECT_TRUE((back.x == Vec<double>{1, 2, 3, 4, 5, 6}));
    dense_symm c;
    COPY_DENSE_SYMM(c, s);
    EXPECT_TRUE(c.x == s.x);
    EXPECT_EQ(c.n, 3);
    densem dc;
    COPY_DENSEM(dc, d);
    EXPECT_TRUE(dc.x == d.x);
    densem empty, target;
    INIT_DENSEM(target, 2);
    // The target takes over the order of the source, even when that is 0.
    COPY_DENSEM(target, empty);
    EXPECT_EQ(target.n, 0);
}

TEST(SparseLl, InitialiseClearAndRefuse) {
    sparse_ll m;
    INIT_SPARSE_LL(m, 3);
    ASSERT_EQ(m.rows.size(), 3u);
    for (const auto& head : m.rows) {
        EXPECT_EQ(head.column, 0);
        EXPECT_EQ(head.value, 0.0f);
        EXPECT_FALSE(head.link);
    }
    m.rows[1].value = 2.0f;
    m.rows[1].link = std::make_unique<list_node>();
    m.rows[1].link->column = 3;
    m.rows[1].link->value = 4.0f;
    // Same order again: only the values are zeroed, in the row heads and along the chains.
    INIT_SPARSE_LL(m, 3);
    EXPECT_EQ(m.rows[1].value, 0.0f);
    ASSERT_TRUE(m.rows[1].link);
    EXPECT_EQ(m.rows[1].link->column, 3);  // columns and links stay
    EXPECT_EQ(m.rows[1].link->value, 0.0f);
    auto out = run_captured([&] { INIT_SPARSE_LL(m, 4); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " reset in sparse_ll not yet implemented\n");
    // Releases the rows, after which another order is accepted.
    NULLIFY_SPARSE_LL(m);
    INIT_SPARSE_LL(m, 4);
    EXPECT_EQ(m.rows.size(), 4u);
    // A long chain is released without deep recursion.
    list_node* p = &m.rows[0];
    // Links own their successors, so plain destruction would nest one destructor call per node,
    // and a million of them could exhaust the stack.
    for (int k = 0; k < 1000000; ++k) {
        p->link = std::make_unique<list_node>();
        p = p->link.get();
    }
    NULLIFY_SPARSE_LL(m);
    EXPECT_EQ(m.n, 0);
}

}  // namespace
}  // namespace quarnel
