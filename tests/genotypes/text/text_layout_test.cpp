// Layout of plain text genotype files from the first line, the in-memory analysis with its
// statuses, and the small probes and counters.
#include "genotypes/text/text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.h"
#include "genotypes/text/stream_reader.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Expected results of one file. The offset counts the characters before the first value: in the
// second case 3 blanks, 2 of the ID and 4 blanks give 9. One-character codes report width 0 here,
// while the line analysis below reports 1.
struct detect_case {
    const char* text;
    int32_t offset, value_width, decimals, markers, lines;
};

TEST(TextLayout, DetectsTheFirstLine) {
    const std::string dir = testing::scratch_folder("text_layout");
    // In the fourth case the last field has 12 characters with dots four apart, so the width is 4,
    // two digits follow each dot, and 12 / 4 gives 3 markers. A sign counts towards a value's
    // width, so -1.50+0.25 is two values of 5.
    const std::vector<detect_case> cases = {
        {"A1 0125\n", 3, 0, 0, 4, 1},
        {"   A1    0125  \nB1 0000\n", 9, 0, 0, 4, 2},
        {"A1 x y 0125\n", 7, 0, 0, 4, 1},  // middle fields are skipped
        {"A1 0.001.002.00\n", 3, 4, 2, 3, 1},
        {"A1 -1.50+0.25\n", 3, 5, 2, 2, 1},
        {"A1  0.50 1.00\n", 0, 0, 0, 0, 1},       // one value in the last field: rejected
        {"A1 1.23.45\n", 0, 0, 0, 0, 0},          // the last value runs past the field
        {"A1\t0125\n", 0, 0, 0, 0, 0},            // a tab on the first line
        {"A1 0125\r\nB1 01\r\n", 3, 0, 0, 4, 2},  // only the first line is analysed
        {"A1 01-2\n", 3, 0, 0, 4, 1},
        {"A1 01a2\n", 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const detect_case& c = cases[k];
        SCOPED_TRACE(c.text);
        const std::string file = dir + "/d" + std::to_string(k) + ".txt";
        testing::write_file(file, c.text);
        // Starting at -9 shows that a rejected file still has its outputs written, since those
        // cases expect zeros.
        int32_t offset = -9, vw = -9, dec = -9, markers = -9, lines = -9;
        detect_text_genotype_layout(file, offset, vw, dec, markers, &lines);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(vw, c.value_width);
        EXPECT_EQ(dec, c.decimals);
        EXPECT_EQ(markers, c.markers);
        EXPECT_EQ(lines, c.lines);
    }
    int32_t offset = -9, vw = -9, dec = -9, markers = -9, lines = -9;
    detect_text_genotype_layout(dir + "/missing", offset, vw, dec, markers, &lines);
    // A missing file is reported through zeros, as there is no status argument; outputs left alone
    // would add up to -45.
    EXPECT_EQ(offset + vw + dec + markers + lines, 0);
}

TEST(TextLayout, LineAnalysisStatuses) {
    struct analyse_case {
        const char* line;
        int32_t status, id_end, last_blank, values, value_width, decimals;
        bool real;
    };
    // The statuses follow how far a line gets: 1 blank, 2 no blank after the ID, 3 nothing after
    // the gap, 4 a character that fits no value, 5 values that do not fill the field (7 characters
    // with dots three apart).
    const std::vector<analyse_case> cases = {
        {"A1 0125", 0, 3, 3, 4, 1, 0, false},
        {"A1 x 0125", 0, 2, 5, 4, 1, 0, false},
        {"A1 0.001.002.00", 0, 3, 3, 3, 4, 2, true},
        {"    ", 1, 0, 0, 0, 0, 0, false},
        {"A1", 2, 0, 0, 0, 0, 0, false},
        {"A1   ", 3, 2, 0, 0, 0, 0, false},
        {"A1 01x5", 4, 2, 3, 0, 0, 0, false},
        {"A1 1.23.45", 5, 3, 3, 0, 0, 0, false},
    };
    for (const analyse_case& c : cases) {
        SCOPED_TRACE(c.line);
        line_layout l;
        int32_t status = -9;
        const std::string line = c.line;
        analyse_line_layout(static_cast<int32_t>(line.size()), line, l, status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(l.id_end, c.id_end);
        EXPECT_EQ(l.last_blank, c.last_blank);
        EXPECT_EQ(l.values, c.values);
        EXPECT_EQ(l.value_width, c.value_width);
        EXPECT_EQ(l.decimals, c.decimals);
        EXPECT_EQ(l.real, c.real);
    }
}

TEST(TextLayout, ProbesAndCounters) {
    const std::string dir = testing::scratch_folder("text_layout");
    const std::string file = dir + "/p.txt";
    // The first line has 2 + 3 + 2 + 4 + 1 + 6 = 18 characters, so the second field starts after 7
    // and the last after 12. The final line has no line feed but still counts as a record.
    testing::write_file(file, "  ID7  012x 0.50.5\n   three  fields here\nlast");
    int32_t before = 0, width = 0, lines = 0;
    probe_second_field_layout(file, before, width, &lines);
    EXPECT_EQ(before, 7);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(lines, 3);
    EXPECT_EQ(count_file_records(file), 3);
    EXPECT_EQ(count_file_records(dir + "/none"), 0);
    int32_t offset = 0, field = 0, real = 0;
    probe_text_genotype_layout(file, offset, field, real);
    EXPECT_EQ(offset, 12);
    EXPECT_EQ(field, 6);
    EXPECT_EQ(real, 2);  // 0.5 and 0.5, width 3

    const int32_t unit = open_text_unit(file);
    ASSERT_GT(unit, 0);
    line_scan s;
    // The calls on this unit depend on their order. This one reads 2 + 3 + 2 + 3 characters and
    // the x, 11 in all, and leaves the unit at the second line, whose 21 characters are counted
    // next.
    scan_line_layout(unit, s);
    EXPECT_EQ(s.leading, 2);
    EXPECT_EQ(s.id_chars, 3);
    EXPECT_EQ(s.gap, 2);
    EXPECT_EQ(s.field_chars, 3);  // 012, then the x ends the scan
    EXPECT_EQ(s.chars_read, 11);
    int32_t fields = 0;
    EXPECT_EQ(count_line_fields(unit, fields), 21);
    EXPECT_EQ(fields, 3);
    int32_t id_end = 0, gap = 0, fw = 0, rv = 0, len = 0;
    // Two lines have been read by now, yet the results describe line one again (length 18), so the
    // call does not go on from the current position.
    read_first_line_layout(unit, id_end, gap, fw, rv, len);
    EXPECT_EQ(id_end, 5);
    EXPECT_EQ(gap, 7);
    EXPECT_EQ(len, 18);
    close_unit(unit);
}

}  // namespace
}  // namespace quarnel
