// Whole-file gz readers on plain and gzip copies: packed words worked by hand, the one-byte and
// double decodings under both check letters, real values, missing lines, letters and headers.
#include "genotypes/text/gz_genotype_readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genotypes/text/gz_text_files.h"
#include "genotypes/text/text_fixtures.h"

namespace quarnel {
namespace {

std::vector<std::string> copies(const std::string& name, const std::string& text) {
    return testing::plain_and_gzip(testing::scratch_folder("gz_readers"), name, text);
}

// Line 1: sixteen 2s and a 0; line 2: 0129 and thirteen 0s.
//   word 1 of line 1: all slots 01 -> 0x55555555; word 2: slot 0 = 10 -> 0x2
//   word 1 of line 2: 10 11 01 00 then 10 x 12 -> 0xAAAAAA1E ('9' packs as 00); word 2: 0x2
const std::string seventeen = "hdr line\nA1 22222222222222220\nA2 01290000000000000\n";

TEST(GzPackedReaders, SeventeenMarkersFillTwoWords) {
    for (const std::string& file : copies("p17.txt", seventeen)) {
        SCOPED_TRACE(file);
        Mat<int32_t> m(2, 2, -1);
        int32_t status = 9;
        gz_read_genotypes_packed32(file, 't', 'N', 3, 17, 2, m.ref(), status, 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(uint32_t(m(1, 1)), 0x55555555u);
        EXPECT_EQ(m(2, 1), 2);
        EXPECT_EQ(uint32_t(m(1, 2)), 0xAAAAAA1Eu);
        EXPECT_EQ(m(2, 2), 2);

        Mat<int64_t> m64(1, 2, -1);
        gz_read_genotypes_packed64(file, 'T', 'N', 3, 17, 2, m64.ref(), status, 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(uint64_t(m64(1, 1)), 0x255555555ull);
        EXPECT_EQ(uint64_t(m64(1, 2)), 0x2AAAAAA1Eull);

        // Under 'C' the 9 fails line 2; line 1 is stored.
        Mat<int32_t> c(2, 2, -1);
        gz_read_genotypes_packed32(file, 'T', 'C', 3, 17, 2, c.ref(), status, 1);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(uint32_t(c(1, 1)), 0x55555555u);
        EXPECT_EQ(c(1, 2), -1);

        // One word per column is too few for 17 markers; 16 fit.
        Mat<int32_t> one(1, 2, -1);
        gz_read_genotypes_packed32(file, 'T', 'N', 3, 17, 2, one.ref(), status, 1);
        EXPECT_EQ(status, -6);
        gz_read_genotypes_packed32(file, 'T', 'N', 3, 16, 2, one.ref(), status, 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(uint32_t(one(1, 1)), 0x55555555u);

        // Mapped: line i into column index(i).
        Mat<int32_t> mapped(2, 3, -1);
        const Vec<int32_t> index = {3, 1};
        gz_read_genotypes_packed32_mapped(file, 'T', 'N', 3, 17, 2, index, mapped.ref(), status, 1);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(uint32_t(mapped(1, 3)), 0x55555555u);
        EXPECT_EQ(uint32_t(mapped(1, 1)), 0xAAAAAA1Eu);
        EXPECT_EQ(mapped(1, 2), -1);
    }
}

TEST(GzCodeReaders, OneByteAndDoubleDecodings) {
    for (const std::string& file : copies("codes.txt", "A1 0129\nA2 3421\nA3 0x12\n")) {
        SCOPED_TRACE(file);
        Mat<int8_t> b(3, 4, -1);  // 'N': one row per line
        int32_t status = 9;
        gz_read_genotypes_int8(file, 'N', 'N', 3, 4, 3, b.ref(), status);
        EXPECT_EQ(status, 0);
        const int8_t want_b[3][4] = {{0, 1, 2, 5}, {3, 4, 2, 1}, {0, 5, 1, 2}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 4; ++j) EXPECT_EQ(b(i, j), want_b[i - 1][j - 1]);

        Mat<double> d(4, 3, -1.0);  // 'T': one column per line
        gz_read_genotypes_real64(file, 'T', 'N', 3, 4, 3, d.ref(), status);
        EXPECT_EQ(status, 0);
        const double want_d[3][4] = {{0, 1, 2, 5}, {5, 5, 2, 1}, {0, 5, 1, 2}};
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 4; ++j) EXPECT_EQ(d(j, i), want_d[i - 1][j - 1]);

        // A bad character is missing in every line, not the previous line's value.
        Mat<double> rows(3, 4, -1.0);
        gz_read_genotypes_real64(file, 'N', 'n', 3, 4, 3, rows.ref(), status);
        EXPECT_EQ(rows(3, 2), 5.0);

        // Check 'C': values 0..5 stored as they are; the 9 fails line 1 after 0, 1, 2.
        Mat<double> c(4, 3, -1.0);
        gz_read_genotypes_real64(file, 'T', 'C', 3, 4, 3, c.ref(), status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(c(3, 1), 2.0);
        EXPECT_EQ(c(4, 1), -1.0);
    }
    for (const std::string& file : copies("c34.txt", "A1 0134\nA2 5210\n")) {
        Mat<int8_t> b(4, 2, -1);
        int32_t status = 9;
        gz_read_genotypes_int8(file, 'T', 'C', 3, 4, 2, b.ref(), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(b(3, 1), 3);
        EXPECT_EQ(b(1, 2), 5);
        Mat<double> d(4, 2, -1.0);
        gz_read_genotypes_real64(file, 'T', 'c', 3, 4, 2, d.ref(), status);
        EXPECT_EQ(d(4, 1), 4.0);
    }
}

TEST(GzRealReader, ValuesAndTheCheck) {
    for (const std::string& file : copies("real.txt", "A1 -1.00+0.50\nA2  1.00 6.00\n")) {
        SCOPED_TRACE(file);
        Mat<double> m(2, 2, -9.0);
        int32_t status = 9;
        gz_read_real_genotypes_real64(file, 'N', 'N', 3, 5, 2, 2, 2, m.ref(), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(m(1, 1), -1.0);
        EXPECT_EQ(m(1, 2), 0.5);
        EXPECT_EQ(m(2, 1), 1.0);
        EXPECT_EQ(m(2, 2), 6.0);
        Mat<double> c(2, 2, -9.0);
        gz_read_real_genotypes_real64(file, 'T', 'C', 3, 5, 2, 2, 2, c.ref(), status);
        EXPECT_EQ(status, 1);  // -1.0 lies outside 0..5
    }
}

TEST(GzReaders, MissingLinesLettersAndOpenFailures) {
    const auto files = copies("two.txt", "A1 0120\nA2 2100\n");
    for (const std::string& file : files) {
        Mat<int32_t> p(1, 3, -1);
        int32_t status = 9;
        gz_read_genotypes_packed32(file, 'T', 'N', 3, 4, 3, p.ref(), status);
        EXPECT_EQ(status, 3);  // the first missing line
        EXPECT_EQ(p(1, 3), -1);
        EXPECT_NE(p(1, 2), -1);
        Mat<int8_t> b(4, 3, -1);
        gz_read_genotypes_int8(file, 'T', 'N', 3, 4, 3, b.ref(), status);
        EXPECT_EQ(status, 3);
        gz_read_genotypes_packed32(file, 'T', 'N', 3, 4, 2, p.ref(), status, 1);
        EXPECT_EQ(status, 2);  // after one header line only one line is left
    }
    struct letter_case {
        char orientation, check;
        int32_t packed_status, double_status;
    };
    const std::string missing = testing::scratch_folder("gz_readers") + "/none.txt";
    for (const letter_case& c : std::vector<letter_case>{{'N', 'N', -5, -4},
                                                         {'n', 'x', -5, -2},
                                                         {'q', 'N', -1, -1},
                                                         {'T', 'x', -2, -2},
                                                         {'t', 'c', -4, -4}}) {
        Mat<int32_t> p(1, 1);
        Mat<double> d(4, 1);
        int32_t status = 9;
        gz_read_genotypes_packed32(missing, c.orientation, c.check, 3, 4, 1, p.ref(), status);
        EXPECT_EQ(status, c.packed_status) << c.orientation << c.check;
        gz_read_genotypes_real64(missing, c.orientation, c.check, 3, 4, 1, d.ref(), status);
        EXPECT_EQ(status, c.double_status) << c.orientation << c.check;
    }
}

TEST(GzDecoders, LineStatuses) {
    // Line 3 is short: an error on that line, and line 4 is read from its start.
    for (const std::string& file : copies("dec.txt", "A1 012\nA2\nA3 0\nA4 21\nA5 0")) {
        gz_handle h = nullptr;
        int32_t status = 0;
        gz_text_open_read(file, h, status);
        Vec<int32_t> col(1, -1);
        gz_decode_line_pack32(h, 3, 3, col, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(col(1), 2 + (3 << 2) + (1 << 4));
        gz_decode_line_pack32(h, 3, 3, col, status);
        EXPECT_EQ(status, -2);  // the line ends within the ID
        Vec<int8_t> chars(5, 'z');
        gz_read_line_chars(h, 3, 2, chars, status);
        EXPECT_EQ(status, -3);
        EXPECT_EQ(chars(1), 'z');
        gz_read_line_chars(h, 3, 2, chars, status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(chars(1), '2');
        EXPECT_EQ(chars(2), '1');
        gz_decode_line_int8(h, 3, 2, chars, status);  // "A5 0": short at the end of the file
        EXPECT_EQ(status, -3);
        gz_decode_line_int8(h, 3, 2, chars, status);
        EXPECT_EQ(status, -1);
        gz_text_close(h, status);
    }
}

}  // namespace
}  // namespace quarnel
