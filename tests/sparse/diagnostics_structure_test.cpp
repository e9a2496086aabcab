// Compressed-row structure utilities: dense-to-rows conversion, the entry count, the strict
// structure check with its messages, and the range sorts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "diagnostics_fixtures.h"
#include "sparse/diagnostics/ija_structure.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_ija;
using testing::run_captured;

// Each dense column, from the diagonal down, becomes one compressed row, with ja holding the dense
// row index. Zeros are skipped, -0.0 included, while NaN counts as an entry.
TEST(IjaStructure, DenseToRowsReadsTheLowerTriangleByColumns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Column-major 3 x 3: below the diagonal 2 (2,1), NaN (3,2); above it values never read.
    Mat<double> A(3, 3, 0.0);
    A(1, 1) = 4.0;
    A(2, 1) = 2.0;
    A(3, 2) = nan;
    A(3, 3) = 1.0;
    A(1, 3) = 77.0;  // above the diagonal: ignored
    A(2, 2) = -0.0;  // a zero diagonal
    Vec<int32_t> ia(4), ja(5);
    Vec<double> a(5);
    int32_t status = 9;
    kelpo_dense_to_ija4(A.ref(), ia, ja, a, status);
    ASSERT_EQ(status, 0);
    // Column 1 keeps rows 1 and 2, column 2 only the NaN in row 3, and column 3 its diagonal. The
    // starts are therefore 1, 3, 4, and the last pointer 5 is one past the four entries.
    EXPECT_EQ(ia.raw(), (std::vector<int32_t>{1, 3, 4, 5}));
    EXPECT_EQ(ja(1), 1);
    EXPECT_EQ(ja(2), 2);
    EXPECT_EQ(ja(3), 3);
    EXPECT_TRUE(std::isnan(a(3)));
    EXPECT_EQ(ja(4), 3);
    // With the flag the zero diagonal is stored as an explicit 0.0.
    Vec<int64_t> ia8(4);
    // Column 2 now stores its diagonal before the NaN, so five entries fill ja and a exactly and
    // the later pointers move up by one.
    kelpo_dense_to_ija8(A.ref(), ia8, ja, a, status, true);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ia8.raw(), (std::vector<int64_t>{1, 3, 5, 6}));
    EXPECT_EQ(ja(3), 2);
    EXPECT_EQ(a(3), 0.0);
    EXPECT_EQ(kelpo_count_dense_nonzeros(A.ref()), 4);
    EXPECT_EQ(kelpo_count_dense_nonzeros(A.ref(), true), 5);
}

