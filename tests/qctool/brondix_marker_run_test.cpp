// Runs of the QC tool on a small marker file with a pedigree: the counts of the input steps, the
// genotype-pedigree consistency report with character and with renumbered identifiers, and the
// stops on companion files that do not match the marker file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "genotypes/gzip/zlib_interface.h"
#include "qctool/brondix_run.h"
#include "qctool/driver/qc_program.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Four genotyped animals with right-aligned IDs, 7 markers. G3's parents G1 and G2 are
// genotyped; G1's sire P9 is not; G4 is not in the pedigree.
const char* const markers = "  G1 0120152\n  G2 1121001\n  G3 0110102\n  G4 2221005\n";
// Columns are animal, sire and dam, with 0 for an unknown parent. P9 appears only as a sire and
// never in the first column, and G4 is left out altogether. The counts expected in the consistency
// report depend on both.
const char* const pedigree = "G3 G1 G2\nG1 P9 0\nG2 0 0\n";

// Runs without a cross-reference file, so animals are matched between the two files by their
// character IDs. The log stays switched on because the last text check reads it.
TEST(BrondixMarkerRun, CharacterIdentifiers) {
    // The run gets bare file names and writes brondix.log by a relative name, so the scratch
    // folder has to be the current directory before the first write and until the log is read.
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt", markers);
    testing::write_file("p.txt", pedigree);
    const testing::brondix_result r =
        testing::run_brondix({"--snpfile", "g.txt", "--pedfile", "p.txt"});
    // The ID field is 5 wide (the blank before the genotypes counts): keys of 8 characters in 2
    // words; 4 marker and 3 pedigree lines: 7 / 0.7 -> 10 entries.
    EXPECT_TRUE(testing::has(r.output,
                             "      key character length     = 8\n"
                             "      internal key length      = 2\n"
                             "      number of entries        = 10\n"))
        << r.output;
    // With packed storage the order counts 32-bit words, not markers. The 7 markers of an animal
    // fit in one word, and the matrix is transposed, so 4 animals give 1 x 4. Unpacked integers
    // give 7 x 4 for the same file, as the next test expects.
    EXPECT_TRUE(testing::has(r.output,
                             " * Genotypes on memory\n"
                             "   storage format              = packed 32-bit integer\n"
                             "   transposed                  = yes\n"
                             "   order                       = 1 x 4\n"));
    // G4 is the 1 of 4 not in the pedigree, 25.0 %. G3 has both parents named, so the 3 with an
    // unknown parent are G1 (dam 0), G2 (both 0) and G4, which counts here too although it has no
    // pedigree line. 3 of 4 is 75.0 %, above the 50% that brings the NOTE. The text is compared
    // byte for byte, so spelling and spacing must follow the program's.
    EXPECT_TRUE(
        testing::has(r.output,
                     "\nGenotypes-pedigree consistency:\n"
                     "   format                      = general character IDs\n"
                     "   number of genotypes         = 4\n"
                     "   [Warning] see the log file for details.\n"
                     "   genotyped not in pedigree   = 1 (25.0 % of genotyped animals)\n"
                     "   genotyped w/unknwon parent  = 3 (75.0 % of genotyped animals)\n"
                     "   NOTE: More than 50% of genotyped animals have missing pedigree.\n"
                     "         Please make sure the pedigree file is correct especially when using "
                     "a XrefID file.\n"));
    // The console gives only the count and points to the log; the name of the animal is found
    // here. Adding --no-save-log to the run above would take this check's input away.
    EXPECT_TRUE(testing::has(testing::read_file("brondix.log"),
                             "   [Warning] genotyped animal G4 not found in pedigree.\n"));
    // A genotyped animal without pedigree is a warning, not a stop, so the exit status stays 0.
    EXPECT_EQ(r.status, 0);
}

