// Integer sorts: ascending keys with the companion as the same permutation (against
// std::stable_sort of the pairs), the insertion thresholds seen through stability on equal keys,
// strided ranges, and the row sorts of compressed rows.
#include "sparse/sort_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace quarnel {
namespace {

// The generator has a fixed seed, so each call returns the same sets. The sizes 21 and 22 lie on
// both sides of the length at which the key-and-companion sort begins to partition. All values fit
// in 32 bits, so check_sort can narrow them to int32_t keys without loss.
std::vector<std::vector<int64_t>> key_sets() {
    std::mt19937 rng(2);
    std::vector<std::vector<int64_t>> sets = {{}, {5}, {2, 1}};
    for (int n : {21, 22, 100, 5000}) {
        std::vector<int64_t> asc(n), desc(n), equal(n, 7), few(n), rnd(n);
        std::iota(asc.begin(), asc.end(), -n / 2);
        // Filling through reverse iterators puts 0 at the end and n - 1 at the front, which gives
        // a strictly falling sequence.
        std::iota(desc.rbegin(), desc.rend(), 0);
        // Only four values occur, -2 to 1, so long runs of equal keys meet the partitioning. The
        // conversion to int64_t comes before the subtraction because rng() is unsigned and would
        // wrap below zero.
        for (auto& x : few) x = int64_t(rng() % 4) - 2;
        for (auto& x : rnd) x = int64_t(int32_t(rng()));
        for (auto* v : {&asc, &desc, &equal, &few, &rnd}) sets.push_back(*v);
    }
    return sets;
}

// K is the key type and C the companion type. Each companion starts as the 0-based position of its
// key, so after the sort it tells where the key came from. The order among equal keys is left open
// here; the tests on thresholds and pivot rules pin it down.
template <class K, class C, class Sort>
void check_sort(Sort sort) {
    for (const auto& set : key_sets()) {
        std::vector<K> keys(set.begin(), set.end());
        std::vector<C> comp(keys.size());
        // The largest position is 4999, which a float companion still holds exactly.
        for (size_t i = 0; i < comp.size(); ++i) comp[i] = C(i);
        sort(int32_t(keys.size()), keys.data(), comp.data());
        std::vector<K> want(set.begin(), set.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(keys, want);
        std::vector<bool> seen(keys.size(), false);
        for (size_t i = 0; i < keys.size(); ++i) {
            const size_t from = size_t(comp[i]);
            // The bound must hold before seen and set are indexed, so a failure leaves the
            // function at once. With n companions all below n and none repeated, they form a
            // permutation.
            ASSERT_LT(from, keys.size());
            EXPECT_FALSE(seen[from]);
            seen[from] = true;
            EXPECT_EQ(K(set[from]), keys[i]);  // the companion moved with its key
        }
    }
}

// The pointer types in each lambda decide which companion type the call gets, so
// sort_i4_with_companion is exercised with both int32_t and float.
TEST(SortUtils, KeyAndCompanionSorts) {
    check_sort<int32_t, int32_t>(
        [](int32_t n, int32_t* k, int32_t* c) { sort_i4_with_companion(n, k, c); });
    check_sort<int32_t, float>(
        [](int32_t n, int32_t* k, float* c) { sort_i4_with_companion(n, k, c); });
    check_sort<int32_t, double>(
        [](int32_t n, int32_t* k, double* c) { sort_i4_with_companion8(n, k, c); });
    check_sort<int64_t, int32_t>(
        [](int32_t n, int64_t* k, int32_t* c) { sort_i8_with_companion(n, k, c); });
    check_sort<int64_t, int64_t>(
        [](int32_t n, int64_t* k, int64_t* c) { sort_i8_with_companion8(n, k, c); });
}

// Equal keys show which segments are only insertion-sorted: insertion never swaps equal keys.
TEST(SortUtils, InsertionThresholds) {
    for (int n : {21, 22}) {
        std::vector<int32_t> keys(n, 3), comp(n);
        std::iota(comp.begin(), comp.end(), 1);
        sort_i4_with_companion(n, keys.data(), comp.data());
        std::vector<int32_t> identity(n);
        std::iota(identity.begin(), identity.end(), 1);
        if (n == 21) {
            EXPECT_EQ(comp, identity);
        } else {
            EXPECT_NE(comp, identity);  // 22 elements are partitioned
        }
    }
    // The range quicksort has its own, higher limit: 33 equal keys keep their order, 34 do not.
    for (int n : {33, 34}) {
        std::vector<int32_t> keys(n, 3), comp(n);
        std::iota(comp.begin(), comp.end(), 1);
        quicksort_i4_range_with_companion(1, n, strided_ref<int32_t>(keys.data()),
                                          strided_ref<int32_t>(comp.data()));
        std::vector<int32_t> identity(n);
        std::iota(identity.begin(), identity.end(), 1);
        if (n == 33) {
            EXPECT_EQ(comp, identity);
        } else {
            EXPECT_NE(comp, identity);  // a range of 34 is partitioned
        }
    }
}

// The order of equal keys is fixed by the pivot rule: the key-and-companion sort takes the
// median of three keys, the range quicksort the middle key. Orders from
// tests/tools/sort_companion_orders.py, which also shows that the other rule changes them.
TEST(SortUtils, PivotRulesFixTheOrderOfEqualKeys) {
    // Sixty keys exceed both insertion limits, 21 and 33, so both sorts have to choose pivots. The
    // values run only from 0 to 4, which leaves many ties whose order depends on the pivot.
    const std::vector<int32_t> keys = {1, 4, 0, 2, 0, 3, 3, 3, 3, 1, 0, 3, 0, 3, 3, 4, 0, 3, 2, 1,
                                       4, 0, 2, 0, 0, 0, 4, 0, 3, 1, 3, 0, 4, 1, 3, 3, 4, 1, 2, 1,
                                       1, 3, 2, 0, 3, 4, 0, 1, 2, 0, 2, 4, 3, 4, 1, 2, 2, 4, 3, 4};
    // Entries are 1-based original positions. The two orders agree for the first 26 entries and
    // part at the 27th, 51 here against 57 below; both positions hold the key 2, so the sorted
    // keys are the same either way.
    const std::vector<int32_t> median_order = {
        50, 3,  5,  47, 44, 11, 13, 32, 28, 17, 26, 25, 24, 22, 55, 48, 41, 40, 38, 34,
        30, 20, 1,  10, 23, 19, 51, 49, 4,  57, 43, 56, 39, 53, 6,  45, 7,  42, 8,  9,
        36, 35, 12, 14, 31, 15, 29, 59, 18, 58, 54, 60, 52, 2,  46, 37, 33, 16, 27, 21};
    const std::vector<int32_t> middle_order = {
        50, 3,  5,  47, 44, 11, 13, 32, 28, 17, 26, 25, 24, 22, 55, 48, 41, 40, 38, 34,
        30, 20, 1,  10, 23, 19, 57, 56, 51, 49, 4,  43, 39, 59, 53, 6,  45, 7,  42, 8,
        9,  36, 35, 12, 14, 31, 15, 29, 18, 37, 46, 33, 2,  52, 54, 16, 27, 58, 21, 60};
    std::vector<int32_t> k = keys, c(keys.size());
    std::iota(c.begin(), c.end(), 1);
    sort_i4_with_companion(int32_t(k.size()), k.data(), c.data());
    EXPECT_EQ(c, median_order);
    std::vector<int64_t> k8(keys.begin(), keys.end());
    // The previous sort permuted c, so it has to be numbered afresh before each run.
    std::iota(c.begin(), c.end(), 1);
    sort_i8_with_companion(int32_t(k8.size()), k8.data(), c.data());
    EXPECT_EQ(c, median_order);
    k = keys;
    std::iota(c.begin(), c.end(), 1);
    quicksort_i4_range_with_companion(1, int32_t(k.size()), strided_ref<int32_t>(k.data()),
                                      strided_ref<int32_t>(c.data()));
    EXPECT_EQ(c, middle_order);
}

// Ranges are 1-based and inclusive, and element i of a strided view lies at buffer index (i - 1) *
// stride. Lengths 33 and 34 straddle the limit of the range quicksort.
TEST(SortUtils, StridedRangeSorts) {
    std::mt19937 rng(4);
    for (int len : {0, 1, 2, 33, 34, 200, 3000}) {
        // For len 0, hi is 4, below lo, and the sorts must accept that as an empty range.
        const int stride = 3, lo = 5, hi = lo + len - 1;
        // Leaves five elements beyond hi, so that a write past the end of the range lands in the
        // buffer and shows up in the comparison.
        std::vector<int32_t> buf(size_t(stride * (hi + 5)));
        for (auto& x : buf) x = int32_t(rng() % 1000) - 500;
        std::vector<int32_t> comp_buf(buf.size());
        // The companion is computed from its key, so a pair can be checked after sorting without
        // knowing which of several equal keys moved.
        for (size_t i = 0; i < comp_buf.size(); ++i) comp_buf[i] = buf[i] * 10 + 1;
        for (int method = 0; method < 4; ++method) {
            std::vector<int32_t> k = buf, c = comp_buf;
            const strided_ref<int32_t> kv = strided(k.data(), stride), cv = strided(c.data(), stride);
            switch (method) {
                case 0:
                    insertion_sort_i4(lo, hi, kv);
                    break;
                case 1:
                    insertion_sort_i4_with_companion(lo, hi, kv, cv);
                    break;
                case 2:
                    quicksort_i4_range(lo, hi, kv);
                    break;
                case 3:
                    quicksort_i4_range_with_companion(lo, hi, kv, cv);
                    break;
            }
            std::vector<int32_t> want;
            for (int i = lo; i <= hi; ++i) want.push_back(buf[size_t((i - 1) * stride)]);
            std::sort(want.begin(), want.end());
            for (size_t p = 0; p < k.size(); ++p) {
                const bool in_range =
                    p % stride == 0 && int(p / stride) + 1 >= lo && int(p / stride) + 1 <= hi;
                // Slots between strides and elements outside lo..hi must come back unchanged, in
                // keys and companions alike.
                if (!in_range) {
                    EXPECT_EQ(k[p], buf[p]);
                    EXPECT_EQ(c[p], comp_buf[p]);
                } else {
                    // With stride 3 and lo 5, the first sorted slot is p = 12, and 12 / 3 - 4 = 0
                    // is the first wanted key.
                    EXPECT_EQ(k[p], want[p / stride - (lo - 1)]);
                    // The odd methods are the two that take a companion.
                    if (method % 2 == 1) {
                        EXPECT_EQ(c[p], k[p] * 10 + 1);
                    }
                }
            }
        }
    }
    // The insertion sort is stable.
    std::vector<int32_t> keys = {2, 1, 2, 1}, comp = {1, 2, 3, 4};
    insertion_sort_i4_with_companion(1, 4, strided_ref<int32_t>(keys.data()),
                                     strided_ref<int32_t>(comp.data()));
    EXPECT_EQ(comp, (std::vector<int32_t>{2, 4, 1, 3}));
}

// Row i occupies ia(i) to ia(i + 1) - 1, so equal neighbouring starts, 5 and 5, make row 2 empty,
// and the last start, 8, is one past the seven entries.
TEST(SortUtils, RowSorts) {
    // Rows: (3, 1, 2, 2), (), (7), (5, 4).
    const Vec<int32_t> ia = {1, 5, 5, 6, 8};
    const Vec<int64_t> ia8 = {1, 5, 5, 6, 8};
    const Vec<int32_t> ja0 = {3, 1, 2, 2, 7, 5, 4};
    const Vec<double> a0 = {30, 10, 20, 21, 70, 50, 40};
    Vec<int32_t> ja = ja0;
    Vec<double> a = a0;
    sort_ija_columns(4, ia, ja, a);
    // Column 7 of row 3 stays ahead of 4 and 5 of row 4, since sorting must not cross a row
    // boundary.
    EXPECT_TRUE((ja == Vec<int32_t>{1, 2, 2, 3, 7, 4, 5}));
    EXPECT_EQ(a(1), 10);
    EXPECT_TRUE((a(2) == 20 && a(3) == 21) || (a(2) == 21 && a(3) == 20));  // duplicates kept
    EXPECT_EQ(a(4), 30);
    EXPECT_EQ(a(6), 40);
    Vec<int32_t> ja8 = ja0;
    Vec<double> a8 = a0;
    sort_ija8_columns(4, ia8, ja8, a8);
    EXPECT_TRUE(ja8 == ja);
    Vec<int32_t> jf = ja0;
    Vec<float> af = {30, 10, 20, 21, 70, 50, 40};
    sort_ija_columns_val4(4, ia, jf, af);
    EXPECT_TRUE(jf == ja);
    EXPECT_EQ(af(6), 40.0f);
    Vec<int32_t> jf8 = ja0;
    Vec<float> af8 = af;
    sort_ija8_columns_val4(4, ia8, jf8, af8);
    EXPECT_TRUE(jf8 == ja);
    // Remapping reverses the columns 1..7; the single entry of row 3 is mapped too.
    Vec<int32_t> map = {7, 6, 5, 4, 3, 2, 1};
    Vec<int32_t> jr = ja0;
    Vec<double> ar = a0;
    // The map sends column c to 8 - c before the sort: row 1 turns from 3, 1, 2, 2 into 5, 7, 6, 6
    // and is then ordered as 5, 6, 6, 7, so value 30 comes first and 10 last.
    remap_sort_ija_columns(4, ia, jr, ar, map);
    EXPECT_TRUE((jr == Vec<int32_t>{5, 6, 6, 7, 1, 3, 4}));
    EXPECT_EQ(ar(1), 30);
    EXPECT_EQ(ar(4), 10);
    EXPECT_EQ(ar(5), 70);
    // Columns 5, 4 of row 4 map to 3, 4, already ascending, so its values 50, 40 stay in place,
    // unlike in the plain sort.
    EXPECT_EQ(ar(6), 50);
    Vec<int32_t> unchanged = ja0;
    Vec<double> ua = a0;
    // With zero rows nothing may be touched, even though ia still describes four.
    sort_ija_columns(0, ia, unchanged, ua);
    EXPECT_TRUE(unchanged == ja0);
}

}  // namespace
}  // namespace quarnel
