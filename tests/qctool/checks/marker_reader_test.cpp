// Whole marker file reader: the three storages on one fixture, the line format and its reading
// (checked against the format interpreter), the statuses and their messages, the ID table and
// the duplicated-ID report, and the marker-quality block.
#include "qctool/checks/marker_reader.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "qctool/checks/qc_messages.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qc_gzip_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// 17 markers, so pack32 needs two words with 15 empty slots in the second; a second column
// between the ID and the genotypes; leading blanks on one ID.
const std::vector<std::string> ids = {"A1", "B22", "C3", "D4444"};
// Each string holds one animal's 17 codes, paired by index with ids. The fourth carries 3 and 4,
// which the standard reading keeps in the real64 and int8 storages but turns into missing in
// pack32.
const std::vector<std::string> codes = {"01201201201201255", "22222000001111155",
                                        "55555555555555555", "01234501234501234"};

// Builds lines that fixture_layout must describe column by column: 8 characters of ID, the 3
// characters "xx ", then 17 one-digit codes, 28 in all. Change one function and the other has to
// follow.
std::string marker_file() {
    std::string text;
    for (std::size_t j = 0; j < ids.size(); ++j) {
        // The third line's ID field becomes "  C3    ". expect_fixture_ids looks it up as "C3", so
        // the lookup succeeds only if the reader left-adjusts the ID before making its key.
        std::string id = j == 2 ? "  " + ids[j] : ids[j];
        id.resize(8, ' ');
        text += id + "xx " + codes[j] + "\n";
    }
    return text;
}

// The values depend on each other: nchar 28 is leading 11 plus 17 fields of width 1, and
// pack32_words 2 is (17 - 1) / 16 + 1, at 16 markers a word.
marker_layout fixture_layout() {
    marker_layout m;
    m.nchar = 28;
    m.id_width = 8;
    m.leading = 11;
    m.nmarkers = 17;
    m.width = 1;
    m.precision = 1;
    m.pack32_words = 2;
    m.nanimals = 4;
    return m;
}

// The first `count` IDs of the fixture are entries 1.. in line order, left-adjusted, each seen
// on one line (data word 2 at -2, word 4 its entry).
void expect_fixture_ids(const hashtable& table, int32_t count) {
    for (int32_t j = 1; j <= count; ++j) {
        std::string id = ids[static_cast<std::size_t>(j - 1)];
        // The key is three 32-bit words, thus 12 characters. The blanks appended here must match
        // those the reader's key gets beyond the 8-character ID field, or the lookup would miss.
        id.resize(12, ' ');
        Vec<int32_t> key(3);
        string_to_intkey(12, id, key);
        int32_t entry = 0;
        int64_t slot = 0;
        hashtable_find(key, table, entry, slot);
        EXPECT_EQ(entry, j) << id;
        // Slots are numbered from 1 and slot starts at 0, so the table is not indexed unless the
        // expected entry was found.
        if (entry != j) continue;
        // The rows of a slot's column begin with the three key words, so data word d sits in row 3
        // + d.
        EXPECT_EQ(table.table(3 + 2, slot), -2) << id;
        EXPECT_EQ(table.table(3 + 4, slot), j) << id;
    }
}

TEST(MarkerReader, LineFormats) {
    marker_layout m = fixture_layout();
    // 3X is the gap between the ID and the first genotype, leading - id_width = 11 - 8.
    EXPECT_EQ(qc_marker_line_format(m, false), "(A8,3X,17I1)");
    // The layout's precision is 1, yet one-digit codes read as reals need F1.0: with F1.1 the
    // digit 2 would become 0.2. The precision appears in the format once real_genotypes is set, as
    // in F5.2 below.
    EXPECT_EQ(qc_marker_line_format(m, true), "(A8,3X,17F1.0)");
    // With id_width equal to leading there is no gap left, and the X item must vanish instead of
    // appearing as 0X.
    m.id_width = 11;
    m.nmarkers = 50000;
    EXPECT_EQ(qc_marker_line_format(m, false), "(A11,50000I1)");
    m.real_genotypes = true;
    m.width = 5;
    m.precision = 2;
    EXPECT_EQ(qc_marker_line_format(m, true), "(A11,50000F5.2)");
}

