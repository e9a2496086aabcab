// Block prints, factor dumps by supernode and the dense block record.
#include "supernodal/driver/kelpo_print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/units.h"
#include "supernodal/diagnostics/factor_dumps.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Compares printed blocks and factor dumps character by character with strings built here, so a
// changed width or an extra blank fails. Block prints go to standard output and are caught by
// run_captured; entry dumps go to a numbered unit on a scratch file, which is closed and then read
// back. The two-supernode fixture holds 10 * i + j at row i and column j, so a misplaced value
// shows where it came from. Two tests lay out their own arrays to pin down storage order and field
// overflow.
std::string fixed(double v, int w, int d) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", w, d, v);
    return b;
}

TEST(KelpoPrintBlock, RowsColumnsAndFormat) {
    const double A[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3, columns (1 2) (3 4) (5 6)
    // The block lies by columns with leading dimension 2, so the first row takes A[0], A[2] and
    // A[4]. Without a title no title line is written.
    testing::stop_result r = testing::run_captured([&] { kelpo_print_block(2, 3, A, 2); });
    EXPECT_EQ(r.output, fixed(1, 10, 5) + fixed(3, 10, 5) + fixed(5, 10, 5) + "\n" +
                            fixed(2, 10, 5) + fixed(4, 10, 5) + fixed(6, 10, 5) + "\n");
    // The last argument prints the transpose: the 2 x 3 block comes out as three lines of two.
    // Trailing blanks of the title and blanks around the descriptor are dropped.
    r = testing::run_captured([&] { kelpo_print_block(2, 3, A, 2, "T  ", "  F6.2 ", true); });
    EXPECT_EQ(r.output, "T\n  1.00  2.00\n  3.00  4.00\n  5.00  6.00\n");
    // Without columns, each of the two rows still ends its own empty line.
    r = testing::run_captured([&] { kelpo_print_block(2, 0, A, 2); });
    EXPECT_EQ(r.output, "\n\n");
    r = testing::run_captured([&] { kelpo_print_block(0, 3, A, 2, "only the title"); });
    EXPECT_EQ(r.output, "only the title\n");
}

TEST(KelpoPrintBlock, LongRowsGoOnInLinesOfAHundred) {
    std::vector<double> row(250, 1.0);
    // F3.0 keeps the decimal point, so each value takes exactly the three characters " 1.".
    const testing::stop_result r =
        testing::run_captured([&] { kelpo_print_block(1, 250, row.data(), 1, {}, "F3.0"); });
    std::string expected;
    for (int n : {100, 100, 50}) {
        for (int k = 0; k < n; ++k) expected += " 1.";
        expected += "\n";
    }
    EXPECT_EQ(r.output, expected);
}

TEST(KelpoPrintBlock, PanelBlockRecord) {
    bool panelled = false;
    int32_t a = 0, b = 0, c = 0;
    Vec<block_pos> P(5, -1);
    Vec<int32_t> Q(5, -1);
    Vec<double> RA(4, 9.0), RB(3, 9.0);
    init_panel_block_record(3, 5, 3, 2, 4, panelled, a, b, c, P, Q, RA, RB);
    EXPECT_TRUE(panelled);
    EXPECT_EQ(P, (Vec<block_pos>{1, 8, 13, 18, 21}));
    EXPECT_EQ(Q, (Vec<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(RA, (Vec<double>{0, 0, 0, 0}));
    EXPECT_EQ(RB, (Vec<double>{0, 0, 0}));
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 5);
    // With 0 as the third argument the flag goes false and the positions left by the first call
    // are overwritten with zeros.
    init_panel_block_record(3, 5, 0, 2, 4, panelled, a, b, c, P, Q, RA, RB);
    EXPECT_FALSE(panelled);
    EXPECT_EQ(P, (Vec<block_pos>{0, 0, 0, 0, 0}));
}

// (supernode, row, column, value) in the two-supernode fixture, in dump order.
struct entry {
    int32_t s, i, j;
};
// Columns follow one another within a supernode, each from its diagonal down; row 5 under
// supernode 1 is its single row below. Places above the diagonal are not listed.
const std::vector<entry> fixture_entries = {
    {1, 1, 1}, {1, 2, 1}, {1, 5, 1}, {1, 2, 2}, {1, 5, 2}, {2, 3, 3},
    {2, 4, 3}, {2, 5, 3}, {2, 4, 4}, {2, 5, 4}, {2, 5, 5},
};

std::string entry_line(int32_t s, int32_t i, int32_t j, double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%8d%10d%10d%11.5f\n", s, i, j, v);
    return b;
}

// Unit connections outlive a single test, so they are reset on both sides of each one.
class FactorDumps : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        dir = testing::scratch_folder("factor_dumps");
    }
    void TearDown() override { reset_units(); }
    std::string dir;
};

