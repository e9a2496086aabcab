// The QC tool as a program: help and version screens, bad option values with their exact
// "ERROR: " lines and exit status, the dry run, and runs on small pedigree fixtures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "qctool/brondix_run.h"
#include "qctool/driver/qc_program.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Drops all line breaks at the end, then returns what follows the last one left. "a\nERROR: b\n\n"
// gives "ERROR: b"; a text with no inner break comes back whole, and an empty one or one of line
// breaks only gives an empty string.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t p = t.rfind('\n');
    return p == std::string::npos ? t : t.substr(p + 1);
}

// Reads an expected text from the test data folder. QUARNEL_TEST_DATA needs no slash at its end,
// as one is added here.
std::string golden(const std::string& name) {
    return testing::read_file(std::string(QUARNEL_TEST_DATA) + "/" + name);
}

// zlib's version as the library linked into this test reports it, padded to 10 characters.
std::string zlib_version_line() {
    std::string v = zlibVersion();
    // Resizing also cuts, so a version longer than 10 characters loses its end. "1.3.1" gets 5
    // blanks, and the line break comes after them.
    v.resize(10, ' ');
    return " Supporting zlib version " + v + "\n";
}

// Compares both screens as a whole, so a change to any option's help text needs the golden files
// made again with the script named below.
TEST(Brondix, HelpScreensMatchTheirGoldenTexts) {
    // Golden texts made by tests/tools/brondix_help_golden.py from the option table.
    const testing::brondix_result help = testing::run_brondix({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output, golden("brondix_help.txt"));
    // The defaults block shows the built-in thresholds whatever the options say.
    const testing::brondix_result long_help = testing::run_brondix({"--crm", "0.8", "--long-help"});
    // Asking for help is a normal end, with status 0, also when another option comes before it.
    EXPECT_EQ(long_help.status, 0);
    EXPECT_EQ(long_help.output, golden("brondix_long_help.txt"));
}

// The output must be these two lines and nothing else: no echo of the options and no word about
// the pedigree file.
TEST(Brondix, VersionPrintsTheLinkedZlibAndOpenMpLines) {
    // This test creates no file called "none", so the clean exit shows that --version ends the run
    // before a missing pedigree could stop it.
    const testing::brondix_result r = testing::run_brondix({"--pedfile", "none", "--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, zlib_version_line() + " Supporting multithreading with OpenMP.\n");
}

// Table of refused command lines. For each one the run must end with status 1 and the message must
// be the last thing on the console, so that the reason is not buried under later output.
TEST(Brondix, BadOptionValuesStopWithTheirMessage) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    // These two files let a case get past the check that a file exists and reach the rule it is
    // meant for. The name "nofile" must stay unused in this folder, because several cases need it
    // to be missing.
    testing::write_file("g.txt", "A 0120\n");
    // Besides being a pedigree, this file stands in wherever a case needs just an existing name,
    // such as the two marker lists that must not be the same file.
    testing::write_file("p", "A 0 0\n");
    struct Case {
        std::vector<std::string> args;
        // Kept without the "ERROR: " prefix, which the comparison in the loop adds.
        std::string error;
    };
    // Range cases sit on or just past a limit: 0 is refused for --crm because the lower end is
    // excluded, --hwep 1 because the upper end is, and --maf 0.6 because 0.5 is the largest value.
    // An option with nothing after it tests the missing value. For lists the message differs by
    // option: --qc crm,foo names only foo and --ped-position 1,b,3 only b, while --sex-chr 1,X
    // repeats the whole list. An empty argument list runs the program on its name alone.
    const std::vector<Case> cases = {
        {{"--crm", "0"}, "--crm 0 : invalid value or out of range; 0<crm<=1"},
        {{"--crm", "abc"}, "--crm abc : invalid value or out of range; 0<crm<=1"},
        {{"--callrate"}, "--callrate : No call rate supplied."},
        {{"--cra", "1.5"}, "--cra 1.5 : invalid value or out of range; 0<cra<=1"},
        {{"--maf", "0.6"}, "--maf 0.6 : invalid value or out of range; 0<maf<=0.5"},
        {{"--hwep", "1"}, "--hwep 1 : invalid value or out of range; 0<hwep<1.0"},
        {{"--snpfile", "nofile"}, "--snpfile nofile : Marker file not found."},
        {{"--marker"}, "--marker : No marker file supplied."},
        {{"--statusfile", "nofile"}, "--statusfile nofile : QC file not found."},
        {{"--qc", "crm,foo"}, "--qc foo : unknown QC item"},
        {{"--qc", "CRM"}, "--qc CRM : unknown QC item"},
        {{"--snpfile-header", "0.5"},
         "--snpfile-header 0.5 : invalid value or out of range; header<1"},
        {{"--random-markers-identity", "0"},
         "--random-markers-identity 0 : invalid value or out of range; 0<=N"},
        {{"--threshold-identity", "1.01"},
         "--threshold-identity 1.01 : invalid value or out of range; 0<threshold<1"},
        // A value that does not read as a number is refused, also where 0 is in range.
        {{"--threshold-identity", "abc"},
         "--threshold-identity abc : invalid value or out of range; 0<threshold<1"},
        {{"--threshold-identity", "0.5x"},
         "--threshold-identity 0.5x : invalid value or out of range; 0<threshold<1"},
        {{"--threshold-identity", ","},
         "--threshold-identity , : invalid value or out of range; 0<threshold<1"},
        {{"--hwe", "2e"}, "--hwe 2e : invalid value or out of range; 0<hwe"},
        {{"--exclusion-threshold", "0"},
         "--exclusion-threshold 0 : invalid value or out of range; 0<exclusion_threashold<1.0"},
        {{"--bound-h2gc", "0.5,x"}, "--bound-h2gc x : invalid values for heritability"},
        {{"--bound-h2gc", "0.5", "1.5"},
         "--bound-h2gc 0.5 : invalid value or out of range; 0<h2gc<1.0"},
        {{"--sex-chr", "1,X"}, "--sex-chr 1,X : Invalid chromosome number. Integer value only."},
        {{"--skip-chr"}, "--skip-chr : No chromosome numbers supplied."},
        {{"--cleanup-animal-flags", "5"},
         "--cleanup-animal-flags 5 : Invalid flag code. The value should be >=1 and <=4"},
        {{"--cleanup-marker-flags", "1,x"},
         "--cleanup-marker-flags 1,x : Invalid flag code. Integer values or \"all\" only."},
        {{"--cleanup-marker-flags", "11"},
         "--cleanup-marker-flags 11 : Invalid flag code. The value should be >=1 and <=10"},
        {{"--ped-position", "1,2"}, "--ped-position : three positions must be specified."},
        {{"--ped-position", "1,2,2"}, "--ped-position : all positions should be different."},
        {{"--ped-position", "1,b,3"}, "--ped-position b : invalid position specification."},
        {{"--marker-storage", "bits"}, "bits : Illegal stotage type."},
        {{"--upg", "none"}, "none : invalid keyword for UPG definition."},
        {{"--num-threads", "two"}, "--num-threads two : the number of threads invalid."},
        {{"--gzip-level", "10"}, "--gzip-level 10 : the invalid level."},
        {{"--ped-depth", "deep"}, "--ped-depth deep : Pedigree depth invalid."},
        {{"--debug", "1.5"}, "--debug 1.5 : invalid debug level."},
        {{"--save-clean", ""}, "--save-clean \"\" : empty suffix not allowed."},
        {{"--save-log"}, "--save-log : No name of log file supplied."},
        {{"--script", "nofile"}, "--script nofile : Script file not found."},
        {{"--script"}, "--script : No script file supplied."},
        {{"--exclude-marker-list", "p", "--skip-marker-list", "p"},
         "--skip-marker-list p : Same as the \"excluded marker\" file."},
        {{"--check-identity", "nofile"}, "--check-identity nofile : Marker file not found."},
        // The first option in processing order wins, whatever the order on the line.
        {{"--maf", "0.9", "--crm", "0"}, "--crm 0 : invalid value or out of range; 0<crm<=1"},
        // Combinations refused after the options are read.
        {{}, "No pedigree nor marker files are specified."},
        {{"--pedfile", "p", "--statfile", "p"}, "No marker files is specified."},
        {{"--snpfile", "g.txt", "--exclude-chr", "1"},
         "Map file is not supplied but it is required to exclude the markers on specific "
         "chromosomes."},
        {{"--snpfile", "g.txt", "--qc", "h2gc"},
         "No pedigree files is specified for testing heritability of gene content (h2gc)."},
        {{"--snpfile", "g.txt", "--random-markers-identity", "5", "--fixed-markers-identity", "p"},
         "The subset of markers should be defined either by file or by random sampling. Must "
         "not use both."},
    };
    // All cases run in this one process and share the folder, so no case may depend on what an
    // earlier one did.
    for (const Case& c : cases) {
        const testing::brondix_result r = testing::run_brondix(c.args);
        EXPECT_EQ(r.status, 1) << c.error;
        // Only the last line is compared, and in full. Whatever the run printed before it is left
        // open, but anything printed after the error fails the case.
        EXPECT_EQ(last_line(r.output), "ERROR: " + c.error);
    }
}

// Holds the complete output of a dry run with marker, map and pedigree files, which also fixes the
// order of the steps.
TEST(Brondix, DryRunPrintsWhatEachStepWouldDo) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("g.txt", "A 0120\n");
    // One map line against the 4 markers of g.txt: a real run stops on such a mismatch. The dry
    // run only says that it would count the lines, so it still ends with status 0.
    testing::write_file("m", "1 1 100\n");
    testing::write_file("p", "A 0 0\n");
    // The options are echoed in the order given here, one to a line with their values, so
    // reordering them means changing the expected text. Saving the log is not switched off, which
    // gives the check for a missing brondix.log its meaning.
    const testing::brondix_result r = testing::run_brondix(
        {"--snpfile", "g.txt", "--mapfile", "m", "--pedfile", "p", "--dry-run"});
    EXPECT_EQ(r.status, 0);
    // The steps follow from the files given: the map file brings the two map steps, and the
    // pedigree brings the pedigree, consistency and Mendelian ones. No threshold is set on the
    // command line, so the criteria are the defaults: 0.9000 for both call rates, 0.0500 for MAF,
    // 0.100 by marker and 0.010 by animal for conflicts, and at least 100 parent-offspring
    // combinations. Changing a default or adding a step means editing this text. The zlib line is
    // built at run time because it depends on the linked library.
    const std::string expected =
        "Options from the command-line:\n"
        "    --snpfile g.txt\n"
        "    --mapfile m\n"
        "    --pedfile p\n"
        "    --dry-run\n" +
        zlib_version_line() +
        " Supporting multithreading with OpenMP.\n"
        "\n"
        "Quick checks for pedigree and/or genotypes:\n"
        "  (Dry run) Count the number of lines and the maximum ID width in the pedigree file.\n"
        "  (Dry run) Determine the marker file format.\n"
        "  (Dry run) Determine the marker format based on the first line.\n"
        "  (Dry run) Check the number of lines in a map file.\n"
        "\n"
        "Genotypes checks:\n"
        "  (Dry run) Read the map file.\n"
        "  (Dry run) Determine the marker format based on the first line.\n"
        "  (Dry run) Read all genotypes and check the format. It may take long time.\n"
        "\n"
        "Genotypes reads:\n"
        "  (Dry run) Read markers from the file.\n"
        "\n"
        "Pedigree reads and checks:\n"
        "  (Dry run) Load pedigree data to a hash table in memory.\n"
        "  (Dry run) Check parents not found in the \"animal\" colum.\n"
        "  (Dry run) Check if sires/dams apper in the both columns.\n"
        "  (Dry run) Check pedigree loops (cyclic references).\n"
        "\n"
        "Genotypes-pedigree consistency:\n"
        "  (Dry run) Check consistency between marker and pedigree files.\n"
        "\n"
        "Compute statistics for quality-control step1: markers\n"
        "  (Dry run) Compute allele frequency.\n"
        "            Calculated allele frequency will be seved to a file \"freqdata.count\".\n"
        "  (Dry run) Compute Hardy-Weinberg statistics.\n"
        "            This test will use all available marker data.\n"
        "  (Dry run) Put flags to unqualified markers due to call rate.\n"
        "            Criterion: marker call rate <  0.9000\n"
        "  (Dry run) Put flags to unqualified markers due to low MAF.\n"
        "            Criterion: MAF or (1-MAF) <  0.0500\n"
        "  (Dry run) Put flags to unqualified markers due to monomorphic.\n"
        "            Criterion: MAF=1 or MAF=0\n"
        "  (Dry run) Check and remove unqualified markers.\n"
        "            The unqualified markers will be excluded from the subsequent quality "
        "control.\n"
        "\n"
        "Compute statistics for quality-control step2: animals\n"
        "  (Dry run) Compute call rate for animals.\n"
        "            Criterion: call rate <  0.9000\n"
        "  (Dry run) Logging removed animals due to low call rate in \"Gen_call_rate\"\n"
        "  (Dry run) Check Mendelian inconsistency between parents and progeny with duo.\n"
        "            Markers will be labeled as \"conflict\" if error ratio > 0.100 by marker.\n"
        "            Skip this labeling if the number of parent-offspring combinations < 100.\n"
        "            The unqualified markers will be removed from the subsequent quality "
        "control.\n"
        "            If the markers are removed, the inconsistency will be checked again.\n"
        "            A progeny has labeled as \"conflict\" if error ratio > 0.010 by animal.\n"
        "            The unqualified animals will be removed from the subsequent quality "
        "control.\n"
        "            Parent-offspring conflicts will be saved to \"Gen_conflicts\"\n"
        "\n"
        "Recalculate allele freqency without unqualified markers and animals\n"
        "  (Dry run) Recalculated MAF will be saved in \"freqdata.count.after.clean\"\n"
        "\n"
        "Write a status file.\n"
        "  (Dry run) Write a QC status file: \"brondix.status\"\n"
        "\n"
        "Finalizing the program.\n"
        "  (Dry run) Done.\n";
    // Full equality rather than a search, so an added, missing or moved line fails, and so does a
    // change in blanks or spelling.
    EXPECT_EQ(r.output, expected);
    // A dry run writes no file.
    EXPECT_FALSE(inquire_file("brondix.log").exists);
    // The run above has a pedigree, so this looks for a file that belongs to the loop check, a
    // step the dry run only announces.
    EXPECT_FALSE(inquire_file("qc_pedigree_loop.dot").exists);
}

// Covers the lines that the previous test can't show: skipped header lines, the XrefID and MAF
// files, and the quick format check.
TEST(Brondix, DryRunWithHeaderLinesXrefidAndMaf) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    // One text serves for all four files, since a dry run doesn't interpret what they hold. They
    // still have to exist, because a marker file that is not found is refused while the options
    // are read.
    for (const char* f : {"g.txt", "m", "x", "f"}) testing::write_file(f, "1\n");
    const testing::brondix_result r = testing::run_brondix(
        {"--snpfile", "g.txt", "--snpfile-header", "1", "--xrefid", "x", "--mapfile", "m",
         "--maffile", "f", "--no-check-format", "--fastread", "--dry-run"});
    EXPECT_EQ(r.status, 0);
    // The number is the value of --snpfile-header. The line belongs after each step that opens the
    // marker file, which makes three places: finding the format, checking it, and reading the
    // markers.
    const std::string skip = "            Skip the first 1 header lines.\n";
    // The block is searched for as one piece, so the order counts: map file, marker format, quick
    // check, then XrefID and MAF. With these options the quick check takes the place of the step
    // that reads all genotypes and may take long.
    EXPECT_NE(
        r.output.find("Genotypes checks:\n"
                      "  (Dry run) Read the map file.\n"
                      "  (Dry run) Determine the marker format based on the first line.\n" +
                      skip + "  (Dry run) Read genotypes and check the format quickly.\n" + skip +
                      "  (Dry run) Read XrefID file.\n"
                      "  (Dry run) Read the MAF file.\n"),
        std::string::npos)
        << r.output;
    // The third place of the header line. It comes before the streaming note, and both belong to
    // the reading step, not to the checks above.
    EXPECT_NE(r.output.find("  (Dry run) Read markers from the file.\n" + skip +
                            "            Fast-read with streaming.\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quarnel
