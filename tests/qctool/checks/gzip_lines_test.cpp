// The gzip line reader against zcat's output of files made by the gzip program, the header test
// on hand-made headers, and the line count of plain and gzip files.
#include "genotypes/gzip/gzip_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

const std::string data_dir = QUARNEL_TEST_DATA;

// What the reader must make of zcat's text: lines split at line feeds, carriage returns dropped,
// cut or blank-padded to L; a last line without a line feed is a line.
std::vector<std::string> expected_lines(const std::string& text, std::size_t L) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(fit(cur, L));
            cur.clear();
        } else if (c != '\r') {
            cur.push_back(c);
        }
    }
    // Text that ends in a line feed adds no further line, so "a\n" gives one line and "a\nb" gives
    // two; empty text gives none.
    if (!text.empty() && text.back() != '\n') out.push_back(fit(cur, L));
    return out;
}

// The count the reader must report for one raw line: its characters without carriage returns, at
// most L and before any padding. "abc\r" gives 3 for L = 10 and 1 for L = 1.
std::size_t text_count(const std::string& text, std::size_t L) {
    std::size_t n = 0;
    for (char c : text) n += (c != '\r');
    return std::min(n, L);
}

// The parameters are the file name, the line length L and the buffer size given to the reader.
class GzipLines : public ::testing::TestWithParam<std::tuple<const char*, int, int>> {
  protected:
    void SetUp() override { gzip_reset_state(); }
};

