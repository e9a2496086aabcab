// The map header probe and its word helpers, the formatted matrix writer, and the formatted
// readers' letters, checks and formats against the format interpreter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/units.h"
#include "genotypes/text/formatted_genotypes.h"
#include "genotypes/text/map_header.h"
#include "genotypes/text/stream_reader.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(MapHeader, ProbeCases) {
    const std::string dir = testing::scratch_folder("map_header");
    struct probe_case {
        const char* text;
        int32_t lines;
        bool header;
        int32_t status;
    };
    const std::vector<probe_case> cases = {
        {"snp_id chr pos\nm1 1 100\nm2 1 200\nm3 2 50\n", 3, true, 0},
        {"m1 1 100\nm2 1 200\nm3 2 50\nm4 2 60", 4, false, 0},
        {"Chr\n", 0, true, 1},
        {"", 0, false, 1},
        {"a b c d name\nm1\n", 2, false, 0},     // a keyword as the fifth word is not seen
        {"SNPIDX POSITION\nm1\n", 2, false, 0},  // longer words that begin with a keyword
        {"x LOCATION\n", 0, true, 1},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const probe_case& c = cases[k];
        SCOPED_TRACE(c.text);
        const std::string file = dir + "/m" + std::to_string(k) + ".map";
        testing::write_file(file, c.text);
        int32_t lines = -9, status = -9;
        bool header = !c.header;
        probe_map_header(file, lines, header, status);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(header, c.header);
        EXPECT_EQ(status, c.status);
    }
    int32_t lines = 0, status = 0;
    bool header = false;
    probe_map_header(dir + "/none.map", lines, header, status);
    EXPECT_EQ(status, -1);
    // A file the caller holds open is probed on its unit, which stays open.
    const std::string held = dir + "/m0.map";
    const int32_t unit = open_text_unit(held);
    probe_map_header(held, lines, header, status);
    EXPECT_EQ(lines, 3);
    EXPECT_TRUE(unit_connected(unit));
    close_unit(unit);
}

TEST(MapHeader, WordsAndUpperCase) {
    Vec<std::string> words(4);
    int32_t count = 0;
    split_into_words("one two three four five six", count, words, 3);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(words(3), "thr");
    split_into_words("a,b, c", count, words, 2, ',');
    EXPECT_EQ(count, 3);
    EXPECT_EQ(words(2), "b ");
    EXPECT_EQ(upper_case_copy("snp_id 9x  "), "SNP_ID 9X  ");
}

TEST(FormattedWriter, LinesPerRowOrColumn) {
    Mat<double> m(2, 3);
    m(1, 1) = 0.0;
    m(1, 2) = 1.24;
    m(1, 3) = 2.0;
    m(2, 1) = 10.5;
    m(2, 2) = -1.0;
    m(2, 3) = 123.0;
    auto out = testing::run_captured([&] { write_genotypes_real64(m.ref()); });
    EXPECT_EQ(out.output, " 0.00 1.24 2.00\n10.50-1.00*****\n");
    out = testing::run_captured([&] { write_genotypes_real64(m.ref(), "title", 6, "F4.1", 't'); });
    EXPECT_EQ(out.output, "title\n 0.010.5\n 1.2-1.0\n 2.0****\n");
    Mat<double> none(0, 3);
    out = testing::run_captured([&] { write_genotypes_real64(none.ref(), "only"); });
    EXPECT_EQ(out.output, "only\n");
}

TEST(FormattedReaders, DirectDecodeEqualsTheFormatInterpreter) {
    // Each line decoded by the readers' rules equals what "(3X,6I1)" reads, and fails where it
    // fails.
    const auto program = compile_format("(3X,6I1)");
    for (const char* line : {"AB 012345", "AB 0 2", "AB 9876543", "AB", "AB 01x345", "AB 01-345"}) {
        SCOPED_TRACE(line);
        std::vector<int8_t> got(6, -1);
        const bool ok = decode_code_line(line, 3, 6, false, strided_ref<int8_t>(got.data()));
        std::vector<int32_t> want(6, -1);
        std::vector<fmt_target> targets;
        for (int32_t& v : want) targets.push_back(&v);
        const int st = read_format_text(line, *program, targets);
        EXPECT_EQ(ok, st == 0);
        if (ok) {
            for (int k = 0; k < 6; ++k) EXPECT_EQ(got[std::size_t(k)], want[std::size_t(k)]);
        }
    }
}

TEST(FormattedReaders, LettersAndChecks) {
    const std::string dir = testing::scratch_folder("formatted");
    const std::string file = dir + "/g.txt";
    testing::write_file(file, "A1 0127\nA2 01 7\nA3 01\n");
    Mat<int8_t> m(4, 3, -1);
    int32_t status = 9;
    read_text_genotypes_int8(file, 'x', 'N', 3, 4, 3, m.ref(), status);
    EXPECT_EQ(status, -1);
    read_text_genotypes_int8(file, 'T', 'x', 3, 4, 3, m.ref(), status);
    EXPECT_EQ(status, -2);
    read_text_genotypes_int8(dir + "/none", 'T', 'N', 3, 4, 3, m.ref(), status);
    EXPECT_EQ(status, -4);
    read_text_genotypes_int8(file, 't', 'n', 3, 4, 4, m.ref(), status);
    EXPECT_EQ(status, 4);   // the first missing line
    EXPECT_EQ(m(4, 1), 7);  // 7 is stored as read
    EXPECT_EQ(m(3, 2), 0);  // a blank reads as 0
    EXPECT_EQ(m(4, 3), 0);  // a short line reads as blanks
    read_text_genotypes_int8(file, 'T', 'C', 3, 4, 3, m.ref(), status);
    EXPECT_EQ(status, 2);
    Mat<double> v(1, 2);
    read_text_values_real64(file, 'N', 'C', 3, 2, 1, 2, 1, v.ref(), status);
    EXPECT_EQ(status, -5);
    // F2.1 fields without a point take their last digit as the decimal: 01 -> 0.1, 27 -> 2.7.
    read_text_values_real64(file, 'N', 'N', 3, 2, 1, 2, 1, v.ref(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(v(1, 1), static_cast<double>(0.1f));
    EXPECT_EQ(v(1, 2), static_cast<double>(2.7f));
}

}  // namespace
}  // namespace quarnel
