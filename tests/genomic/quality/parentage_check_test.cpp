// The parent-progeny check: the genotype rules, the per-marker trio counts against plink1.9
// --mendel, and the whole check under verify_parentage 1, 2 and 3 with its files.
#include "genomic/quality/parentage_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "base/units.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Codes a parent with code c can pass on: 0 -> {0}, 1 -> {0, 1}, 2 -> {1}; 5 (missing)
// passes anything.
bool can_pass(int c, int allele) {
    // Codes 3 and 4 would fall through to the last branch and act like 2. They do not get here,
    // since the test below settles a code above 2 before it tries any allele.
    return c == 5 || c == 1 || (c == 0 ? allele == 0 : allele == 1);
}

TEST(ParentageRules, TrioAndPairRulesFromTransmission) {
    // The conflict table outlives a single call and is announced when it is first set. Without
    // this reset, the message expected from the first combination would depend on which tests had
    // run before in the same process.
    reset_trio_conflict_table();
    int32_t table_ones = 0;
    bool first = true;
    // The three loops cover all 216 combinations of codes 0 to 5, so the unknown codes 3 and 4 are
    // tried on each side as well as the missing code 5.
    for (int8_t s = 0; s <= 5; ++s) {
        for (int8_t d = 0; d <= 5; ++d) {
            for (int8_t p = 0; p <= 5; ++p) {
                // A trio conflicts when no allele of the sire plus one of the dam makes the
                // progeny's code; a missing or unknown code on any side never conflicts.
                bool explained = s > 2 || d > 2 || p > 2;
                // Tries the four allele pairs until one makes the progeny's code. With sire 0 and
                // dam 2 the only pair is 0 + 1, so progeny 1 is explained while 0 and 2 are
                // conflicts.
                for (int a = 0; a <= 1 && !explained; ++a) {
                    for (int b = 0; b <= 1; ++b)
                        explained |= can_pass(s, a) && can_pass(d, b) && a + b == p;
                }
                const int8_t sv[1] = {s}, dv[1] = {d}, pv[1] = {p};
                // Starts at a value that is neither 0 nor 1, so the later comparison with c fails
                // if the call leaves the indicator unwritten.
                int32_t ind[1] = {7};
                int32_t c = 0;
                const auto r =
                    testing::run_captured([&] { c = trio_conflicts_by_snp(sv, dv, pv, ind); });
                // Only the first call after the reset may print; the other 215 must find the table
                // already set and stay silent.
                EXPECT_EQ(r.output, first ? " Set trio conflict table\n" : "");
                first = false;
                EXPECT_EQ(c, explained ? 0 : 1) << int(s) << int(d) << int(p);
                EXPECT_EQ(ind[0], c);
                table_ones += c;
                // Pair rule: opposite homozygotes only.
                const int32_t pair = pair_conflicts_by_snp(pv, sv);
                // The dam plays no part here, and missing or unknown codes give 0. With a single
                // marker the pair count is 0 or 1, which lets it be compared directly with the
                // rule and with count_opposite_homozygotes.
                EXPECT_EQ(pair, ((p == 0 && s == 2) || (p == 2 && s == 0)) ? 1 : 0);
                EXPECT_EQ(count_opposite_homozygotes(pv, sv), pair);
            }
        }
    }
    // By parent codes, 0x0, 0x2, 2x0 and 2x2 each rule out two progeny codes, which makes 8; 0x1,
    // 1x0, 1x2 and 2x1 each rule out one, which makes 4; 1x1 rules out none.
    EXPECT_EQ(table_ones, 12);
    // The mask skips markers whose flag is not 0; the indicator is cleared first.
    const int8_t prog[4] = {0, 2, 0, 1}, par[4] = {2, 0, 2, 1};
    marker_flag_vector mask(4, 0);
    // Flags count from 1, so this masks the second marker. Markers 1, 2 and 3 are opposite
    // homozygotes and marker 4 is 1 against 1, which leaves a count of 2 and indicators 1 0 1 0.
    mask(2) = 105;
    int32_t ind[4] = {9, 9, 9, 9};
    EXPECT_EQ(pair_conflicts_by_snp(prog, par, ind, &mask), 2);
    EXPECT_EQ(std::vector<int32_t>(ind, ind + 4), (std::vector<int32_t>{1, 0, 1, 0}));
}

