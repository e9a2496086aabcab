// Layout of text genotype files through the gz interface (plain and gzip copies alike), line
// checks with their statuses, the whole-file checks and the open statuses.
#include "genotypes/text/gz_text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotypes/text/text_fixtures.h"

namespace quarnel {
namespace {

struct layout_case {
    const char* text;
    int32_t header;
    int32_t id_end, offset, value_width, decimals, markers, lines;
};

TEST(GzLayout, FirstDataLineOnPlainAndGzipCopies) {
    const std::string dir = testing::scratch_folder("gz_text");
    const std::vector<layout_case> cases = {
        {"A1 0120\nA2 2100\n", 0, 3, 3, 0, 0, 4, 2},
        {"A1 x 0120\n", 0, 2, 5, 0, 0, 4, 1},        // a field between ID and genotypes
        {"  A1    0120  \n", 0, 8, 8, 0, 0, 4, 1},   // leading and trailing blanks
        {"A1 0.501.002.00\n", 0, 3, 3, 4, 2, 3, 1},  // three real values
        {"A1 -1.50+0.25\n", 0, 3, 3, 5, 2, 2, 1},
        // the line count comes from the first pass, the real-value pass clears the rest
        {"A1 0.50\n", 0, 0, 0, 0, 0, 0, 1},          // one value cannot be measured
        {"A1 0.5x1.002.00\n", 0, 0, 0, 0, 0, 0, 1},  // a letter in place of a digit
        {"A1 1.23.45\n", 0, 0, 0, 0, 0, 0, 1},       // the last value runs past the field
        {"A1 0120\r\nA2 2100\r\n", 0, 3, 3, 0, 0, 4, 2},
        {"A1\t0120\n", 0, 0, 0, 0, 0, 0, 0},  // a tab makes the line unusable
        {"A1   \n", 0, 0, 0, 0, 0, 0, 0},
        {"    \n", 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
        {"id snp 1.2.3\nA1 0120\nA2 0000", 1, 3, 3, 0, 0, 4, 3},  // header with points skipped
        {"only header\n", 1, 0, 0, 0, 0, 0, 0},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const layout_case& c = cases[k];
        for (const std::string& file :
             testing::plain_and_gzip(dir, "l" + std::to_string(k) + ".txt", c.text)) {
            SCOPED_TRACE(file);
            int32_t id_end = -9, offset = -9, vw = -9, dec = -9, markers = -9, lines = -9;
            detect_gz_genotype_layout(file, id_end, offset, vw, dec, markers, &lines, c.header);
            EXPECT_EQ(id_end, c.id_end);
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(vw, c.value_width);
            EXPECT_EQ(dec, c.decimals);
            EXPECT_EQ(markers, c.markers);
            EXPECT_EQ(lines, c.lines);
        }
    }
}

TEST(GzLayout, FirstLineAnalysisCountsPointsAfterTheFieldsFirstByte) {
    const std::string dir = testing::scratch_folder("gz_text");
    const auto files = testing::plain_and_gzip(dir, "p.txt", "A1 x .5.5 \n");
    int32_t id_end = 0, offset = 0, width = 0, points = 0;
    gz_first_line_layout(files[1], id_end, offset, width, points);
    EXPECT_EQ(offset, 5);
    EXPECT_EQ(width, 4);
    EXPECT_EQ(points, 1);
}

struct line_case {
    const char* text;
    int32_t status, id_words, trailing;
    bool end;
};

TEST(GzLineCheck, IntegerCodeStatuses) {
    const std::string dir = testing::scratch_folder("gz_text");
    // ID width 3, 4 markers.
    const std::vector<line_case> cases = {
        {"A1 0125\n", 0, 1, 0, false},
        {"A1 0125 xy \r\n", 0, 1, 2, false},    // the CR ending the line is not trailing text
        {"A1 01 5\n", 4, 1, 0, false},          // a blank in the field
        {"A1 012\nB1 0000\n", 6, 1, 0, false},  // a short line ends within its own field
        {"A10125\n", 2, 1, 0, false},           // no blank before the field
        {"   0125\n", 1, 0, 0, false},
        {"A1", -1, 1, 0, false},
        {"A\n", -1, 1, 0, false},
        {"A1 01", 6, 1, 0, false},
        {"A1 ", 3, 1, 0, false},
        {"", -255, 0, 0, true},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const line_case& c = cases[k];
        for (const std::string& file :
             testing::plain_and_gzip(dir, "c" + std::to_string(k) + ".txt", c.text)) {
            SCOPED_TRACE(file);
            gz_handle h = nullptr;
            int32_t status = 0;
            gz_text_open(file, h, status);
            if (std::string(c.text).empty() && file.ends_with(".txt")) {
                EXPECT_EQ(status, -2);  // an empty plain file is refused before zlib sees it
                continue;
            }
            ASSERT_EQ(status, 0);
            int32_t words = -9, trailing = -9;
            bool end = false;
            gz_check_genotype_line(h, 3, 4, words, trailing, end, status);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(words, c.id_words);
            EXPECT_EQ(trailing, c.trailing);
            EXPECT_EQ(end, c.end);
            gz_text_close(h, status);
        }
    }
}

TEST(GzLineCheck, ShortLineLeavesTheNextLineWhole) {
    const std::string dir = testing::scratch_folder("gz_text");
    for (const std::string& file :
         testing::plain_and_gzip(dir, "short.txt", "A1 01\r\nB1 0000\nC1 012\n")) {
        SCOPED_TRACE(file);
        gz_handle h = nullptr;
        int32_t status = 0, words = 0, trailing = 0;
        bool end = false;
        gz_text_open_read(file, h, status);
        std::vector<int32_t> statuses;
        for (;;) {
            gz_check_genotype_line(h, 3, 4, words, trailing, end, status);
            if (end) break;
            statuses.push_back(status);
        }
        EXPECT_EQ(statuses, (std::vector<int32_t>{6, 0, 6}));
        int32_t lines = 0;
        gz_check_genotype_file(file, 3, 4, lines, status);
        EXPECT_EQ(lines, 3);
        EXPECT_EQ(status, 6);
        gz_text_close(h, status);
    }
}

TEST(GzLineCheck, RealValuesAndLineSequence) {
    const std::string dir = testing::scratch_folder("gz_text");
    const auto files =
        testing::plain_and_gzip(dir, "r.txt", "A1 -1.00+0.50\nA2  1.00+0.50 z\nA3 2.0001.00\n");
    for (const std::string& file : files) {
        gz_handle h = nullptr;
        int32_t status = 0, words = 0, trailing = 0;
        bool end = false;
        gz_text_open_read(file, h, status);
        std::vector<int32_t> statuses, trailings;
        for (;;) {
            gz_check_real_genotype_line(h, 3, 5, 2, 2, words, trailing, end, status);
            if (end) break;
            statuses.push_back(status);
            trailings.push_back(trailing);
        }
        EXPECT_EQ(statuses, (std::vector<int32_t>{0, 5, 6}));  // A3's field is one byte short
        EXPECT_EQ(trailings, (std::vector<int32_t>{0, 1, 0}));
        EXPECT_EQ(status, -255);
        gz_text_close(h, status);
    }
}

TEST(GzFileCheck, CountsLinesAndKeepsTheLastFailure) {
    const std::string dir = testing::scratch_folder("gz_text");
    const auto files = testing::plain_and_gzip(dir, "f.txt", "hdr\nA1 0125\nA2 01x5\nA3 0000\n");
    for (const std::string& file : files) {
        int32_t lines = 0, status = 0;
        // The failing line leaves its line feed unread; the next check starts there and meets
        // it within the ID width (-1), then A3 fits: four checks, the last failure -1.
        gz_check_genotype_file(file, 3, 4, lines, status, 1);
        EXPECT_EQ(lines, 4);
        EXPECT_EQ(status, -1);
        EXPECT_FALSE(gz_genotype_file_ok(file, 3, 4, 1));
        gz_check_genotype_file(file, 0, 4, lines, status, 1);
        EXPECT_EQ(status, 1);  // no ID width: refused instead of looping
    }
    const auto good = testing::plain_and_gzip(dir, "g.txt", "A1 1.002.00\nA2 0.000.50\n");
    EXPECT_TRUE(gz_real_genotype_file_ok(good[1], 3, 4, 2, 2));
    int32_t lines = 0, status = 0;
    gz_check_real_genotype_file(dir + "/none.txt", 3, 4, 2, 2, lines, status);
    EXPECT_EQ(status, -1);
}

TEST(GzOpen, Statuses) {
    const std::string dir = testing::scratch_folder("gz_text");
    testing::write_file(dir + "/empty.txt", "");
    testing::write_file(dir + "/a.txt", "A1 0\n");
    gz_handle h = nullptr;
    int32_t status = 0;
    gz_text_open(dir + "/missing.txt", h, status);
    EXPECT_EQ(status, -1);
    gz_text_open(dir + "/empty.txt", h, status);
    EXPECT_EQ(status, -2);
    gz_text_open(dir + "/a.txt", h, status, -1);  // a buffer size zlib refuses
    EXPECT_EQ(status, -4);
    EXPECT_EQ(h, nullptr);
    gz_text_open(dir + "/a.txt", h, status);
    EXPECT_EQ(status, 0);
    gz_text_close(h, status);
    EXPECT_EQ(status, 0);
}

TEST(GzLineHelpers, SkipsWordsAndScans) {
    const std::string dir = testing::scratch_folder("gz_text");
    const auto files = testing::plain_and_gzip(dir, "h.txt", "l1\nl2\n A1 x 0.12 \nab cd\nq\n");
    for (const std::string& file : files) {
        gz_handle h = nullptr;
        int32_t status = 0;
        gz_text_open_read(file, h, status);
        gz_skip_lines(h, 0);
        gz_skip_lines(h, 2);
        gz_line_scan s;
        gz_scan_line_layout(h, s);
        EXPECT_EQ(s.leading, 1);
        EXPECT_EQ(s.id_length, 2);
        EXPECT_EQ(s.field_length, 4);
        EXPECT_EQ(s.points, 1);
        EXPECT_EQ(s.length, 11);
        EXPECT_EQ(s.fields, 3);
        EXPECT_EQ(s.gap, 3);  // " x "
        int32_t words = 0;
        bool last_blank = false;
        gz_count_words(h, 3, words, last_blank, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(words, 1);
        EXPECT_TRUE(last_blank);
        EXPECT_EQ(gz_count_nonblank(h), 2);
        gz_skip_chars(h, 3, status);
        EXPECT_EQ(status, -2);  // "q" then the line feed
        gz_skip_chars(h, 1, status);
        EXPECT_EQ(status, -1);
        gz_skip_lines(h, 5);  // stops at the end
        gz_text_close(h, status);
    }
}

}  // namespace
}  // namespace quarnel
