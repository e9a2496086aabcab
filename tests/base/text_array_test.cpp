// Fixed-length texts and 1-based arrays.
#include <gtest/gtest.h>

#include "base/array.h"
#include "base/listout.h"
#include "base/text.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(Text, FitTrimAdjust) {
    EXPECT_EQ(fit("abc", 5), "abc  ");
    EXPECT_EQ(fit("abcdef", 4), "abcd");
    EXPECT_EQ(trim("  ab  "), "  ab");
    EXPECT_EQ(len_trim("   "), 0u);
    EXPECT_EQ(left_adjust("  ab "), "ab   ");
    EXPECT_EQ(strip("  ab  "), "ab");
    // Trailing blanks do not count in a comparison, but case and leading blanks do.
    EXPECT_TRUE(text_eq("sol   ", "sol"));
    EXPECT_FALSE(text_eq("sol", "Sol"));
    EXPECT_FALSE(text_eq(" sol", "sol"));
}

TEST(Array, OneBasedColumnMajor) {
    Mat<double> m(3, 2);
    m(1, 1) = 1;
    m(3, 1) = 3;
    m(1, 2) = 4;
    // Element (i, j) lies at offset (j-1)*3 + (i-1), so (3, 1) is at 2 and (1, 2) at 3.
    EXPECT_EQ(m.data()[2], 3);
    EXPECT_EQ(m.data()[3], 4);
    MatRef<double> lead = m.leading(2, 2);
    // The block keeps the parent's column stride; with a stride of 2, (1, 2) would land on the 3.
    EXPECT_EQ(lead.ld, 3);
    EXPECT_EQ(lead(1, 2), 4);
    Vec<int> v{5, 6, 7};
    EXPECT_EQ(v(1), 5);
    EXPECT_EQ(v(3), 7);
}

TEST(Stop, StatusAndOutputAreReported) {
    auto r = testing::run_captured([] { stop_with("ERROR: bad", 3); });
    EXPECT_TRUE(r.stopped);
    // The 3 passed in is printed after the message and is not the exit status.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, " ERROR: bad           3\n");
    auto n = testing::run_captured([] { stop_normal(); });
    EXPECT_EQ(n.status, 0);
}

}  // namespace
}  // namespace quarnel
