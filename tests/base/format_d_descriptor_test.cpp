// The D edit descriptor (gfortran goldens of tests/tools/format_d_goldens.f90) and formats
// tried without stopping, as texts read from files need them.
#include <gtest/gtest.h>

#include <string>

#include "base/format.h"
#include "base/units.h"

namespace quarnel {
namespace {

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

TEST(FormatD, TriedFormatsReportInsteadOfStopping) {
    EXPECT_EQ(try_compile_format("(16I5"), nullptr);
    EXPECT_EQ(try_compile_format("(4Q20.12)"), nullptr);
    const auto ints = try_compile_format("(16I5)");
    ASSERT_NE(ints, nullptr);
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
