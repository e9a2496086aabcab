// Free-format lines against gfortran's list-directed output (print *, ...).
#include "base/listout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quarnel {
namespace {

// Pins the column rules by whole lines. A default integer fills 12 columns, a 64-bit one 21, a
// float 17, a double 26 and a logical 2. A text takes a blank before it at the start of the line
// or after a number or logical, but none after another text, so "a", "b" gives " ab".
TEST(ListOut, MatchesGfortranLayout) {
    // The type picks the width, not the value: 123 as int64_t gets 18 blanks before it, where a
    // plain int would get 9.
    const int64_t k8 = 123;
    struct row {
        std::string got, want;
    } rows[] = {
        {list_text("x", 5), " x           5"},
        {list_text("a", "b"), " ab"},
        {list_text(1, 2), "           1           2"},
        {list_text("x", 5, "y"), " x           5 y"},
        {list_text(k8, "z"), "                  123 z"},
        {list_text(1.5f, "q"), "   1.50000000     q"},
        {list_text(1.5), "   1.5000000000000000     "},
        {list_text(1e-8f, 1e-8), "   9.99999994E-09   1.0000000000000000E-008"},
        {list_text(0.1f, 0.1, 1e9f, 1e9, 999999999.0f, 1e15, 1e16, 1e17),
         "  0.100000001      0.10000000000000001        1.00000000E+09   "
         "1000000000.0000000        1.00000000E+09   1000000000000000.0        "
         "10000000000000000.        1.0000000000000000E+017"},
        {list_text(0.0f, 0.0, -0.0f, -1.5f),
         "   0.00000000       0.0000000000000000       -0.00000000      -1.50000000    "},
        {list_text(true, false, "w", true), " T F w T"},
        {list_text(5, true), "           5 T"},
        {list_text(1e30f, -1e-300, std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::infinity()),
         "   1.00000002E+30  -1.0000000000000000E-300   3.40282347E+38         Infinity"},
        {list_text(std::numeric_limits<float>::quiet_NaN()), "              NaN"},
        {list_text("text", 1.5f, 2.5, 3, "end"),
         " text   1.50000000       2.5000000000000000                3 end"},
        {list_text(), ""},
        {list_text(123456789.0f, 0.09999f, 0.1000001f),
         "   123456792.       9.99900028E-02  0.100000098    "},
        {list_text("a", k8, k8), " a                  123                  123"},
        {list_text(-2147483647, std::numeric_limits<int64_t>::min()),
         " -2147483647 -9223372036854775808"},
        {list_text(1e100, 1e-100, 1e-38f, 9.9999999999999999e-2f, 0.99999999999f),
         "   1.0000000000000000E+100   1.0000000000000000E-100   9.99999935E-39  "
         "0.100000001       1.00000000    "},
        {list_text("", "a"), " a"},
        {list_text(5, ""), "           5 "},
    };
    // The comparison is exact, so trailing blanks count: a float in fixed notation ends with four
    // and a double with five, the columns an exponent would take. EXPECT_EQ lets the remaining
    // rows run after a mismatch.
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

}  // namespace
}  // namespace quarnel
