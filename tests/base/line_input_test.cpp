// Field splitters, line readers and the text-format check: values, overflow messages, comment
// handling, long lines and the messages for CR and TAB in a file's first line.
#include "base/line_input.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

TEST(LeadingInteger, Table) {
    struct row {
        std::string text;
        std::size_t length;
        int32_t want;
    } rows[] = {
        {"12", 2, 12},
        {"-3", 2, -3},
        {"2.5", 3, 2},
        {"2x", 2, 2},
        {"abc", 3, 0},
        {"+7", 2, 0},
        {"-", 1, 0},
        {"", 0, 0},
        {"12345", 3, 123},  // only `length` characters are looked at
        {"12   ", 5, 12},
        {"2147483647", 10, 2147483647},
        {"2147483648", 10, -2147483647 - 1},  // wraps like 4-byte arithmetic
        {"4294967308", 10, 12},               // 2^32 + 12
        {"-4294967295", 11, 1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(leading_integer(r.text, r.length), r.want) << r.text;
    }
}

TEST(Nums, SplitsAndConverts) {
    Vec<int32_t> ivals{-9, -9, -9, -9, -9};
    Vec<std::string> fields = fixed_texts(5, 6);
    fields(5) = "old   ";
    int32_t n = -5;
    nums("  10 abc 12345678901  -4x 7", ivals, fields, 5, n);
    // "7" reaches the last character with no blank after it: not taken.
    EXPECT_EQ(n, 4);
    EXPECT_EQ(fields(1), "10    ");
    EXPECT_EQ(fields(2), "abc   ");
    EXPECT_EQ(fields(3), "123456");  // cut to the element length
    EXPECT_EQ(fields(4), "-4x   ");
    EXPECT_EQ(fields(5), "      ");  // every element up to m is blanked
    EXPECT_EQ(ivals(1), 10);
    EXPECT_EQ(ivals(2), 0);
    EXPECT_EQ(ivals(3), -9);  // 11 characters: the slot keeps what it held
    EXPECT_EQ(ivals(4), -4);
    EXPECT_EQ(ivals(5), -9);

    nums("4294967297 ", ivals, fields, 5, n);  // converted from the stored (cut) field
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ivals(1), 429496);
    Vec<std::string> wide = fixed_texts(5, 12);
    nums("4294967297 ", ivals, wide, 5, n);  // 10 digits beyond the 4-byte range wrap
    EXPECT_EQ(ivals(1), 1);
}

