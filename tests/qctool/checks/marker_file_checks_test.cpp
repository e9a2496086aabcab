// Marker file layout: the line parse on hand-worked lines, the first-line check of plain files
// (codes, messages, header lines, line ends) and the whole-file check (codes 6, 11-14, summary).
#include "qctool/checks/marker_file_checks.h"

#include <gtest/gtest.h>

#include <tuple>

#include "base/units.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qc_gzip_fixture.h"
#include "qctool/checks/qc_messages.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Checks how the layout of a marker line is found and how a file is held against it. The line
// parsers fill a marker_layout and a code from one line; the quick checks apply this to the first
// line after the headers, and the whole-file checks then compare the later lines with that first
// layout and print a summary. The file tests write small plain or gzip files to a scratch folder
// and catch the printed text with run_captured. Plain and gzip checks differ in some codes and
// labels, so each has its own expected values.
TEST(MarkerLayout, ParseLineCases) {
    // Here leading is the number of columns before the genotypes, so they start at leading + 1.
    // The width of a real genotype includes its sign and dot, and precision is the number of
    // digits after the dot.
    struct Case {
        std::string line;
        int32_t code, id_width, leading, nmarkers;
        bool real;
        int32_t width, precision;
    };
    // Columns worked by hand from each line.
    const std::vector<Case> cases = {
        {"ID12345 01234501234512", 0, 8, 8, 14, false, 1, 1},
        {"  ID12345   AB 01234501234512", 0, 9, 15, 14, false, 1, 1},
        {"    ANIMAL01 1.012.001.990.05", 0, 13, 13, 4, true, 4, 2},
        {"A 1.0.5", 5, 2, 2, 1, false, 3, 1},
        {"A 12.", 0, 2, 2, 1, true, 3, 0},
        {"A -0.50+1.25", 0, 2, 2, 2, true, 5, 2},
        {"ID 0 1 2", 0, 2, 7, 1, false, 1, 1},
        {"A 01a2", 4, 1, 2, 0, false, 0, 0},  // id_width not yet moved to leading
        {"WORD", 2, 0, 0, 0, false, 0, 0},
        {"WORD    ", 3, 4, 0, 0, false, 0, 0},
        {"", 1, 0, 0, 0, false, 0, 0},
        {"A 0120   ", 0, 2, 2, 4, false, 1, 1},  // trailing blanks allowed
        {"A 1.002.0", 5, 2, 2, 1, false, 3, 1},  // the second dot is not where the first says
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        marker_layout m;
        int32_t code = -9;
        qc_genomic_parse_line(static_cast<int32_t>(c.line.size()), c.line, m, code);
        // The layout is compared for failing lines too: it keeps what was found before the fault,
        // so code 5 still comes with one marker, width 3 and precision 1.
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(m.id_width, c.id_width);
        EXPECT_EQ(m.leading, c.leading);
        EXPECT_EQ(m.nmarkers, c.nmarkers);
        EXPECT_EQ(m.real_genotypes, c.real);
        EXPECT_EQ(m.width, c.width);
        EXPECT_EQ(m.precision, c.precision);
    }
}

TEST(MarkerLayout, TwoFieldLine) {
    marker_layout m;
    int32_t code = -9;
    const std::string ok = "  ID7 0120";
    qc_genomic_parse_two_field_line(static_cast<int32_t>(ok.size()), ok, m, code);
    EXPECT_EQ(code, 0);
    // Two blanks, three characters and the blank before the genotypes make 6.
    EXPECT_EQ(m.id_width, 6);  // the column before the genotype field
    EXPECT_EQ(m.nmarkers, 4);
    // A line of this kind has exactly two fields, so a blank among the genotypes is code 4. The
    // general parser takes "ID 0 1 2" instead, with the last field as the genotypes.
    const std::string blank_inside = "ID7 01 20";
    qc_genomic_parse_two_field_line(static_cast<int32_t>(blank_inside.size()), blank_inside, m,
                                    code);
    EXPECT_EQ(code, 4);
}

// The expected nchar is the length of the judged line without its line end, or the number of
// characters before a byte that is not text: 3 for "ID1" followed by a tab.
struct quick_case {
    std::string name, bytes;
    int32_t header_lines, status, nchar;
    std::string expect_line;  // a line the output must hold
};