TEST(IjaStructure, DenseToRowsStatuses) {
    Mat<double> wide(2, 3, 1.0);
    // The -5 fill makes a write visible: both failing calls must leave ia as it was.
    Vec<int32_t> ia(4, -5), ja(9, -5);
    Vec<double> a(9, -5.0);
    int32_t status = 0;
    kelpo_dense_to_ija4(wide.ref(), ia, ja, a, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(ia(1), -5);  // untouched
    Mat<double> full(3, 3, 1.0);
    // The lower triangle of a full 3 x 3 has 3 + 2 + 1 = 6 entries, one more than ja_small holds.
    // The array a has room for 9, so one short array is enough for status -2.
    Vec<int32_t> ja_small(5);
    kelpo_dense_to_ija4(full.ref(), ia, ja_small, a, status);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(ia(1), -5);
    Mat<double> none(0, 0);
    // With n = 0 the pointer array still has its one closing element, which must be 1.
    Vec<int32_t> ia1(1), empty_ja;
    Vec<double> empty_a;
    kelpo_dense_to_ija4(none.ref(), ia1, empty_ja, empty_a, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ia1(1), 1);
    // A 3 x 2 array counts A(1,1), A(2,1), A(3,1), A(2,2), A(3,2).
    Mat<double> tall(3, 2, 1.0);
    EXPECT_EQ(kelpo_count_dense_nonzeros(tall.ref()), 5);
}

TEST(IjaStructure, CheckStopsAtTheFirstFault) {
    struct fault {
        testing::ija_arrays m;
        std::string output;
        bool verbose = false;
    };
    // An empty row is a fault: the first matrix has ia = 1, 2, 2, 3, and ia(2) = 2 exceeds ia(3) -
    // 1 = 1. The verbose cases show the order of work: the pointer test of a row comes before its
    // listing, and the listing before the duplicate test.
    const fault faults[] = {
        {make_ija({{{1, 1}}, {}, {{3, 1}}}), " ERROR: ia(i) > ia(i+1)-1\n"},
        {make_ija({{{1, 1}}, {}, {{3, 1}}}), "ia=    1    1; ja=   1\n ERROR: ia(i) > ia(i+1)-1\n",
         true},
        {make_ija({{{1, 1}, {0, 1}}, {{2, 1}}}), " ERROR: zero or negative j\n"},
        {make_ija({{{1, 1}, {5, 1}}, {{2, 1}}}), " ERROR: j greater than neq\n"},
        {make_ija({{{1, 1}, {5, 1}, {5, 1}}, {{2, 1}}, {{3, 1}}, {{4, 1}}, {{5, 1}}}),
         "ia=    1    3; ja=   1   5   5\n ERROR: j found twice or more\n", true},
        // Row 3 lists column 2, which row 2 listed (its diagonal): found twice.
        {make_ija({{{1, 1}}, {{2, 1}}, {{3, 1}, {2, 1}}}), " ERROR: j found twice or more\n"},
    };
    for (const fault& f : faults) {
        const auto r = run_captured(
            [&] { kelpo_check_ija4_structure(f.m.n, f.m.ia, f.m.ja, f.m.a, f.verbose); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, f.output);
    }
    const auto m = make_ija({{{1, 1}}});
    auto r = run_captured([&] { kelpo_check_ija8_structure(0, m.ia8, m.ja, m.a); });
    EXPECT_EQ(r.output, " ERROR: neq < 1\n");
    Vec<int32_t> ia = {0, 1};
    r = run_captured([&] { kelpo_check_ija4_structure(1, ia, m.ja, m.a); });
    EXPECT_EQ(r.output, " ERROR: zero or negative ia\n");
    // A lower-triangle column that no row from it on listed is accepted.
    const auto ok = make_ija({{{3, 1}}, {{2, 1}, {1, 1}}, {{3, 1}}});
    // Column 3 appears in rows 1 and 3 without being a duplicate, because its earlier listing lies
    // above row 3. Row 2 may list column 1 because row 1 did not.
    r = run_captured([&] { kelpo_check_ija8_structure(3, ok.ia8, ok.ja, ok.a); });
    EXPECT_FALSE(r.stopped);
}

TEST(IjaStructure, RangeSortsSortEveryShape) {
    std::mt19937 gen(5);
    // Length 0 gives the range 3 to 2, which must leave the array alone.
    for (int32_t len : {0, 1, 11, 12, 40, 500}) {
        for (int shape = 0; shape < 4; ++shape) {
            // Two guard elements stay on each side of the sorted range. At -100 they are below
            // every key, so a sort reaching past either end would show in the full comparison.
            Vec<int32_t> x(len + 4, -100);
            for (int32_t i = 3; i < 3 + len; ++i) {
                const int32_t k = i - 3;
                x(i) = shape == 0   ? k
                       : shape == 1 ? len - k
                       : shape == 2 ? 7
                                    : static_cast<int32_t>(gen() % 50);
            }
            Vec<int32_t> y = x;
            std::vector<int32_t> want = x.raw();
            // Position 3 counted from one is offset 2, and the inclusive end 2 + len becomes the
            // exclusive end of std::sort.
            std::sort(want.begin() + 2, want.begin() + 2 + len);
            kelpo_sort_int_range(3, 2 + len, x);
            kelpo_insertion_sort_int_range(3, 2 + len, y);
            EXPECT_EQ(x.raw(), want) << len << " " << shape;
            EXPECT_EQ(y.raw(), want);
        }
    }
}

}  // namespace
}  // namespace quarnel