TEST(ParentageRules, ConflictDecision) {
    genomic_options o;
    // 400 of 50,000 = 0.008 and 100 of 10,000 = 0.01 are no conflict at 1 %; 101 of 10,000 is.
    EXPECT_FALSE(is_parent_progeny_conflict(400, 50000, o));
    EXPECT_FALSE(is_parent_progeny_conflict(100, 10000, o));
    EXPECT_TRUE(is_parent_progeny_conflict(101, 10000, o));
    o.exclusion_threshold_nb = true;  // exclusion_threshold_nb 1: counts, not ratios
    // With counts the number of compared markers no longer matters: 1 of 2 passes although the
    // ratio is 0.5, and 2 of 50,000 is a conflict although the ratio is 0.00004.
    EXPECT_FALSE(is_parent_progeny_conflict(1, 2, o));
    EXPECT_TRUE(is_parent_progeny_conflict(2, 50000, o));
}

// Complete trios drawn by transmission with planted errors; genotypes and plink1.9 --mendel's
// per-variant error counts from tests/tools/qc_pedigree_ld_reference.py.
const std::vector<std::vector<double>> trio_z = {
    {2, 1, 1, 2, 1, 1, 0, 0, 1, 1, 0, 1, 0, 2, 0, 0, 1, 0, 1, 1,
     2, 0, 2, 0, 1, 0, 2, 2, 2, 0, 1, 1, 2, 2, 2, 2, 0, 1, 1, 2},
    {2, 0, 1, 1, 2, 1, 1, 2, 2, 0, 0, 2, 1, 2, 0, 0, 1, 0, 0, 1,
     0, 2, 2, 1, 0, 2, 1, 2, 1, 0, 1, 2, 1, 1, 1, 1, 2, 2, 1, 1},
    {1, 0, 1, 0, 2, 2, 2, 2, 0, 2, 1, 0, 0, 0, 0, 2, 2, 0, 2, 0,
     0, 0, 2, 1, 2, 0, 2, 0, 2, 2, 0, 2, 2, 1, 0, 1, 2, 0, 0, 1},
    {0, 2, 1, 1, 1, 2, 2, 2, 2, 0, 2, 1, 0, 1, 0, 1, 2, 2, 1, 2,
     1, 1, 2, 0, 1, 1, 1, 2, 1, 0, 1, 0, 2, 2, 1, 0, 2, 2, 2, 1},
    {0, 0, 2, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 1, 2, 0, 2, 0,
     1, 0, 2, 0, 2, 0, 2, 1, 2, 1, 1, 2, 2, 2, 1, 1, 1, 1, 0, 1},
    {1, 1, 1, 0, 1, 2, 1, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 2, 2,
     2, 1, 2, 0, 0, 0, 1, 2, 2, 0, 0, 1, 2, 2, 2, 1, 1, 1, 2, 2},
    {1, 0, 1, 0, 2, 2, 1, 2, 1, 1, 2, 1, 0, 1, 0, 1, 1, 0, 1, 1,
     0, 1, 2, 1, 1, 1, 2, 1, 1, 1, 0, 2, 1, 1, 0, 1, 2, 1, 1, 1},
    {1, 1, 1, 0, 2, 1, 1, 2, 2, 0, 1, 2, 0, 1, 0, 0, 2, 2, 0, 2,
     1, 2, 2, 1, 1, 2, 1, 2, 1, 0, 0, 1, 1, 1, 1, 0, 2, 2, 1, 1},
    {2, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1, 2, 0,
     1, 0, 2, 1, 1, 0, 2, 1, 2, 1, 0, 2, 2, 1, 1, 2, 1, 0, 0, 2},
    {1, 1, 0, 1, 1, 1, 2, 2, 2, 0, 1, 2, 0, 1, 0, 1, 2, 2, 0, 1,
     1, 2, 2, 0, 1, 2, 2, 2, 1, 0, 2, 1, 1, 2, 1, 1, 2, 2, 2, 2},
    {1, 1, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 0, 2, 0, 0, 1, 1, 0, 1,
     2, 1, 2, 0, 0, 2, 1, 2, 2, 0, 2, 0, 2, 2, 2, 1, 1, 1, 1, 2},
    {2, 0, 1, 0, 2, 1, 2, 2, 1, 1, 0, 1, 1, 1, 0, 1, 1, 0, 1, 1,
     0, 1, 2, 1, 1, 1, 2, 1, 1, 1, 0, 2, 2, 1, 1, 2, 2, 1, 1, 0}};
