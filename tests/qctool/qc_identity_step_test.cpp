// The QC tool's identity check on the end-to-end fixture (animal 60 a copy of animal 59): the
// pairs above a threshold and their counts against plink1.9 --genome full (IBS2 and IBS0+1+2,
// committed by tests/tools/qc_e2e_plink.sh), in every storage kind and with threads; a second
// marker file read in the primary's storage; marker subsets; the refusals and the dry run.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
