// XrefID, map and MAF readers: tables of files with their statuses, messages and stored values.
#include "qctool/checks/qc_companion_files.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Tables of file texts are run through the XrefID, map and MAF readers, and the status, stored
// values and printed lines are compared with those expected. A test writes the bytes of a case to
// one fixed path, calls the reader inside run_captured and then looks at the collected output.
// Each case overwrites the file of the case before, so a reader has to run before the next text is
// written. Arrays and flags start from values a correct reader has to replace or leave alone,
// which shows up results that were never written. The sex chromosome check works on an array in
// memory and needs no file.
std::string lines_of(int n, const std::function<std::string(int)>& line) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += line(i) + "\n";
    return s;
}

// The path has to be the same on each call: the case tables put it into their expected messages
// before the file itself is written.
std::string fixture_path() { return testing::scratch_folder("qc") + "/f.txt"; }

std::string fixture(const std::string& bytes) {
    const std::string path = fixture_path();
    testing::write_file(path, bytes);
    return path;
}

// The newline is part of the search, so extra text or blanks after the expected line make it fail.
// The start is not anchored: text in front of it on the same line goes unnoticed.
bool has(const std::string& out, const std::string& line) {
    return out.find(line + "\n") != std::string::npos;
}

TEST(QcXrefid, Table) {
    // Open units are shared by the tests of the program; the check on unit 10 at the end needs a
    // start with none left over.
    reset_units();
    struct Case {
        std::string bytes;
        // Length of the ID array handed to the reader. More lines than this is an error; fewer is
        // not, as the empty file with size 2 shows.
        int32_t size;
        // 0 for success, otherwise the line at fault, apart from the named code for a duplicate.
        // Three lines for an array of 2 give 3, the first line without a place.
        int32_t status;
        std::vector<int32_t> ids;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"7 A\n-3 B\n0 C\n", 3, 0, {7, -3, 0}, "   number of lines             = 3"},
        {"1 A\n2 B\n3 C\nHOL123 D\n5 E\n",
         5,
         4,
         {1, 2, 3, 0, 0},
         "   [Error]   Illegal XrefID file; wrong format; line = 4, file " + fixture_path() +
             ": first field \"HOL123\" is not an integer"},
        {"12345678901 A\n", 1, 0, {1234567890}, "   number of lines             = 1"},
        {"", 2, 0, {0, 0}, "   number of lines             = 0"},
        {"1 A\n2 B\n3 C\n",
         2,
         3,
         {1, 2},
         "   [Error]   Illegal XrefID file; More lines than marker files = 3"},
        {"1 A\n\n",
         2,
         2,
         {1, 0},
         "   [Error]   Illegal XrefID file; wrong format; line = 2, file " + fixture_path() +
             ": first field \"\" is not an integer"},
        // Only field 1 is read: a line of one field is as good as one of two. No pedigree
        // animal may stand on two lines (IDs below 1 name none).
        {"1 A\n2\n3 C\n", 3, 0, {1, 2, 3}, "   number of lines             = 3"},
        {"4 A\n0 B\n5 C\n0 D\n4 E\n",
         5,
         qc_xrefid_duplicated,
         {4, 0, 5, 0, 0},
         "   [Error]   Illegal XrefID file; duplicated ID; line = 5, file " + fixture_path() +
             ": animal 4 is on line 1 too"},
    };
    for (const Case& c : cases) {
        const std::string path = fixture(c.bytes);
        Vec<int32_t> ids(c.size, 0);
        // No case expects -9, so a reader that returns without setting the status fails the
        // comparison.
        int32_t status = -9;
        const auto r = testing::run_captured([&] { qc_genomic_read_xrefid(path, ids, 1, status); });
        EXPECT_EQ(status, c.status) << c.bytes;
        EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), c.ids) << c.bytes;
        EXPECT_TRUE(has(r.output, c.message)) << r.output;
        // A search backwards from position 0 can match only at the start, so this tests that the
        // output begins with the heading.
        EXPECT_TRUE(r.output.rfind("\n* Reading XrefID file\n", 0) == 0);
    }
    Vec<int32_t> ids(1, 0);
    int32_t status = 0;
    // The path ends in two blanks, and the message checked below shows it without them.
    const auto r =
        testing::run_captured([&] { qc_genomic_read_xrefid("/nonexistent/x  ", ids, 1, status); });
    // A file that can't be opened gives a negative status, which can't be mistaken for a line
    // number.
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(has(r.output, "   [Error]   File not opened; file = /nonexistent/x"));
    EXPECT_FALSE(unit_connected(10));
}

