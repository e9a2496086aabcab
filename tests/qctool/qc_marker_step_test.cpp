// The QC tool's marker step on the end-to-end fixture against plink2 (--freq, --missing, --hardy)
// and scipy's chi2.sf(X, 2), whose outputs are committed (tests/tools/qc_e2e_plink.sh); the flag
// order and the Hardy-Weinberg file's number form on small cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qctool/brondix_run.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::string e2e(const std::string& name) { return std::string(QUARNEL_TEST_DATA) + "/e2e/" + name; }

// The whitespace-separated fields of every line of a text (lines starting with '#' skipped).
std::vector<std::vector<std::string>> table(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::vector<std::string> row;
        for (std::string w; f >> w;) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

// Runs the tool on the fixture in a fresh folder; returns the console output.
std::string run_fixture(const std::string& folder, const std::vector<std::string>& extra) {
    testing::write_file("geno.txt", testing::read_file(e2e("geno.txt")));
    testing::write_file("ped.txt", testing::read_file(e2e("ped.txt")));
    std::vector<std::string> args = {"--snpfile", "geno.txt", "--pedfile", "ped.txt"};
    args.insert(args.end(), extra.begin(), extra.end());
    (void)folder;
    return testing::run_brondix(args).output;
}

TEST(QcMarkerStep, FixtureMatchesPlinkAndScipy) {
    testing::scoped_directory here(testing::scratch_folder("qc_marker_e2e"));
    const std::string out = run_fixture("e2e", {"--outcallrate", "--hwe", "0.15"});
    const auto freq = table(testing::read_file("freqdata.count"));
    const auto afreq = table(testing::read_file(e2e("plink/p2.afreq")));
    const auto callrate = table(testing::read_file("callrate"));
    const auto vmiss = table(testing::read_file(e2e("plink/p2.vmiss")));
    const auto hwe = table(testing::read_file("hwe.count"));
    const auto hardy = table(testing::read_file(e2e("plink/p2.hardy")));
    const auto scipy = table(testing::read_file(e2e("plink/hwe_scipy.txt")));
    ASSERT_EQ(freq.size(), 40u) << out;
    ASSERT_EQ(callrate.size(), 40u);
    ASSERT_EQ(hwe.size(), 41u);  // header and 40 markers
    for (std::size_t j = 0; j < 40; ++j) {
        SCOPED_TRACE("marker " + std::to_string(j + 1));
        // The counted allele is the .bim column-6 allele (plink2's REF).
        EXPECT_NEAR(std::stod(freq[j][1]), 1.0 - std::stod(afreq[j][4]), 1.5e-6);
        EXPECT_EQ(std::stoi(callrate[j][2]), std::stoi(vmiss[j][2]));
        EXPECT_NEAR(std::stod(callrate[j][1]), 1.0 - std::stod(vmiss[j][4]), 1e-6);
        const double o = std::stod(hardy[j][7]), e = std::stod(hardy[j][8]);
        EXPECT_NEAR(std::stod(hwe[j + 1][2]), std::abs(o - e), 2e-6 + 5e-4 * std::abs(o - e));
        const double p = std::stod(scipy[j][2]);
        EXPECT_NEAR(std::stod(hwe[j + 1][1]), p, 5e-4 * p);
    }
    // Marker 3 is monomorphic (flagged MAF), 5 all heterozygous (HWE), 7 half called (call
    // rate); the statistic of marker 5 is |1 - 0.5|.
    EXPECT_EQ(hwe[5][2], "0.5000");
    EXPECT_TRUE(testing::has(out, "     QC for HW test            = 1 (2.5 % of markers)\n"))
        << out;
    EXPECT_TRUE(testing::has(out,
                             "     QC for call rate: marker call rate <  0.9000\n"
                             "        unqualified            = 1 (2.5 % of markers)\n"));
    EXPECT_TRUE(testing::has(out, "   HWE p < 0.10000E-08          = "));

    // Animal call rates over the 37 markers left, against plink2 --missing without 3, 5 and 7.
    const auto rate_a = table(testing::read_file("callrate_a"));
    const auto smiss = table(testing::read_file(e2e("plink/p2_flagged_excluded.smiss")));
    ASSERT_EQ(rate_a.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i) {
        EXPECT_NEAR(std::stod(rate_a[i][1]), 1.0 - std::stod(smiss[i][4]), 1e-6) << i + 1;
    }
    EXPECT_TRUE(testing::has(out, "   number of effective markers = 37\n"));
    EXPECT_EQ(testing::read_file("Gen_call_rate"),
              " Genotyped Animal with low call rate REMOVED A025  0.27\n");
}

// Per-pair opposite-homozygote counts of the duo checks equal plink1.9 --mendel --mendel-duos on
// the markers left after the marker step (3, 5 and 7 flagged); the marker error rates stay
// unlabelled below 100 comparisons.
TEST(QcMendelianChecks, DuoCountsMatchPlink) {
    testing::scoped_directory here(testing::scratch_folder("qc_mendel_e2e"));
    const std::string out = run_fixture(
        "e2e", {"--hwe", "0.15", "--outparent_progeny", "--out_snp_exclusion_error_rate"});
    std::map<std::string, int> plink;  // child -> conflicts
    for (const auto& row : table(testing::read_file(e2e("plink/p1.mendel")))) {
        if (row[1] == "KID" || row[3] == "M3" || row[3] == "M5" || row[3] == "M7") continue;
        ++plink[row[1]];
    }
    const auto all = table(testing::read_file("Gen_conflicts_all"));
    ASSERT_EQ(all.size(), 39u) << out;  // 40 duos, A025 flagged for its call rate
    int conflicts = 0;
    for (const auto& row : all) {
        // "Animal - Sire" child parent count ratio verdict
        const std::string& child = row[3];
        EXPECT_EQ(std::stoi(row[5]), plink.count(child) ? plink[child] : 0) << child;
        EXPECT_EQ(row[7], std::stoi(row[5]) > 0 ? "No_Match" : "Match") << child;
        conflicts += row[7] == "No_Match";
        plink.erase(child);
    }
    EXPECT_TRUE(plink.empty());
    EXPECT_EQ(conflicts, 4);
    EXPECT_TRUE(
        testing::has(out, "   Marker conflicts are not checked because of few comparisons.\n"))
        << out;
    EXPECT_TRUE(testing::has(out, "        unqualified            = 4 (6.7 % of all animals)\n"));
    const std::string g = testing::read_file("Gen_conflicts");
    EXPECT_TRUE(testing::has(
        g,
        "   Animal - Sire Conflict                A060                 A004          3    "
        "0.0750 No_Match  \n"))
        << g;
    EXPECT_TRUE(testing::has(g,
                             "          60                A060           0           0"
                             "           0           0           1           1\n"));
    EXPECT_EQ(table(testing::read_file("SNP_Mendelian_error_rate"))[10],
              (std::vector<std::string>{"Snp", "11", "2", "39", "0.0513"}));
}

// The frequencies after the checks leave out the flagged markers (written as 0 with their flag)
// and the flagged animals: A025 (call rate) and the four progeny in conflict with their sires.
TEST(QcRecalculatedFrequency, LeavesOutFlaggedMarkersAndAnimals) {
    testing::scoped_directory here(testing::scratch_folder("qc_recalc_e2e"));
    const std::string out = run_fixture("e2e", {"--hwe", "0.15"});
    const std::set<std::string> flagged_animals = {"A025", "A031", "A042", "A054", "A060"};
    std::vector<int> called(40, 0), sum(40, 0);
    for (const auto& row : table(testing::read_file(e2e("geno.txt")))) {
        if (flagged_animals.count(row[0])) continue;
        for (std::size_t j = 0; j < 40; ++j) {
            if (row[1][j] == '5') continue;
            ++called[j];
            sum[j] += row[1][j] - '0';
        }
    }
    const auto after = table(testing::read_file("freqdata.count.after.clean"));
    ASSERT_EQ(after.size(), 40u) << out;
    const std::map<int, std::string> flags = {{3, "MAF"}, {5, "HWE"}, {7, "Call_Rate"}};
    for (int j = 1; j <= 40; ++j) {
        const auto& row = after[static_cast<std::size_t>(j - 1)];
        const auto f = flags.find(j);
        EXPECT_EQ(row[2], f == flags.end() ? "OK" : f->second) << j;
        const double p = f == flags.end() ? sum[j - 1] * 0.5 / called[j - 1] : 0.0;
        EXPECT_NEAR(std::stod(row[1]), p, 5e-7) << j;
    }
}

// Animal call rates count calls on qualified markers only, also where flagged markers keep
// their genotypes.
TEST(QcAnimalStep, CallRateOverQualifiedMarkersOnly) {
    testing::scoped_directory here(testing::scratch_folder("qc_animal_rate"));
    // Marker 1 is monomorphic (flagged MAF); b2 is called only there; the other markers pass
    // the call-rate threshold of 0.5.
    testing::write_file("g.txt", "b1 21102\nb2 25555\nb3 20120\nb4 21021\n");
    const testing::brondix_result r = testing::run_brondix(
        {"--snpfile", "g.txt", "--no-remove-markers", "--outcallrate", "--crm", "0.5"});
    EXPECT_TRUE(testing::has(r.output,
                             "   number of effective markers = 4\n"
                             "   number of genotyped animals = 4\n"
                             "   call rate < 0.99            = 1 (25.0 % of animals)\n"))
        << r.output;
    const auto rate_a = table(testing::read_file("callrate_a"));
    ASSERT_EQ(rate_a.size(), 4u);
    EXPECT_EQ(rate_a[1][1], "0");
    EXPECT_EQ(rate_a[0][1], "1");
    EXPECT_EQ(testing::read_file("Gen_call_rate"),
              " Genotyped Animal with low call rate REMOVED b2  0.00\n");
}

// The codes of the MARKER_STATUS (or ANIMAL_STATUS) block of a status file in line order,
// blank-separated, as the cases below spell them.
std::string status_codes(const std::string& status_file, const std::string& block) {
    std::string codes;
    for (const auto& [index, code] : testing::status_codes(status_file, block))
        codes += (codes.empty() ? "" : " ") + std::to_string(code);
    return codes;
}

// Every criterion is strict: a value exactly on its threshold (all exact in binary) keeps its
// marker or animal; the neighbouring value one step beyond it is flagged, so the check did run.
TEST(QcMarkerStep, ValueOnTheThresholdIsKept) {
    testing::scoped_directory here(testing::scratch_folder("qc_on_threshold"));
    struct case_t {
        const char* name;
        const char* genotypes;  // one line per animal, one column per marker, 5 missing
        std::vector<std::string> options;
        const char* marker_codes;
        const char* animal_codes;
    } cases[] = {
        // marker 1 called in 3 of 4 animals (0.75), marker 2 in 2 of 4
        {"marker call rate",
         "a1 110\na2 111\na3 252\na4 551\n",
         {"--qc", "crm", "--crm", "0.75"},
         "0 1 0",
         "0 0 0 0"},
        // allele frequencies 1/8 and 7/8 (the minor one 0.125 on both sides), then 0 and 1
        {"minor allele frequency",
         "a1 1102\na2 0202\na3 0202\na4 0202\n",
         {"--qc", "maf", "--maf", "0.125"},
         "0 0 2 2",
         "0 0 0 0"},
        // p = 0.5 in 8 animals: 6 heterozygotes give |6 - 4| / 8 = 0.25, 8 give 0.5
        {"Hardy-Weinberg statistic",
         "a1 11\na2 11\na3 11\na4 11\na5 11\na6 11\na7 01\na8 21\n",
         {"--qc", "hwe", "--hwe", "0.25"},
         "0 6",
         "0 0 0 0 0 0 0 0"},
        // animal a1 called on 3 of 4 markers (0.75), a2 on 2 of 4
        {"animal call rate",
         "a1 1015\na2 5521\na3 1201\na4 2110\n",
         {"--qc", "cra", "--cra", "0.75"},
         "0 0 0 0",
         "0 1 0 0"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_file("g.txt", c.genotypes);
        std::vector<std::string> args = {"--snpfile", "g.txt", "--no-save-log"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testing::brondix_result r = testing::run_brondix(args);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string status = testing::read_file("brondix.status");
        EXPECT_EQ(status_codes(status, "MARKER_STATUS"), c.marker_codes) << r.output;
        EXPECT_EQ(status_codes(status, "ANIMAL_STATUS"), c.animal_codes) << r.output;
    }
    // The log of low animal call rates names only the animal below the threshold.
    EXPECT_EQ(testing::read_file("Gen_call_rate"),
              " Genotyped Animal with low call rate REMOVED a2  0.50\n");
}

// The first criterion that applies wins: monomorphic markers are "MAF" while that check is on.
TEST(QcMarkerStep, FlagOrderAndDryRun) {
    testing::scoped_directory here(testing::scratch_folder("qc_marker_flags"));
    // Marker 1 monomorphic, marker 2 called in 1 of 4 animals, marker 3 at p = 0.125, marker 4 at
    // p = 0.5.
    testing::write_file("g.txt", "a1 2502\na2 2501\na3 2500\na4 2111\n");
    struct case_t {
        std::vector<std::string> options;
        std::string expected;  // the report lines of the criteria
    } cases[] = {
        {{},
         "     QC for call rate: marker call rate <  0.9000\n"
         "        unqualified            = 1 (25.0 % of markers)\n"
         "     QC for minor allele frequency: MAF or (1-MAF) <  0.0500\n"
         "        unqualified            = 1 (25.0 % of markers)\n"
         "     QC for monomorphic markers: MAF=1 or MAF=0\n"
         "        unqualified            = 0 (.0 % of markers)\n"},
        {{"--qc", "mono"},
         "     QC for monomorphic markers: MAF=1 or MAF=0\n"
         "        unqualified            = 1 (25.0 % of markers)\n"
         "   Some monomorphic markers may be categozied as \"low MAF\".\n"
         "   Total unqualified markers   = 1 (25.0 % of markers)\n"
         "   Total qualified markers     = 3 (75.0 % of markers)\n"},
        {{"--maf", "0.2"},
         "     QC for minor allele frequency: MAF or (1-MAF) <  0.2000\n"
         "        unqualified            = 2 (50.0 % of markers)\n"},
    };
    for (const case_t& c : cases) {
        std::vector<std::string> args = {"--snpfile", "g.txt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const testing::brondix_result r = testing::run_brondix(args);
        EXPECT_TRUE(testing::has(r.output, c.expected)) << r.output;
    }
    const testing::brondix_result dry = testing::run_brondix({"--snpfile", "g.txt", "--dry-run"});
    EXPECT_TRUE(testing::has(dry.output,
                             "  (Dry run) Put flags to unqualified markers due to call rate.\n"
                             "            Criterion: marker call rate <  0.9000\n"))
        << dry.output;
    EXPECT_FALSE(testing::has(dry.output, "Total unqualified markers"));
}

}  // namespace
}  // namespace quarnel