TEST(Nums, OverflowMessage) {
    Vec<int32_t> ivals(3);
    Vec<std::string> fields = fixed_texts(3, 4);
    int32_t n = 0;
    auto r = run_captured([&] { nums("1 2 3 4 ", ivals, fields, 3, n); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output,
              " Error in nums splitting string starting: \n"
              " 1 2 3 4 \n"
              " into m:           3 items\n");

    // Only the first 80 characters of a longer line are shown.
    std::string line;
    for (int k = 0; k < 30; ++k) line += std::to_string(k % 10) + "   ";
    r = run_captured([&] { nums(line, ivals, fields, 3, n); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("\n " + line.substr(0, 80) + "\n"), std::string::npos) << r.output;
}

TEST(Nums2, ValuesAndTexts) {
    Vec<float> values(5, -1.0f);
    Vec<std::string> fields = fixed_texts(5, 14);
    int32_t n = 0;
    nums2(" 1.5 abc 1e3 5 1234567890123", n, &values, &fields);
    EXPECT_EQ(n, 5);  // the last field counts without a blank after it
    EXPECT_EQ(values(1), 1.5f);
    EXPECT_EQ(values(2), 0.0f);
    EXPECT_EQ(values(3), 1000.0f);
    EXPECT_EQ(values(4), 5.0f);             // a whole number, no implied decimals
    EXPECT_EQ(values(5), 123456789012.0f);  // only the first 12 characters
    EXPECT_EQ(fields(2), fit("abc", 14));
    EXPECT_EQ(fields(5), fit("1234567890123", 14));

    nums2("7", n, &values, &fields);  // everything cleared first
    EXPECT_EQ(n, 1);
    EXPECT_EQ(values(2), 0.0f);
    EXPECT_EQ(fields(2), std::string(14, ' '));

    nums2("  a b  c  ", n);
    EXPECT_EQ(n, 3);
}

TEST(Nums2, OverflowShowsTheArrayThatOverflowed) {
    int32_t n = 0;
    Vec<float> values(2);
    auto r = run_captured([&] { nums2("1 2 3", n, &values); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " Error in nums2 splitting string starting: \n"
              " 1 2 3\n"
              " into m:           2 items\n");

    Vec<std::string> fields = fixed_texts(1, 5);
    Vec<float> more(9);
    r = run_captured([&] { nums2("1 2 3", n, &more, &fields); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" into m:           1 items\n"), std::string::npos);
}

TEST(Numsx, FieldsValuesAndNumericTest) {
    Vec<int32_t> ivals(4, 9);
    Vec<std::string> fields = fixed_texts(4, 3);
    Vec<uint8_t> isnum(4, 7);
    int32_t n = 0;
    numsx("12345 1.5 x", ivals, fields, 4, n, std::nullopt, std::nullopt, &isnum);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(fields(1), "123");
    EXPECT_EQ(ivals(1), 123);  // from the stored (cut) field
    EXPECT_EQ(isnum(1), 1);
    EXPECT_EQ(ivals(2), 1);
    EXPECT_EQ(isnum(2), 1);
    EXPECT_EQ(fields(3), "x  ");
    EXPECT_EQ(isnum(3), 0);
    EXPECT_EQ(ivals(4), 0);  // cleared up to m
}

TEST(Numsx, Tabs) {
    Vec<int32_t> ivals(3);
    Vec<std::string> fields = fixed_texts(3, 8);
    Vec<uint8_t> isnum(3);
    int32_t n = 0;
    numsx("1\t2", ivals, fields, 3, n, std::nullopt, true, &isnum);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(ivals(1), 1);
    EXPECT_EQ(ivals(2), 2);
    numsx("1\t2", ivals, fields, 3, n, std::nullopt, false, &isnum);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(fields(1), fit("1\t2", 8));
    EXPECT_EQ(ivals(1), 1);
    EXPECT_EQ(isnum(1), 0);
}

TEST(Numsx, Overflow) {
    Vec<int32_t> ivals(3);
    Vec<std::string> fields = fixed_texts(3, 8);
    int32_t n = 0;
    numsx("1 2 3 4", ivals, fields, 3, n, false);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ivals(3), 3);

    auto r = run_captured([&] { numsx("1 2 3 4      ", ivals, fields, 3, n); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " Error in numsx splitting string starting: \n"
              " 1 2 3 4\n"
              " into m:           3 items\n");
}

// Line readers over one small file.
class LineReaders : public ::testing::Test {
  protected:
    static constexpr int unit = 21;
    void SetUp() override { reset_units(); }
    void TearDown() override { reset_units(); }
    void open_with(const std::string& bytes) {
        const std::string path =
            testing::scratch_folder(
                std::string("line_readers_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "/in.txt";
        testing::write_file(path, bytes);
        open_unit(unit, path);
    }
};

TEST_F(LineReaders, CommentHandlingPerReader) {
    const std::string file =
        "   \n"
        "   # word\n"
        "10 20 # word\n"
        "10 20# word\n";
    enum class reader { nocomment, comment_opt, comment_opt_off, plain, numsx_opt, numsx };
    struct row {
        reader r;
        std::vector<int32_t> counts;  // n for each read until the end of the file
    } rows[] = {
        {reader::nocomment, {0, 2, 2, -1}},          {reader::comment_opt, {0, 2, 2, -1}},
        {reader::comment_opt_off, {0, 2, 4, 3, -1}}, {reader::plain, {0, 2, 4, 3, -1}},
        {reader::numsx_opt, {0, 2, 2, -1}},          {reader::numsx, {0, 2, 4, 3, -1}},
    };
    for (const row& rw : rows) {
        open_with(file);
        for (std::size_t k = 0; k < rw.counts.size(); ++k) {
            Vec<int32_t> ivals(6);
            Vec<std::string> fields = fixed_texts(6, 10);
            int32_t n = -9;
            switch (rw.r) {
                case reader::nocomment:
                    read_line_nocomment(unit, ivals, fields, n);
                    break;
                case reader::comment_opt:
                    read_line_comment_opt(unit, ivals, fields, n);
                    break;
                case reader::comment_opt_off:  // present with the value false still counts
                    read_line_comment_opt(unit, ivals, fields, n, false);
                    break;
                case reader::plain:
                    read_line_plain(unit, ivals, fields, n);
                    break;
                case reader::numsx_opt:
                    read_line_numsx_opt(unit, ivals, fields, n);
                    break;
                case reader::numsx:
                    read_line_numsx(unit, ivals, fields, n);
                    break;
            }
            EXPECT_EQ(n, rw.counts[k]) << "reader " << static_cast<int>(rw.r) << " read " << k;
            if (n == 2) {
                if (k == 1 && rw.counts.size() == 5) {  // "#" and the word
                    EXPECT_EQ(fields(1), fit("#", 10));
                    EXPECT_EQ(fields(2), fit("word", 10));
                } else {
                    EXPECT_EQ(ivals(1), 10);
                    EXPECT_EQ(ivals(2), 20);
                }
            }
        }
        close_unit(unit);
    }
}

TEST_F(LineReaders, EndOfFileLeavesArrays) {
    open_with("# only a comment\n");
    Vec<int32_t> ivals{5, 6};
    Vec<std::string> fields{"ab", "cd"};
    int32_t n = 0;
    read_line_nocomment(unit, ivals, fields, n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(ivals, (Vec<int32_t>{5, 6}));
    EXPECT_EQ(fields, (Vec<std::string>{"ab", "cd"}));
    Vec<float> values{1.0f};
    read_line_nums2(unit, &values, &fields, n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(values(1), 1.0f);
}

TEST_F(LineReaders, Nums2AndNumsxReaders) {
    open_with("  2.5 x   # 4\r\n 1\t2 7 \n");
    Vec<float> values(4);
    Vec<std::string> texts = fixed_texts(4, 5);
    int32_t n = 0;
    read_line_nums2(unit, &values, &texts, n);
    EXPECT_EQ(n, 4);  // no comment handling; the CR of the line end is not part of the line
    EXPECT_EQ(values(1), 2.5f);
    EXPECT_EQ(texts(4), "4    ");
    EXPECT_EQ(values(4), 4.0f);

    Vec<int32_t> ivals(3);
    Vec<uint8_t> isnum(3);
    read_line_numsx(unit, ivals, texts, n, std::nullopt, true, &isnum);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ivals(3), 7);
    EXPECT_EQ(isnum(2), 1);
}

TEST_F(LineReaders, LongLinesAreReported) {
    // 7990 characters of fields and then a field that crosses position 8000.
    std::string head;
    while (head.size() < 7990) head += "1 ";
    const std::string crossing = head + "123456789012345";
    open_with(crossing + "\n" + crossing + "  # a comment makes it longer than the buffer\n");
    Vec<int32_t> ivals(5000);
    Vec<std::string> fields = fixed_texts(5000, 12);
    int32_t n = 0;
    auto r = run_captured([&] { read_line_plain(unit, ivals, fields, n); });
    EXPECT_FALSE(r.stopped);
    EXPECT_NE(r.output.find("Warning: a line longer than 8000 characters was cut"),
              std::string::npos);
    EXPECT_NE(r.output.find("in.txt"), std::string::npos);
    // The crossing field reaches the end of the buffer, so nums drops it.
    EXPECT_EQ(n, 3995);

    // The same text is cut in the same place, but what is lost is text, not a comment.
    r = run_captured([&] { read_line_nocomment(unit, ivals, fields, n); });
    EXPECT_NE(r.output.find("Warning"), std::string::npos);

    // A line of exactly 8000 characters: nums drops its last field (reported), numsx keeps it.
    const std::string exact = head + "1234567890";
    ASSERT_EQ(exact.size(), 8000u);
    close_unit(unit);
    open_with(exact + "\n" + exact + "\n" + head + "\n");
    r = run_captured([&] { read_line_plain(unit, ivals, fields, n); });
    EXPECT_EQ(n, 3995);
    EXPECT_NE(r.output.find("Warning: the last field of a line of 8000 characters was not read"),
              std::string::npos);
    r = run_captured([&] { read_line_numsx(unit, ivals, fields, n); });
    EXPECT_EQ(n, 3996);
    EXPECT_EQ(ivals(3996), 1234567890);
    EXPECT_EQ(r.output, "");
    r = run_captured([&] { read_line_plain(unit, ivals, fields, n); });
    EXPECT_EQ(n, 3995);
    EXPECT_EQ(r.output, "");
}

TEST_F(LineReaders, CheckTextFormat) {
    struct row {
        std::string bytes;
        std::string output;  // empty: passes
    } rows[] = {
        {"a b\r1 2\r",
         "\n Mac old newline format detected in file: \"in.txt\"\n"
         " Convert it to Unix newline format, e.g. \"flip -u <file>\"\n"},
        {"a\tb\n1 2\n",
         "\n TAB was found, Use spaces to separeate columns in file: \"in.txt\"\n"
         " Convert to TAB to spaces, e.g. \"expand file > newfile\"\n"},
        {"a b\n1\t2\n", ""},
        {"a b\r\n1 2\r\n", ""},
    };
    for (const row& rw : rows) {
        open_with(rw.bytes);
        auto r = run_captured([] { check_text_format(unit); });
        EXPECT_EQ(r.stopped, !rw.output.empty());
        EXPECT_EQ(r.output, rw.output);
        if (!r.stopped) {  // rewound: the next read gives the first line
            std::string first;
            read_line(unit, first);
            EXPECT_EQ(first, "a b");
        }
        close_unit(unit);
    }

    open_with("");
    auto r = run_captured([] { check_text_format(unit); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("end of file"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
