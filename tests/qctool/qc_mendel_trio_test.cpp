// The QC tool's Mendelian checks in trio mode on a gene-dropped fixture (tests/qctool/data/trio,
// made by tests/tools/qc_trio_fixture.py) against plink1.9 --mendel, whose tables are committed
// (tests/tools/qc_trio_plink.sh); the marker labelling with enough comparisons and without; what
// the counts of compared pairs count.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "qctool/brondix_run.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::string trio(const std::string& name) {
    return std::string(QUARNEL_TEST_DATA) + "/trio/" + name;
}

testing::brondix_result run_trio(const std::vector<std::string>& extra) {
    testing::write_file("geno.txt", testing::read_file(trio("geno.txt")));
    testing::write_file("ped.txt", testing::read_file(trio("ped.txt")));
    std::vector<std::string> args = {"--snpfile", "geno.txt", "--pedfile",
                                     "ped.txt",   "--trio",   "--no-save-log"};
    args.insert(args.end(), extra.begin(), extra.end());
    return testing::run_brondix(args);
}

using testing::status_codes;

// With the markers kept in storage, every marker's trio conflicts equal plink's N and each
// progeny is compared once (36 comparisons, where duos would make 66). Sire S1 fails its call
// rate, so its links are cut: its progeny are duos with their dams (plink without S1), never
// judged against S1, whose planted opposite homozygotes would otherwise count. Marker 10 gets
// code 5; marker 20, with as many conflicts, keeps its call-rate code 1.
TEST(QcMendelianChecks, TrioCountsMatchPlink) {
    testing::scoped_directory here(testing::scratch_folder("qc_mendel_trio"));
    const testing::brondix_result r =
        run_trio({"--no-remove-markers", "--out_snp_exclusion_error_rate", "--outparent_progeny",
                  "--number_parent_progeny_evaluations", "30"});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto lmendel = testing::rows_of(testing::read_file(trio("plink/p1.lmendel")));
    const auto rates = testing::rows_of(testing::read_file("SNP_Mendelian_error_rate"));
    ASSERT_EQ(rates.size(), 30u) << r.output;
    ASSERT_EQ(lmendel.size(), 31u);
    for (std::size_t j = 0; j < 30; ++j) {
        // " Snp" position count comparisons ratio; plink: CHR SNP N
        EXPECT_EQ(rates[j][2], lmendel[j + 1][2]) << "marker " << j + 1;
        EXPECT_EQ(rates[j][3], "36") << "marker " << j + 1;
    }

    std::map<std::string, int> per_child;  // plink's conflicts of each progeny
    for (const auto& row : testing::rows_of(testing::read_file(trio("plink/p1.mendel"))))
        if (row[1] != "KID") ++per_child[row[1]];
    std::map<std::string, std::string> sire_of;
    for (const auto& row : testing::rows_of(testing::read_file(trio("ped.txt"))))
        sire_of[row[0]] = row[1];
    std::set<std::string> judged_by_dam;
    for (const auto& row : testing::rows_of(testing::read_file("Gen_conflicts_all"))) {
        // "Animal - Sire" (or "Dam") progeny parent count ratio verdict
        const std::string& kind = row[2];
        const std::string& child = row[3];
        SCOPED_TRACE(kind + " " + child);
        EXPECT_EQ(std::stoi(row[5]), per_child.count(child) ? per_child[child] : 0);
        if (kind == "Sire") {
            EXPECT_NE(row[4], "S1");
        } else {
            judged_by_dam.insert(child);
        }
    }
    EXPECT_EQ(judged_by_dam.size(), 36u);  // every progeny, S1's too, against its dam

    const std::string status = testing::read_file("brondix.status");
    const std::map<int, int> markers = status_codes(status, "MARKER_STATUS");
    ASSERT_EQ(markers.size(), 30u) << status;
    for (const auto& [j, code] : markers)
        EXPECT_EQ(code, j == 10 ? 5 : j == 20 ? 1 : 0) << "marker " << j;
    EXPECT_TRUE(testing::has(
        status, "#    flag 5 = Mendelian_error      :          1 markers (checked)    \n"))
        << status;
    EXPECT_EQ(status_codes(status, "ANIMAL_STATUS").at(1), 1);  // S1: call rate
}

// The marker labelling's report and its trace in the status file: with enough comparisons the
// flagged marker is removed and the markers left are recounted; with too few, nothing is
// labelled and the status file says that the check did not run.
TEST(QcMendelianChecks, MarkerLabellingReport) {
    struct case_t {
        std::vector<std::string> options;
        std::string report;       // lines of the marker phase
        std::string status_line;  // the status file's summary line of code 5
    } cases[] = {
        {{"--number_parent_progeny_evaluations", "30"},
         "   Comparison mode             = Trio\n"
         "     QC for marker Mendelian conflicts: >  0.1000\n"
         "        unqualified            = 1 (3.3 % of all markers)\n"
         "   The unqualified markers will be excluded from the subsequent quality control.\n"
         "   Number of effective markers = 28\n"
         "   elapsed time",
         "#    flag 5 = Mendelian_error      :          1 markers (checked)    \n"},
        {{},
         "   Comparison mode             = Trio\n"
         "   Marker conflicts are not checked because of few comparisons.\n"
         "   elapsed time",
         "#    flag 5 = Mendelian_error      :          0 markers (not checked)\n"},
    };
    for (const case_t& c : cases) {
        testing::scoped_directory here(testing::scratch_folder("qc_mendel_labels"));
        const testing::brondix_result r = run_trio(c.options);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(testing::has(r.output, c.report)) << r.output;
        const std::string status = testing::read_file("brondix.status");
        EXPECT_TRUE(testing::has(status, c.status_line)) << status;
    }
}

// What the counts of the animal phase count: pairs of two animals without a flag. S1 fails its
// call rate; by default its links are cut, so its 12 progeny are judged only against their dams
// and the counts are the pairs judged. With --no-remove-animals its links stand and its 12 pairs
// are judged (a line each in Gen_conflicts_all) but not counted, and the run says so.
TEST(QcMendelianChecks, CountsOfComparedPairsAndThePairsJudged) {
    const std::string counts =
        "   Number of genotyped animals = 51\n"
        "   Number of effective animals = 50\n"
        "   Number of compared sires    = 24\n"
        "   Number of compared dams     = 36\n"
        "   Number of compared trios    = 24\n";
    const std::string note =
        "   Note: judged pairs = 36 sire, 36 dam; the compared sires and dams above leave out "
        "pairs whose parent is flagged\n";
    struct case_t {
        std::vector<std::string> options;
        int judged_sires;  // "Animal - Sire" lines of Gen_conflicts_all
        bool note;
    } cases[] = {
        {{}, 24, false},
        {{"--no-remove-animals"}, 36, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
        testing::scoped_directory here(testing::scratch_folder("qc_mendel_counts"));
        std::vector<std::string> options = c.options;
        options.push_back("--outparent_progeny");
        const testing::brondix_result r = run_trio(options);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(testing::has(r.output, counts)) << r.output;
        EXPECT_EQ(testing::has(r.output, note), c.note) << r.output;
        int sires = 0, dams = 0;
        for (const auto& row : testing::rows_of(testing::read_file("Gen_conflicts_all")))
            ++(row[2] == "Sire" ? sires : dams);
        EXPECT_EQ(sires, c.judged_sires);
        EXPECT_EQ(dams, 36);
        EXPECT_TRUE(testing::has(testing::read_file("Gen_conflicts"),
                                 "    Number of pairs Individual - Sire: 24\n"));
    }
}

}  // namespace
}  // namespace quarnel
