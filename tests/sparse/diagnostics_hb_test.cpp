// Harwell-Boeing writer and readers: the written layout, round trips (several right-hand sides,
// each on new lines, D exponents), files written by scipy, our file as scipy reads it
// (tests/tools/harwell_boeing_reference.py), and the status of every failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/units.h"
#include "diagnostics_fixtures.h"
#include "sparse/diagnostics/harwell_boeing.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_ija;
using testing::read_file;
using testing::scratch_folder;
using testing::write_file;

const std::string data_dir = std::string(QUARNEL_TEST_DATA) + "/diagnostics/";

std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }
std::string i14(int64_t v) { return fmt_I(v, 14); }

// The symmetric matrix of the scipy script: upper triangle by rows.
testing::ija_arrays script_matrix() {
    return make_ija({{{1, 4.0}, {2, 1.0}, {3, 0.75}, {4, -0.5}},
                     {{2, 5.0}, {3, 2.0}},
                     {{3, 6.0}, {5, 1.5}},
                     {{4, 3.0}},
                     {{5, -7.125e-3}}});
}

TEST(HarwellBoeing, WritesTheSmallExampleColumnByColumn) {
    const std::string dir = scratch_folder("hb");
    const auto m = make_ija({{{1, 4.0}, {2, 1.0}}, {{2, 3.0}}, {{3, 2.0}}});
    int32_t status = 99;
    kelpo_write_hb(dir + "/small.hb", "EXAMPLE", "K1", m.ia, m.ja, m.a, status);
    ASSERT_EQ(status, 0);
    const std::string want =
        pad("EXAMPLE", 72) + "K1      \n" +
        "             3             1             1             1             0\n" + "RSA" +
        std::string(11, ' ') + "             3             3             4             0\n" +
        pad("(16I5)", 16) + pad("(16I5)", 16) + pad("(4E20.12)", 20) + std::string(20, ' ') + "\n" +
        "    1    3    4    5\n" + "    1    2    2    3\n" +
        "  0.400000000000E+01  0.100000000000E+01  0.300000000000E+01  0.200000000000E+01\n";
    EXPECT_EQ(read_file(dir + "/small.hb"), want);
    // The name "*" writes the same text to standard output.
    console_capture cap;
    kelpo_write_hb("*", "EXAMPLE", "K1", m.ia, m.ja, m.a, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(cap.text(), want);
}

TEST(HarwellBoeing, LineCountsAndFormatsFollowTheSizes) {
    const std::string dir = scratch_folder("hb");
    // n = 16 diagonal: PTRCRD 2 with (16I5), INDCRD 1, VALCRD 4.
    auto diag = [](int32_t n, int32_t last_col) {
        std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<std::size_t>(n));
        for (int32_t i = 1; i <= n; ++i) rows[static_cast<std::size_t>(i - 1)] = {{i, 1.0}};
        rows.back()[0].first = last_col;
        return make_ija(rows);
    };
    int32_t status = 0;
    auto m = diag(16, 16);
    kelpo_write_hb(dir + "/d16.hb", "", "", m.ia, m.ja, m.a, status, 0, nullptr, "E25.16");
    std::string text = read_file(dir + "/d16.hb");
    EXPECT_NE(
        text.find("\n             7             2             1             4             0\n"),
        std::string::npos);
    EXPECT_NE(text.find(pad("(16I5)", 16) + pad("(16I5)", 16) + pad("(4E25.16)", 20)),
              std::string::npos);
    // A column index of 100000 switches the indices to (8I10): INDCRD (16-1)/8+1 = 2.
    m = diag(16, 100000);
    kelpo_write_hb(dir + "/wide.hb", "", "", m.ia, m.ja, m.a, status);
    text = read_file(dir + "/wide.hb");
    EXPECT_NE(
        text.find("\n             8             2             2             4             0\n"),
        std::string::npos);
    EXPECT_NE(text.find(pad("(16I5)", 16) + pad("(8I10)", 16)), std::string::npos);
    // nnz = 0: one empty index line and one empty value line.
    const auto empty = make_ija({{}, {}});
    kelpo_write_hb(dir + "/empty.hb", "", "", empty.ia, empty.ja, empty.a, status);
    text = read_file(dir + "/empty.hb");
    EXPECT_EQ(text.substr(text.size() - 18), "    1    1    1\n\n\n");
}