TEST(MarkerReader, ThreeStoragesStandardReading) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/g.txt", marker_file());
    const marker_layout m = fixture_layout();
    // The fill of -1 is not a genotype code, so a cell the reader skips shows in the comparison.
    // Shapes differ by storage: real64 is animals by markers, int8 markers by animals, pack32
    // words by animals. All three outlive the loop because they are compared together after it.
    Mat<double> real(4, 17, -1.0);
    Mat<int8_t> bytes(17, 4, -1);
    Mat<int32_t> packed(2, 4, -1);
    for (int s = 0; s < 3; ++s) {
        // A fresh table for each pass, since the same four IDs entered into a used table would
        // count as repeats.
        hashtable table;
        hashtable_reset(table);
        qc_genotype_storage storage;
        // The one pointer that is set selects the storage to fill; the other two stay null.
        if (s == 0) storage.real64 = &real;
        if (s == 1) storage.int8 = &bytes;
        if (s == 2) storage.pack32 = &packed;
        int32_t status = -9;
        const auto r = testing::run_captured(
            [&] { qc_genomic_read_text_markers(dir + "/g.txt", table, m, 1, status, storage); });
        EXPECT_EQ(status, 0) << r.output;
        // The storage decides the edit descriptor: real64 reads the digits with F1.0, the integer
        // storages with I1.
        EXPECT_NE(r.output.find("   format                      = (A8,3X,17" +
                                std::string(s == 0 ? "F1.0)" : "I1)") + "\n"),
                  std::string::npos);
        EXPECT_NE(r.output.find("      key length               = 3\n"), std::string::npos);
        EXPECT_NE(r.output.find("      number of entries        = 5\n"), std::string::npos);
        expect_fixture_ids(table, 4);
    }
    for (int32_t j = 1; j <= 4; ++j) {
        Vec<genotype_code> unpacked(17);
        // Unpacking goes through the library kernel, so this also checks that the reader's packing
        // follows the layout the kernels expect.
        unpack_genotypes_32(17, unpacked, 2, strided_ref<const int32_t>(packed.col(j)));
        for (int32_t k = 1; k <= 17; ++k) {
            const int digit =
                codes[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(k - 1)] - '0';
            EXPECT_EQ(real(j, k), digit);
            EXPECT_EQ(bytes(k, j), digit);  // 3 and 4 stay 3 and 4
            // Two bits a marker leave room for 0, 1, 2 and one missing value, so the digits 3, 4
            // and 5 all come back as 5.
            EXPECT_EQ(unpacked(k), digit <= 2 ? digit : 5);
        }
        // Marker 17 takes the lowest two bits of word 2. Shifting them out leaves the 15 unused
        // slots, which must be zero although the word started as -1. The cast to unsigned keeps
        // the shift from copying the sign bit.
        EXPECT_EQ(static_cast<uint32_t>(packed(2, j)) >> 2, 0u);  // empty slots hold 00
    }
}

TEST(MarkerReader, StandardDecodingEqualsTheFormatInterpreter) {
    // real-valued fields of width 5 and precision 2, with and without a point, blank fields
    marker_layout m;
    m.id_width = 3;
    // One blank separates the 3-character ID from the first field, so the four fields cover
    // columns 5 to 24.
    m.leading = 4;
    m.nmarkers = 4;
    m.real_genotypes = true;
    m.width = 5;
    m.precision = 2;
    m.nanimals = 3;
    // The third line has 25 characters: its last field ends at column 24 and reads " 1.99",
    // dropping the final 9. Its second field, "    5", has no point and gives 0.05 under F5.2.
    const std::vector<std::string> lines = {"AN   1.50  150     -0.25", "BN   2.00 1.2  0.5 +1.00",
                                            "CN     5.    5  2.0 1.999"};
    const std::string format = qc_marker_line_format(m, true);
    const std::string dir = testing::scratch_folder("qc");
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    testing::write_file(dir + "/r.txt", text);
    Mat<double> real(3, 4);
    hashtable table;
    hashtable_reset(table);
    int32_t status = -9;
    testing::run_captured(
        [&] { qc_genomic_read_text_markers(dir + "/r.txt", table, m, 1, status, {&real}); });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(real(1, 1), 1.5);
    EXPECT_EQ(real(1, 2), 1.5);  // "150" takes its last two digits as decimals
    EXPECT_EQ(real(1, 3), 0.0);  // all blank
    for (int32_t j = 1; j <= 3; ++j) {
        std::string id;
        double v[4] = {};
        // The interpreter parses the same text with the same format string, which makes it the
        // reference for the reader's own decoding. The comparison below is exact, so both must
        // round a decimal to the same double.
        ASSERT_EQ(read_format_text(lines[static_cast<std::size_t>(j - 1)], format,
                                   {&id, &v[0], &v[1], &v[2], &v[3]}),
                  iostat_ok);
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(real(j, k), v[k - 1]) << j << " " << k;
    }
}

