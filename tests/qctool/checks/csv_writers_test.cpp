// Comma-separated writers: renderings, open lines, quoting and column-per-line matrices.
#include "qctool/checks/csv_writers.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Runs the writes on a fresh unit and returns the file's bytes.
template <class F>
std::string written(F writes) {
    // Starts each call from reset units and the same path, and closes the unit before reading, so
    // that the bytes compared are the finished file.
    reset_units();
    const std::string path = testing::scratch_folder("qc") + "/out.csv";
    open_unit(31, path);
    writes(31);
    close_unit(31);
    return testing::read_file(path);
}

TEST(Csv, Numbers) {
    EXPECT_EQ(written([](int u) { csv_write_integer(u, 42, true); }), "42\n");
    // With false the line stays open behind a comma; ending the line adds the break but keeps that
    // comma.
    EXPECT_EQ(written([](int u) {
                  csv_write_integer(u, -7, false);
                  csv_end_line(u);
              }),
              "-7,\n");
    // Integers get at most 10 characters. -1000000000 needs 11 with its sign and becomes ten
    // asterisks; -999999999 on the next line just fits.
    EXPECT_EQ(written([](int u) { csv_write_integer(u, -1000000000, true); }), "**********\n");
    EXPECT_EQ(written([](int u) { csv_write_integer(u, -999999999, true); }), "-999999999\n");
    struct RealCase {
        float value;
        const char* text;
    };
    // Fixed form with 6 significant digits inside [0.1, 10^6), exponent form outside.
    for (const RealCase& c : std::vector<RealCase>{{1.5f, "1.50000"},
                                                   {0.25f, "0.250000"},
                                                   {-2.f, "-2.00000"},
                                                   {123456.4f, "123456."},
                                                   {9.9999996f, "10.0000"},
                                                   {1.0e7f, "0.100000E+08"},
                                                   {0.05f, "0.500000E-01"}}) {
        // The form is chosen after rounding: 9.9999996 becomes 10.0000, giving up a decimal to
        // stay at 6 digits. 0.05 lies below 0.1 and goes to exponent form.
        EXPECT_EQ(csv_real_text(c.value), c.text) << c.value;
    }
    // Doubles carry 12 significant digits.
    EXPECT_EQ(csv_double_text(1.5), "1.50000000000");
    EXPECT_EQ(csv_double_text(1.0e15), "0.100000000000E+16");
    // The mantissa starts at 0.1, so 1.0e-120 has exponent -119. Three exponent digits leave no
    // room for the E.
    EXPECT_EQ(csv_double_text(1.0e-120), "0.100000000000-119");
    EXPECT_EQ(written([](int u) { csv_write_real(u, 1.0e7f, false); }), "0.100000E+08,");
}

TEST(Csv, VectorsAndTexts) {
    const Vec<int32_t> v{1, 2, 3};
    EXPECT_EQ(written([&](int u) { csv_write_integer_vector(u, v); }), "1,2,3\n");
    EXPECT_EQ(written([&](int u) { csv_write_integer_vector(u, v, false); }), "1,2,3,");
    EXPECT_EQ(written([](int u) { csv_write_double_vector(u, Vec<double>{0.5}); }),
              "0.500000000000\n");
    EXPECT_EQ(written([](int u) { csv_write_text(u, "a\"b", true); }), "\"a\"\"b\"\n");
    // Each of the two quotes is doubled and a pair encloses them, 6 in all.
    EXPECT_EQ(written([](int u) { csv_write_text(u, "\"\"", true); }), "\"\"\"\"\"\"\n");
    EXPECT_EQ(written([](int u) { csv_write_text(u, "    ", true); }), "\"\"\n");
    // Blanks are cut at the end only; the leading one is data and stays.
    EXPECT_EQ(written([](int u) { csv_write_text(u, " x  ", false); }), "\" x\",");
    const Vec<std::string> t{"ab ", "c,d", "e  "};
    EXPECT_EQ(written([&](int u) { csv_write_text_vector(u, t); }), "\"ab\",\"c,d\",\"e\"\n");
}

TEST(Csv, Matrices) {
    Mat<int32_t> m(2, 3);
    // The value tells its place: 21 is row 2, column 1. The first line, 11,21, is thus column 1,
    // and each column makes a line.
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) m(i, j) = 10 * i + j;
    EXPECT_EQ(written([&](int u) { csv_write_integer_matrix(u, m); }), "11,21\n12,22\n13,23\n");
    // No columns means no lines, so the file is empty rather than holding a bare line break.
    EXPECT_EQ(written([](int u) { csv_write_integer_matrix(u, Mat<int32_t>(2, 0)); }), "");
    Mat<std::string> t(2, 1);
    t(1, 1) = "x";
    t(2, 1) = "y\"";
    EXPECT_EQ(written([&](int u) { csv_write_text_matrix(u, t); }), "\"x\",\"y\"\"\"\n");
    Mat<float> r(1, 2);
    r(1, 1) = 1.5f;
    r(1, 2) = 0.25f;
    // One row with two columns gives two lines of one value, without commas.
    EXPECT_EQ(written([&](int u) { csv_write_real_matrix(u, r); }), "1.50000\n0.250000\n");
}

}  // namespace
}  // namespace quarnel