TEST_F(FactorDumps, EntriesAsTextLines) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const std::string path = dir + "/entries.txt";
    open_unit(57, path);
    kelpo_print_factor_entries(57, "factor of the fixture");
    close_unit(57);
    std::string expected = "factor of the fixture\n";
    for (const entry& e : fixture_entries) expected += entry_line(e.s, e.i, e.j, 10.0 * e.i + e.j);
    EXPECT_EQ(testing::read_file(path), expected);
}

TEST_F(FactorDumps, EntriesAsBinaryRecords) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const std::string path = dir + "/entries.bin";
    open_options opt;
    opt.form = file_form::unformatted;
    open_unit(58, path, opt);
    // The title goes to standard output here, whereas the text dump puts it in the file; the
    // binary file holds records only.
    const testing::stop_result r = testing::run_captured(
        [] { kelpo_print_factor_entries(58, "binary dump", std::nullopt, 1); });
    close_unit(58);
    EXPECT_EQ(r.output, "binary dump\n");
    std::string expected;
    for (const entry& e : fixture_entries) {
        // The length 3 * 4 + 8 = 20 stands before and after the data, so one entry takes 28 bytes
        // in the file.
        const int32_t len = 20, ints[3] = {e.s, e.i, e.j};
        const double v = 10.0 * e.i + e.j;
        expected.append(reinterpret_cast<const char*>(&len), 4);
        expected.append(reinterpret_cast<const char*>(ints), 12);
        expected.append(reinterpret_cast<const char*>(&v), 8);
        expected.append(reinterpret_cast<const char*>(&len), 4);
    }
    EXPECT_EQ(testing::read_file(path), expected);
}

TEST_F(FactorDumps, EntryOrderOfTwoColumnLayoutSupernodes) {
    // Supernodes {1, 2} with row 4 below and {3, 4} without rows below; values = position.
    Vec<int32_t> snode{1, 3, 5}, sol2snode{1, 1, 2, 2}, BSUB{4};
    // Supernode 1 keeps its 2 x 2 block by columns in places 1 to 4 and row 4 in places 5 and 6;
    // supernode 2 has its block in 7 to 10. XBSUB(2) = XBSUB(3) says that supernode 2 has no rows
    // below.
    Vec<int64_t> XBSUB{1, 2, 2}, EXTLNZ{1, 7, 11};
    Vec<double> ELNZ(10);
    for (int k = 1; k <= 10; ++k) ELNZ(k) = k;
    const std::string path = dir + "/order.txt";
    open_unit(57, path);
    // Places 3 and 9 lie above the diagonal and are skipped, hence the missing values 3 and 9 in
    // the expected lines.
    kelpo_dump_factor_entries(57, 4, EXTLNZ, XBSUB, BSUB, ELNZ, 256, sol2snode, snode);
    close_unit(57);
    const std::string expected = entry_line(1, 1, 1, 1) + entry_line(1, 2, 1, 2) +
                                 entry_line(1, 4, 1, 5) + entry_line(1, 2, 2, 4) +
                                 entry_line(1, 4, 2, 6) + entry_line(2, 3, 3, 7) +
                                 entry_line(2, 4, 3, 8) + entry_line(2, 4, 4, 10);
    // Without a descriptor the value is written as ES12.4.
    std::string got = testing::read_file(path);
    std::string with_f;
    for (std::size_t at = 0; at < got.size();) {
        const std::size_t end = got.find('\n', at);
        const std::string line = got.substr(at, end - at);
        EXPECT_EQ(line.size(), 8u + 10 + 10 + 12) << line;
        // The three integers fill the first 28 characters; only the value after them is rewritten,
        // as F11.5, to match entry_line.
        with_f += line.substr(0, 28) + fixed(std::stod(line.substr(28)), 11, 5) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(with_f, expected);
    EXPECT_NE(got.find("  1.0000E+00\n"), std::string::npos) << got;
}

TEST_F(FactorDumps, NothingBeforeTheNumericalFactor) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    const std::string path = dir + "/none.txt";
    open_unit(57, path);
    // In the symbolic state neither routine writes anything, not even the blank title line that
    // the block print otherwise puts on the unit.
    const testing::stop_result r = testing::run_captured([] {
        kelpo_print_factor_entries(57);
        kelpo_print_supernode_blocks(57);
    });
    close_unit(57);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(testing::read_file(path), "");
}