// One reading of a small file: its text, the number of animals announced to the reader, and the
// status and messages expected back.
struct status_case {
    std::string name, text;
    int32_t nanimals, status;
    std::vector<std::string> lines;  // lines the output must hold
};

TEST(MarkerReader, StatusesAndMessages) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    std::string ten;
    for (int j = 1; j <= 10; ++j) {
        const std::string id = (j == 2 || j == 5 || j == 9) ? "DUP"
                               : (j == 4 || j == 7)         ? "TWO"
                                                            : "U" + std::to_string(j);
        std::string padded = id;
        padded.resize(4, ' ');
        ten += padded + "0125\n";
    }
    // A positive status is the number of the first line that could not be read; negative values
    // stand for whole-file conditions, such as -2 for too many lines and -3 for too few distinct
    // IDs. An empty file with 0 animals expected is a success.
    const std::vector<status_case> cases = {
        {"extra.txt",
         "AA 012\nBB 012\nCC 012\n",
         2,
         -2,
         {"   [Error]   Too many genotyped animals (lines) than expected."}},
        {"few.txt",
         "AA 012\n",
         2,
         -3,
         {"   [Error]   Too few genotyped animals (lines) than expected.",
          "             Probably duplicated IDs have found in genomic data."}},
        {"letter.txt",
         "AA 012\nBB 0x2\nCC 012\n",
         3,
         2,
         {"   [Error]   Illegal marker file format; line = 2"}},
        {"short.txt",
         "AA 012\nBB 01\nCC 012\n",
         3,
         2,
         {"   [Error]   Illegal marker file format; line = 2"}},
        {"dups.txt",
         ten,
         10,
         -3,
         {"   [DUPLICATED ID] appeared 2 time(s); lines=2,5,9; ID=\"DUP\"",
          "   [DUPLICATED ID] appeared 1 time(s); lines=4,7; ID=\"TWO\""}},
        {"empty.txt", "", 0, 0, {"   elapsed time                = "}},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.text);
        marker_layout m;
        m.id_width = c.name == "dups.txt" ? 4 : 3;
        // Leading equals the ID width in these files: the blank after a two-letter ID is part of
        // its 3-character field, and genotypes follow directly.
        m.leading = m.id_width;
        m.nmarkers = c.name == "dups.txt" ? 4 : 3;
        m.width = m.precision = 1;
        m.pack32_words = 1;
        m.nanimals = c.nanimals;
        // The empty file expects 0 animals, but the matrix still gets one column.
        Mat<int32_t> packed(1, std::max(c.nanimals, 1), -1);  // so that a cleared column shows
        hashtable table;
        hashtable_reset(table);
        int32_t status = -99;
        const auto r = testing::run_captured([&] {
            qc_genomic_read_text_markers(dir + "/" + c.name, table, m, 1, status,
                                         {nullptr, nullptr, &packed}, std::nullopt, std::nullopt,
                                         std::nullopt, 4);
        });
        EXPECT_EQ(status, c.status);
        if (c.name == "letter.txt") {
            // the line before the bad one is stored, the one after it is not
            EXPECT_NE(packed(1, 1), 0);
            EXPECT_NE(packed(1, 1), -1);
            EXPECT_EQ(packed(1, 3), 0);
        }
        for (const auto& line : c.lines) {
            // An expected text that ends in a blank is a prefix followed by a varying value, here
            // the elapsed time. The others must match up to the line feed, so that trailing extra
            // text fails.
            EXPECT_NE(r.output.find(line + (line.back() == ' ' ? "" : "\n")), std::string::npos)
                << line << "\n"
                << r.output;
        }
    }
    // no file; no storage
    marker_layout m = fixture_layout();
    hashtable table;
    hashtable_reset(table);
    int32_t status = 0;
    auto r = testing::run_captured(
        [&] { qc_genomic_read_text_markers(dir + "/none.txt", table, m, 1, status); });
    // A file that cannot be opened ends the call before the elapsed time is printed.
    EXPECT_EQ(status, -1);
    EXPECT_EQ(r.output.find("elapsed"), std::string::npos);
    testing::write_file(dir + "/g.txt", marker_file());
    r = testing::run_captured(
        [&] { qc_genomic_read_text_markers(dir + "/g.txt", table, m, 1, status); });
    // The storage argument is left out, so no pointer is set, and the reader refuses with -4 even
    // though the file is readable.
    EXPECT_EQ(status, -4);
    EXPECT_NE(r.output.find("   [Error]   No output specified. Please report to the developers.\n"),
              std::string::npos);
    // Unit 10 is free again after all these reads, the failing ones included, so none of them left
    // it open.
    EXPECT_EQ(qc_free_unit(), 10);
}

