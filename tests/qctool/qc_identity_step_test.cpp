// The QC tool's identity check on the end-to-end fixture (animal 60 a copy of animal 59): the
// pairs above a threshold and their counts against plink1.9 --genome full (IBS2 and IBS0+1+2,
// committed by tests/tools/qc_e2e_plink.sh), in every storage kind and with threads; a second
// marker file read in the primary's storage; marker subsets; the refusals and the dry run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result_place.h"
#include "qctool/brondix_run.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::string e2e(const std::string& name) { return std::string(QUARNEL_TEST_DATA) + "/e2e/" + name; }

// The fixture with the marker flags that plink's reference leaves out (3, 5 and 7: --hwe 0.15)
// and no status file, in a fresh folder.
testing::brondix_result run_identity(const std::vector<std::string>& extra) {
    testing::write_file("geno.txt", testing::read_file(e2e("geno.txt")));
    testing::write_file("ped.txt", testing::read_file(e2e("ped.txt")));
    std::vector<std::string> args = {"--snpfile", "geno.txt", "--pedfile",       "ped.txt",
                                     "--hwe",     "0.15",     "--no-save-status"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_brondix(args);
}

// The genotype codes of a fixture animal ("A059" -> its 40 codes).
std::string codes_of(const std::string& id) {
    for (const auto& row : testing::rows_of(testing::read_file(e2e("geno.txt")))) {
        if (row[0] == id) return row[1];
    }
    return {};
}

using pair_counts = std::map<std::pair<std::string, std::string>, std::pair<int, int>>;

// plink's pairs whose IBS2 share is above `threshold`: (ID1, ID2) -> (IBS2, IBS0 + IBS1 + IBS2).
pair_counts plink_pairs(double threshold) {
    pair_counts out;
    for (const auto& r : testing::rows_of(testing::read_file(e2e("plink/identity_ibs.txt")))) {
        const int ibs2 = std::stoi(r[4]), all = std::stoi(r[2]) + std::stoi(r[3]) + ibs2;
        if (static_cast<double>(ibs2) / all > threshold) out[{r[0], r[1]}] = {ibs2, all};
    }
    return out;
}

TEST(QcIdentityStep, PairsAndCountsEqualPlinkInEveryStorage) {
    // The option's value passes through single precision: 0.7f is just below 0.7, so the two
    // pairs at exactly 7 of 10 are reported too.
    const pair_counts expected = plink_pairs(static_cast<double>(0.7f));
    ASSERT_EQ(expected.size(), 11u);
    const std::vector<std::vector<std::string>> cases = {
        {}, {"--num-threads", "3"}, {"--marker-storage", "int"}, {"--marker-storage", "real"}};
    for (const auto& extra : cases) {
        testing::scoped_directory here(testing::scratch_folder("qc_identity_e2e"));
        std::vector<std::string> args = {"--check-identity", "--threshold-identity", "0.7"};
        args.insert(args.end(), extra.begin(), extra.end());
        const testing::brondix_result r = run_identity(args);
        const std::string label = extra.empty() ? "pack32" : extra[1];
        ASSERT_EQ(r.status, 0) << label << r.output;
        EXPECT_TRUE(testing::has(r.output, "   number of identical pairs   = 11\n")) << label;
        const auto rows = testing::rows_of(testing::read_file("Identical_genotypes"));
        ASSERT_EQ(rows.size(), 12u) << label;
        EXPECT_EQ(rows[0], (std::vector<std::string>{"GenID1", "GenID2", "OrigID1", "OrigID2",
                                                     "#match", "#compared", "ratio"}));
        pair_counts found;
        for (std::size_t k = 1; k < rows.size(); ++k) {
            const auto& row = rows[k];
            // Positions in the marker file are the numbers of the fixture's identifiers.
            EXPECT_EQ(std::stoi(row[0]), std::stoi(row[2].substr(1))) << label;
            EXPECT_EQ(std::stoi(row[1]), std::stoi(row[3].substr(1))) << label;
            EXPECT_LT(std::stoi(row[0]), std::stoi(row[1])) << label;
            found[{row[2], row[3]}] = {std::stoi(row[4]), std::stoi(row[5])};
        }
        EXPECT_EQ(found, expected) << label;
    }
}

TEST(QcIdentityStep, DefaultThresholdReportsThePlantedDuplicateOnly) {
    testing::scoped_directory here(testing::scratch_folder("qc_identity_e2e"));
    const testing::brondix_result r = run_identity({"--check-identity"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(testing::has(r.output,
                             "\n* Genomic identity checks:\n"
                             "   comparison among animals within the same genomic data\n"
                             "   number of genotyped animals = 60\n"
                             "   number of threads           = 1\n"
                             "   threshold of idenity        = 0.9900000\n"
                             "   number of identical pairs   = 1\n"
                             "   [Warning] animals with the identical genotypes found.\n"
                             "   [Warning] See the file \"Identical_genotypes\" for details.\n"))
        << r.output;
    // 36 of the 37 markers kept are called in both (plink: IBS2 36 of 36).
    EXPECT_EQ(testing::read_file("Identical_genotypes"),
              "GenID1 GenID2 OrigID1 OrigID2 #match #compared ratio\n"
              "59 60 A059 A060 36 36 1.00000\n");
}

TEST(QcIdentityStep, SecondFileIsReadInThePrimaryStorage) {
    // The second file: animal 59's genotypes under a longer identifier, and an animal whose
    // genotypes are all 0 (it matches no one closely).
    const std::string second =
        "B059LONGNAME " + codes_of("A059") + "\nZZZZ         " + std::string(40, '0') + "\n";
    for (const std::string storage : {"pack", "int", "real"}) {
        testing::scoped_directory here(testing::scratch_folder("qc_identity_two"));
        testing::write_file("second.txt", second);
        const testing::brondix_result r =
            run_identity({"--check-identity", "second.txt", "--marker-storage", storage});
        ASSERT_EQ(r.status, 0) << storage << r.output;
        EXPECT_TRUE(testing::has(r.output,
                                 "   comparison between two files\n"
                                 "   number of genotyped animals = 60 vs 2\n"))
            << storage;
        EXPECT_EQ(testing::read_file("Identical_genotypes"),
                  "GenID1 GenID2 OrigID1 OrigID2 #match #compared ratio\n"
                  "59 1 A059 B059LONGNAME 36 36 1.00000\n"
                  "60 1 A060 B059LONGNAME 36 36 1.00000\n")
            << storage;
    }
}

TEST(QcIdentityStep, SecondFileOfRealGenotypes) {
    // Real values cannot be held beside an integer primary: the comparison is refused; with the
    // primary held as reals both are compared (no pair is that close).
    struct row {
        std::string storage;
        int status;
        std::string text;
    };
    const std::vector<row> cases = {
        {"int", 1, "holds real-valued genotypes and the primary marker file does not."},
        {"pack", 1, "holds real-valued genotypes and the primary marker file does not."},
        {"real", 0, "   number of identical pairs   = 0\n"}};
    for (const row& c : cases) {
        testing::scoped_directory here(testing::scratch_folder("qc_identity_real"));
        std::string line = "R001 ";
        for (int k = 0; k < 40; ++k) line += "1.00";
        testing::write_file("second.txt", line + "\n");
        const testing::brondix_result r =
            run_identity({"--check-identity", "second.txt", "--marker-storage", c.storage});
        EXPECT_EQ(r.status, c.status) << c.storage << r.output;
        EXPECT_TRUE(testing::has(r.output, c.text)) << c.storage << r.output;
    }
}

TEST(QcIdentityStep, RandomSubsetIsSavedAndCounted) {
    std::string first_subset;
    for (int run = 0; run < 2; ++run) {
        testing::scoped_directory here(testing::scratch_folder("qc_identity_subset"));
        const testing::brondix_result r = run_identity(
            {"--check-identity", "--random-markers-identity", "20", "--save-markers-identity"});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(testing::has(r.output,
                                 "   using only random samples (20 markers)\n"
                                 "   saving marker IDs used in the identity checks\n"
                                 "   additional memory usage     = "));
        const std::string subset = testing::read_file("Subset_markers_used_in_identity_checks");
        if (run == 0) first_subset = subset;
        EXPECT_EQ(subset, first_subset);  // the same numbers pick the same markers
        const auto rows = testing::rows_of(subset);
        ASSERT_EQ(rows.size(), 20u);
        // The pair's counts on the subset, counted from the fixture: the flagged markers 3, 5
        // and 7 are missing after the marker step.
        const std::string a = codes_of("A059");
        int compared = 0, previous = 0;
        for (const auto& p : rows) {
            const int j = std::stoi(p[0]);
            EXPECT_GT(j, previous);
            previous = j;
            compared += j != 3 && j != 5 && j != 7 && a[j - 1] != '5';
        }
        const std::string expected = "59 60 A059 A060 " + std::to_string(compared) + " " +
                                     std::to_string(compared) + " 1.00000\n";
        EXPECT_TRUE(testing::has(testing::read_file("Identical_genotypes"), expected));
    }
}

TEST(QcIdentityStep, SubsetFilesAndTheirRefusals) {
    struct row {
        std::string list;
        int status;
        std::string text;
    };
    const std::vector<row> cases = {
        {"1\n2\n4\n6\n8\n9\n10\n", 0, "   using only user-supplied samples (7 markers)\n"},
        // A free-form read takes the first value of a line (blanks or a comma end it); a last
        // line without its line end counts.
        {"1 9\n2,5\n4\n", 0, "   using only user-supplied samples (3 markers)\n"},
        {"1\n2\n4", 0, "   using only user-supplied samples (3 markers)\n"},
        {"1\n2\n2\n", 1, "  If using the use-supplied subset in file, please check ducplicated"},
        {"1\n41\n", 1, "  Otherwise, the file should contain the position of marker per line."},
        {"", 1, "  All or zero markers in the user-supplied subset file."}};
    for (const row& c : cases) {
        testing::scoped_directory here(testing::scratch_folder("qc_identity_list"));
        testing::write_file("subset.txt", c.list);
        const testing::brondix_result r =
            run_identity({"--check-identity", "--fixed-markers-identity", "subset.txt"});
        EXPECT_EQ(r.status, c.status) << c.list << r.output;
        EXPECT_TRUE(testing::has(r.output, c.text)) << c.list << r.output;
    }
    // On markers 1 2 4 6 8 9 10 the duplicate has every marker compared where it is called.
    const std::string a = codes_of("A059");
    int called = 0;
    for (int j : {1, 2, 4, 6, 8, 9, 10}) called += a[j - 1] != '5';
    testing::scoped_directory here(testing::scratch_folder("qc_identity_list"));
    testing::write_file("subset.txt", "1\n2\n4\n6\n8\n9\n10\n");
    run_identity({"--check-identity", "--fixed-markers-identity", "subset.txt"});
    EXPECT_TRUE(testing::has(
        testing::read_file("Identical_genotypes"),
        "59 60 A059 A060 " + std::to_string(called) + " " + std::to_string(called) + " 1.00000\n"));
}

// The subset-marker list is read once, by the check before the first result is replaced: the
// identity check compares the pairs on the markers of the list as it was checked, and prints the
// reading's lines in its place, even when the file became one that the check refuses meanwhile
// (at the opening of the frequency file, a result written after the check).
//   folder: geno.txt, ped.txt, subset.txt (markers 1 2 4 6 8 9 10), an earlier freqdata.count
TEST(QcIdentityStep, TheSubsetListIsReadOnceAsItWasChecked) {
    testing::scoped_directory here(testing::scratch_folder("qc_identity_list_once"));
    testing::write_file("subset.txt", "1\n2\n4\n6\n8\n9\n10\n");
    // An earlier file, so that the start check's walk of the name does not reach the seam.
    testing::write_file("freqdata.count", "an earlier freqdata.count\n");
    static bool changed;
    changed = false;
    result_open_seam = [](const char* name) {
        const std::string_view n(name);
        if (changed || n.substr(n.rfind('/') + 1) != "freqdata.count") return;
        testing::write_file("subset.txt", "1\n1\n\n");
        changed = true;
    };
    const testing::brondix_result r =
        run_identity({"--check-identity", "--fixed-markers-identity", "subset.txt"});
    result_open_seam = nullptr;
    ASSERT_TRUE(changed) << "the frequency file was not opened";
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(testing::has(r.output,
                             "   threshold of idenity        = 0.9900000\n"
                             "\n"
                             "* Counting lines of a file\n"
                             "   file = subset.txt\n"
                             "   number of lines = 7\n"))
        << r.output;
    EXPECT_TRUE(testing::has(r.output, "   using only user-supplied samples (7 markers)\n"));
    EXPECT_TRUE(testing::has(testing::read_file("brondix.log"),
                             "   using only user-supplied samples (7 markers)\n"
                             "     Marker position 1\n"
                             "     Marker position 2\n"
                             "     Marker position 4\n"));
    const std::string a = codes_of("A059");
    int called = 0;
    for (int j : {1, 2, 4, 6, 8, 9, 10}) called += a[j - 1] != '5';
    EXPECT_TRUE(testing::has(
        testing::read_file("Identical_genotypes"),
        "59 60 A059 A060 " + std::to_string(called) + " " + std::to_string(called) + " 1.00000\n"));
}

// A subset-marker list that the identity check refuses stops the run before it replaces any
// result: the files of an earlier run stay as they were (the identity check itself runs after
// them), and the screen and the log name the file, the line and the value.
TEST(QcIdentityStep, BadSubsetListStopsBeforeAnyResultIsReplaced) {
    const std::string incorrect = "  The user-supplied subset file seems to be incorrect.\n";
    const std::string number = "  The number of subset markers is incorrect.\n";
    const std::string all_or_zero = "  All or zero markers in the user-supplied subset file.\n";
    const std::string error = "   [Error]   Marker list subset.txt";
    std::string every;  // a line for every one of the 40 markers
    for (int j = 1; j <= 40; ++j) every += std::to_string(j) + "\n";
    // Header-less map (marker number, chromosome, position) and one with a header line.
    std::string plain_map, header_map = "SNP_ID CHR POS\n";
    for (int j = 1; j <= 40; ++j) {
        plain_map += std::to_string(j) + " 1 " + std::to_string(1000 * j) + "\n";
        header_map += "m" + std::to_string(j) + " 1 " + std::to_string(1000 * j) + "\n";
    }
    struct row {
        std::string list, map, said, advice;
    };
    const std::vector<row> cases = {
        {"0\n", "", error + ", line 1: position 0 is outside 1 to 40.\n", incorrect},
        {"41\n", "", error + ", line 1: position 41 is outside 1 to 40.\n", incorrect},
        {"abc\n", "", error + ", line 1: \"abc\" is not an integer.\n", incorrect},
        {"-3\n", "", error + ", line 1: position -3 is outside 1 to 40.\n", incorrect},
        {"1.5\n", "", error + ", line 1: \"1.5\" is not an integer.\n", incorrect},
        {"1\n2\n3x\n", "", error + ", line 3: \"3x\" is not an integer.\n", incorrect},
        // A marker listed twice, a blank line (within the list or at its end): the first such
        // line is named, with its value.
        {"1\n2\n2\n", "", error + ", line 3: position 2 is listed twice (first on line 2).\n",
         number},
        {"1\n\n2\n", "", error + ", line 2: a blank line names no marker.\n", number},
        {"1\n2\n\n", "", error + ", line 3: a blank line names no marker.\n", number},
        {"1\n\n2\n2\n", "", error + ", line 2: a blank line names no marker.\n", number},
        {"", "", error + ": 0 lines for 40 markers: a subset names at least one", all_or_zero},
        {every, "", error + ": 40 lines for 40 markers: a subset names at least one", all_or_zero},
        {"1 1\n9 9\n", plain_map,
         "   [Warning]   Marker list subset.txt: 1 entry names no marker of the map map.txt; the "
         "first, ending on line 2, is \"9 9\".\n",
         number},
        {"1 1\nx\n", plain_map, error + ", line 2: \"x\" is not two integers.\n", incorrect},
        {"1 1\n2 1\n1 1\n", plain_map,
         error + ", line 3: map entry 1 1 (marker 1) is listed twice (first on line 1).\n", number},
        {"1 1\n\n2 1\n", plain_map,
         error + ", line 2: no entry ends on this line: a blank line, or the first integer of an "
                 "entry that line 3 ends.\n",
         number},
        {"1 1\n", header_map,
         "   [Error]   Map file map.txt, line 2: \"m1 1 1000\" does not begin with two integers",
         incorrect},
    };
    const std::vector<std::string> earlier = {"brondix.status", "freqdata.count",
                                              "freqdata.count.after.clean", "hwe.count",
                                              "Gen_call_rate"};
    for (const row& c : cases) {
        SCOPED_TRACE(c.list + (c.map.empty() ? "" : " beside a map"));
        testing::scoped_directory here(testing::scratch_folder("qc_identity_bad_list"));
        testing::write_file("geno.txt", testing::read_file(e2e("geno.txt")));
        testing::write_file("ped.txt", testing::read_file(e2e("ped.txt")));
        testing::write_file("subset.txt", c.list);
        for (const std::string& f : earlier) testing::write_file(f, "an earlier run's " + f + "\n");
        std::vector<std::string> args = {"--snpfile",        "geno.txt",
                                         "--pedfile",        "ped.txt",
                                         "--check-identity", "--fixed-markers-identity",
                                         "subset.txt"};
        if (!c.map.empty()) {
            testing::write_file("map.txt", c.map);
            args.insert(args.end(), {"--mapfile", "map.txt"});
        }
        const testing::brondix_result r = testing::run_brondix(args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_TRUE(testing::has(r.output, c.said)) << r.output;
        EXPECT_TRUE(testing::has(r.output, "\n>>> Diagnosis\n" + c.advice)) << r.output;
        EXPECT_FALSE(testing::has(r.output, "quality-control step1")) << r.output;
        EXPECT_TRUE(testing::has(testing::read_file("brondix.log"), c.said));
        for (const std::string& f : earlier)
            EXPECT_EQ(testing::read_file(f), "an earlier run's " + f + "\n") << f;
    }
}

// The identity test is strict (a ratio above the threshold): at 1 not even the planted
// duplicate is reported, at 0 every pair with a matching marker is; the run says so.
TEST(QcIdentityStep, ThresholdsZeroAndOneAreSaid) {
    // The pairs with at least one equal genotype called in both, counted from the fixture on
    // the markers the marker step keeps (3, 5 and 7 are flagged and removed).
    std::vector<std::string> codes;
    for (const auto& row : testing::rows_of(testing::read_file(e2e("geno.txt"))))
        codes.push_back(row[1]);
    int matching = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t j = i + 1; j < codes.size(); ++j) {
            bool any = false;
            for (std::size_t k = 0; k < 40; ++k) {
                const bool kept = k != 2 && k != 4 && k != 6;
                const char a = codes[i][k];
                any = any || (kept && a >= '0' && a <= '2' && a == codes[j][k]);
            }
            matching += any;
        }
    }
    struct row {
        std::string threshold, pairs, said;
    };
    const std::vector<row> cases = {
        {"1", "0",
         "   [Warning] Threshold 1: a pair is reported when its ratio is above the threshold, so "
         "none is, not even a pair of identical genotypes.\n"},
        {"0", std::to_string(matching),
         "   [Warning] Threshold 0: a pair is reported when its ratio is above the threshold, so "
         "every pair with at least one matching marker is.\n"},
        {"0.99", "1", ""},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.threshold);
        testing::scoped_directory here(testing::scratch_folder("qc_identity_threshold"));
        const testing::brondix_result r =
            run_identity({"--check-identity", "--threshold-identity", c.threshold});
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string value = c.threshold == "1"   ? "1.0000000"
                                  : c.threshold == "0" ? "0.0000000"
                                                       : "0.9900000";
        EXPECT_TRUE(
            testing::has(r.output, "   threshold of idenity        = " + value + "\n" + c.said +
                                       "   number of identical pairs   = " + c.pairs + "\n"))
            << r.output;
        EXPECT_EQ(testing::has(r.output, "[Warning] Threshold"), !c.said.empty());
        if (!c.said.empty()) {
            EXPECT_TRUE(testing::has(testing::read_file("brondix.log"), c.said));
        }
        // A dry run says it under its threshold line.
        const testing::brondix_result dry =
            run_identity({"--check-identity", "--threshold-identity", c.threshold, "--dry-run"});
        EXPECT_TRUE(testing::has(dry.output, "Threshold = \"" + value + "\".\n" + c.said))
            << dry.output;
        EXPECT_EQ(testing::has(dry.output, "[Warning] Threshold"), !c.said.empty());
    }
}

// --save-markers-identity saves a subset only; without one the run says that nothing is written
// and on how many markers the pairs are compared (the flagged markers 3, 5 and 7 are removed).
TEST(QcIdentityStep, SaveMarkersWithoutSubsetIsSaid) {
    struct row {
        std::vector<std::string> extra;
        std::string said;
    };
    const std::string note =
        "   Note: no subset of markers is used, so no file "
        "\"Subset_markers_used_in_identity_checks\" (--save-markers-identity); the pairs are "
        "compared on the ";
    const std::vector<row> cases = {
        {{}, note + "37 markers whose genotypes the QC kept (of 40).\n"},
        {{"--no-remove-markers"}, note + "40 markers whose genotypes the QC kept (of 40).\n"},
        {{"--random-markers-identity", "40"}, note + "37 markers"},
    };
    for (const row& c : cases) {
        testing::scoped_directory here(testing::scratch_folder("qc_identity_save"));
        std::vector<std::string> args = {"--check-identity", "--save-markers-identity"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const testing::brondix_result r = run_identity(args);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(testing::has(r.output, "   threshold of idenity        = 0.9900000\n" + c.said))
            << r.output;
        EXPECT_FALSE(std::filesystem::exists("Subset_markers_used_in_identity_checks"));
        // A duplicate is still found: the note changes nothing of the comparison.
        EXPECT_TRUE(testing::has(r.output, "   number of identical pairs   = 1\n"));
    }
}

TEST(QcIdentityStep, DryRunAndAbsentSwitch) {
    testing::scoped_directory here(testing::scratch_folder("qc_identity_dry"));
    testing::brondix_result r =
        run_identity({"--check-identity", "--random-markers-identity", "50", "--dry-run"});
    EXPECT_TRUE(testing::has(
        r.output,
        "Check identical genotypes among genotyped animals\n"
        "  (Dry run) Check identical genotypes.\n"
        "            Identical genotypes will be seved to a file \"Identical_genotypes\".\n"
        "            A subset of markers (50 will be used for the check.\n"
        "            Threshold = \"0.9900000\".\n"))
        << r.output;
    r = run_identity({});
    EXPECT_FALSE(testing::has(r.output, "identical")) << r.output;
}

}  // namespace
}  // namespace quarnel