// Sire and dam of animals 5 to 12, so entry k belongs to animal k + 5. Animals 1 to 4, the first
// four rows of trio_z, are the founders: 1 and 2 serve as sires, 3 and 4 as dams.
const int32_t trio_parents[8][2] = {{1, 3}, {1, 4}, {2, 3}, {2, 4}, {1, 3}, {2, 4}, {1, 4}, {2, 3}};
// One count per marker over the eight trios. Marker 1 has one error: animal 5 has code 0 although
// its sire, with code 2, must pass on a 1. Marker 18 has three, in animals 8, 9 and 10.
const std::vector<int32_t> plink_mendel = {1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                           0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Turns trio_z, which has one row per animal, into the one row per marker that
// state_with_genotypes takes. Pedigree columns are animal, sire, dam and genotype row; in this
// state the animal number, its pedigree row and its genotype row are the same number.
std::unique_ptr<genomic_module_state> trio_state() {
    std::vector<std::vector<double>> markers(40, std::vector<double>(12));
    for (int a = 0; a < 12; ++a) {
        for (int m = 0; m < 40; ++m)
            markers[static_cast<size_t>(m)][static_cast<size_t>(a)] = trio_z[a][m];
    }
    auto g = testing::state_with_genotypes(markers);
    g->data.genId = Vec<int32_t>(12, 0);
    g->data.pedigree_array = Mat<int32_t>(12, 4);
    for (int r = 1; r <= 12; ++r) {
        g->data.genId(r) = r;
        g->data.pedigree_array(r, 1) = r;
        g->data.pedigree_array(r, 4) = r;
        if (r > 4) {
            g->data.pedigree_array(r, 2) = trio_parents[r - 5][0];
            g->data.pedigree_array(r, 3) = trio_parents[r - 5][1];
        }
    }
    return g;
}

// Per-marker conflict counts, read back from "SNP_Mendelian_error_rate".
std::vector<int32_t> counts_in_rate_file() {
    // Keeps the third of the five fields, the conflict count. Reading ends at the first record
    // that does not parse as a word, three integers and a real, so a line in another form would
    // cut the result short.
    std::vector<int32_t> c;
    std::istringstream in(testing::read_file("SNP_Mendelian_error_rate"));
    std::string snp;
    int32_t j, n, e;
    double rate;
    while (in >> snp >> j >> n >> e >> rate) c.push_back(n);
    return c;
}

TEST(ParentageCheck, TrioCountsEqualPlinkMendel) {
    testing::scoped_directory in(testing::scratch_folder("qc_parentage"));
    auto g = trio_state();
    g->opt.trio = true;
    g->opt.out_snp_exclusion_error_rate = true;
    // The eight evaluations must reach this minimum for the rate file to be written, and the
    // comparison below reads its counts from that file.
    g->opt.number_parent_progeny_evaluations = 1;
    marker_flag_vector flags(40, 0);
    const auto r = testing::run_captured([&] { check_parent_progeny_conflicts(1, flags, *g); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("    Total number of parent-progeny evaluations: 8\n"),
              std::string::npos);
    EXPECT_EQ(counts_in_rate_file(), plink_mendel);
    // With trio on, the complete trios are not tested in the animal stage.
    EXPECT_NE(r.output.find("    Number of Parent-Progeny Mendelian Conflicts: 0\n"),
              std::string::npos);
    // Trio off: pairs see only the opposite homozygotes, never a 1 from 0 x 0.
    g->opt.trio = false;
    // The same state and flags serve again under option 1, and this run replaces the rate file
    // that the next line reads.
    testing::run_captured([&] { check_parent_progeny_conflicts(1, flags, *g); });
    const std::vector<int32_t> pairs = counts_in_rate_file();
    for (size_t j = 0; j < 40; ++j) {
        // Recomputed from the raw codes, adding both parents of each progeny. Marker 18 shows the
        // difference from trios: animals 8 and 10 have code 2 against sire code 0 and count here,
        // but animal 9 has code 1 from two parents with code 0 and does not, so the trio count 3
        // becomes 2.
        int32_t expect = 0;
        for (int a = 5; a <= 12; ++a) {
            for (int p : trio_parents[a - 5]) {
                const double x = trio_z[a - 1][j], y = trio_z[p - 1][j];
                expect += (x == 0 && y == 2) || (x == 2 && y == 0);
            }
        }
        EXPECT_EQ(pairs[j], expect) << "marker " << j + 1;
    }
}

// The golden fixture. Pedigree rows (animal: sire dam, genotyped position):
//   1 S1: 0 0 g1   2 D1: 0 0 g2   3 S2: 0 0 g3   4 P1: 1 2 g4   5 P2: 1 0 g5   6 P3: 0 2 g6
//   7 (not genotyped)   8 P4: 3 7 g7
// Markers 1-11; P1 and S1 are opposite homozygotes at 1 and 11, P2 and S1 at 11, P3 and D1 at 3.
// Five comparisons: marker 11 has 2 conflicts (rate 0.4), markers 1 and 3 one (0.2).
std::unique_ptr<genomic_module_state> golden_state(bool orig) {
    const std::vector<std::vector<double>> animals = {{0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 0},   // S1
                                                      {1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1},   // D1
                                                      {2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},   // S2
                                                      {2, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2},   // P1
                                                      {0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2},   // P2
                                                      {1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1},   // P3
                                                      {2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1}};  // P4
    std::vector<std::vector<double>> markers(11, std::vector<double>(7));
    for (size_t a = 0; a < 7; ++a) {
        for (size_t m = 0; m < 11; ++m) markers[m][a] = animals[a][m];
    }
    auto g = testing::state_with_genotypes(markers);
    // Animal 7 has genotype row 0, so from there on animal number and genotype row differ: animal
    // 8 sits in genotype row 7, and genId maps that row back to 8. The genotyped pairs are P1 with
    // S1 and D1, P2 with S1, P3 with D1 and P4 with S2, which makes the five comparisons; P4's dam
    // has no genotype and adds none.
    const int32_t ped[8][4] = {{1, 0, 0, 1}, {2, 0, 0, 2}, {3, 0, 0, 3}, {4, 1, 2, 4},
                               {5, 1, 0, 5}, {6, 0, 2, 6}, {7, 0, 0, 0}, {8, 3, 7, 7}};
    g->data.pedigree_array = Mat<int32_t>(8, 4);
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 4; ++c) g->data.pedigree_array(r, c) = ped[r - 1][c - 1];
    }
    g->data.genId = {1, 2, 3, 4, 5, 6, 8};
    g->opt.lorigID = orig;
    // Equal to the number of comparisons, so the marker stage just has enough of them; a value of
    // 6 turns masking off, as later tests use. The threshold 0.3 on the next line lies between the
    // rates 0.2 and 0.4, so marker 11 alone can be rejected.
    g->opt.number_parent_progeny_evaluations = 5;
    g->opt.exclusion_threshold_snp = 0.3;
    g->opt.outparent_progeny = true;
    g->opt.out_snp_exclusion_error_rate = true;
    if (orig) {
        // Entry 0 stands for an unknown parent, so the identifier of animal i is at index i of
        // this list. Each one is padded with blanks to 25 characters.
        for (const char* id : {"0", "SIRE_ONE", "DAM_ONE", "SIRE_TWO", "PROG_ONE", "PROG_TWO",
                               "PROGENY_THREE_LONG_NAME", "DAM_X", "PROG_FOUR"}) {
            std::string s(id);
            s.resize(25, ' ');
            g->data.orig_ids.push_back(s);
        }
        g->data.ped_yob = {2000, 2000, 2001, 2005, 2006, 2006, 1999, 2007};
        g->data.ped_parent_role = {1, 2, 1, 0, 0, 0, 2, 0};
    }
    return g;
}