TEST_F(FactorDumps, OneSupernodeInLocalNumbering) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const sx2_factor& f = kelpo_module().factor;
    const std::string path = dir + "/one.txt";
    open_unit(57, path);
    for (int32_t s : {1, 2}) {
        // Rows and columns count from 1 within the supernode, with the rows below numbered after
        // its columns, so global row 5 is local row 3 in both. The first line for a supernode
        // carries its column count and its number of rows below, with value 0.
        kelpo_dump_supernode_entries(57, s, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2, f.snode,
                                     std::nullopt, "F11.5");
    }
    close_unit(57);
    const std::string expected =
        entry_line(1, 2, 1, 0) + entry_line(1, 1, 1, 11) + entry_line(1, 2, 1, 21) +
        entry_line(1, 3, 1, 51) + entry_line(1, 2, 2, 22) + entry_line(1, 3, 2, 52) +
        entry_line(2, 3, 0, 0) + entry_line(2, 1, 1, 33) + entry_line(2, 2, 1, 43) +
        entry_line(2, 3, 1, 53) + entry_line(2, 2, 2, 44) + entry_line(2, 3, 2, 54) +
        entry_line(2, 3, 3, 55);
    EXPECT_EQ(testing::read_file(path), expected);
}

TEST_F(FactorDumps, BlocksWithTheirHeaders) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const std::string path = dir + "/blocks.txt";
    open_unit(57, path);
    const testing::stop_result r =
        testing::run_captured([] { kelpo_print_supernode_blocks(57, std::nullopt, "I3"); });
    close_unit(57);
    EXPECT_EQ(testing::read_file(path), "\n");  // the blank title
    // Supernode 1 has its triangle at 1 and its row below at 1 + 2 * 2 = 5. Supernode 2 has three
    // columns in panels of 2: the first panel holds 4 rows by 2 columns from 7, so the second
    // starts at 7 + 8 = 15. Places without an entry of L show the filler -9.
    EXPECT_EQ(r.output,
              "T nt,nb=  2  1;  SN=    1;  jfst-jlst   1   2;  BI,BJ=  0  0;  posT=    1\n"
              " 11.00 -9.00\n"
              " 21.00 22.00\n"
              "B nt,nb=  2  1;  SN=    1;  jfst-jlst   1   2;  BI,BJ=  0  0;  posB=    5\n"
              " 51.00 52.00\n"
              "D nt,nb=  3  4;  SN=    2;  jfst-jlst   3   5;  BI,BJ=  0  1;  posT=    7\n"
              " 33.00 -9.00\n"
              " 43.00 44.00\n"
              " 53.00 54.00\n"
              " -9.00 -9.00\n"
              "D nt,nb=  3  2;  SN=    2;  jfst-jlst   3   5;  BI,BJ=  0  2;  posT=   15\n"
              " 55.00 -9.00\n"
              " -9.00 -9.00\n");
}

TEST_F(FactorDumps, WideFieldsFillWithAsterisks) {
    // A root of 300 columns at P = 256: the second panel starts 131072 values in.
    Vec<int32_t> snode{1, 301};
    Vec<int64_t> XBSUB{1, 1};
    // The panels hold 512 * 256 + 256 * 256 = 196608 values, and the end pointer is one more.
    Vec<int64_t> EXTLNZ{1, 196609};
    Vec<int32_t> sol2snode(300, 1), BSUB;
    Vec<double> ELNZ(196608, 0.0);
    const testing::stop_result r = testing::run_captured([&] {
        kelpo_dump_supernode_blocks(6, 300, EXTLNZ, XBSUB, BSUB, ELNZ, 256, sol2snode, snode);
    });
    // rfind from position 0 can match only at the start of the output. The values 300 and 512 fill
    // their three-character fields and so run together.
    EXPECT_EQ(r.output.rfind("D nt,nb=300512;  SN=    1;  jfst-jlst   1 300;  BI,BJ=  0  1;  "
                             "posT=    1\n",
                             0),
              0u);
    // The second panel starts at 131073, six digits for a field of five, which prints as
    // asterisks.
    EXPECT_NE(r.output.find("D nt,nb=300256;  SN=    1;  jfst-jlst   1 300;  BI,BJ=  0  2;  "
                            "posT=*****\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quarnel