TEST(HarwellBoeing, RoundTripWithTwoRightHandSidesOfFiveValues) {
    const std::string dir = scratch_folder("hb");
    const auto m = script_matrix();
    const Vec<double> rhs = {1.5, -2.0, 0.25, 3.0, 4.0, -1.0, 0.5, 8.0, -0.125, 6.0};
    int32_t status = 0;
    for (const char* number_format : {"E20.12", "D23.15"}) {
        const std::string file = dir + "/rt.hb";
        kelpo_write_hb_ia8(file, "round trip", "RT", m.ia8, m.ja, m.a, status, 2, &rhs,
                           number_format);
        ASSERT_EQ(status, 0);
        // Each right-hand side of five values takes two lines.
        EXPECT_NE(read_file(file).find(
                      "\n             9             1             1             3             4\n"),
                  std::string::npos);
        int32_t nrow = 0, ncol = 0, nrhs = 0;
        int64_t nnz = 0;
        kelpo_hb_inquire(file, nrow, ncol, nnz, nrhs, status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(nrow, 5);
        EXPECT_EQ(ncol, 5);
        EXPECT_EQ(nnz, 10);
        EXPECT_EQ(nrhs, 2);
        Vec<int32_t> ia(ncol + 1), ja(nnz);
        Vec<double> a(nnz);
        Mat<double> b(nrow, nrhs);
        std::string title, key;
        kelpo_read_hb_rhs(file, ia, ja, a, status, b, &title, &key);
        ASSERT_EQ(status, 0) << number_format;
        EXPECT_EQ(title, pad("round trip", 72));
        EXPECT_EQ(key, pad("RT", 8));
        EXPECT_EQ(ia.raw(), m.ia.raw());
        EXPECT_EQ(ja.raw(), m.ja.raw());
        EXPECT_EQ(a.raw(), m.a.raw());
        for (int j = 1; j <= 2; ++j)
            for (int i = 1; i <= 5; ++i) EXPECT_EQ(b(i, j), rhs((j - 1) * 5 + i));
        // The reader without right-hand sides and the 8-byte reader give the same arrays.
        Vec<int64_t> ia8(ncol + 1);
        kelpo_read_hb_ia8(file, ia8, ja, a, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ia8.raw(), m.ia8.raw());
    }
    EXPECT_NE(read_file(dir + "/rt.hb").find("-0.712500000000000D-02"), std::string::npos);
}

// Two right-hand sides of five values in (4E20.12): each begins on a new line (4 + 1 values,
// twice), which the readers and the writer use; written as one run (4 + 4 + 2), the second
// right-hand side runs out of lines and the read fails rather than taking wrong values.
TEST(HarwellBoeing, EachRightHandSideBeginsOnANewLine) {
    const std::string dir = scratch_folder("hb");
    const std::vector<double> b1 = {1.5, -2.0, 0.25, 3.0, 4.0}, b2 = {-1.0, 0.5, 8.0, -0.125, 6.0};
    auto values = [](const std::vector<double>& v, std::size_t from, std::size_t to) {
        std::string line;
        for (std::size_t i = from; i < to; ++i) line += fmt_E(v[i], 20, 12);
        return line + "\n";
    };
    std::vector<double> run = b1;
    run.insert(run.end(), b2.begin(), b2.end());
    auto file = [&](int32_t rhscrd, const std::string& rhs_lines) {
        return pad("DIAGONAL", 72) + "D5      \n" + i14(4 + rhscrd) + i14(1) + i14(1) + i14(2) +
               i14(rhscrd) + "\n" + "RSA" + std::string(11, ' ') + i14(5) + i14(5) + i14(5) +
               i14(0) + "\n" + pad("(16I5)", 16) + pad("(16I5)", 16) + pad("(4E20.12)", 20) +
               pad("(4E20.12)", 20) + "\n" + "F  " + std::string(11, ' ') + i14(2) + i14(0) + "\n" +
               "    1    2    3    4    5    6\n    1    2    3    4    5\n" +
               values({1, 2, 3, 4, 5}, 0, 4) + values({1, 2, 3, 4, 5}, 4, 5) + rhs_lines;
    };
    const std::string by_rhs =
        file(4, values(b1, 0, 4) + values(b1, 4, 5) + values(b2, 0, 4) + values(b2, 4, 5));
    const std::string one_run = file(3, values(run, 0, 4) + values(run, 4, 8) + values(run, 8, 10));
    write_file(dir + "/by_rhs.hb", by_rhs);
    write_file(dir + "/one_run.hb", one_run);

    Vec<int32_t> ia(6), ja(5);
    Vec<double> a(5);
    Mat<double> b(5, 2, -9.0);
    int32_t status = -99;
    kelpo_read_hb_rhs(dir + "/by_rhs.hb", ia, ja, a, status, b);
    ASSERT_EQ(status, 0);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(b(i, 1), b1[static_cast<std::size_t>(i - 1)]) << i;
        EXPECT_EQ(b(i, 2), b2[static_cast<std::size_t>(i - 1)]) << i;
    }
    kelpo_read_hb_rhs(dir + "/one_run.hb", ia, ja, a, status, b);
    EXPECT_EQ(status, 4);

    // The writer lays the right-hand sides out the same way.
    const auto m = make_ija({{{1, 1.0}}, {{2, 2.0}}, {{3, 3.0}}, {{4, 4.0}}, {{5, 5.0}}});
    const Vec<double> rhs = {1.5, -2.0, 0.25, 3.0, 4.0, -1.0, 0.5, 8.0, -0.125, 6.0};
    kelpo_write_hb(dir + "/written.hb", "DIAGONAL", "D5", m.ia, m.ja, m.a, status, 2, &rhs);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(dir + "/written.hb"), by_rhs);
}