TEST(MarkerFirstLine, PlainFileCases) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    const std::vector<quick_case> cases = {
        {"ok.txt", "ID12345 01234501234512\nX 1\n", 0, 0, 22,
         "   number of ID characters     = 8\n"},
        {"crlf.txt", "ID12345 01234501234512\r\nX 1\r\n", 0, 0, 22,
         "   number of markers           = 14\n"},
        // a byte that is not text is named with its file, line and column
        {"tab.txt", "ID1\t012\n", 0, -2, 3,
         "   [Error]   Non-printable characters found; perhaps non-text file, file " + dir +
             "/tab.txt, line 1, column 4: a tab; fields are separated by blanks\n"},
        {"ctrl.txt", "H\nID1 0\x01\n", 1, -2, 5, "/ctrl.txt, line 2, column 6: byte 0x01\n"},
        {"bom.txt", "\xEF\xBB\xBFID1 012\n", 0, -2, 0,
         "/bom.txt, line 1: a UTF-8 byte-order mark starts the line; save the file without it\n"},
        {"empty_line.txt", "\nA 012\n", 0, 1, 0,
         "   [Error]   No ID column (or empty line); line = 1\n"},
        // no genotype line: not a broken file
        {"header_only.txt", "H1\nH2\n", 2, qc_no_genotype_line, 0,
         "/header_only.txt: the file ends after 2 lines, within its 2 header lines; no genotype "
         "line.\n"},
        {"empty.txt", "", 0, qc_no_genotype_line, 0,
         "/empty.txt: the file is empty, no genotype line.\n"},
        {"header.txt", "head line\nA 0125\n", 1, 0, 6, "      number of header lines   = 1\n"},
        {"bad.txt", "A 01a2\n", 0, 4, 6,
         "   [Error]   White spaces or non-numeric characters; line = 1\n"},
    };
    for (const quick_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.bytes);
        marker_layout m;
        int32_t status = -99;
        const auto r = testing::run_captured([&] {
            // The nullopt only fills the optional argument that stands before the number of header
            // lines.
            qc_genomic_parse_text_quick(dir + "/" + c.name, m, 1, status, std::nullopt,
                                        c.header_lines);
        });
        // A bad file is reported through the status and the text; the program is not stopped.
        EXPECT_FALSE(r.stopped);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(m.nchar, c.nchar);
        EXPECT_NE(r.output.find(c.expect_line), std::string::npos) << r.output;
    }
    marker_layout m;
    int32_t status = 0;
    const auto r = testing::run_captured(
        [&] { qc_genomic_parse_text_quick(dir + "/missing.txt", m, 1, status); });
    EXPECT_EQ(status, -1);
    EXPECT_NE(r.output.find("   [Error]   No existing file = " + dir + "/missing.txt\n"),
              std::string::npos);
    std::string container, format;
    testing::run_captured([&] {
        // The format query does not judge whether the file exists: the missing file counts as
        // plain text with status 0, though the first-line check has just given -1 for it. Both
        // names come back padded to 8 characters.
        qc_genomic_genotype_file_format(dir + "/missing.txt", container, format, 1, status);
    });
    EXPECT_EQ(container, "plain   ");
    EXPECT_EQ(format, "text    ");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(qc_free_unit(), 10);  // every unit closed again
}

TEST(MarkerFirstLine, PrintsTheSevenLayoutLines) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // Four blanks, eight characters of ID and one blank give 13 leading columns; the 16 characters
    // after them are four values of width 4, for 29 in all.
    testing::write_file(dir + "/g.txt", "    ANIMAL01 1.012.001.990.05\n");
    marker_layout m;
    int32_t status = -9;
    const auto r =
        testing::run_captured([&] { qc_genomic_parse_text_quick(dir + "/g.txt", m, 1, status); });
    EXPECT_EQ(r.output,
              "\n* Checking the first line of marker file\n"
              "   number of characters        = 29\n"
              "   number of ID characters     = 13\n"
              "   number of leading header    = 13\n"
              "   number of markers           = 4\n"
              "   real genotypes (T=yes)      = T\n"
              "   width of genotype           = 4\n"
              "   precision of genotype       = 2\n");
}

// The lines field counts genotype lines read, without the header lines, and a run that ends at the
// first error counts the bad line too.
struct all_case {
    std::string name, bytes;
    int32_t header_lines;
    bool stop_at_first;
    int32_t status, lines;
    std::vector<std::string> errors;  // the "[Error]" lines, in order
};

