// .ped lines: the allele table kept from line to line, the line-alone minor-allele coding, field
// separators and the statuses of short lines, third alleles and the end of the file.
#include "genotypes/formats/plink_ped.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

class PlinkPed : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        reset_units();
        dir = testing::scratch_folder("plink_ped");
    }
    void TearDown() override { reset_units(); }
    // Opens a text file holding `text` on unit 30.
    int32_t open_text(const std::string& text) {
        const std::string path = dir + "/f.ped";
        testing::write_file(path, text);
        open_options opt;
        opt.status = file_status::old;
        opt.action = file_action::read;
        open_unit(30, path, opt);
        return 30;
    }
};

TEST_F(PlinkPed, AlleleTableAcrossLines) {
    struct Line {
        std::vector<int8_t> genotypes;
        std::array<char, 2> entry1, entry2;  // the table after the line
        int32_t status;
    };
    // Separators: blanks, tabs and commas, runs of them counting as one; a CR-LF line end.
    const int32_t unit = open_text(
        "F1 A1 0 0 1 -9 A G C C\n"
        "F1\tA2, 0 0 2 -9  G G 0 C\r\n"
        "F1,A3,0,0,2,-9,A,A,T,C,extra\n"
        "F1 A4 0 0 2 -9 AG AG CTG T\n"
        "F1 A5 0 0 2 -9 G A G C\n");
    const Line lines[] = {
        {{1, 0}, {'A', 'G'}, {'C', ' '}, 0},
        {{2, 5}, {'A', 'G'}, {'C', ' '}, 0},
        {{0, 1}, {'A', 'G'}, {'C', 'T'}, 0},
        {{0, 1}, {'A', 'G'}, {'C', 'T'}, 0},   // only the first character of a field counts
        {{1, 99}, {'A', 'G'}, {'C', 'T'}, 4},  // G at marker 2: a third allele, later untouched
    };
    ped_allele_table table(2, {' ', ' '});
    for (const Line& l : lines) {
        Vec<int8_t> g(2, 99);
        int32_t status = -9;
        plink_read_ped_line(unit, 2, table, g, status);
        EXPECT_EQ(status, l.status);
        EXPECT_EQ(g(1), l.genotypes[0]);
        EXPECT_EQ(g(2), l.genotypes[1]);
        EXPECT_EQ(table(1), l.entry1);
        EXPECT_EQ(table(2), l.entry2);
    }
    Vec<int8_t> g(2);
    int32_t status = -9;
    plink_read_ped_line(unit, 2, table, g, status);
    EXPECT_EQ(status, -1);
}

TEST_F(PlinkPed, ShortLinesAndEmptyFiles) {
    ped_allele_table table(2, {' ', ' '});
    Vec<int8_t> g(2, 9);
    int32_t status = -9;
    open_text("F1 A1 0 0 1 -9 A G C\nF1 A1 0 0 1\nF1 A1 0 0 1 -9\n");
    plink_read_ped_line(30, 2, table, g, status);
    EXPECT_EQ(status, 1);  // 6 + 2n - 1 fields
    plink_read_ped_line(30, 0, table, g, status);
    EXPECT_EQ(status, 1);  // fewer than six
    plink_read_ped_line(30, 0, table, g, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g, Vec<int8_t>(2, 9));
    close_unit(30);
    open_text("");
    plink_read_ped_line(30, 2, table, g, status);
    EXPECT_EQ(status, -1);
    close_unit(30);
    // Only the first 400000 characters count: allele fields cut off there make the line short.
    std::string longline = "F1 A1 0 0 1 -9" + std::string(400000 - 14 - 2, ' ') + " A" + " G\n";
    open_text(longline + longline.substr(0, 399990) + " A G\n");
    plink_read_ped_line(30, 1, table, g, status);
    EXPECT_EQ(status, 1);
    plink_read_ped_line(30, 1, table, g, status);
    EXPECT_EQ(status, 0);
}

// A .ped file that is not text stops at its NUL byte, before the reader holds more of the line
// than the characters it counts.
TEST_F(PlinkPed, FileThatIsNotTextStops) {
    ped_allele_table table(1, {' ', ' '});
    Vec<int8_t> g(1, 9);
    int32_t status = -9;
    open_text("F1 A1 0 0 1 -9 A G\n" + std::string(3 << 20, '\0'));
    plink_read_ped_line(30, 1, table, g, status);
    EXPECT_EQ(status, 0);
    const auto r = testing::run_captured([&] { plink_read_ped_line(30, 1, table, g, status); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " not a text file: " + dir +
                            "/f.ped, line           2 , column           1 : a NUL byte\n");
}

TEST_F(PlinkPed, MinorAlleleOfTheLine) {
    struct Case {
        const char* alleles;
        int32_t status;
        std::vector<int8_t> genotypes;
    };
    const Case cases[] = {
        {"A A A C C C", 0, {2, 1, 0}},  // a tie: A, met first, is counted
        {"C C A C C C", 0, {0, 1, 0}},  // A once against C five times
        {"A A A A 0 0", 0, {2, 2, 5}},
        {"A 0 C C C A", 0, {5, 0, 1}},  // the present allele of a half-missing pair counts
        {"A C G G A A", 3, {9, 9, 9}},
        {"A C G", 1, {9, 9, 9}},
    };
    std::string text;
    for (const Case& c : cases) text += std::string("F I 0 0 1 -9 ") + c.alleles + "\n";
    const int32_t unit = open_text(text);
    for (const Case& c : cases) {
        Vec<int8_t> g(3, 9);
        int32_t status = -9;
        plink_read_ped_line_minor(unit, 3, g, status);
        EXPECT_EQ(status, c.status) << c.alleles;
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(g(i), c.genotypes[i - 1]) << c.alleles;
    }
    Vec<int8_t> g(3);
    int32_t status = -9;
    plink_read_ped_line_minor(unit, 3, g, status);
    EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace quarnel