// Two runs on the same markers: integer storage with renumbered IDs, then real storage without a
// pedigree. Between them they show that the reported order depends on the storage kind.
TEST(BrondixMarkerRun, RenumberedIdentifiersAndStorageKinds) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt", markers);
    // Animals are numbered 1 to 5. Only animal 3 has both parents known; 4 has a sire but no dam.
    testing::write_file("p.txt", "1 0 0\n2 0 0\n3 1 2\n4 3 0\n5 0 0\n");
    // One integer ID for each of the 4 marker lines, in a different order from the pedigree.
    // Animal 2 has no genotype, so the number of pedigree lines and the number of genotyped
    // animals differ.
    testing::write_file("x.txt", "3\n1\n4\n5\n");
    const testing::brondix_result r =
        testing::run_brondix({"--snpfile", "g.txt", "--pedfile", "p.txt", "--xrefid", "x.txt",
                              "--marker-storage", "int", "--no-save-log"});
    // Here each marker takes an element of its own, so the transposed matrix is 7 markers by 4
    // animals.
    EXPECT_TRUE(testing::has(r.output,
                             "   storage format              = 8-bit integer\n"
                             "   transposed                  = yes\n"
                             "   order                       = 7 x 4\n"))
        << r.output;
    // Of the genotyped animals 3, 1, 4 and 5, only 3 has both parents, which leaves 3 of 4, or
    // 75.0%. This report writes the percent sign without a blank before it, unlike the one for
    // character IDs, so the two expected texts can't be shared.
    EXPECT_TRUE(
        testing::has(r.output,
                     "   format                      = sequential (renumbered) integer IDs\n"
                     "   number of genotypes         = 4\n"
                     "   genotyped w/unknwon parent  = 3 (75.0% of genotyped animals)\n"));
    EXPECT_EQ(r.status, 0);
    // Without --debug no debug line may reach the console; the second run below shows what one
    // looks like.
    EXPECT_FALSE(testing::has(r.output, "DEBUG"));

    // Real storage at debug level 1 prints a matrix this small.
    const testing::brondix_result d = testing::run_brondix(
        {"--snpfile", "g.txt", "--marker-storage", "real", "--debug", "1", "--no-save-log"});
    // Real storage is not transposed: 4 animals in rows and 7 markers in columns.
    EXPECT_TRUE(testing::has(d.output, "   order                       = 4 x 7\n")) << d.output;
    EXPECT_TRUE(testing::has(d.output, "DEBUG: Matrix M\n")) << d.output;
}

// The run asks for integer storage, but the file holds decimals. The data must win over the
// option, because integers could not hold 0.50 or 1.25.
TEST(BrondixMarkerRun, RealGenotypesAreStoredAsReals) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt", "  G1 1.002.000.50\n  G2 0.001.252.00\n");
    const testing::brondix_result r =
        testing::run_brondix({"--snpfile", "g.txt", "--marker-storage", "int", "--no-save-log"});
    // The change of storage has to be announced, since it overrides what the command line asked
    // for.
    EXPECT_TRUE(testing::has(r.output,
                             "   real genotypes detected\n"
                             "      storage beging changed to real64\n"))
        << r.output;
    // 2 animals by 3 markers confirms the 4-character split, and the order is the untransposed one
    // of real storage.
    EXPECT_TRUE(testing::has(r.output,
                             "   storage format              = double precision (64-bit real)\n"
                             "   transposed                  = no\n"
                             "   order                       = 2 x 3\n"));
}

