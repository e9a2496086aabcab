// Printing of the storage types: the dense layout of 20 values of F12.4 a line, rows through a
// run-time format, the element lists of the sparse types, columns of 4-byte reals, and the
// generic hash table's dump.
#include <gtest/gtest.h>

#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/hashtable.h"
#include "sparse/ija.h"
#include "sparse/sparsem_options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Builds small matrices and tables with known contents, captures what their print routines write
// and compares the text with literals, so field widths, blanks and line ends all count. Where only
// part of the output is compared, a count of line ends covers the overall shape. The matrices and
// tables are local to each test; the sparse options are shared state.
TEST(Print, DenseRowsOfTwentyValues) {
    densem m;
    INIT_DENSEM(m, 25);
    for (int i = 1; i <= 25; ++i) {
        for (int j = 1; j <= 25; ++j) m.x(i, j) = i == j ? -i - 0.5 : 0.0;
    }
    const std::string out = run_captured([&] { PRINT_DENSEM(m); }).output;
    // Row 1: 20 values, then 5; the diagonal -1.5 first.
    const std::string zeros20 = [] {
        std::string s;
        // Nineteen fields of 12 characters, since the diagonal value takes the first of the 20
        // places on the line.
        for (int k = 0; k < 19; ++k) s += "      0.0000";
        return s;
    }();
    const std::string first = "     -1.5000" + zeros20 + "\n" + std::string(6, ' ') +
                              "0.0000      0.0000      0.0000      0.0000      0.0000\n";
    EXPECT_EQ(out.substr(0, first.size()), first);
    // Each of the 25 rows wraps after 20 values and so takes two lines, 25 * 2 = 50.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 50);
    densem empty;
    INIT_DENSEM(empty, 0);
    EXPECT_EQ(run_captured([&] { PRINT_DENSEM(empty); }).output, "");
}

TEST(Print, RowsThroughARunTimeFormat) {
    densem m;
    INIT_DENSEM(m, 2);
    m.x(1, 1) = 1;
    m.x(1, 2) = 2.25;
    m.x(2, 2) = -3;
    // Element (2, 1) was not assigned, so the 0.00 relies on INIT_DENSEM clearing the matrix.
    EXPECT_EQ(run_captured([&] { PRINT_DENSEM(m, std::nullopt, "(2F6.2)"); }).output,
              "  1.00  2.25\n  0.00 -3.00\n");
    dense_symm s;
    INIT_DENSE_SYMM(s, 2);
    // Packed storage holds (1, 1), (1, 2), (2, 2) in turn; the print expands it, so the 7 shows up
    // twice.
    s.x(1) = 1;
    s.x(2) = 7;
    s.x(3) = 2;
    EXPECT_EQ(run_captured([&] { PRINT_DENSE_SYMM(s, "ignored", "(2F4.0)"); }).output,
              "  1.  7.\n  7.  2.\n");
}

TEST(Print, HashMatrix) {
    // The options are global, so settings left by another test must not reach this one.
    reset_sparsem_options();
    sparse_hashm u;
    INIT_SPARSE_HASHM(u, 2, 8);
    ADD_ELEMENT_HASHM(5.0, 1, 2, u);
    EXPECT_EQ(run_captured([&] { PRINT_HASHM(u); }).output,
              "      0.0000      5.0000\n      5.0000      0.0000\n");
    // The element list shows what is stored: one line for (1, 2), without the mirrored (2, 1) of
    // the square print.
    EXPECT_EQ(run_captured([&] { PRINT_HASHM(u, "int"); }).output,
              "       1       2          5.000000000000000000\n");
    EXPECT_EQ(run_captured([&] { PRINT_HASHM(u, "internal"); }).output,
              "       1       2          5.000000000000000000\n");
    EXPECT_EQ(run_captured([&] { PRINT_HASHM(u, std::nullopt, "(2F5.1)"); }).output,
              "  0.0  5.0\n  5.0  0.0\n");
    sparse_hashm f;
    // With "f" nothing is mirrored: (2, 1) prints as 0 although (1, 2) is 5.
    INIT_SPARSE_HASHM(f, 2, 8, "f");
    ADD_ELEMENT_HASHM(5.0, 1, 2, f);
    ADD_ELEMENT_HASHM(0.25, 2, 2, f);
    EXPECT_EQ(run_captured([&] { PRINT_HASHM(f); }).output,
              "      0.0000      5.0000\n      0.0000      0.2500\n");
}

TEST(Print, CompressedRows) {
    sparse_ija m;
    m.n = 2;
    m.nel = 3;
    // Row i occupies positions ia(i) to ia(i+1) - 1: row 1 has 1 and 2, row 2 has 3, and the last
    // entry is nel + 1 = 4.
    m.ia = Vec<int32_t>{1, 3, 4};
    m.ja = Vec<int32_t>{1, 2, 2};
    m.a = Vec<double>{0, 3, 0};
    EXPECT_EQ(run_captured([&] { PRINT_IJA(m); }).output,
              "      0.0000      3.0000\n      3.0000      0.0000\n");
    // Zeros that are stored are listed too.
    EXPECT_EQ(run_captured([&] { PRINT_IJA(m, "int"); }).output,
              "       1       1      0.0000\n       1       2      3.0000\n"
              "       2       2      0.0000\n");
    sparse_ija8 m8;
    CONVERT_IJA_IJA8(m8, m);
    EXPECT_EQ(run_captured([&] { PRINT_IJA8(m8, std::nullopt, "(2F4.1)"); }).output,
              " 0.0 3.0\n 3.0 0.0\n");
}

TEST(Print, RealColumns) {
    Mat<float> a(22, 2, 0.0f);
    for (int i = 1; i <= 22; ++i) {
        // 0.125 is exact in binary, so 1.125 is a true tie and prints as 1.12, rounded to the even
        // digit.
        a(i, 1) = float(i) + 0.125f;
        a(i, 2) = -float(i);
    }
    const std::string out = run_captured([&] { PRINT_REAL4_COLUMNS(a); }).output;
    // Each column of 22 values fills one line of 20 and one of 2.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
    EXPECT_EQ(out.substr(0, 16), "    1.12    2.12");
    const size_t second = out.find('\n') + 1;
    EXPECT_EQ(out.substr(second, 17), "   21.12   22.12\n");
    Mat<float> none(0, 2);
    // A column without rows still ends its line.
    EXPECT_EQ(run_captured([&] { PRINT_REAL4_COLUMNS(none); }).output, "\n\n");
}

TEST(Print, Hashtable) {
    hashtable t;
    hashtable_init(t, 3, 4, std::nullopt, "mem", false);
    int32_t data;
    int64_t slot;
    hashtable_add(Vec<int32_t>{7, -8, 9}, t, data, slot);
    const std::string out = run_captured([&] { hashtable_print(t); }).output;
    std::string want =
        " Hashtable\n"
        " nentry  =         4\n"
        " keylen  =         3\n"
        " nfilled =         1\n"
        " maxfill =         3\n"
        " datalen =         4\n";
    for (int64_t s = 1; s <= 4; ++s) {
        // The filled slot is taken from hashtable_add, so the expected text does not depend on the
        // hash function.
        if (s == slot) {
            want += "    " + std::to_string(s) +
                    ":          7         -8          9            1         -1         -1         "
                    "-1\n";
        } else {
            want += "    " + std::to_string(s) +
                    ":          0          0          0            0          0          0         "
                    " 0\n";
        }
    }
    EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace quarnel