TEST(HarwellBoeing, ReadsTheFileScipyWrote) {
    // scipy's layout: (26I3) pointers, (40I2) indices, (3E25.16) values, no RHSCRD field.
    const std::string file = data_dir + "scipy_lower.rua";
    int32_t nrow = 0, ncol = 0, nrhs = -1, status = 0;
    int64_t nnz = 0;
    kelpo_hb_inquire(file, nrow, ncol, nnz, nrhs, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(nnz, 10);
    EXPECT_EQ(nrhs, 0);
    Vec<int32_t> ia(ncol + 1), ja(nnz);
    Vec<double> a(nnz);
    kelpo_read_hb(file, ia, ja, a, status);
    ASSERT_EQ(status, 0);
    // The script's lower triangle by columns: our upper triangle by rows.
    const auto m = script_matrix();
    EXPECT_EQ(ia.raw(), m.ia.raw());
    EXPECT_EQ(ja.raw(), m.ja.raw());
    EXPECT_EQ(a.raw(), m.a.raw());
}

TEST(HarwellBoeing, WritesTheFileScipyRead) {
    // ours_rsa.hb was read by scipy (type patched to RUA) and equals the stored triangle there.
    const std::string dir = scratch_folder("hb");
    const auto m = script_matrix();
    int32_t status = 0;
    kelpo_write_hb(dir + "/ours.hb", "QUARNEL symmetric 5 x 5", "SYM5", m.ia, m.ja, m.a, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(read_file(dir + "/ours.hb"), read_file(data_dir + "ours_rsa.hb"));
}

TEST(HarwellBoeing, FailuresReturnTheirStatus) {
    const std::string dir = scratch_folder("hb");
    const std::string head = pad("T", 72) + "K       \n";
    const std::string fmts =
        pad("(16I5)", 16) + pad("(16I5)", 16) + pad("(4E20.12)", 20) + pad("(4E20.12)", 20) + "\n";
    auto file = [&](const std::string& name, const std::string& l2, const std::string& l3,
                    const std::string& rest, const std::string& l4 = "") {
        const std::string path = dir + "/" + name;
        write_file(path, head + l2 + l3 + (l4.empty() ? fmts : l4) + rest);
        return path;
    };
    const std::string l2 =
        "             3             1             1             1             0\n";
    const std::string l2_pattern =
        "             2             1             1             0             0\n";
    const std::string l3 =
        "RSA" + std::string(11, ' ') + "             3             3             4             0\n";
    const std::string body = "    1    3    4    5\n    1    2    2    3\n" +
                             std::string("  0.400000000000E+01  0.100000000000E+01") +
                             "  0.300000000000E+01  0.200000000000E+01\n";
    Vec<int32_t> ia(4), ja(4);
    Vec<double> a(4, -9.0);
    int32_t status = 0;

    kelpo_read_hb(dir + "/missing.hb", ia, ja, a, status);
    EXPECT_EQ(status, -2);
    // Pattern only: the values stay as they were.
    kelpo_read_hb(
        file("pattern.hb", l2_pattern, l3, "    1    3    4    5\n    1    2    2    3\n"), ia, ja,
        a, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a(1), -9.0);
    EXPECT_EQ(ja(4), 3);
    // The file ends inside the index section.
    kelpo_read_hb(file("short.hb", l2, l3, "    1    3    4    5\n"), ia, ja, a, status);
    EXPECT_EQ(status, 2);
    // A pointer format that cannot read integers.
    kelpo_read_hb(file("afmt.hb", l2, l3, body,
                       pad("(16A5)", 16) + pad("(16I5)", 16) + pad("(4E20.12)", 40) + "\n"),
                  ia, ja, a, status);
    EXPECT_EQ(status, 1);
    // Counts from the file larger than the arrays passed fail their section, nothing stored.
    Vec<int32_t> ia_small(3), ja_small(3);
    kelpo_read_hb(file("ok.hb", l2, l3, body), ia_small, ja, a, status);
    EXPECT_EQ(status, 1);
    kelpo_read_hb(file("ok.hb", l2, l3, body), ia, ja_small, a, status);
    EXPECT_EQ(status, 2);
    Mat<double> b(3, 1, 7.0);
    // RHSTYP not F: no right-hand sides are read.
    const std::string l2_rhs =
        "             4             1             1             1             1\n";
    const std::string l5 = "M  " + std::string(11, ' ') + "             1             0\n";
    kelpo_read_hb_rhs(file("mrhs.hb", l2_rhs, l3, l5 + body + "  0.1E+01  0.2E+01  0.3E+01\n"), ia,
                      ja, a, status, b);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(b(1, 1), 7.0);
    // More right-hand-side values than the matrix passed holds.
    const std::string l5f = "F  " + std::string(11, ' ') + "             2             0\n";
    kelpo_read_hb_rhs(file("frhs.hb", l2_rhs, l3, l5f + body), ia, ja, a, status, b);
    EXPECT_EQ(status, 4);
    // NNZERO beyond 4 bytes: the inquiry reports it, the readers fail on the header.
    const std::string l3_huge =
        "RSA" + std::string(11, ' ') + "             3             3    3000000000             0\n";
    const std::string huge = file("huge.hb", l2, l3_huge, body);
    int32_t nrow = 0, ncol = 0, nrhs = 0;
    int64_t nnz = 0;
    kelpo_hb_inquire(huge, nrow, ncol, nnz, nrhs, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nnz, 3000000000);
    kelpo_read_hb(huge, ia, ja, a, status);
    EXPECT_EQ(status, -3);
    // The inquiry names the header line that failed: line 3 missing.
    const std::string two = dir + "/two.hb";
    write_file(two, head + l2);
    kelpo_hb_inquire(two, nrow, ncol, nnz, nrhs, status);
    EXPECT_EQ(status, -5);
    EXPECT_EQ(nrow, 0);
    // A value format with a scale factor and D exponents, as older files carry it.
    const std::string scaled =
        file("scaled.hb", l2, l3,
             "    1    3    4    5\n    1    2    2    3\n" +
                 std::string("  0.400000000000D+01  0.100000000000D+01") + "  0.300000000000D+01" +
                 std::string(15, ' ') + "0.2\n",
             pad("(16I5)", 16) + pad("(16I5)", 16) + pad("(1P,4D20.12)", 40) + "\n");
    kelpo_read_hb(scaled, ia, ja, a, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(a.raw(), (std::vector<double>{4.0, 1.0, 3.0, 0.02}));
    // A number format that cannot write reals: nothing is written.
    kelpo_write_hb(dir + "/nofmt.hb", "", "", ia, ja, a, status, 0, nullptr, "I5");
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(inquire_file(dir + "/nofmt.hb").exists);
    // Arrays shorter than the pointers say: refused, nothing written.
    kelpo_write_hb(dir + "/refused.hb", "", "", ia, ja_small, a, status);
    EXPECT_EQ(status, 2);
    const Vec<double> rhs_short(5, 1.0);
    kelpo_write_hb(dir + "/refused.hb", "", "", ia, ja, a, status, 2, &rhs_short);
    EXPECT_EQ(status, 4);
    EXPECT_FALSE(inquire_file(dir + "/refused.hb").exists);
    // Every call closed its unit.
    EXPECT_FALSE(unit_connected(10));
}

}  // namespace
}  // namespace quarnel