TEST(QcMapCheck, Table) {
    struct Case {
        std::string bytes;
        // The line count leaves out the header: three lines with a header give 2. Status 1 stands
        // for no data lines, with or without a header, and -2 for a header that names no position
        // column.
        int32_t status, lines;
        bool header;
        // Columns counted from 1. A column the header doesn't name keeps the value passed in, so
        // "SNPID CHR" still reports position 3.
        int32_t chr, pos, name;
    };
    // A CHR in the fifth field doesn't make a line a header, while one in the fourth does. The
    // line "a b c d CHR" is therefore counted as data, which gives 2 lines.
    const std::vector<Case> cases = {
        {"chr pos snpid\n1 100 a\n2 200 b\n", 0, 2, true, 1, 2, 3},
        {"SNP_ID CHR POS\nx 1 5\n", 0, 1, true, 2, 3, 1},
        {"SNPID CHR\nx 1\n", -2, 1, true, 2, 3, 1},
        {"a b c d CHR\n1 1 1\n", 0, 2, false, 2, 3, 0},
        {"name location bppos chr\n1 2 3 4\n", 0, 1, true, 4, 3, 1},  // the later word wins
        {"CHR POS NAME\n", 1, 0, true, 1, 2, 3},
        {"", 1, 0, false, 2, 3, 0},
        {"1 1 100\n2 1 200\n3 2 50\n", 0, 3, false, 2, 3, 0},
    };
    for (const Case& c : cases) {
        const std::string path = fixture(c.bytes);
        // 2, 3 and 0 are the columns expected back when there is no header; lines and status start
        // from values that no case expects.
        int32_t lines = -1, status = -9, chr = 2, pos = 3, name = 0;
        // Starting from the opposite of the expected answer proves that the check sets the flag in
        // both directions.
        bool header = !c.header;
        const auto r = testing::run_captured(
            [&] { qc_genomic_check_map(path, lines, header, chr, pos, name, 1, status); });
        EXPECT_EQ(status, c.status) << c.bytes;
        EXPECT_EQ(lines, c.lines) << c.bytes;
        EXPECT_EQ(header, c.header) << c.bytes;
        EXPECT_EQ(chr, c.chr) << c.bytes;
        EXPECT_EQ(pos, c.pos) << c.bytes;
        EXPECT_EQ(name, c.name) << c.bytes;
        // Comparing two truth values covers both sides: the notice must appear without a header
        // and must be missing with one.
        EXPECT_EQ(has(r.output, "   No header found (chrinfo)."), !c.header) << r.output;
    }
    // The blanks after the last header word must neither disturb the columns nor show up in the
    // echoed header line.
    const std::string path = fixture("chr pos snpid   \n1 1 a\n");
    int32_t lines = 0, status = 0, chr = 2, pos = 3, name = 0;
    bool header = false;
    const auto r = testing::run_captured(
        [&] { qc_genomic_check_map(path, lines, header, chr, pos, name, 1, status); });
    EXPECT_EQ(r.output,
              "\n* Quick check for map file\n"
              "   Header found (map_info): chr pos snpid\n"
              "      Chromosome position: 1\n"
              "      Location   position: 2\n"
              "      SNP Name   position: 3\n"
              "   number of lines             = 1\n");
}

