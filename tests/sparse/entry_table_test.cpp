// Entry tables: compaction, the multi-key column sort (against std::sort, and on an input that
// keeps 149 ranges pending, see tests/tools/entry_sort_adversary.py) and hashia.
#include "sparse/entry_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

TEST(EntryTable, CompactionKeepsOrder) {
    Mat<double> t(3, 6, 0.0);
    for (int s : {2, 3, 6}) {
        t(1, s) = s;
        t(2, s) = 10 + s;
        t(3, s) = 100 + s;
    }
    compact_entry_table(t.ref(), 6, 3, 3);
    for (int s = 1; s <= 3; ++s) {
        const int from = s == 3 ? 6 : s + 1;
        EXPECT_EQ(t(1, s), from);
        EXPECT_EQ(t(2, s), 10 + from);
        EXPECT_EQ(t(3, s), 100 + from);
    }
    for (int s = 4; s <= 6; ++s) {
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(t(r, s), 0.0);
    }
    // Already compact: nothing moves. Rows beyond nrow are neither moved nor cleared.
    Mat<double> c = t;
    compact_entry_table8(c.ref(), 6, 3, 3);
    EXPECT_TRUE(c == t);
    Mat<double> partial(3, 4, 0.0);
    partial(1, 3) = 1;
    partial(2, 3) = 2;
    partial(3, 3) = 3;
    compact_entry_table8(partial.ref(), 4, 2, 1);
    EXPECT_EQ(partial(1, 1), 1.0);
    EXPECT_EQ(partial(2, 1), 2.0);
    EXPECT_EQ(partial(3, 1), 0.0);
    EXPECT_EQ(partial(3, 3), 3.0);
    // A NaN row counts as occupied; a count above the occupied slots stays within the table.
    Mat<double> odd(3, 5, 0.0);
    odd(1, 4) = std::numeric_limits<double>::quiet_NaN();
    odd(1, 5) = 2;
    compact_entry_table(odd.ref(), 5, 3, 4);
    EXPECT_TRUE(std::isnan(odd(1, 1)));
    EXPECT_EQ(odd(1, 2), 2.0);
    EXPECT_EQ(odd(1, 5), 0.0);
}

TEST(EntryTable, SortByKeyRows) {
    Mat<double> t(3, 4, 0.0);
    const double cols[4][3] = {{3, 1, 31}, {1, 4, 14}, {1, 2, 12}, {2, 2, 22}};
    for (int s = 1; s <= 4; ++s) {
        for (int r = 1; r <= 3; ++r) t(r, s) = cols[s - 1][r - 1];
    }
    sort_entry_table(t.ref(), 3, 4, 4, 3, Vec<int32_t>{1, 2}, 2);
    const double want[4][3] = {{1, 2, 12}, {1, 4, 14}, {2, 2, 22}, {3, 1, 31}};
    for (int s = 1; s <= 4; ++s) {
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(t(r, s), want[s - 1][r - 1]);
    }
    // Keys compare after truncation: 2.7 and 2.2 are equal, so the second key decides.
    Mat<double> tr(2, 2, 0.0);
    tr(1, 1) = 2.2;
    tr(2, 1) = 5;
    tr(1, 2) = 2.7;
    tr(2, 2) = 1;
    sort_entry_table8(tr.ref(), 2, 2, 2, 2, Vec<int32_t>{1, 2}, 2);
    EXPECT_EQ(tr(1, 1), 2.7);
    EXPECT_EQ(tr(1, 2), 2.2);
}