TEST(MarkerWholeFile, PlainFileCases) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    const std::string ok = "AA 0120\nBB 2105\nCC 0000\n";
    // Shared by the rows where a line has more or fewer markers than the first; the line number is
    // added in each row.
    const std::string e12 = "   [Error]   Different number of markers compared with the first line";
    const std::vector<all_case> cases = {
        {"ok.txt", ok, 0, false, 0, 3, {}},
        {"short3.txt",
         "AA 0120\nBB 2105\nCC 000\nDD 1111\n",
         0,
         false,
         12,
         4,
         {e12 + "; line = 3"}},
        {"long.txt",
         "AA 0120\nBB 21050\n",
         0,
         false,
         6,
         2,
         {"   [Error]   Different length of genotypes; line = 2"}},
        // the later bad line sets the status (code of the last reported line)
        {"two.txt",
         "AA 0120\nBB 0a20\nCC 012\n",
         0,
         false,
         12,
         3,
         {"   [Error]   White spaces or non-numeric characters; line = 2", e12 + "; line = 3"}},
        {"first.txt",
         "AA 0120\nBB 0a20\nCC 012\n",
         0,
         true,
         4,
         2,
         {"   [Error]   White spaces or non-numeric characters; line = 2"}},
        {"ids.txt",
         "  AA 0120\nLONG 0120\n BB 0120 \n",
         0,
         false,
         11,
         3,
         {"   [Error]   Different leading columns compered with the first line; line = 3"}},
        {"real.txt",
         "A 10.010.0\nB 10.020.0\nC 1.002.00\nD 1.02.0\n",
         0,
         false,
         13,
         4,
         {"   [Error]   Different precision compared with the first line; line = 3",
          "   [Error]   Different marker width compared with the first line; line = 4"}},
        {"header.txt", "h1\nh2\nAA 0120\nBB 012\n", 2, false, 12, 2, {e12 + "; line = 2"}},
        // a code where the first line has its blank: the genotypes start a column earlier
        {"shifted.txt", "AA 0120\nA 10120\n", 0, false, 12, 2, {e12 + "; line = 2"}},
        {"empty.txt", "", 0, false, -1, 0, {}},
        {"tab.txt", "A\t0\n", 0, false, -2, 0, {}},
    };
    for (const all_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file(dir + "/" + c.name, c.bytes);
        marker_layout m;
        int32_t status = -99, lines = -1;
        const auto r = testing::run_captured([&] {
            qc_genomic_parse_text_all(dir + "/" + c.name, m, lines, 1, c.stop_at_first, status,
                                      std::nullopt, c.header_lines);
        });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(lines, c.lines);
        std::vector<std::string> errors;
        std::size_t p = 0;
        // Collects the error lines in order, each from its mark up to the line end; moving p to
        // that line end lets the next search find the next error instead of the same one.
        while ((p = r.output.find("   [Error]", p)) != std::string::npos) {
            const std::size_t e = r.output.find('\n', p);
            errors.push_back(r.output.substr(p, e - p));
            p = e;
        }
        // When the first line cannot be read there is no layout to compare with, so one general
        // error is expected in place of the row's list, and no summary follows.
        if (c.status == -2) {
            EXPECT_EQ(errors, std::vector<std::string>{
                                  "   [Error]   Something wrong in reading the first line"});
            EXPECT_EQ(r.output.find("number of lines"), std::string::npos);
            continue;
        }
        EXPECT_EQ(errors, c.errors);
        // An empty file prints the heading alone, without errors or a summary, so the check of the
        // error count below must be skipped.
        if (c.status == -1) {
            EXPECT_EQ(r.output, "\n* Checking the format of whole marker file\n");
            continue;
        }
        // The total in the summary must agree with the error lines printed, also when the run
        // stopped at the first one.
        EXPECT_NE(r.output.find(
                      "   number of errors            = " + std::to_string(c.errors.size()) + "\n"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

using testing::write_gzip;

TEST(MarkerFirstLine, GzipFile) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    write_gzip(dir + "/g.gz", "ID12345 01234501234512\n");
    marker_layout m;
    int32_t status = -9;
    auto r = testing::run_captured(
        [&] { qc_genomic_parse_gzip_text_quick(dir + "/g.gz", m, 1, status); });
    EXPECT_EQ(status, 0);
    // The gzip check has its own heading and ID label. It also shows width 0 and precision 0 for
    // integer genotypes, where the line parser gives 1 and 1 for this same line.
    EXPECT_EQ(r.output,
              "\n* Checking the first line of marker file with zlib\n"
              "   number of characters        = 22\n"
              "   number of characters of ID  = 8\n"
              "   number of leading header    = 8\n"
              "   number of markers           = 14\n"
              "   real genotypes (T=yes)      = F\n"
              "   width of genotype           = 0\n"
              "   precision of genotype       = 0\n");
    std::string container, format;
    testing::run_captured(
        [&] { qc_genomic_genotype_file_format(dir + "/g.gz", container, format, 1, status); });
    EXPECT_EQ(container, "gzip    ");
    r = testing::run_captured(
        [&] { qc_genomic_parse_gzip_text_quick(dir + "/none.gz", m, 1, status); });
    // A missing gzip file gives status 1 and "Invalid format", unlike the -1 and "No existing
    // file" of the plain check.
    EXPECT_EQ(status, 1);
    EXPECT_NE(r.output.find("   [Error]   Invalid format\n"), std::string::npos);
    // Empty, or nothing after the header lines: there is no line to judge.
    write_gzip(dir + "/empty.gz", "");
    write_gzip(dir + "/head.gz", "H1\nH2\n");
    // Each entry holds the file name, the number of header lines to skip and the end of the
    // expected message; the status is the same one the plain check gives.
    for (const auto& [name, skip, text] :
         {std::tuple{"empty.gz", 0, "/empty.gz: the file is empty, no genotype line.\n"},
          std::tuple{"head.gz", 2,
                     "/head.gz: the file ends after 2 lines, within its 2 header lines; no "
                     "genotype line.\n"}}) {
        r = testing::run_captured([&] {
            qc_genomic_parse_gzip_text_quick(dir + "/" + name, m, 1, status, std::nullopt, skip);
        });
        EXPECT_EQ(status, qc_no_genotype_line) << name;
        EXPECT_NE(r.output.find(text), std::string::npos) << r.output;
    }
}

TEST(MarkerWholeFile, GzipFileReportsEveryBadLineAndEndsOnTheLast) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    // line 2 a letter, line 4 too short, line 5 longer (passes), line 6 a 7
    write_gzip(dir + "/g.gz", "h\nAA 0120\nBB 0a20\nCC 0000\nDD 01\nEE 01205\nFF 0170\n");
    // The same file is read twice, first to the end and then with a stop at the first error.
    for (bool stop : {false, true}) {
        marker_layout m;
        int32_t status = -9, lines = 0;
        const auto r = testing::run_captured([&] {
            qc_genomic_parse_gzip_text_all(dir + "/g.gz", m, lines, 1, stop, status, std::nullopt,
                                           1);
        });
        if (stop) {
            EXPECT_EQ(status, 4);
            EXPECT_EQ(lines, 2);
            continue;
        }
        EXPECT_EQ(status, 4);  // the code of line 6, the last reported
        EXPECT_EQ(lines, 6);
        // the 7 named after its line, on the file's line 7 (the header line counted)
        const std::string expected_errors =
            "   [Error]   White spaces or non-numeric characters; line = 2\n"
            "   [Error]   Different length of genotypes; line = 4\n"
            "   [Error]   White spaces or non-numeric characters; line = 6\n"
            "   [Error]   Marker file " +
            dir +
            "/g.gz, line 7, animal FF, column 6 (marker 3): the digit 7 is not a genotype code; "
            "integer genotypes are the codes 0 to 5 (0, 1 or 2 copies of the counted allele, 5 "
            "missing; 3 and 4 are read as missing)\n"
            "   number of lines             = 6\n"
            "   number of errors            = 3\n";
        EXPECT_NE(r.output.find(expected_errors), std::string::npos) << r.output;
    }
    // a short line last: status 6
    write_gzip(dir + "/s.gz", "AA 0120\nDD 012\n");
    marker_layout m;
    int32_t status = -9, lines = 0;
    testing::run_captured(
        [&] { qc_genomic_parse_gzip_text_all(dir + "/s.gz", m, lines, 1, false, status); });
    EXPECT_EQ(status, 6);
}

}  // namespace
}  // namespace quarnel