TEST(QcMapRead, Table) {
    const std::string prefix = "   [Error]   Illegal map file - ";
    struct Case {
        std::string bytes;
        bool header;
        // markers is the length of the chromosome array. On a bad line the status is its number,
        // counted after the header; when the lines run out it is the number of markers, so 1000
        // lines for 1001 markers give 1001.
        int32_t chr_col, pos_col, markers, status;
        std::string message;
        // True when a line has a fourth field; in the first case the third line alone has one, and
        // that is enough.
        bool extra;
    };
    // One text serves both count errors: it is one line short for 1001 markers and one line too
    // long for 999.
    const std::string good1000 = lines_of(1000, [](int i) { return std::to_string(i) + " 1 10"; });
    // Chromosome 0 is accepted, but -1 and X are not. A location with a fraction or an exponent is
    // refused, while "12ab" passes. With a header the marker name need not be an integer, so rs1
    // is accepted in the first column.
    const std::vector<Case> cases = {
        {"1 1 100\n2 0 200\n3 29 300 rs1\n", false, 2, 3, 3, 0,
         "   number of lines             = 3", true},
        {"1 X 100\n", false, 2, 3, 1, 1,
         prefix + "The 2nd column (chromosome ID) should be positive integer. line = 1", false},
        {"1 -1 100\n", false, 2, 3, 1, 1,
         prefix + "The 2nd column (chromosome ID) should be positive integer. line = 1", false},
        {"1 1 100.5\n", false, 2, 3, 1, 1,
         prefix + "The 3rd column (physical location) must be integer. line = 1", false},
        {"1 1 12ab\n", false, 2, 3, 1, 0, "   number of lines             = 1", false},
        {"a 1 100\n", false, 2, 3, 1, 1,
         prefix + "The 1st column (marker ID) should be integer. line = 1", false},
        {"1 1\n", false, 2, 3, 1, 1,
         prefix + "A line must have at least 3 integer numbers. line = 1", false},
        {good1000, false, 2, 3, 1001, 1001, prefix + "Fewer lines than the number of markers.",
         false},
        {good1000, false, 2, 3, 999, 1000,
         prefix + "More lines than the number of markers. line = 1000", false},
        {"CHR POS NAME\n5 1.5e3 a\n", true, 1, 2, 1, 1,
         prefix + "The 3rd column (physical location) must be integer. line = 1", false},
        {"NAME CHR POS\nrs1 7 100\nrs2 8 200\n", true, 2, 3, 2, 0,
         "   Skip the first line as header.", false},
        {"CHR POS NAME\n", true, 1, 2, 2, 2, prefix + "reading error in the first map information",
         false},
    };
    for (const Case& c : cases) {
        const std::string path = fixture(c.bytes);
        Vec<int32_t> chromosome(c.markers, -5);
        bool extra = !c.extra;
        int32_t status = -9;
        const auto r = testing::run_captured([&] {
            qc_genomic_read_map(path, c.header, chromosome, extra, c.chr_col, c.pos_col, 1, status);
        });
        // The long text has a thousand lines, so a failure message shows just its first 40
        // characters.
        EXPECT_EQ(status, c.status) << c.bytes.substr(0, 40);
        EXPECT_TRUE(has(r.output, c.message)) << r.output;
        // The flag for extra fields is compared after a successful read only; the table makes no
        // demand on it after an error.
        if (c.status == 0) {
            EXPECT_EQ(extra, c.extra) << c.bytes;
        }
    }
    // Chromosome codes stored by line, later markers left at 0 after a bad line.
    const std::string path = fixture("1 3 1\n2 0 2\n3 x 3\n4 4 4\n");
    // With -5 as the start value, the zeros expected for markers 3 and 4 must have been written by
    // the reader. The 0 of marker 2 is its code from the file.
    Vec<int32_t> chromosome(4, -5);
    bool extra = false;
    int32_t status = 0;
    testing::run_captured(
        [&] { qc_genomic_read_map(path, false, chromosome, extra, 2, 3, 1, status); });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(std::vector<int32_t>(chromosome.begin(), chromosome.end()),
              (std::vector<int32_t>{3, 0, 0, 0}));
}