TEST(MarkerReader, HeaderLinesAreSkipped) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/h.txt", "header one\nheader two\n" + marker_file());
    Mat<int8_t> bytes(17, 4);
    hashtable table;
    hashtable_reset(table);
    int32_t status = -9;
    testing::run_captured([&] {
        // The final 2 is the number of header lines to skip.
        qc_genomic_read_text_markers(dir + "/h.txt", table, fixture_layout(), 1, status,
                                     {nullptr, &bytes}, false, std::nullopt, 2);
    });
    EXPECT_EQ(status, 0);
    // The last code of the fourth animal is 4 while the third animal's is 5, so a reading shifted
    // by one line would show here.
    EXPECT_EQ(bytes(17, 4), 4);
}

// The ID table after a read: the slot of each ID's entry, data words 2 to 4 of every slot.
std::vector<int32_t> table_words(const hashtable& t) {
    std::vector<int32_t> words;
    // Slots are walked in storage order, unused ones included, so two tables give equal lists only
    // if their IDs also landed in the same slots. The key words themselves are left out.
    for (int64_t slot = 1; slot <= t.nentry; ++slot)
        for (int32_t d = 1; d <= 4; ++d) words.push_back(t.table(t.keylen + d, slot));
    return words;
}

// The streamed pack32 worker gives the standard reading's genotypes, table and status, on the
// fixture (with a header line and CR-LF ends) and on every failing layout.
TEST(MarkerReader, StreamedPack32EqualsStandardReading) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    std::string crlf;
    // Gives the fixture CR-LF ends; a carriage return kept at the end of a line must not disturb
    // the 17 codes before it.
    for (char c : marker_file()) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    struct stream_case {
        std::string name, text;
        int32_t nanimals, status;
    };
    // Line numbers in the status leave out the header: the bad line of letter.txt is the sixth in
    // the file and the fifth of data, so 5 is expected. In dup.txt five lines bring four distinct
    // IDs, which gives -3.
    const std::vector<stream_case> cases = {
        {"fixture.txt", "head\r\n" + crlf, 4, 0},
        {"extra.txt", "head\n" + marker_file() + "E5      xx 01201201201201201\n", 4, -2},
        {"few.txt", "head\n" + marker_file(), 5, -3},
        {"letter.txt", "head\n" + marker_file() + "E5      xx 0120120x201201201\n", 5, 5},
        {"dup.txt", "head\n" + marker_file() + "B22     xx 01201201201201201\n", 5, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/" + c.name;
        testing::write_file(file, c.text);
        marker_layout m = fixture_layout();
        m.nanimals = c.nanimals;
        // Both matrices start from the same fill, so the equality test also covers columns that a
        // failed reading clears or leaves alone.
        Mat<int32_t> standard(2, c.nanimals, -1), streamed(2, c.nanimals, -1);
        hashtable t1, t2;
        // The two tables are set up alike because table_words compares them slot by slot, and an
        // ID's slot depends on the table's size.
        hashtable_init(t1, 3, 7);
        hashtable_init(t2, 3, 7);
        int32_t s1 = -99, s2 = -99;
        testing::run_captured([&] {
            qc_genomic_read_text_markers(file, t1, m, 1, s1, {nullptr, nullptr, &standard}, false,
                                         std::nullopt, 1);
        });
        qc_read_markers_pack32_stream(file, t2, m, streamed, s2, 1);
        EXPECT_EQ(s1, c.status);
        EXPECT_EQ(s2, s1);
        EXPECT_TRUE(streamed == standard);
        EXPECT_EQ(table_words(t2), table_words(t1));
    }
    // A stream that does not open: a missing or an empty file.
    testing::write_file(dir + "/empty.txt", "");
    for (const char* name : {"/none.txt", "/empty.txt"}) {
        marker_layout m = fixture_layout();
        // With 0 animals expected, a missing line cannot be the cause of the status. The standard
        // reading accepts an empty file under this same count, while the stream answers -6.
        m.nanimals = 0;
        Mat<int32_t> packed(2, 1);
        hashtable t;
        hashtable_init(t, 3, 7);
        int32_t status = 0;
        qc_read_markers_pack32_stream(dir + name, t, m, packed, status);
        EXPECT_EQ(status, -6) << name;
    }
    EXPECT_EQ(qc_free_unit(), 10);
}

