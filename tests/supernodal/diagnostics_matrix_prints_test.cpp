// Matrix, vector and factor-structure prints: exact lines of small examples.
#include <gtest/gtest.h>

#include <algorithm>

#include "supernodal/diagnostics/matrix_prints.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Checks printed matrices character by character, so field widths, line breaks and the marks at
// places not stored all count. Each test fills small one-based arrays by hand and wraps a print
// call in a lambda; this helper runs it under capture and returns the text. Its stop check is not
// fatal, so the text is still compared after a stop.
std::string output_of(const std::function<void()>& f) {
    const testing::stop_result r = testing::run_captured(f);
    EXPECT_FALSE(r.stopped);
    return r.output;
}

TEST(MatrixPrints, PackedLowerTriangle) {
    Vec<double> L(6);
    // Each value equals its position, so the picture shows the addressing: column 1 takes
    // positions 1-3, column 2 takes 4-5, and 6 is (3,3).
    for (int k = 1; k <= 6; ++k) L(k) = k;
    EXPECT_EQ(output_of([&] { kelpo_print_packed_lower(3, L, "packed"); }),
              "packed\n"
              "   1.00000   0.00000   0.00000\n"
              "   2.00000   4.00000   0.00000\n"
              "   3.00000   5.00000   6.00000\n");
    // Order 0 leaves the title alone, without its trailing blanks; with no title, nothing at all
    // is written.
    EXPECT_EQ(output_of([&] { kelpo_print_packed_lower(0, L, "only the title   "); }),
              "only the title\n");
    EXPECT_EQ(output_of([&] { kelpo_print_packed_lower(0, L); }), "");
}

TEST(MatrixPrints, PanelMatrixKeepsRowsOnOneLine) {
    Vec<double> P(24);
    // Values equal positions again. Diagonal blocks are stored whole, so (1,2) shows 7 although it
    // lies above the diagonal; blocks further right print as 0.
    for (int k = 1; k <= 24; ++k) P(k) = k;
    const std::string out = output_of([&] { kelpo_print_panel_matrix(6, P, 3, 2, {}, "F4.0"); });
    EXPECT_EQ(out,
              "  1.  7.  0.  0.  0.  0.\n"
              "  2.  8.  0.  0.  0.  0.\n"
              "  3.  9. 13. 17.  0.  0.\n"
              "  4. 10. 14. 18.  0.  0.\n"
              "  5. 11. 15. 19. 21. 23.\n"
              "  6. 12. 16. 20. 22. 24.\n");
}

TEST(MatrixPrints, ValuesAndLongRows) {
    Vec<double> v(3);
    v(1) = 1, v(2) = -2, v(3) = 0.5;
    EXPECT_EQ(output_of([&] { kelpo_print_values(3, v, {}, "F6.2", true); }),
              "  1.00\n -2.00\n  0.50\n");
    EXPECT_EQ(output_of([&] { kelpo_print_values(3, v, {}, "F6.2"); }), "  1.00 -2.00  0.50\n");
    // 150 values: one line for the values print, 100 + 50 for a row statement.
    Vec<double> w(150, 1.0);
    const std::string one = output_of([&] { kelpo_print_values(150, w, {}, "F2.0"); });
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 1);
    EXPECT_EQ(one.size(), 301u);
    const std::string rows = output_of([&] { kelpo_print_square(1, w, {}, "F2.0"); });
    EXPECT_EQ(rows, "1.\n");
    Mat<double> M(1, 150, 1.0);
    const std::string wrapped = output_of([&] { kelpo_print_rows(1, M, {}, "F2.0"); });
    EXPECT_EQ(std::count(wrapped.begin(), wrapped.end(), '\n'), 2);
    EXPECT_EQ(wrapped.size(), 302u);
}

TEST(MatrixPrints, SymmetricFromTheUpperTriangle) {
    // Rows: (1,1)=4 (1,3)=1; (2,2)=5; (3,1)=9 stored below the diagonal, never found; (3,3)=6.
    Vec<int32_t> ia(4), ja(5);
    Vec<double> a(5);
    // Row i owns entries ia(i) to ia(i + 1) - 1, so row 3 owns entries 4 and 5. The 1 expected at
    // (3,1) mirrors (1,3).
    const int32_t p[4] = {1, 3, 4, 6}, c[5] = {1, 3, 2, 1, 3};
    const double x[5] = {4, 1, 5, 9, 6};
    for (int k = 1; k <= 4; ++k) ia(k) = p[k - 1];
    for (int k = 1; k <= 5; ++k) ja(k) = c[k - 1], a(k) = x[k - 1];
    const std::string expected = "A\n  4.  0.  1.\n  0.  5.  0.\n  1.  0.  6.\n";
    EXPECT_EQ(output_of([&] { kelpo_print_ija4_symmetric(3, ia, ja, a, "A", "F4.0"); }), expected);
    Vec<int64_t> ia8(4);
    for (int k = 1; k <= 4; ++k) ia8(k) = ia(k);
    EXPECT_EQ(output_of([&] { kelpo_print_ija8_symmetric(3, ia8, ja, a, "A", "F4.0"); }), expected);
}

TEST(MatrixPrints, FactorStructurePicture) {
    // Supernode of columns 5-7 with rows 9 and 12 below; every other column alone.
    Vec<int32_t> snode(11), sol2snode(12), BSUB(2);
    Vec<int64_t> XBSUB(11), EXTLNZ(11);
    BSUB(1) = 9, BSUB(2) = 12;
    int s = 0;
    for (int j = 1; j <= 12; ++j) {
        // Columns 6 and 7 do not advance s and so join supernode 5. s ends at 10, and snode(11) =
        // 13 closes the last supernode so its width can be computed.
        if (j != 6 && j != 7) snode(++s) = j;
        sol2snode(j) = s;
    }
    snode(s + 1) = 13;
    int64_t e = 1;
    for (int t = 1; t <= s + 1; ++t) {
        XBSUB(t) = t <= 5 ? 1 : 3;
        EXTLNZ(t) = e;
        if (t <= s) {
            const int64_t nc = snode(t + 1) - snode(t);
            // Supernode 5 takes 3 * (3 + 2) = 15 values and the nine others one each, so e ends at
            // 25 and ELNZ holds 24.
            e += nc * (nc + (t == 5 ? 2 : 0));
        }
    }
    // All values are zero, yet stored places show o: the marks follow the structure, not the
    // numbers.
    const Vec<double> ELNZ(e - 1, 0.0);
    const std::string out = output_of([&] {
        kelpo_print_factor_structure(12, EXTLNZ, XBSUB, BSUB, ELNZ, 256, sol2snode, snode);
    });
    EXPECT_EQ(out,
              " o . . . . . . . . . . .\n"
              " . o . . . . . . . . . .\n"
              " . . o . . . . . . . . .\n"
              " . . . o . . . . . . . .\n"
              " . . . . o . . . . . . .\n"
              " . . . . o o . . . . . .\n"
              " . . . . o o o . . . . .\n"
              " . . . . . . . o . . . .\n"
              " . . . . o o o . o . . .\n"
              " . . . . . . . . . o . .\n"
              " . . . . . . . . . . o .\n"
              " . . . . o o o . . . . o\n");
    const std::string a3 = output_of([&] {
        kelpo_print_factor_structure(2, EXTLNZ, XBSUB, BSUB, ELNZ, 256, sol2snode, snode, "pic",
                                     "A3");
    });
    EXPECT_EQ(a3, "pic\n  o  .\n  .  o\n");
}

}  // namespace
}  // namespace quarnel