TEST(QcSexChromosome, Table) {
    struct Case {
        std::vector<int32_t> sex;
        // Position in the sex list, from 1, of an entry with no match. For {31, 2, 32} both 31 and
        // 32 are absent and the result is 3, so the last one decides.
        int32_t status;
        // Markers on a sex chromosome have their code negated, which keeps the number and marks
        // them at once.
        std::vector<int32_t> codes;
        std::string counts;
    };
    // In the list {29, 29} the first entry turns both 29s into -29, so the second finds no 29 left
    // and is reported with status 2. The markers stay marked and are counted once, 2 autosomal and
    // 2 sex.
    const std::vector<Case> cases = {
        {{30},
         1,
         {1, 2, 29, 29},
         "   markers on autosomal chr.   = 4\n   markers on sex chr.         = 0\n"},
        {{29},
         0,
         {1, 2, -29, -29},
         "   markers on autosomal chr.   = 2\n   markers on sex chr.         = 2\n"},
        {{29, 29},
         2,
         {1, 2, -29, -29},
         "   markers on autosomal chr.   = 2\n   markers on sex chr.         = 2\n"},
        {{31, 2, 32},
         3,
         {1, -2, 29, 29},
         "   markers on autosomal chr.   = 3\n   markers on sex chr.         = 1\n"},
    };
    for (const Case& c : cases) {
        // Built afresh for each case because the check changes the codes in place.
        Vec<int32_t> chromosome{1, 2, 29, 29};
        Vec<int32_t> sex(static_cast<int64_t>(c.sex.size()));
        // Vec counts from 1 and std::vector from 0, hence the shift by one.
        for (std::size_t i = 0; i < c.sex.size(); ++i) sex(static_cast<int64_t>(i) + 1) = c.sex[i];
        int32_t status = -9;
        const auto r = testing::run_captured(
            [&] { qc_genomic_check_sex_chromosome(chromosome, sex, 1, status); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(std::vector<int32_t>(chromosome.begin(), chromosome.end()), c.codes);
        EXPECT_NE(r.output.find(c.counts), std::string::npos) << r.output;
        // The status counts from 1, so the entry it points to is one lower in the std::vector.
        if (c.status > 0) {
            EXPECT_TRUE(has(r.output, "   [Error]   No such sex chromosome = " +
                                          std::to_string(c.sex[c.status - 1])));
        }
    }
}

TEST(QcMafRead, Table) {
    const std::string prefix = "   [Error]   Illegal maf file - ";
    struct Case {
        std::string bytes;
        int32_t markers, status;
        std::string message;
        // Expected frequencies by marker; -7 marks an element the reader must not have touched.
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"1 0\n3 0.25 comment\n1 1.5\n",
         3,
         0,
         "   number of lines             = 3",
         {0, 0.25, 1.5}},
        {"1 2.5e-1\n2 1d-1\n", 2, 0, "   number of lines             = 2", {0.25, 0.1}},
        {"1 -0.1\n",
         1,
         1,
         prefix + "The 2nd column (MAF) should be positive real number. line = 1",
         {-7}},
        {"1\n", 1, 1, prefix + "A line must have at least 2 numbers. line = 1", {-7}},
        {"1 0.1\n2 0.2\n", 1, 2, prefix + "More lines than the number of markers. line = 2", {0.1}},
        {"1 0.1\n", 2, 2, prefix + "Fewer lines than the number of markers.", {0.1, -7}},
        {"x 0.1\n", 1, 1, prefix + "The 1st column (marker ID) should be integer. line = 1", {-7}},
        {"1 abc\n",
         1,
         1,
         prefix + "The 2nd column (MAF) should be positive real number. line = 1",
         {-7}},
        {"", 2, 2, prefix + "reading error. line = 0", {-7, -7}},
    };
    for (const Case& c : cases) {
        const std::string path = fixture(c.bytes);
        // -7 is no frequency the reader would accept from a file, so untouched elements stand out.
        Vec<double> maf(c.markers, -7);
        int32_t status = -9;
        const auto r = testing::run_captured([&] { qc_genomic_read_maf(path, maf, 1, status); });
        EXPECT_EQ(status, c.status) << c.bytes;
        EXPECT_TRUE(has(r.output, c.message)) << r.output;
        for (int32_t i = 1; i <= c.markers; ++i)
            EXPECT_DOUBLE_EQ(maf(i), c.values[i - 1]) << c.bytes;
    }
}

}  // namespace
}  // namespace quarnel
