// Matrix text files with the free-unit search, and the console prints of matrices, vectors and
// patterns.
#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "diagnostics_fixtures.h"
#include "sparse/diagnostics/matrix_print.h"
#include "sparse/diagnostics/matrix_text.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_ija;
using testing::run_captured;
using testing::scratch_folder;
using testing::write_file;

struct text_read {
    int32_t status = 99, done = 99;
    Vec<int32_t> ia, ja;
    Vec<double> a, b;
};

text_read read_text(const std::string& path, int32_t n, int32_t nnz) {
    text_read r;
    r.ia.resize(n + 1, -1);
    r.ja.resize(nnz, -1);
    r.a.resize(nnz, -1.0);
    r.b.resize(n, -1.0);
    kelpo_read_ija_text(path, r.ia, r.ja, r.a, &r.done, r.b, r.status);
    return r;
}

TEST(MatrixText, ReadsHeaderPointersPairsAndVector) {
    const std::string dir = scratch_folder("text");
    // Extra values after a pointer or a pair are skipped; reals in fixed or exponent form.
    const std::string file = dir + "/m.txt";
    write_file(file, "2 3 0\n1 extra\n3\n4\n1 4.5\n2, -1e-1 junk\n2 2.5d0\n0.5\n-7\n");
    int32_t n = -1, nnz = -1, status = 99;
    kelpo_read_ija_text_size("  " + file + "  ", n, nnz, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(nnz, 3);
    const text_read r = read_text(file, 2, 3);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.ia.raw(), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(r.ja.raw(), (std::vector<int32_t>{1, 2, 2}));
    EXPECT_EQ(r.a.raw(), (std::vector<double>{4.5, -0.1, 2.5}));
    EXPECT_EQ(r.b.raw(), (std::vector<double>{0.5, -7.0}));
    // n = 0: one pointer, the pairs, no vector.
    write_file(dir + "/zero.txt", "0 0 0\n1\n");
    EXPECT_EQ(read_text(dir + "/zero.txt", 0, 0).status, 0);
    EXPECT_FALSE(unit_connected(10));
}

TEST(MatrixText, FailuresReturnTheirStatus) {
    const std::string dir = scratch_folder("text");
    int32_t n = -1, nnz = -1, status = 99;
    kelpo_read_ija_text_size(dir + "/missing.txt", n, nnz, status);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(read_text(dir + "/missing.txt", 1, 1).status, -2);
    // The file ends inside the vector: the matrix arrays are complete.
    write_file(dir + "/short.txt", "2 1 0\n1\n2\n2\n1 3.0\n8.0\n");
    text_read r = read_text(dir + "/short.txt", 2, 1);
    EXPECT_EQ(r.status, -4);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.a(1), 3.0);
    EXPECT_EQ(r.b(1), 8.0);
    // A header of two numbers takes its third from the next line, so a later read fails.
    write_file(dir + "/two.txt", "1 1\n1\n2\n1 3.0\n5.0\n");
    EXPECT_EQ(read_text(dir + "/two.txt", 1, 1).status, -4);
    write_file(dir + "/bad.txt", "x 1 0\n");
    EXPECT_EQ(read_text(dir + "/bad.txt", 1, 1).status, -3);
    // A header asking for more than the arrays hold: nothing is stored.
    write_file(dir + "/big.txt", "5 9 0\n1\n");
    r = read_text(dir + "/big.txt", 2, 3);
    EXPECT_EQ(r.status, -5);
    EXPECT_EQ(r.ia(1), -1);
    EXPECT_FALSE(unit_connected(10));
}

TEST(MatrixText, FreeUnitSearch) {
    EXPECT_EQ(kelpo_free_unit(), 10);
    EXPECT_EQ(kelpo_free_unit(std::nullopt, 1001), -1);
    EXPECT_EQ(kelpo_free_unit(20), 20);
    EXPECT_EQ(kelpo_free_unit(20, 30), 30);
}