std::string golden(const std::string& name) { return testing::qc_golden("parentage/" + name); }

TEST(ParentageCheck, GoldenRunsUnderEachOption) {
    struct row {
        int32_t option;
        bool orig;
        std::string tag;
        std::vector<int8_t> flags;
        std::vector<int32_t> status;
    };
    // Options 1 and 2 leave flags and statuses at 0. Under option 3 marker 11 gets flag 5, and P1
    // and P3 get status 2 for their conflicts at markers 1 and 3. P2 conflicts at marker 11 alone
    // and keeps status 0, so a rejected marker no longer counts against an animal.
    const std::vector<row> rows = {
        {1, false, "v1", std::vector<int8_t>(11, 0), {0, 0, 0, 0, 0, 0, 0}},
        {3, false, "v3", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, {0, 0, 0, 2, 0, 2, 0}},
        {2, true, "v2", std::vector<int8_t>(11, 0), {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const row& w : rows) {
        testing::scoped_directory in(testing::scratch_folder("qc_parentage_" + w.tag));
        // Each option needs its own state, because rejecting a marker under option 3 also
        // overwrites its genotypes, and its own folder, because the existence checks below would
        // otherwise see files of an earlier option.
        auto g = golden_state(w.orig);
        marker_flag_vector flags(11, 0);
        const auto r =
            testing::run_captured([&] { check_parent_progeny_conflicts(w.option, flags, *g); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(flags.raw(), w.flags) << w.tag;
        EXPECT_EQ(g->data.animal_status.raw(), w.status) << w.tag;
        EXPECT_EQ(r.output, golden(w.tag + ".console")) << w.tag;
        for (const char* f : {"Gen_conflicts", "Gen_conflicts_all", "SNP_Mendelian_error_rate"}) {
            EXPECT_EQ(testing::read_file(f), golden(w.tag + "." + f)) << w.tag << " " << f;
        }
        const bool v2 = w.option == 2;
        EXPECT_EQ(std::filesystem::exists("Falmirs"), v2);
        if (v2) {
            EXPECT_EQ(testing::read_file("Falmirs"), golden("v2.Falmirs"));
            EXPECT_EQ(testing::read_file("fort.878"), golden("v2.fort.878"));
            EXPECT_EQ(testing::read_file("fort.879"), golden("v2.fort.879"));
        }
    }
}

TEST(ParentageCheck, FewEvaluationsAndNoConflict) {
    testing::scoped_directory in(testing::scratch_folder("qc_parentage_few"));
    auto g = golden_state(false);
    // One more than the five comparisons of the fixture, so marker 11 keeps flag 0 although its
    // rate of 0.4 is above the threshold of 0.3.
    g->opt.number_parent_progeny_evaluations = 6;
    g->opt.outparent_progeny = false;
    marker_flag_vector flags(11, 0);
    auto r = testing::run_captured([&] { check_parent_progeny_conflicts(3, flags, *g); });
    EXPECT_NE(r.output.find("    SNPs not masked, low # parent-progeny evaluations: 5\n"),
              std::string::npos);
    EXPECT_EQ(flags.raw(), std::vector<int8_t>(11, 0));
    EXPECT_FALSE(std::filesystem::exists("SNP_Mendelian_error_rate"));
    EXPECT_FALSE(std::filesystem::exists("Gen_conflicts_all"));
    // Without conflicts (S1's marker 11 and D1's marker 3 agreeing), no table and no box.
    auto h = golden_state(false);
    // S1 gets code 2 at marker 11, which agrees with both P1 and P2. Together with the next two
    // lines, which make D1 at marker 3 and S1 at marker 1 heterozygous, this removes all four
    // conflicts of the fixture.
    for (int a : {1}) h->data.z_by_animal(a, 11) = 2;
    h->data.z_by_animal(2, 3) = 1;
    h->data.z_by_animal(1, 1) = 1;
    r = testing::run_captured([&] { check_parent_progeny_conflicts(2, flags, *h); });
    EXPECT_EQ(r.output.find("*****"), std::string::npos);
    const std::string gc = testing::read_file("Gen_conflicts");
    EXPECT_TRUE(gc.ends_with("\n\n   Number of Parent-Progeny Mendelian Conflicts: 0\n"));
    EXPECT_FALSE(std::filesystem::exists("fort.878"));
}

// Asked for, the rates are not written with fewer evaluations than the masking needs: the run
// says so, naming the file, and leaves a file of that name as it was.
TEST(ParentageCheck, RateFileNotWrittenIsSaid) {
    testing::scoped_directory in(testing::scratch_folder("qc_parentage_rate_unwritten"));
    // Planted before the run so that the last comparison can tell an untouched file from one that
    // was emptied, removed or rewritten.
    testing::write_file("SNP_Mendelian_error_rate", "an earlier run's rates\n");
    auto g = golden_state(false);
    g->opt.number_parent_progeny_evaluations = 6;
    marker_flag_vector flags(11, 0);
    const auto r = testing::run_captured([&] { check_parent_progeny_conflicts(3, flags, *g); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("    SNPs not masked, low # parent-progeny evaluations: 5\n"
                            "    No \"SNP_Mendelian_error_rate\" written (OPTION "
                            "out_snp_exclusion_error_rate): 5 parent-progeny evaluations, fewer "
                            "than the 6 of OPTION number_parent_progeny_evaluations; a file of "
                            "that name is an earlier run's\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(testing::read_file("SNP_Mendelian_error_rate"), "an earlier run's rates\n");
    // Not asked for, nothing is said of it.
    g = golden_state(false);
    g->opt.number_parent_progeny_evaluations = 6;
    g->opt.out_snp_exclusion_error_rate = false;
    // The planted file is still in the folder, so its presence alone must not bring up the
    // message; the option decides that.
    const auto quiet = testing::run_captured([&] { check_parent_progeny_conflicts(3, flags, *g); });
    EXPECT_EQ(quiet.output.find("SNP_Mendelian_error_rate"), std::string::npos) << quiet.output;
}

TEST(ParentageCheck, ARateEqualToTheThresholdRejectsTheMarker) {
    // Sire (row 1) and four progeny of it (rows 2-5): four evaluations. Marker 1 has one
    // opposite homozygote (rate 1/4), marker 2 two (2/4), marker 3 none; both rates are exact
    // in 4-byte reals, so equality with the threshold is tested as such.
    const std::vector<std::vector<double>> markers = {
        {0, 2, 1, 0, 1}, {2, 0, 0, 1, 2}, {1, 0, 2, 1, 2}};
    struct row {
        double threshold;
        std::vector<int8_t> flags;
    };
    // A marker is rejected when its rate reaches the threshold, so at 0.25 markers 1 and 2 both
    // go, and at 0.5 only marker 2. The animal rule differs: is_parent_progeny_conflict lets a
    // ratio equal to its limit pass.
    for (const row& w : std::vector<row>{{0.25, {5, 5, 0}}, {0.5, {0, 5, 0}}}) {
        testing::scoped_directory in(testing::scratch_folder("qc_parentage_threshold"));
        auto g = testing::state_with_genotypes(markers);
        g->data.genId = {1, 2, 3, 4, 5};
        g->data.pedigree_array = Mat<int32_t>(5, 4, 0);
        for (int32_t r = 1; r <= 5; ++r) {
            // Columns 1 and 4 are both r, and the dam column stays 0, so each progeny adds a
            // single comparison with animal 1. The four comparisons just meet the minimum set
            // below.
            g->data.pedigree_array(r, 1) = g->data.pedigree_array(r, 4) = r;
            if (r > 1) g->data.pedigree_array(r, 2) = 1;
        }
        g->opt.number_parent_progeny_evaluations = 4;
        g->opt.exclusion_threshold_snp = w.threshold;
        marker_flag_vector flags(3, 0);
        const auto r = testing::run_captured([&] { check_parent_progeny_conflicts(3, flags, *g); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(flags.raw(), w.flags) << w.threshold;
        for (int32_t j = 1; j <= 3; ++j) {
            for (int32_t a = 1; a <= 5; ++a) {
                // Rejecting a marker sets its code to missing for every animal, the sire included.
                // The input has no code 5, so a 5 here can come only from the rejection, and the
                // kept markers must show none.
                EXPECT_EQ(g->data.z_by_animal(a, j) == 5.0, w.flags[j - 1] == 5)
                    << w.threshold << " marker " << j << " animal " << a;
            }
        }
    }
}

// A progeny (pedigree row 1) with all codes 0 and candidates in rows 2.. with the given numbers
// of codes 2 (opposite homozygotes) among 20 markers; ratios up to 0.25 pass at 50 %.
Mat<int32_t> search_with_counts(const std::vector<int>& counts, std::string& out) {
    const size_t n = counts.size() + 1;
    std::vector<std::vector<double>> markers(20, std::vector<double>(n, 0.0));
    for (size_t c = 0; c < counts.size(); ++c) {
        // Row 1 is the progeny, so candidate c sits in row c + 2 counted from 1, which is index c
        // + 1 here. A count of 5 gives the ratio 5/20 = 0.25, which passes, and 11 gives 0.55,
        // which does not.
        for (int m = 0; m < counts[c]; ++m) markers[static_cast<size_t>(m)][c + 1] = 2.0;
    }
    auto g = testing::state_with_genotypes(markers);
    g->opt.exclusion_threshold = 0.5;
    g->data.pedigree_array = Mat<int32_t>(static_cast<int64_t>(n), 4);
    for (int64_t r = 1; r <= static_cast<int64_t>(n); ++r) {
        g->data.pedigree_array(r, 1) = static_cast<int32_t>(r);
        g->data.pedigree_array(r, 4) = static_cast<int32_t>(r);
    }
    g->data.pedigree_array(1, 2) = 9;  // recorded sire, not a candidate
    Mat<int32_t> np(static_cast<int64_t>(n), 6);
    for (int64_t r = 1; r <= static_cast<int64_t>(n); ++r) {
        for (int c = 1; c <= 4; ++c) np(r, c) = g->data.pedigree_array(r, c);
        // Columns 5 and 6 start at the largest 32-bit integer, so any real conflict count is lower
        // and the first candidate that passes can be taken.
        np(r, 5) = np(r, 6) = 2147483647;
    }
    marker_flag_vector flags(20, 0);
    // The search changes np in place, and that table is the result handed back; the pedigree in
    // the state only supplied its starting values.
    out = testing::run_captured([&] { search_parent(1, flags, 2, np, *g); }).output;
    return np;
}

TEST(ParentSearch, FirstLowestCountWinsAndATieUndoesIt) {
    struct row {
        std::vector<int> counts;
        int32_t sire, best;
        std::string out;
    };
    // A tie with the lowest count undoes the assignment and puts the best count back to its start.
    // With 3, 3, 5 row 2 is taken, row 3 ties and clears it, and row 4 is then taken with 5
    // although two candidates had fewer conflicts. With 5, 3, 4 row 3 replaces row 2, and row 4
    // loses to it.
    const std::vector<row> rows = {
        {{0, 0},
         0,
         2147483647,
         "assign parent  1 2 1 2 2 0 2147483647 \n"
         "can not assign parent both same # conflicts 1 3 2 9 0 0 \n"
         "           1 1                                   2 Parent found but can not be "
         "assigned\n"},
        {{3, 3, 5},
         4,
         5,
         "assign parent  1 2 1 2 2 3 2147483647 \n"
         "can not assign parent both same # conflicts 1 3 2 9 3 3 \n"
         "assign parent  1 4 1 4 2 5 2147483647 \n"},
        {{5, 3, 4},
         3,
         3,
         "assign parent  1 2 1 2 2 5 2147483647 \n"
         "assign parent  1 3 1 3 2 3 5 \n"
         "other parent assigned with lower nc 1 4 3 9 4 3 \n"},
        {{11, 12},
         0,
         2147483647,
         "           1 1                                   2 Parent NOT found\n"},
    };
    for (const row& w : rows) {
        std::string out;
        const Mat<int32_t> np = search_with_counts(w.counts, out);
        EXPECT_EQ(out, w.out);
        // A sire of 0 after a tie or a search without success means that the recorded sire 9 is
        // gone too; it is not put back.
        EXPECT_EQ(np(1, 2), w.sire);
        EXPECT_EQ(np(1, 5), w.best);
    }
}

// An allocation that fails in the threads' own conflict counts reaches the caller as
// std::bad_alloc.
TEST(ParentageCheck, FailedAllocationReachesTheCaller) {
    testing::scoped_directory in(testing::scratch_folder("qc_parentage_allocation"));
    auto g = golden_state(false);
    marker_flag_vector flags(11, 0);
    const int threads_before = omp_max_threads();
    // The thread count belongs to the whole process, so the old value is read first and put back
    // at the end. The checks in between are EXPECT ones, which do not leave the test early and so
    // let that last line run.
    omp_set_threads(3);
    {
        // Allocations are refused while this object lives, so the inner block keeps the failure
        // away from the rest of the test.
        testing::failing_region_allocations refuse;
        EXPECT_THROW(testing::run_captured([&] { check_parent_progeny_conflicts(3, flags, *g); }),
                     std::bad_alloc);
        // Shows that an allocation was really refused; otherwise a bad_alloc from elsewhere could
        // satisfy the check above.
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_threads(threads_before);
}

}  // namespace
}  // namespace quarnel
