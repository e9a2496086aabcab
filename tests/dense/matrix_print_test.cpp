// Matrix printing against gfortran-made goldens (tests/tools/dense_print_goldens.f90): default
// formats, rows longer than ten values, titles on the console and on units, the 40-character
// format buffer, integer and 4-byte members, half-stored matrices.
#include "dense/matrix_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/console.h"
#include "base/units.h"
#include "dense/half_matrix.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::string golden(const std::string& name) {
    return testing::read_file(std::string(QUARNEL_TEST_DATA) + "/print_" + name + ".txt");
}

// The 3 x 3 matrix of the goldens, column by column.
Mat<double> values3() {
    const double v[9] = {1.5, 12345, 0.09999, 1234.56, 0, 99999.5, 0.01, -2.5, -1e-20};
    Mat<double> b(3, 3);
    for (int64_t k = 0; k < 9; ++k) b(k % 3 + 1, k / 3 + 1) = v[k];
    return b;
}

// a(i, j) = (i - 6.5) 10^(j - 6): fixed and exponent forms in every row.
Mat<double> values12(int64_t n) {
    Mat<double> a(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) {
            a(i, j) = (static_cast<double>(i) - 6.5) * std::pow(10.0, static_cast<double>(j - 6));
        }
    }
    return a;
}

std::string console_of(const std::function<void()>& f) {
    console_capture cap;
    f();
    return cap.text();
}

// What f writes to a unit connected to a fresh file.
std::string unit_output(const std::string& name, const std::function<void(int)>& f) {
    const std::string path = testing::scratch_folder("matrix_print") + "/" + name + ".txt";
    const int unit = 61;
    open_options opt;
    opt.status = file_status::replace;
    opt.action = file_action::write;
    open_unit(unit, path, opt);
    f(unit);
    close_unit(unit);
    return testing::read_file(path);
}

TEST(WriteMatrix, DefaultFormatOnTheConsole) {
    EXPECT_EQ(console_of([] { write_matrix_r8(values3(), "A22 matrix"); }),
              golden("default_3x3_console"));
    // Rows of 12 values: 10, an empty line, 2.
    EXPECT_EQ(console_of([] { write_matrix_r8(values12(12)); }), golden("default_12x12"));
    // Only the first n columns of a matrix with more columns than rows.
    Mat<double> c(2, 5);
    for (int64_t k = 0; k < 10; ++k) c(k % 2 + 1, k / 2 + 1) = static_cast<double>(k + 1);
    EXPECT_EQ(console_of([&] { write_matrix_r8(c); }), golden("rows_2x5"));
}

TEST(WriteMatrix, OnAUnit) {
    // The title is the record itself; every complete line of ten is followed by an empty one.
    EXPECT_EQ(
        unit_output("ten",
                    [](int u) { write_matrix_r8(values12(10), " Original G", std::nullopt, u); }),
        golden("default_10x10_unit"));
    EXPECT_EQ(
        unit_output("fixed",
                    [](int u) { write_matrix_r8(values3(), "G Inverse", "(100(f7.2,x))", u); }),
        golden("fixed_3x3_unit"));
    EXPECT_EQ(
        unit_output("wide",
                    [](int u) { write_matrix_r8(values3(), std::nullopt, "(10000f12.4)", u); }),
        golden("wide_f12"));
}

TEST(WriteMatrix, FormatBufferHoldsFortyCharacters) {
    // Characters 41 to 45 would make the format invalid; they are cut away.
    const std::string format = "(3f9.3)" + std::string(33, ' ') + "(((((";
    ASSERT_EQ(format.size(), 45u);
    EXPECT_EQ(console_of([&] { write_matrix_r8(values3(), std::nullopt, format); }),
              golden("long_format"));
}

TEST(WriteMatrix, TitlesAndEmptyMatrices) {
    EXPECT_EQ(console_of([] { write_matrix_r8(Mat<double>(), "A22 matrix"); }), " A22 matrix\n");
    EXPECT_EQ(console_of([] { write_matrix_r8(Mat<double>()); }), "");
    EXPECT_EQ(console_of([] { write_matrix_r8(Mat<double>(), " Original G"); }), "  Original G\n");
    EXPECT_EQ(
        unit_output("empty",
                    [](int u) { write_matrix_r8(Mat<double>(), "A22 matrix", std::nullopt, u); }),
        "A22 matrix\n");
}

TEST(WriteMatrix, BadFormatStopsBeforeAnyRow) {
    const auto r = testing::run_captured([] { write_matrix_r8(values3(), std::nullopt, "(3q5)"); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output.find("1.500"), std::string::npos);
}

TEST(WriteMatrix, IntegerAndFourByteMembers) {
    Mat<int32_t> k(11, 11);
    Mat<int64_t> k8(11, 11);
    for (int64_t j = 1; j <= 11; ++j) {
        for (int64_t i = 1; i <= 11; ++i) {
            k(i, j) = static_cast<int32_t>((i - 6) * 1000 * j + j);
            k8(i, j) = k(i, j);
        }
    }
    EXPECT_EQ(console_of([&] { write_matrix_i4(k); }), golden("int_11x11"));
    EXPECT_EQ(console_of([&] { write_matrix_i8(k8); }), golden("int_11x11"));
    const float v[9] = {1.5f, -0.25f, 3e7f, 2.0f / 3.0f, 0.0f, 1e-3f, 7.0f, 100.0f, -5000.0f};
    Mat<float> f(3, 3);
    for (int64_t q = 0; q < 9; ++q) f(q % 3 + 1, q / 3 + 1) = v[q];
    EXPECT_EQ(console_of([&] { write_matrix_r4(f); }), golden("real4_3x3"));
}

TEST(WritePacked, PrintsTheFullSymmetricMatrix) {
    // The packed upper triangle of the 3 x 3 goldens' matrix after mirroring its lower triangle.
    Mat<double> s = values3();
    for (int64_t j = 1; j <= 3; ++j) {
        for (int64_t i = 1; i < j; ++i) s(i, j) = s(j, i);
    }
    Vec<double> x(6);
    pack_half_r8(s, x);
    EXPECT_EQ(console_of([&] { write_packed_r8(x, "A22 matrix"); }),
              console_of([&] { write_matrix_r8(s, "A22 matrix"); }));
    EXPECT_EQ(unit_output("packed", [&](int u) { write_packed_r8(x, "t", "(100(f7.2,x))", u); }),
              unit_output("full", [&](int u) { write_matrix_r8(s, "t", "(100(f7.2,x))", u); }));
    Vec<float> xf(6);
    for (int64_t i = 1; i <= 6; ++i) xf(i) = static_cast<float>(x(i));
    EXPECT_EQ(console_of([&] { write_packed_r4(xf); }).size(), 3u * 37u);
    EXPECT_EQ(console_of([] { write_packed_r8(Vec<double>(), "A22 matrix"); }), " A22 matrix\n");
}

}  // namespace
}  // namespace quarnel