// Each case is a run that must end with status 1 and name the mismatch, either between the marker
// file and a companion or inside the marker file itself.
TEST(BrondixMarkerRun, CompanionFilesThatDoNotMatchStop) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt", markers);
    // Five IDs against the 4 lines of g.txt.
    testing::write_file("x5.txt", "1\n2\n3\n4\n5\n");
    // Two map lines against the 7 markers of g.txt.
    testing::write_file("m.txt", "1 1 100\n2 1 200\n");
    // G1 comes twice, so 3 lines hold only 2 different IDs. Every line has the full 7 genotypes,
    // which keeps the format check from being the reason for the stop.
    testing::write_file("dup.txt", "  G1 0120152\n  G2 1121001\n  G1 0110102\n");
    // The second animal has 6 genotypes where the first line set the length to 7.
    testing::write_file("short.txt", "  G1 0120152\n  G2 112100\n");
    struct Case {
        std::vector<std::string> args;
        std::string report;  // the lines before the advice
        std::string advice;  // the first advice line
    };
    // An empty report means that no error line is checked for that case; the advice is checked for
    // all four.
    const std::vector<Case> cases = {
        {{"--snpfile", "g.txt", "--xrefid", "x5.txt"},
         "   [Error]   Invalid XrefID file; different number of lines",
         "The XrefID file is not generated from the marker file."},
        {{"--snpfile", "g.txt", "--mapfile", "m.txt"},
         "   [Error]   Invalid map file; different number of lines",
         "The map file is invalid for the marker file."},
        {{"--snpfile", "dup.txt"},
         "",
         "The number of genotyped animals is not correcly determined."},
        {{"--snpfile", "short.txt"},
         "",
         "  Wrong file format. The VELDRA programs accept the following text format"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The option goes onto a copy of the arguments, which keeps the table to what differs
        // between the cases.
        args.push_back("--no-save-log");
        const testing::brondix_result r = testing::run_brondix(args);
        EXPECT_EQ(r.status, 1) << c.advice;
        if (!c.report.empty()) {
            // The line breaks on both sides make this a match of whole lines, so extra words at
            // either end fail the test.
            EXPECT_TRUE(testing::has(r.output, "\n" + c.report + "\n")) << r.output;
        }
        // The advice has to follow the heading directly; the same words further down would not
        // match.
        EXPECT_TRUE(testing::has(r.output, ">>> Diagnosis\n" + c.advice + "\n")) << r.output;
        EXPECT_TRUE(testing::has(r.output, "\nProgram halted.\n\n"));
    }
}

// Writes the whole text in one call. Mode "w" replaces an existing file, which the loop below
// needs because it reuses one name. The handle must be closed before a run reads the file, since
// closing flushes the remaining data and finishes the gzip stream.
void write_gzip(const std::string& name, const std::string& text) {
    gz_handle h = zlib_gzopen(name.c_str(), "w");
    zlib_gzwrite(h, text.data(), static_cast<int32_t>(text.size()));
    zlib_gzclose(h);
}

// The good file goes first, to show that the checks let it through to the reading step; then two
// files with one bad line each.
TEST(BrondixMarkerRun, GzipMarkerFileIsCheckedLineByLine) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    write_gzip("g.txt.gz", markers);
    const testing::brondix_result r =
        testing::run_brondix({"--snpfile", "g.txt.gz", "--no-save-log"});
    EXPECT_TRUE(testing::has(r.output, "   file container              = gzip\n")) << r.output;
    EXPECT_TRUE(testing::has(r.output, "* Checking the first line of marker file with zlib\n"));
    // Zero errors are reported together with the line count, so a check that ended early would
    // fail on the 4.
    EXPECT_TRUE(testing::has(r.output,
                             "* Checking the format of whole marker file with zlib\n"
                             "   number of lines             = 4\n"
                             "   number of errors            = 0\n"))
        << r.output;
    // The checks pass and the genotypes are read: 7 markers of 4 animals.
    EXPECT_TRUE(testing::has(r.output, "   order                       = 1 x 4\n")) << r.output;
    EXPECT_FALSE(testing::has(r.output, "Wrong file format")) << r.output;

    // A bad line is reported at its own line number, the lines after it are still checked, and
    // the run stops on the format.
    struct Case {
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"  G1 0120152\n  G2 112100\n  G3 0110102\n  G4 2221005\n",
         "   [Error]   Different length of genotypes; line = 2\n"},
        {"  G1 0120152\n  G2 1121001\n  G3 01X0102\n  G4 2221005\n",
         "   [Error]   White spaces or non-numeric characters; line = 3\n"},
    };
    for (const Case& c : cases) {
        write_gzip("bad.txt.gz", c.text);
        const testing::brondix_result b =
            testing::run_brondix({"--snpfile", "bad.txt.gz", "--no-save-log"});
        EXPECT_EQ(b.status, 1) << c.error;
        EXPECT_TRUE(testing::has(b.output, c.error + "   number of lines             = 4\n"
                                                     "   number of errors            = 1\n"))
            << b.output;
        EXPECT_TRUE(testing::has(
            b.output,
            ">>> Diagnosis\n  Wrong file format. The VELDRA programs accept the following "
            "text format\n"))
            << b.output;
    }
}

