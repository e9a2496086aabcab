// The D edit descriptor (gfortran goldens of tests/tools/format_d_goldens.f90) and formats
// tried without stopping, as texts read from files need them.
#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// The exponent part has four places, so a third exponent digit takes the place of the letter.
// 1.5e120 is 0.15 times ten to the 121st and ends in +121, while -1.0e-100 becomes -0.100 with
// exponent -99 and keeps its D.
TEST(FormatD, WritesLikeEWithTheLetterD) {
    EXPECT_EQ(format_lines("(4D23.15)", fmt_list(1.0, -7.125e-3, 1.5e120, 0.0)),
              std::vector<std::string>{"  0.100000000000000D+01 -0.712500000000000D-02  "
                                       "0.150000000000000+121  0.000000000000000D+00"});
    EXPECT_EQ(format_lines("(2D10.3)", fmt_list(-1.0e-100, 123456.0)),
              std::vector<std::string>{"-0.100D-99 0.123D+06"});
}

TEST(FormatD, ReadsDAndEExponents) {
    double y1 = 0, y2 = 0;
    EXPECT_EQ(read_format_text("  0.2500D+01 -0.3500E-01", "(2D12.4)", {&y1, &y2}), iostat_ok);
    EXPECT_EQ(y1, 2.5);
    EXPECT_EQ(y2, -3.5000000000000003e-02);
}

// On input a scale factor kP divides a field without an exponent by ten to the k and stays in
// force until the next one. Under 1P the text 1.5 gives 0.15; -325 in F6.1 first takes one implied
// decimal, -32.5, and -2P then makes it -3250. Fields with an exponent, such as 2.5E+00, are read
// as they stand.
TEST(FormatD, ScaleFactorsDivideFieldsWithoutExponent) {
    double z[4] = {};
    EXPECT_EQ(read_format_text("    1.5   2.5E+00  -325  0.25D-01", "(1P,F7.1,E10.1,-2PF6.1,D10.2)",
                               {&z[0], &z[1], &z[2], &z[3]}),
              iostat_ok);
    EXPECT_EQ(z[0], 1.4999999999999999E-01);
    EXPECT_EQ(z[1], 2.5);
    EXPECT_EQ(z[2], -3250.0);
    EXPECT_EQ(z[3], 2.5000000000000001E-02);
    // A leading 1P before a repeated real descriptor, as files of matrices carry it.
    double a = 0, b = 0;
    EXPECT_EQ(read_format_text("  0.1000D+01         2.5", "(1P2D12.4)", {&a, &b}), iostat_ok);
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 0.25);
    // Output formats do not take a nonzero scale factor.
    EXPECT_EQ(format_lines("(0P,F5.1)", fmt_list(1.5)), std::vector<std::string>{"  1.5"});
    // The factor is refused while the format is handled, with the caret under the P at index 5.
    const auto res = testing::run_captured([] { format_lines("(I3,2P,F5.1)", fmt_list(1, 1.5)); });
    EXPECT_TRUE(res.stopped);
    EXPECT_EQ(res.output,
              " Format error: Nonzero scale factor in an output format\n (I3,2P,F5.1)\n      ^\n");
}

TEST(FormatD, TriedFormatsReportInsteadOfStopping) {
    EXPECT_EQ(try_compile_format("(16I5"), nullptr);
    EXPECT_EQ(try_compile_format("(4Q20.12)"), nullptr);
    const auto ints = try_compile_format("(16I5)");
    ASSERT_NE(ints, nullptr);
    // The second argument picks the kind of number asked about: true for integers, false for
    // reals.
    EXPECT_TRUE(format_reads_numbers(*ints, true));
    EXPECT_FALSE(format_reads_numbers(*ints, false));
    for (const char* reals : {"(4E20.12)", "(3E25.16)", "(4D23.15)", "(5F10.3)", "(2G15.7)"}) {
        const auto p = try_compile_format(reals);
        ASSERT_NE(p, nullptr) << reals;
        EXPECT_TRUE(format_reads_numbers(*p, false)) << reals;
    }
    EXPECT_FALSE(format_reads_numbers(*try_compile_format("(16A5)"), true));
    EXPECT_FALSE(format_reads_numbers(*try_compile_format("('x')"), true));
}

}  // namespace
}  // namespace quarnel
