// The buffered stream reader: genotype lines, line breaks, the end of data and block refills at
// several buffer sizes, open statuses, skips, and the small helpers.
#include "genotypes/text/stream_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

struct genotype_case {
    const char* text;
    int32_t id_width;
    int32_t n;
    int32_t status;
    std::vector<int> stored;  // elements after the call (9 = untouched)
    char next;                // the byte the next request delivers (0: the data has ended)
};

class StreamGenotypes : public ::testing::TestWithParam<int32_t> {};

TEST_P(StreamGenotypes, ReadsLinesAtAnyBufferSize) {
    const int32_t capacity = GetParam();
    const std::string dir = testing::scratch_folder("stream_reader");
    const std::vector<genotype_case> cases = {
        {"AB 0125\nCD 2\n", 3, 4, 0, {0, 1, 2, 5}, 'C'},
        {"A\n0125\n", 3, 4, 1, {9, 9, 9, 9}, '0'},  // line feed within the ID field
        {"AB 01x5\n", 3, 4, 2, {0, 1, 9, 9}, '5'},
        {"AB 01\nCD", 3, 4, 1, {0, 1, 9, 9}, 'C'},  // short line: the break is consumed
        {"AB 0125", 3, 4, 0, {0, 1, 2, 5}, 0},      // no line feed after the last line
        {"AB 34", 3, 2, 0, {5, 5, 9, 9}, 0},
        {"AB", 3, 4, -1, {9, 9, 9, 9}, 0},                // the data ends within the ID field
        {"ABC", 3, 4, 1, {9, 9, 9, 9}, 0},                // ... or right after it
        {"AB 012\r\nX", 3, 4, 1, {0, 1, 2, 9}, '\n'},     // stops on the CR, the LF still unread
        {"AB 0125\nCD 2\n", 3, 0, 0, {9, 9, 9, 9}, 'C'},  // n = 0: ID and rest of line skipped
        {"0125\n", 0, 4, 0, {0, 1, 2, 5}, 0},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const genotype_case& c = cases[k];
        SCOPED_TRACE(::testing::Message() << "case " << k);
        const std::string file = dir + "/g" + std::to_string(k) + ".txt";
        testing::write_file(file, c.text);
        stream_reader r;
        int32_t status = 99;
        stream_reader_open(r, file, capacity, status);
        ASSERT_EQ(status, 0);
        std::vector<int8_t> g(4, 9);
        stream_reader_read_genotypes_int8(r, c.id_width, c.n, strided_ref<int8_t>(g.data()),
                                          status);
        EXPECT_EQ(status, c.status);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(g[std::size_t(i)], c.stored[std::size_t(i)]);
        const char next = static_cast<char>(stream_reader_next_char(r, status));
        EXPECT_EQ(next, c.next);
        EXPECT_EQ(status, c.next == 0 ? -1 : 0);
        stream_reader_close(r);
        EXPECT_EQ(r.unit, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Capacities, StreamGenotypes, ::testing::Values(1, 3, 7, 4096));

TEST(StreamReader, RealTwinStoresTheSameCodesAsDoubles) {
    const std::string dir = testing::scratch_folder("stream_reader");
    testing::write_file(dir + "/r.txt", "ID 0123459\n");
    stream_reader r;
    int32_t status = 0;
    stream_reader_open(r, dir + "/r.txt", 4, status);
    std::vector<double> g(7, -1.0);
    stream_reader_read_genotypes_real64(r, 3, 7, strided_ref<double>(g.data()), status);
    EXPECT_EQ(status, 2);  // the '9'
    EXPECT_EQ(g, (std::vector<double>{0, 1, 2, 5, 5, 5, -1.0}));
    stream_reader_close(r);
}

TEST(StreamReader, FileOfExactlyOneBlockEndsWithoutAnotherRead) {
    const std::string dir = testing::scratch_folder("stream_reader");
    testing::write_file(dir + "/b.txt", "12345678");
    stream_reader r;
    int32_t status = 0;
    stream_reader_open(r, dir + "/b.txt", 8, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(r.consumed, 0);
    EXPECT_EQ(r.held, 0);  // nothing read at open
    std::string got;
    for (int k = 0; k < 8; ++k)
        got.push_back(static_cast<char>(stream_reader_next_char(r, status)));
    EXPECT_EQ(got, "12345678");
    EXPECT_EQ(r.held, 8);
    EXPECT_EQ(stream_reader_next_char(r, status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(r.consumed, 8);
    EXPECT_EQ(unit_tell(r.unit), 8);  // no further read was made
    stream_reader_close(r);
}

TEST(StreamReader, OpenStatuses) {
    const std::string dir = testing::scratch_folder("stream_reader");
    testing::write_file(dir + "/a.txt", "AB 0\n");
    testing::write_file(dir + "/empty.txt", "");
    stream_reader r;
    int32_t status = 0;
    stream_reader_open(r, dir + "/a.txt", 16, status);
    ASSERT_EQ(status, 0);
    const int32_t unit = r.unit;
    EXPECT_GE(unit, 10);
    // A missing file leaves the open record as it was.
    stream_reader_open(r, dir + "/missing.txt", 16, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(r.unit, unit);
    EXPECT_TRUE(unit_connected(unit));
    // An empty file closes the old one and leaves the record closed.
    stream_reader_open(r, dir + "/empty.txt", 16, status);
    EXPECT_EQ(status, -2);
    EXPECT_EQ(r.unit, 0);
    EXPECT_FALSE(unit_connected(unit));
    EXPECT_TRUE(r.buffer.empty());
}

TEST(StreamReader, SkipCharsWithAndWithoutLeadingBreaks) {
    const std::string dir = testing::scratch_folder("stream_reader");
    testing::write_file(dir + "/s.txt", "\r\n\nABC\nD");
    stream_reader r;
    int32_t status = 0;
    stream_reader_open(r, dir + "/s.txt", 2, status);
    stream_reader_skip_chars(r, 2, status);
    EXPECT_EQ(status, 1);  // the CR ends the line
    stream_reader_skip_chars(r, 2, status, true);
    EXPECT_EQ(status, 0);  // LF, LF consumed, then A and B
    EXPECT_EQ(stream_reader_next_char(r, status), 'C');
    stream_reader_skip_chars(r, 0, status);
    EXPECT_EQ(status, 0);
    stream_reader_skip_line(r);
    stream_reader_skip_chars(r, 2, status);
    EXPECT_EQ(status, -1);  // D, then the end
    stream_reader_close(r);
}

TEST(StreamReader, FreeUnitAndDigitStrings) {
    reset_units();
    EXPECT_EQ(stream_free_unit(), 10);
    struct digit_case {
        const char* text;
        int32_t minimum;
        bool digits;
    };
    for (const digit_case& c : std::vector<digit_case>{{"1234", 4, true},
                                                       {"1234", 5, false},
                                                       {"123 ", 0, false},
                                                       {"123 ", 3, false},
                                                       {"", 0, true},
                                                       {"", 1, false},
                                                       {"12a4", 0, false}}) {
        EXPECT_EQ(is_digit_string(c.text, c.minimum), c.digits) << c.text << " " << c.minimum;
    }
}

}  // namespace
}  // namespace quarnel
