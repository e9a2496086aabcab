// One fixture set read by every text genotype reader: the formatted, stream, direct-coding and
// gz readers (plain and gzip copies) give the same matrices where their rules agree, and each
// its own values and statuses where they differ (digits 3 and 4, short lines, header lines,
// blanks, single against double precision).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/text/formatted_genotypes.h"
#include "genotypes/text/gz_genotype_readers.h"
#include "genotypes/text/packed_text_readers.h"
#include "genotypes/text/stream_reader.h"
#include "genotypes/text/text_fixtures.h"
#include "genotypes/text/text_layout.h"

namespace quarnel {
namespace {

// 3 animals x 18 markers (two pack32 words, one pack64 word); IDs of unequal length padded to
// one offset of 9.
const std::vector<std::string> animals = {"A1", "ANIMAL02", "X"};
// Codes are kept to 0, 1, 2 and 5, on which the readers agree; a 3 or 4 here would make the
// one-byte comparisons fail. Each string must hold 18 digits, in the order of the IDs above: 16
// fill the first pack32 word and the last two spill into the second.
const std::vector<std::string> codes = {"012012012012012012", "210521052105210500",
                                        "555111000222111050"};

std::string fixture(const std::string& eol) {
    std::string text;
    for (std::size_t a = 0; a < animals.size(); ++a) {
        // Pads the ID to 9 columns, so "A1" gets 7 blanks and "ANIMAL02" gets one. The subtraction
        // is unsigned: an ID longer than 9 would wrap to a huge count, and one of exactly 9 would
        // leave no blank before the codes.
        text += animals[a] + std::string(9 - animals[a].size(), ' ') + codes[a] + eol;
    }
    return text;
}

// The pack32 words every reader must give: built here from the digits, one slot at a time.
Mat<int32_t> expected_words() {
    // Must start at zero because the codes are ORed in below. The 14 unused slots of the second
    // word therefore stay 00, and the readers have to leave them so too.
    Mat<int32_t> m(2, 3, 0);
    for (int a = 1; a <= 3; ++a) {
        for (int k = 1; k <= 18; ++k) {
            const char c = codes[std::size_t(a - 1)][std::size_t(k - 1)];
            // Two-bit codes: 0 is 10, 1 is 11, 2 is 01, and 5 falls through to 00, the same bits
            // as an unused slot.
            const uint32_t code = c == '0' ? 2u : c == '1' ? 3u : c == '2' ? 1u : 0u;
            // Marker 16 lands in row 1 at shift 30 and marker 17 in row 2 at shift 0. The unsigned
            // view keeps the shift into bit 31 free of signed arithmetic. For the first animal,
            // markers 17 and 18 are 1 and 2, so its second word is 3 + (1 << 2) = 7.
            uint32_t& w = reinterpret_cast<uint32_t&>(m((k - 1) / 16 + 1, a));
            w |= code << (2 * ((k - 1) % 16));
        }
    }
    return m;
}

// Writes the fixture once per line ending, confirms its layout, then compares the packed readers
// with words built independently of them. The one-byte readers are compared with each other and
// with the digits, the double readers with each other.
TEST(ReaderAgreement, EveryReaderGivesTheSameMatrices) {
    const std::string dir = testing::scratch_folder("agreement");
    const Mat<int32_t> want = expected_words();
    for (const char* eol : {"\n", "\r\n"}) {
        // For "\n" the element eol[1] is the terminating zero, for "\r\n" it is the line feed, so
        // it serves as the CRLF flag here and in the trace below. Element 0 of the result is the
        // plain copy and element 1 the gzip copy.
        const auto files = testing::plain_and_gzip(
            dir, std::string("f") + (eol[1] ? "crlf" : "lf") + ".txt", fixture(eol));
        const std::string& plain = files[0];
        int32_t offset = 0, vw = 0, dec = 0, markers = 0, lines = 0;
        detect_text_genotype_layout(plain, offset, vw, dec, markers, &lines);
        // The calls below pass 9, 18 and 3 as literals, so a wrong layout stops the test here
        // instead of showing up as many reader failures. A value width of 0 means one-character
        // codes rather than real values.
        ASSERT_EQ(offset, 9);
        ASSERT_EQ(markers, 18);
        ASSERT_EQ(lines, 3);
        ASSERT_EQ(vw, 0);

        // Gives readers with different parameter lists one call shape, so a new reader needs just
        // one more entry. The lambdas hold references to this iteration's file names and must not
        // outlive it.
        struct run {
            const char* name;
            std::function<void(Mat<int32_t>&, int32_t&)> read;
        };
        const std::vector<run> runs = {
            {"formatted N",
             [&](Mat<int32_t>& m, int32_t& s) {
                 read_text_genotypes_packed32(plain, 'T', 'N', 9, 18, 3, m.ref(), s);
             }},
            {"formatted C",
             [&](Mat<int32_t>& m, int32_t& s) {
                 read_text_genotypes_packed32(plain, 'T', 'C', 9, 18, 3, m.ref(), s);
             }},
            {"stream N",
             [&](Mat<int32_t>& m, int32_t& s) {
                 stream_read_genotypes_packed32(plain, 'T', 'N', 9, 18, 3, m.ref(), s);
             }},
            {"stream C",
             [&](Mat<int32_t>& m, int32_t& s) {
                 stream_read_genotypes_packed32(plain, 'T', 'C', 9, 18, 3, m.ref(), s);
             }},
            {"stream masked",
             [&](Mat<int32_t>& m, int32_t& s) {
                 // The extra last argument must change neither the words nor the status for this
                 // fixture.
                 stream_read_genotypes_packed32(plain, 'T', 'N', 9, 18, 3, m.ref(), s, 1);
             }},
            {"direct",
             [&](Mat<int32_t>& m, int32_t& s) {
                 stream_read_codes_packed32(plain, 'T', 'N', 9, 18, 3, m.ref(), s);
             }},
            {"gz plain N",
             [&](Mat<int32_t>& m, int32_t& s) {
                 gz_read_genotypes_packed32(files[0], 'T', 'N', 9, 18, 3, m.ref(), s);
             }},
            {"gz gzip N",
             [&](Mat<int32_t>& m, int32_t& s) {
                 gz_read_genotypes_packed32(files[1], 'T', 'N', 9, 18, 3, m.ref(), s);
             }},
            {"gz gzip C",
             [&](Mat<int32_t>& m, int32_t& s) {
                 gz_read_genotypes_packed32(files[1], 'T', 'C', 9, 18, 3, m.ref(), s);
             }},
        };
        for (const run& r : runs) {
            SCOPED_TRACE(std::string(r.name) + (eol[1] ? " CRLF" : " LF"));
            // Both start values are wrong on purpose: a word the reader leaves unwritten stays -1,
            // which no expected word equals, and a status it never sets stays 9.
            Mat<int32_t> m(2, 3, -1);
            int32_t status = 9;
            r.read(m, status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(m, want);
        }

        // The 64-bit forms hold the two 32-bit words in one.
        for (int form = 0; form < 3; ++form) {
            // One row is enough, since 18 markers take 36 bits.
            Mat<int64_t> m(1, 3, -1);
            int32_t status = 9;
            if (form == 0) read_text_genotypes_packed64(plain, 'T', 'N', 9, 18, 3, m.ref(), status);
            if (form == 1) stream_read_codes_packed64(plain, 'T', 'N', 9, 18, 3, m.ref(), status);
            if (form == 2)
                gz_read_genotypes_packed64(files[1], 'T', 'N', 9, 18, 3, m.ref(), status);
            EXPECT_EQ(status, 0) << form;
            for (int a = 1; a <= 3; ++a) {
                // Each word goes through uint32_t before it is widened. The first animal's marker
                // 16 is a 0, code 10, which sets bit 31; widening the negative int32_t directly
                // would fill the upper half with ones.
                EXPECT_EQ(uint64_t(m(1, a)),
                          uint64_t(uint32_t(want(1, a))) | (uint64_t(uint32_t(want(2, a))) << 32))
                    << form;
            }
        }

        // One-byte and double matrices: formatted, stream line reader, gz (both copies).
        Mat<int8_t> formatted(3, 18, -1), gz_plain(3, 18, -1), gz_gzip(3, 18, -1);
        int32_t status = 9;
        read_text_genotypes_int8(plain, 'N', 'C', 9, 18, 3, formatted.ref(), status);
        EXPECT_EQ(status, 0);
        // With 'N' the rows are animals and the columns markers; 'T' below turns this round to 18
        // x 3. The gzip call also shows that lower-case letters are accepted.
        gz_read_genotypes_int8(files[0], 'N', 'N', 9, 18, 3, gz_plain.ref(), status);
        EXPECT_EQ(status, 0);
        gz_read_genotypes_int8(files[1], 'n', 'c', 9, 18, 3, gz_gzip.ref(), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(formatted, gz_plain);
        EXPECT_EQ(formatted, gz_gzip);
        stream_reader sr;
        stream_reader_open(sr, plain, 20 * 18, status);
        for (int a = 1; a <= 3; ++a) {
            std::vector<int8_t> g(18);
            // Each call takes the next line, so the loop must follow file order. Checking against
            // both the formatted matrix and the fixture's digits also ties the gz matrices,
            // already equal to the formatted one, to the true values.
            stream_reader_read_genotypes_int8(sr, 9, 18, strided_ref<int8_t>(g.data()), status);
            EXPECT_EQ(status, 0);
            for (int k = 1; k <= 18; ++k) {
                EXPECT_EQ(g[std::size_t(k - 1)], formatted(a, k));
                EXPECT_EQ(g[std::size_t(k - 1)],
                          codes[std::size_t(a - 1)][std::size_t(k - 1)] - '0');
            }
        }
        stream_reader_close(sr);
        Mat<double> fd(18, 3), gd(18, 3);
        read_text_genotypes_real64(plain, 'T', 'N', 9, 18, 3, fd.ref(), status);
        EXPECT_EQ(status, 0);
        gz_read_genotypes_real64(files[1], 'T', 'N', 9, 18, 3, gd.ref(), status);
        EXPECT_EQ(status, 0);
        // Exact comparison is sound because the values are small integers, which a double holds
        // exactly.
        EXPECT_EQ(fd, gd);
    }
}

// Uses small inputs on which the readers part ways and pins each one's own result, so a change
// that makes them behave alike fails here.
TEST(ReaderAgreement, WhereTheReadersDiffer) {
    const std::string dir = testing::scratch_folder("agreement");
    // Digits 3 and 4: kept by the formatted and gz one-byte readers, missing (5) for the stream
    // line reader, 00 in every packed reader, 5.0 for the gz double reader.
    const auto d34 = testing::plain_and_gzip(dir, "d34.txt", "A1 0134\n");
    Mat<int8_t> f(1, 4), g(1, 4);
    int32_t status = 0;
    read_text_genotypes_int8(d34[0], 'N', 'N', 3, 4, 1, f.ref(), status);
    gz_read_genotypes_int8(d34[1], 'N', 'N', 3, 4, 1, g.ref(), status);
    EXPECT_EQ(f(1, 3), 3);
    EXPECT_EQ(g(1, 4), 4);
    stream_reader sr;
    stream_reader_open(sr, d34[0], 80, status);
    std::vector<int8_t> s(4);
    stream_reader_read_genotypes_int8(sr, 3, 4, strided_ref<int8_t>(s.data()), status);
    stream_reader_close(sr);
    EXPECT_EQ(s, (std::vector<int8_t>{0, 1, 5, 5}));
    Mat<double> gd(1, 4), fd(1, 4);
    gz_read_genotypes_real64(d34[1], 'N', 'N', 3, 4, 1, gd.ref(), status);
    read_text_genotypes_real64(d34[0], 'N', 'N', 3, 4, 1, fd.ref(), status);
    EXPECT_EQ(gd(1, 3), 5.0);
    EXPECT_EQ(fd(1, 3), 3.0);
    Mat<int32_t> p1(1, 1), p2(1, 1), p3(1, 1);
    read_text_genotypes_packed32(d34[0], 'T', 'N', 3, 4, 1, p1.ref(), status);
    stream_read_codes_packed32(d34[0], 'T', 'N', 3, 4, 1, p2.ref(), status);
    gz_read_genotypes_packed32(d34[1], 'T', 'N', 3, 4, 1, p3.ref(), status);
    // The 3 and the 4 add nothing, so the word is 2 + 12 = 14, the same as for the codes 0, 1, 5,
    // 5.
    EXPECT_EQ(p1(1, 1), 2 + (3 << 2));  // 10 11 00 00
    EXPECT_EQ(p2, p1);
    EXPECT_EQ(p3, p1);

    // A short last line and a blank among the genotypes.
    struct status_case {
        const char* text;
        // Expected statuses per reader: 0 is success, a positive value the 1-based number of the
        // first line that fails, here the second.
        int32_t formatted_n, formatted_c, stream, direct, gz;
    };
    // Formatted 'N' takes absent or blank characters as 0 and succeeds, while 'C' rejects both.
    // The gz reader separates the cases: a line that ends early fails, a blank inside a
    // full-length field does not.
    for (const status_case& c : std::vector<status_case>{
             {"A1 0120\nA2 01\n", 0, 2, 2, 2, 2},
             {"A1 0120\nA2 0 20\n", 0, 2, 2, 2, 0},
         }) {
        SCOPED_TRACE(c.text);
        const auto files = testing::plain_and_gzip(dir, "s.txt", c.text);
        Mat<int32_t> m(1, 2);
        read_text_genotypes_packed32(files[0], 'T', 'N', 3, 4, 2, m.ref(), status);
        EXPECT_EQ(status, c.formatted_n);
        read_text_genotypes_packed32(files[0], 'T', 'C', 3, 4, 2, m.ref(), status);
        EXPECT_EQ(status, c.formatted_c);
        stream_read_genotypes_packed32(files[0], 'T', 'N', 3, 4, 2, m.ref(), status);
        EXPECT_EQ(status, c.stream);
        stream_read_codes_packed32(files[0], 'T', 'N', 3, 4, 2, m.ref(), status);
        EXPECT_EQ(status, c.direct);
        gz_read_genotypes_packed32(files[1], 'T', 'N', 3, 4, 2, m.ref(), status);
        EXPECT_EQ(status, c.gz);
    }

    // A header line: the gz readers skip it, the others read it as an animal and fail.
    const auto hdr = testing::plain_and_gzip(dir, "h.txt", "ID SNPS\nA1 0120\n");
    Mat<int32_t> m(1, 1, -1);
    // The final 1 is the number of header lines to skip. The next line's codes 0, 1, 2, 0 then
    // give 2 + 12 + 16 + 128 = 158.
    gz_read_genotypes_packed32(hdr[1], 'T', 'N', 3, 4, 1, m.ref(), status, 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m(1, 1), 2 + (3 << 2) + (1 << 4) + (2 << 6));
    // Without a skip count the header is taken as the first animal, and the letters in its
    // genotype columns give status 1.
    read_text_genotypes_packed32(hdr[0], 'T', 'N', 3, 4, 1, m.ref(), status);
    EXPECT_EQ(status, 1);
    stream_read_codes_packed32(hdr[0], 'T', 'N', 3, 4, 1, m.ref(), status);
    EXPECT_EQ(status, 1);

    // Real values: the formatted reader rounds to single precision, the gz reader does not.
    const auto real = testing::plain_and_gzip(dir, "r.txt", "A1 0.101.90\nA2 2.000.05\n");
    Mat<double> fr(2, 2), gr(2, 2);
    // The numbers are offset 3, width 4, 2 decimals, 2 markers and 2 animals, so "0.101.90" splits
    // into 0.10 and 1.90.
    read_text_values_real64(real[0], 'N', 'N', 3, 4, 2, 2, 2, fr.ref(), status);
    EXPECT_EQ(status, 0);
    gz_read_real_genotypes_real64(real[1], 'N', 'N', 3, 4, 2, 2, 2, gr.ref(), status);
    EXPECT_EQ(status, 0);
    // 0.1f widened to double differs from 0.1, so the exact comparisons here and on the next line
    // tell the two precisions apart.
    EXPECT_EQ(fr(1, 1), static_cast<double>(0.1f));
    EXPECT_EQ(gr(1, 1), 0.1);
    EXPECT_EQ(fr(2, 1), gr(2, 1));  // 2.0 is exact in both
    EXPECT_EQ(fr(2, 2), static_cast<double>(0.05f));
    // Allows a few units in the last place, still far tighter than the error of rounding 0.05 to
    // single precision.
    EXPECT_DOUBLE_EQ(gr(2, 2), 0.05);
}

}  // namespace
}  // namespace quarnel