// Upper triangle of a 3 x 3 matrix with (1,1), (1,3), (2,2).
testing::ija_arrays print_matrix() { return make_ija({{{1, 1.5}, {3, -2.0}}, {{2, 4.0}}, {}}); }

TEST(MatrixPrint, FullTablesDenseAndVectors) {
    const auto m = print_matrix();
    auto r = run_captured([&] { kelpo_print_ija4_full(3, m.ia, m.ja, m.a, nullptr, "title  "); });
    EXPECT_EQ(r.output,
              "title\n"
              "   1.50000   0.00000  -2.00000\n"
              "   0.00000   4.00000   0.00000\n"
              "  -2.00000   0.00000   0.00000\n");
    // Permutation (3, 1, 2): row 3 of the matrix first; the descriptor is trimmed.
    const Vec<int32_t> p = {3, 1, 2};
    r = run_captured(
        [&] { kelpo_print_ija8_full(3, m.ia8, m.ja, m.a, &p, std::nullopt, " F8.3 "); });
    EXPECT_EQ(r.output,
              "   0.000  -2.000   0.000\n"
              "  -2.000   1.500   0.000\n"
              "   0.000   0.000   4.000\n");
    Mat<double> A(2, 2);
    A(1, 1) = 1;
    A(1, 2) = 2;
    A(2, 1) = 3;
    A(2, 2) = 4;
    const Vec<int32_t> swap = {2, 1};
    r = run_captured([&] { kelpo_print_dense(2, A.ref(), &swap, std::nullopt, "ES10.2"); });
    EXPECT_EQ(r.output, "  4.00E+00  3.00E+00\n  2.00E+00  1.00E+00\n");
    r = run_captured([&] { kelpo_print_vector(3, Vec<double>{1, 2, 3}); });
    EXPECT_EQ(r.output, "   1.00000\n   2.00000\n   3.00000\n");
    // 150 columns: 100 values on the first line, 50 on the second.
    const auto wide = make_ija(std::vector<std::vector<std::pair<int32_t, double>>>(150));
    r = run_captured([&] { kelpo_print_ija4_full(150, wide.ia, wide.ja, wide.a); });
    EXPECT_EQ(r.output.find('\n'), 1000u);
    EXPECT_EQ(r.output.size(), 150u * (1500 + 2));
    // n = 0: the title only, or nothing.
    r = run_captured([&] { kelpo_print_dense(0, A.ref(), nullptr, "T"); });
    EXPECT_EQ(r.output, "T\n");
    r = run_captured([&] { kelpo_print_vector(0, Vec<double>{}); });
    EXPECT_EQ(r.output, "");
}

TEST(MatrixPrint, Patterns) {
    // (1,2) holds an explicit zero; (3,1) is stored below the diagonal and never found.
    const auto m = make_ija({{{1, 2.0}, {2, 0.0}}, {{2, 1.0}}, {{1, 5.0}}});
    auto r = run_captured([&] { kelpo_print_ija4_pattern(3, m.ia, m.ja, &m.a, nullptr, "P", 1); });
    EXPECT_EQ(r.output, "P\noz.\nzo.\n...\n");
    r = run_captured(
        [&] { kelpo_print_ija8_pattern(3, m.ia8, m.ja, nullptr, nullptr, std::nullopt, 10); });
    EXPECT_EQ(r.output, " o o .\n o o .\n . . .\n");
    const Vec<int32_t> p = {2, 1, 3};
    r = run_captured(
        [&] { kelpo_print_ija4_pattern_perm(3, m.ia, m.ja, m.a, p, std::nullopt, 3); });
    EXPECT_EQ(r.output, "  o  z  .\n  z  o  .\n  .  .  .\n");
    r = run_captured(
        [&] { kelpo_print_ija8_pattern_perm(3, m.ia8, m.ja, m.a, p, std::nullopt, -3); });
    EXPECT_EQ(r.output, " o z .\n z o .\n . . .\n");
}

}  // namespace
}  // namespace quarnel