// The ID worker enters each line's ID, read by the line format (the first 8 characters,
// left-adjusted) or, without one, as the first free-format item; genotypes are not read.
TEST(MarkerReader, IdWorkerByFormatOrFreeFormat) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // The fourth line's genotypes would not read: the ID worker does not look at them.
    std::string text = marker_file();
    // rfind picks the fourth line, and the first code there becomes '?'. The replacement has the
    // same length, so the columns stay in place.
    text.replace(text.rfind("xx 0"), 4, "xx ?");
    testing::write_file(dir + "/g.txt", text);
    // The lines vary what free-format input allows around an item: leading blanks, a comma as
    // separator, and quotes that do not belong to the ID.
    testing::write_file(dir + "/free.txt", "A1 1 2\n  B22,x\n'C3' 5\nD4444\n");
    // An empty format and a blank one both select free format. Four lines against 3 expected
    // animals give -2, against 5 give -3; "(A8)" shows that a format without genotype items is
    // enough.
    const struct {
        const char* file;
        std::string format;
        int32_t nanimals, status;
    } cases[] = {
        {"g.txt", qc_marker_line_format(fixture_layout(), false), 4, 0},
        {"free.txt", "", 4, 0},
        {"free.txt", " ", 3, -2},
        {"g.txt", "(A8)", 5, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.format);
        marker_layout m = fixture_layout();
        m.nanimals = c.nanimals;
        hashtable table;
        hashtable_init(table, 3, 7);
        const int32_t unit = 20;
        open_options opt;
        opt.status = file_status::old;
        opt.action = file_action::read;
        // The worker reads from a unit its caller has opened, and the caller closes it again.
        open_unit(unit, dir + "/" + c.file, opt);
        int32_t status = -99;
        qc_read_ids_text(unit, table, c.format, m, status);
        close_unit(unit);
        EXPECT_EQ(status, c.status);
        // With 3 animals expected, the fourth ID is not checked; with 5, the file still has just
        // four.
        expect_fixture_ids(table, std::min(c.nanimals, 4));
    }
}

TEST(MarkerQuality, BlockLayout) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // The comparison below covers the whole file, so this text must be gone after the write rather
    // than precede the block.
    testing::write_file(dir + "/q.txt", "old content\n");
    int32_t status = -9;
    testing::run_captured([&] {
        qc_write_marker_quality(dir + "/q.txt", 2, Vec<int32_t>{0, 12}, Vec<double>{0.25, 1},
                                Vec<double>{0.98, 0}, Vec<double>{0.0012, -3.5e10}, 1, status);
    });
    EXPECT_EQ(status, 0);
    // Values are rounded to four decimals, and the last column uses a normalised exponent form:
    // 0.0012 becomes 1.2000E-03. The blank lines before and after the block are part of the
    // layout.
    EXPECT_EQ(testing::read_file(dir + "/q.txt"),
              "\nBEGIN marker_quality\n"
              "      1  0  0.2500  0.9800  1.2000E-03\n"
              "      2 12  1.0000  0.0000 -3.5000E+10\n"
              "END marker_quality\n\n");
    testing::run_captured(
        [&] { qc_write_marker_quality(dir + "/missing.txt", 0, {}, {}, {}, {}, 1, status); });
    EXPECT_EQ(status, -1);
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