// Reads the file line by line and compares text and count with what zcat's output gives, then
// checks the read past the end and the close.
TEST_P(GzipLines, ReadsLikeZcat) {
    const auto [file, L, buffer] = GetParam();
    const std::string zcat = testing::read_file(data_dir + "/mixed.zcat");
    const std::vector<std::string> want = expected_lines(zcat, static_cast<std::size_t>(L));
    // the unpadded lines, for the counts
    std::vector<std::string> raw;
    {
        // Splits at the same line feeds as expected_lines, so raw[i] and want[i] are the same
        // line. Carriage returns stay in here because text_count leaves them out itself.
        std::string cur;
        for (char c : zcat) {
            if (c == '\n') {
                raw.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(c);
            }
        }
        if (!cur.empty()) raw.push_back(cur);
    }
    gzip_file f;
    int32_t status = -9;
    // The blanks after the name are deliberate: the open has to ignore them to find the file.
    gzip_open_for_reading(f, data_dir + "/" + file + "   ", &status, buffer);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(f.mode, "r ");
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Filled with '#' so that a character the reader fails to overwrite or blank shows up in
        // the comparison.
        std::string line(static_cast<std::size_t>(L), '#');
        int32_t count = -1;
        gzip_read_line(f, line, &count, &status);
        ASSERT_EQ(status, 0) << "line " << i + 1;
        EXPECT_EQ(line, want[i]) << "line " << i + 1;
        EXPECT_EQ(count, static_cast<int32_t>(text_count(raw[i], static_cast<std::size_t>(L))));
    }
    // One read past the last line: status 1, count 0, and the line blanked over its whole length
    // instead of keeping old text.
    std::string line(static_cast<std::size_t>(L), '#');
    int32_t count = -1;
    gzip_read_line(f, line, &count, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(line, std::string(static_cast<std::size_t>(L), ' '));
    gzip_close(f, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(f.handle, nullptr);
    EXPECT_TRUE(f.buffer.empty());
}

// Line lengths below, at and above the longest line; buffers smaller than a line and large.
INSTANTIATE_TEST_SUITE_P(Files, GzipLines,
                         ::testing::Values(std::make_tuple("mixed.txt.gz", 10, 16),
                                           std::make_tuple("mixed.txt.gz", 40, 3),
                                           std::make_tuple("mixed.txt.gz", 41, 1),
                                           std::make_tuple("mixed_noname.gz", 200, 4096),
                                           std::make_tuple("mixed_noname.gz", 1, 7)));

// The count must not depend on how the text is stored: two gzip files and the plain text all have
// to give the number in mixed.count.
TEST(GzipLineCount, EqualsDecompressedCount) {
    const std::string want = testing::read_file(data_dir + "/mixed.count");
    EXPECT_EQ(count_lines_stream(data_dir + "/mixed.txt.gz"), std::stoi(want));
    EXPECT_EQ(count_lines_stream(data_dir + "/mixed_noname.gz"), std::stoi(want));
    // The same text uncompressed.
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/mixed.txt", testing::read_file(data_dir + "/mixed.zcat"));
    EXPECT_EQ(count_lines_stream(dir + "/mixed.txt"), std::stoi(want));
}

TEST(GzipLineCount, PlainFileTable) {
    const std::string dir = testing::scratch_folder("qc");
    struct Case {
        std::string bytes;
        int32_t lines;
    };
    // A last line without a line feed counts, and empty lines count too. The two bytes that start
    // a gzip file, with nothing after them, are counted as one line of plain text.
    const std::vector<Case> cases = {{"", 0},         {"a", 1},     {"a\n", 1},
                                     {"a\nb", 2},     {"\n\n", 2},  {"a\r\nb\r\n", 2},
                                     {"\x1f\x8b", 1}, {"x\n\ny", 3}};
    for (const Case& c : cases) {
        testing::write_file(dir + "/f.txt", c.bytes);
        EXPECT_EQ(count_lines_stream(dir + "/f.txt"), c.lines) << c.bytes;
    }
    // A missing file counts as 0 lines, the same as an empty one, and does not stop the run.
    EXPECT_EQ(count_lines_stream(dir + "/missing.txt"), 0);
}

// The line count reads lines as the text readers do: a carriage return that no line feed
// follows stops it, naming the file, the line and the column, in a plain or a gzip file and
// across its reads of 128 KiB; one right before a line feed or at the end of the file is a line
// end.
TEST(GzipLineCount, LoneCarriageReturnStops) {
    const std::string dir = testing::scratch_folder("qc_lone_cr");
    // 131072 bytes, the size of one read; the long cases below are placed around this border.
    const std::size_t piece = std::size_t{1} << 17;
    const std::string lone = " : a carriage return without a line feed (an old Mac line end)\n";
    struct Case {
        std::string bytes;
        int32_t lines;      // when it reads
        std::string where;  // line and column of the stop
    };
    // In the second case the carriage return is byte 131072 and its line feed opens the next read,
    // so the pair must still be seen as one line end. In the fifth, 4 + 131067 bytes come first,
    // so a lone one is the last byte of the read; the sixth has it one byte earlier. The seventh
    // lies in the second read, and its column still counts from the start of the line. Only the
    // first lone carriage return is reported, and one followed by another is lone.
    const std::vector<Case> cases = {
        {"a\r\nb\r", 2, ""},
        {std::string(piece - 1, 'a') + "\r\nb\n", 2, ""},
        {"ab\rcd\ref", 0, "line           1 , column           3"},
        {"a\nbc\r\r\n", 0, "line           2 , column           3"},
        {"a\nb\n" + std::string(piece - 5, 'c') + "\rd\n", 0,
         "line           3 , column      131068"},
        {"a\nb\n" + std::string(piece - 6, 'c') + "\rd\n", 0,
         "line           3 , column      131067"},
        {std::string(piece + 9, 'c') + "\rd\n", 0, "line           1 , column      131082"},
    };
    int k = 0;
    for (const Case& c : cases) {
        for (const bool gzip : {false, true}) {
            const std::string f = dir + "/f" + std::to_string(k++) + (gzip ? ".gz" : ".txt");
            if (gzip) {
                gz_handle h = zlib_gzopen(f, "w");
                ASSERT_NE(h, nullptr);
                ASSERT_EQ(zlib_gzwrite(h, c.bytes.data(), static_cast<int32_t>(c.bytes.size())),
                          static_cast<int32_t>(c.bytes.size()));
                // The close writes out what zlib still holds, so the file is complete only after
                // it.
                ASSERT_EQ(zlib_gzclose(h), 0);
            } else {
                testing::write_file(f, c.bytes);
            }
            int32_t lines = -1;
            const auto r = testing::run_captured([&] { lines = count_lines_stream(f); });
            // An empty where marks a case that must read through; the others must stop.
            EXPECT_EQ(r.stopped, !c.where.empty()) << f;
            if (c.where.empty()) {
                EXPECT_EQ(lines, c.lines) << f;
            } else {
                EXPECT_EQ(r.output,
                          " not a Unix or Windows text file: " + f + ", " + c.where + lone)
                    << f;
            }
            // A stop leaves the count midway, so the units are reset before the next file.
            reset_units();
        }
    }
}

TEST(GzipReader, PlainCrLfFileAndEmptyFile) {
    gzip_reset_state();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/f.txt", "abc\r\nde");
    gzip_file f;
    int32_t status = -1;
    // With 4 bytes of buffer, a full first fill is "abc\r" and the line feed comes only with the
    // next one; the carriage return must still be dropped.
    gzip_open_for_reading(f, dir + "/f.txt", &status, 4);
    ASSERT_EQ(status, 0);
    std::string line(10, ' ');
    int32_t count = 0;
    gzip_read_line(f, line, &count, &status);
    EXPECT_EQ(line, "abc       ");
    EXPECT_EQ(count, 3);
    // The last line has no line feed and still reads with status 0; the end is reported only by
    // the read after it.
    gzip_read_line(f, line, &count, &status);
    EXPECT_EQ(line, "de        ");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(status, 0);
    gzip_read_line(f, line, &count, &status);
    EXPECT_EQ(status, 1);
    gzip_close(f);

    testing::write_file(dir + "/empty.txt", "");
    gzip_open_for_reading(f, dir + "/empty.txt");
    // Without a status argument the end of the file stops the run with a message, where the call
    // above returned 1.
    const testing::stop_result r = testing::run_captured([&] { gzip_read_line(f, line); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR: gzip_read_line: end-of-file or other error found.\n");
    gzip_close(f);
}

// With a status argument a failed open returns 1 and leaves the handle null; without one it stops
// the run.
TEST(GzipReader, MissingFile) {
    gzip_file f;
    int32_t status = -9;
    gzip_open_for_reading(f, "/nonexistent/x.gz", &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(f.handle, nullptr);
    const testing::stop_result r =
        testing::run_captured([&] { gzip_open_for_reading(f, "/nonexistent/x.gz"); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
}

TEST(GzipReader, PiecesKeepTheRestOfALongLine) {
    gzip_reset_state();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/f.txt", "abcdefgh\nxy\n");
    gz_handle h = zlib_gzopen(dir + "/f.txt", "r");
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> buf(5);
    std::string line(4, ' ');
    int32_t count = 0, status = 0;
    std::vector<std::string> got;
    for (;;) {
        // Each call takes at most the 4 characters that fit in line and leaves the rest for the
        // next call. After "efgh" the line feed is still unread, so the third call returns an
        // empty piece; only the count of 0 tells it from text.
        gzip_read_piece_1(h, buf.data(), 5, line, count, status);
        if (status != 0) break;
        got.push_back(line + "|" + std::to_string(count));
    }
    // "abcd", "efgh", then the empty rest of that line, then "xy".
    EXPECT_EQ(got, (std::vector<std::string>{"abcd|4", "efgh|4", "    |0", "xy  |2"}));
    // A target of length zero asks for nothing, so the call gives status 0 even though the loop
    // above has already met the end of the file.
    std::string none;
    gzip_read_piece_2(h, buf.data(), 5, none, count, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 0);
    zlib_gzclose(h);

    // A long line through the buffered reader is skipped through its line feed.
    h = zlib_gzopen(dir + "/f.txt", "r");
    gzip_read_line_buffered(h, buf.data(), 5, line, count, status);
    EXPECT_EQ(line, "abcd");
    gzip_read_line_buffered(h, buf.data(), 5, line, count, status);
    EXPECT_EQ(line, "xy  ");
    gzip_read_line_buffered(h, buf.data(), 5, line, count, status);
    EXPECT_EQ(status, 1);
    zlib_gzclose(h);
}

TEST(GzipHeader, Table) {
    const std::string dir = testing::scratch_folder("qc");
    // The six bytes that complete the fixed ten-byte header after the magic, the method and the
    // flags; their values must not matter.
    const std::string six(6, '\x01');
    auto head = [&](char flg) { return std::string("\x1f\x8b\x08", 3) + flg + six; };
    struct Case {
        std::string bytes;
        int32_t status;
    };
    // Status 0 is a usable header, 1 a wrong magic or method, 2 an extra field, and -2 a file that
    // ends inside the header. The extra field is refused on its flag alone. "ab" gives 1 and not
    // -2, so a wrong magic counts before the missing length. The explicit string lengths keep the
    // zero bytes that end the name and the comment.
    const std::vector<Case> cases = {
        {head(0), 0},
        {head(0x04), 2},
        {head(0x08) + "name", -2},
        {head(0x08) + std::string("name\0", 5), 0},
        {head(0x18) + std::string("n\0c\0", 4), 0},
        {head(0x10) + std::string("comment", 7), -2},
        {head(0x02) + "\x01", -2},
        {head(0x02) + "\x01\x02", 0},
        {head(0x01) + "", 0},  // FTEXT is ignored
        {std::string("\x1f\x8b\x09", 3) + six, 1},
        {"ab", 1},
        {"", -2},
        {std::string("\x1f\x8b\x08\x00\x01", 5), -2},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        testing::write_file(dir + "/h.bin", cases[i].bytes);
        int32_t status = -9;
        gzip_header_status(dir + "/h.bin", status);
        EXPECT_EQ(status, cases[i].status) << "case " << i;
        // Only status 0 counts as gzip, so a file with an extra field is not taken for one.
        EXPECT_EQ(is_gzip_file(dir + "/h.bin"), cases[i].status == 0) << "case " << i;
    }
    int32_t status = 0;
    gzip_header_status(dir + "/missing.bin", status);
    // A file that cannot be opened has its own status, apart from the -2 of one that is too short.
    EXPECT_EQ(status, -1);
    EXPECT_FALSE(is_gzip_file(dir + "/missing.bin"));
}

TEST(GzipHeader, LeavesUnitTenAlone) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/held.txt", "one\ntwo\n");
    // Unit 10 is held open after its first line. The header test and the line count must neither
    // close nor move it, so the next read has to give "two".
    open_unit(10, dir + "/held.txt");
    std::string line;
    ASSERT_EQ(read_line(10, line), iostat_ok);
    EXPECT_TRUE(is_gzip_file(data_dir + "/mixed.txt.gz"));
    EXPECT_EQ(count_lines_stream(data_dir + "/mixed.txt.gz"), 8);
    ASSERT_EQ(read_line(10, line), iostat_ok);
    EXPECT_EQ(line, "two");
    // Units 10 and 11 are now both in use, so the search for a free one has to pass them and give
    // 12.
    open_unit(11, dir + "/other.txt");
    EXPECT_EQ(gzip_free_unit(), 12);
    reset_units();
}

TEST(ZlibInterface, VersionAndRewind) {
    const std::string v = zlib_version_text();
    // The version text has a fixed width of 10 and must start with a character other than a blank
    // or '0'.
    EXPECT_EQ(v.size(), 10u);
    EXPECT_NE(v[0], '0');
    EXPECT_NE(v[0], ' ');
    gz_handle h = zlib_gzopen(data_dir + "/mixed.txt.gz  ", "r");
    ASSERT_NE(h, nullptr);
    // zlib accepts a buffer size only before the first read of the handle.
    EXPECT_EQ(zlib_gzbuffer(h, gzip_buffer_length()), 0);
    char c = 0;
    std::vector<char> all(1000);
    // This one read must take the whole text, since the next one has to return 0 for the end of
    // the file. The rewind then makes the first character readable again.
    EXPECT_GT(zlib_gzread(h, all.data(), 1000), 0);
    EXPECT_EQ(zlib_gzread(h, &c, 1), 0);
    zlib_gzrewind(h);
    EXPECT_EQ(zlib_gzread(h, &c, 1), 1);
    EXPECT_EQ(c, 'i');
    EXPECT_EQ(zlib_gzclose(h), 0);
    EXPECT_EQ(zlib_gzopen("/nonexistent/file.gz", "r"), nullptr);
}

}  // namespace
}  // namespace quarnel