// The MAF file's rows: with its frequencies the run writes no frequency file and says so,
// leaving an earlier one as it was; a frequency above 1 is used and said; a line that does not
// read stops, naming the file, the line and its text before the standing advice. A negative
// debug level is said too.
TEST(BrondixMarkerRun, MafFileAndDebugRowsAreSaid) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt", markers);
    testing::write_file("good.maf", "1 0.5\n2 0.25\n3 1.7\n4 0.5\n5 2\n6 0.5\n7 0.5\n");
    testing::write_file("bad.maf", "1 0.5\n2 0.25\n3 abc\n4 0.5\n5 0.5\n6 0.5\n7 0.5\n");
    // Text that the program would not write itself, so any rewrite of the frequency file shows up
    // in the comparison.
    const std::string earlier = "an earlier run's frequencies\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string seen;  // consecutive lines of the output
    };
    // The first two cases run the same command. Each case can hold only one block of consecutive
    // lines, so a message printed elsewhere in the output needs a case of its own.
    const std::vector<Case> cases = {
        {{"--maffile", "good.maf"},
         0,
         "   [Warning]   MAF file good.maf: 2 frequencies are above 1; the first is line 3: "
         "\"1.7\". They are used as given: an allele frequency lies in 0 to 1, and the MAF check "
         "(--qc maf) flags such a marker, 1 - frequency being below 0.\n"
         "   number of lines             = 7\n"},
        {{"--maffile", "good.maf"},
         0,
         "   Allele frequencies from the MAF file \"good.maf\": no frequency file "
         "\"freqdata.count\" is written; a file of that name is an earlier run's.\n"},
        {{"--maffile", "bad.maf"},
         1,
         ">>> Diagnosis\n"
         "  MAF file \"bad.maf\", line 3: \"3 abc\".\n"
         "  A line holds a marker number (an integer) and the allele frequency of that marker (a "
         "real number from 0 to 1); the file has one line per marker of the marker file, in its "
         "order, and no header.\n"
         "  Something wrong. Please report the issue to the developers.\n"},
        {{"--debug", "-1"},
         0,
         "    --debug -1\n"
         "WARNING: --debug -1 : a debug level below 0; it prints nothing more, as level 0.\n"},
    };
    for (const Case& c : cases) {
        // Written again before each run, so that one case can't leave a changed file for the next.
        testing::write_file("freqdata.count", earlier);
        std::vector<std::string> args = {"--snpfile", "g.txt", "--no-save-log"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testing::brondix_result r = testing::run_brondix(args);
        // The failure text uses the second argument, so a new case needs at least two.
        EXPECT_EQ(r.status, c.status) << c.args[1] << r.output;
        EXPECT_TRUE(testing::has(r.output, c.seen)) << c.args[1] << "\n" << r.output;
        // The --debug case is left out because it has no MAF file and may write its own
        // frequencies. The case that stops on bad.maf is included: a failed run must leave the
        // earlier file alone too.
        if (c.args[0] == "--maffile") {
            EXPECT_EQ(testing::read_file("freqdata.count"), earlier) << c.args[1];
        }
    }
}

}  // namespace
}  // namespace quarnel