using testing::write_gzip;

// Standard reading of the plain file and fast reading of its plain and gzip copies give the
// same genotypes on codes 0, 1, 2 and 5, in every storage.
TEST(MarkerReader, FastReadingEqualsStandardReading) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    std::string text;
    // The shared codes table is not used because it contains 3 and 4, which the fast reading
    // stores as missing; these lines keep to codes on which both readings agree.
    const std::vector<std::string> lines = {"01201201201201255", "22222000001111155",
                                            "55555555555555555", "01025010250102501"};
    for (std::size_t j = 0; j < ids.size(); ++j) {
        std::string id = ids[j];
        id.resize(8, ' ');
        text += id + "xx " + lines[j] + "\n";
    }
    testing::write_file(dir + "/p.txt", "head\n" + text);
    write_gzip(dir + "/p.txt.gz", "head\n" + text);
    const marker_layout m = fixture_layout();
    for (int s = 0; s < 3; ++s) {
        Mat<double> real[3];
        Mat<int8_t> bytes[3];
        Mat<int32_t> packed[3];
        // Read 0 is the reference; reads 1 and 2 switch on fast reading, first on the plain file
        // and then on its gzip copy.
        const std::pair<std::string, bool> reads[3] = {
            {"p.txt", false}, {"p.txt", true}, {"p.txt.gz", true}};
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(std::to_string(s) + " " + std::to_string(r));
            real[r].resize(4, 17, -1.0);
            bytes[r].resize(17, 4, -1);
            packed[r].resize(2, 4, -1);
            qc_genotype_storage storage;
            if (s == 0) storage.real64 = &real[r];
            if (s == 1) storage.int8 = &bytes[r];
            if (s == 2) storage.pack32 = &packed[r];
            hashtable table;
            hashtable_reset(table);
            int32_t status = -9;
            const auto out = testing::run_captured([&] {
                qc_genomic_read_text_markers(dir + "/" + reads[r].first, table, m, 1, status,
                                             storage, reads[r].second, std::nullopt, 1);
            });
            EXPECT_EQ(status, 0) << out.output;
            EXPECT_EQ(table.nfilled, 4);
        }
        // In each pass one storage is filled by the readers; the other two comparisons see
        // untouched -1 fills and hold trivially.
        EXPECT_TRUE(real[0] == real[1] && real[1] == real[2]);
        EXPECT_TRUE(bytes[0] == bytes[1] && bytes[1] == bytes[2]);
        EXPECT_TRUE(packed[0] == packed[1] && packed[1] == packed[2]);
    }
}

TEST(MarkerReader, FastReadingFailures) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/g.txt", marker_file());
    const marker_layout m = fixture_layout();
    Mat<double> real(4, 17);
    hashtable table;
    hashtable_reset(table);
    int32_t status = 0;
    // a 3 and a 4 read as missing in the fast reading, as themselves in the standard one
    testing::run_captured(
        [&] { qc_genomic_read_text_markers(dir + "/g.txt", table, m, 1, status, {&real}, true); });
    EXPECT_EQ(status, 0);
    // Animal 4 starts with 01234, so markers 4 and 5 hold the digits 3 and 4, and both arrive as
    // the missing code 5.
    EXPECT_EQ(real(4, 4), 5.0);
    EXPECT_EQ(real(4, 5), 5.0);
    // a short line is an error reported on its own line, not where the file runs out
    write_gzip(dir + "/short.gz", "AA 012\nBB 01\nCC 012\n");
    marker_layout s;
    s.id_width = s.leading = 3;
    s.nmarkers = 3;
    s.width = s.precision = 0;
    s.pack32_words = 1;
    s.nanimals = 3;
    Mat<int32_t> packed(1, 3);
    // The table still holds the fixture's IDs from the read above and has to be emptied before it
    // serves another file.
    hashtable_reset(table);
    auto r = testing::run_captured([&] {
        qc_genomic_read_text_markers(dir + "/short.gz", table, s, 1, status,
                                     {nullptr, nullptr, &packed}, true);
    });
    EXPECT_EQ(status, 2);
    EXPECT_NE(r.output.find("   [Error]   Illegal marker file format; line = 2\n"),
              std::string::npos);
    EXPECT_EQ(qc_free_unit(), 10);
}

}  // namespace
}  // namespace quarnel