TEST(EntryTable, SortAgreesWithStdSort) {
    std::mt19937 rng(12);
    for (int n : {1, 2, 3, 50, 1000, 20000}) {
        Mat<double> t(3, n + 5, -1.0);
        std::vector<std::tuple<int, int, double>> want;
        for (int s = 1; s <= n; ++s) {
            const int r = int(rng() % 50) + 1, c = int(rng() % 50) + 1;
            t(1, s) = r;
            t(2, s) = c;
            t(3, s) = s;
            want.emplace_back(r, c, s);
        }
        sort_entry_table8(t.ref(), 3, n + 5, n, 3, Vec<int32_t>{1, 2}, 2);
        std::sort(want.begin(), want.end());
        for (int s = 1; s <= n; ++s) {
            ASSERT_EQ(t(1, s), std::get<0>(want[s - 1]));
            ASSERT_EQ(t(2, s), std::get<1>(want[s - 1]));
        }
        // The values moved with their keys: the multiset of (row, column, value) is kept.
        std::vector<std::tuple<int, int, double>> got;
        for (int s = 1; s <= n; ++s) got.emplace_back(int(t(1, s)), int(t(2, s)), t(3, s));
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(t(1, n + 1), -1.0);  // columns past n untouched
    }
}

// In every range [L, R] the largest key sits at R and the second largest in the middle, so
// each partition pushes the two largest and continues on [L, R - 2].
TEST(EntryTable, SortKeepsManyRangesPending) {
    const int n = 300;
    std::vector<int> pos(n), value(n, -1);
    for (int p = 0; p < n; ++p) pos[p] = p;
    int top = n, left = 0, right = n - 1;
    while (right - left + 1 >= 4) {
        const int mid = (left + right) / 2;
        value[pos[right]] = --top;
        value[pos[mid]] = --top;
        std::swap(pos[mid], pos[right - 1]);
        right -= 2;
    }
    int k = 0;
    for (int x = 0; x < n; ++x) {
        if (value[x] < 0) value[x] = k++;
    }
    Mat<double> t(3, n, 0.0);
    for (int s = 1; s <= n; ++s) {
        t(1, s) = value[s - 1];
        t(2, s) = 1;
        t(3, s) = -value[s - 1];
    }
    sort_entry_table(t.ref(), 3, n, n, 3, Vec<int32_t>{1}, 1);
    for (int s = 1; s <= n; ++s) {
        EXPECT_EQ(t(1, s), s - 1);
        EXPECT_EQ(t(3, s), -(s - 1));
    }
}

TEST(EntryTable, Hashia) {
    Mat<double> t(3, 4, 0.0);
    const double slots[4][3] = {{1, 2, 5.0}, {0, 0, 0}, {1, 1, 3.0}, {2, 2, 4.0}};
    for (int s = 1; s <= 4; ++s) {
        for (int r = 1; r <= 3; ++r) t(r, s) = slots[s - 1][r - 1];
    }
    Vec<int32_t> ia(3), ja(3);
    Vec<double> a(3);
    hashia(t.ref(), 4, 2, ia, ja, a, 3);
    EXPECT_TRUE((ia == Vec<int32_t>{1, 3, 4}));
    EXPECT_TRUE((ja == Vec<int32_t>{2, 1, 2}));
    EXPECT_TRUE((a == Vec<double>{5.0, 3.0, 4.0}));
    auto small = run_captured([&] { hashia(t.ref(), 4, 2, ia, ja, a, 2); });
    EXPECT_TRUE(small.stopped);
    EXPECT_EQ(small.output, " Too small parameter m in hashia:should be >            4\n");
    // An entry with an index above n is dropped from the table and reported.
    Mat<double> over = t;
    over(1, 2) = 3;
    over(2, 2) = 1;
    over(3, 2) = 1.0;
    Mat<double> col_over = t;
    col_over(1, 2) = 1;
    col_over(2, 2) = 7;
    for (Mat<double>* m : {&over, &col_over}) {
        auto out = run_captured([&] { hashia(m->ref(), 4, 2, ia, ja, a, 3); });
        EXPECT_FALSE(out.stopped);
        EXPECT_EQ(
            out.output,
            "           1  elements in HASH->IJA conversion had index(es) over            2\n");
        EXPECT_EQ((*m)(1, 2), 0.0);
        EXPECT_TRUE((ia == Vec<int32_t>{1, 3, 4}));
    }
    Mat<double> negative = t;
    negative(1, 2) = -1;
    negative(2, 2) = 1;
    auto neg = run_captured([&] { hashia(negative.ref(), 4, 2, ia, ja, a, 3); });
    EXPECT_TRUE(neg.stopped);
    EXPECT_NE(neg.output.find("hashia: index below 1"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
