// The QC tool's pedigree steps: unknown-parent rules, runs on small pedigrees (missing parents,
// sires used as dams, loops), and the match of genotyped animals to the pedigree.
#include "qctool/driver/qc_pedigree_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "qctool/brondix_run.h"
#include "qctool/driver/qc_program.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Each identifier goes through all three predicates, so a row pins both the rule that accepts it
// and the ones that must refuse it.
TEST(QcUnknownParent, ThreeRules) {
    struct Case {
        std::string id;
        bool zero, negative, zero_negative;
    };
    // The combined rule is not the union of the other two: an empty identifier is unknown under
    // the negative rule but not under zero+negative. Trailing blanks do not matter ("0   " counts
    // as "0"), a leading blank does, and the match is on the text, not the number, so "00" is an
    // ordinary identifier.
    const std::vector<Case> cases = {
        {"0", true, false, true},    {"-12", false, true, true},  {"-", false, true, true},
        {"", false, true, false},    {"00", false, false, false}, {"-1a", false, false, false},
        {" 0", false, false, false}, {"0   ", true, false, true}, {"12", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qc_unknown_parent_zero(c.id), c.zero) << c.id;
        EXPECT_EQ(qc_unknown_parent_negative(c.id), c.negative) << c.id;
        EXPECT_EQ(qc_unknown_parent_zero_negative(c.id), c.zero_negative) << c.id;
    }
    qc_state s = qc_default_state();
    // One record serves all rows, so each call must replace the rule set before it: "-3" is
    // unknown under "negative" and known again in the next row under "zero".
    for (const auto& [word, id, unknown] :
         std::vector<std::tuple<std::string, std::string, bool>>{{"negative", "-3", true},
                                                                 {"zero", "-3", false},
                                                                 {"zero+negat", "-", true},
                                                                 {"zero+negat", "-x", false},
                                                                 {"zero", "0", true}}) {
        // The record keeps ten characters of the option's word, which is why the combined rule is
        // selected by "zero+negat" here.
        s.unknown_parent_word = fit(word, 10);
        qc_set_unknown_parent_rule(s);
        EXPECT_EQ(s.unknown_parent(id), unknown) << word << " " << id;
    }
}

TEST(QcPedigreeRun, CharacterPedigreeWithMissingParentAndSireUsedAsDam) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    // A3 is the sire of A4 and the dam of A5; X9 has no line of its own.
    testing::write_file("ped.txt", "A1 0 0\nA2 0 0\nA3 A1 A2\nA4 A3 X9\nA5 A4 A3\n");
    testing::brondix_result r = testing::run_brondix({"--pedfile", "ped.txt"});
    EXPECT_EQ(r.status, 0) << r.output;
    // Five lines of 2-character IDs: keys of 4 characters, 5 / 0.7 -> 7 entries.
    EXPECT_TRUE(testing::has(r.output,
                             "* Preparations\n   hash initialized\n"
                             "      key character length     = 4\n"
                             "      internal key length      = 1\n"
                             "      number of entries        = 7\n"
                             "      initial mamory usage     = .0 MB\n"));
    EXPECT_TRUE(testing::has(r.output, "\nPedigree reads and checks:\n"));
    // X9 stands only as the dam of A4, so its name can reach the output only through the parent
    // fields.
    EXPECT_TRUE(testing::has(r.output, "X9"));
    // The sire-dam warning gives its advice and the run goes on.
    EXPECT_TRUE(testing::has(
        r.output, ">>> Diagnosis\n  Some parents appear in the both sire and dam field."));
    EXPECT_FALSE(testing::has(r.output, "Program halted."));
    EXPECT_TRUE(testing::has(r.output, "\nFinalizing the program.\nDone.\n"));
    // The graph file is written for a loop-free pedigree too, with this remark in place of a
    // graph.
    EXPECT_TRUE(testing::has(testing::read_file("qc_pedigree_loop.dot"), "// no loops found."));
    // The log holds the version line first, then the start line and the options.
    const std::string log = testing::read_file("brondix.log");
    // A search with rfind from position 0 can match only at the start of the text, so 0 means the
    // log begins with these lines. The expected text ends before the date, which changes from run
    // to run.
    EXPECT_EQ(
        log.rfind("BRONDIX version 1.0\n\nStart saving logs to a file = \"brondix.log\" on ", 0),
        0u);
    EXPECT_TRUE(testing::has(log, "\nCommand line option:\nbrondix --pedfile ped.txt\n"));
    EXPECT_TRUE(testing::has(log, "\nEnd logs on "));

    // The same pedigree now ends at the sire-dam warning with status 1. The missing "Pedigree
    // loops" text shows that the halt comes before the loop step, not after the remaining checks.
    r = testing::run_brondix({"--pedfile", "ped.txt", "--halt-on-warning", "--no-save-log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(testing::has(r.output, "\nProgram halted.\n\n"));
    EXPECT_FALSE(testing::has(r.output, "Pedigree loops"));
}

TEST(QcPedigreeRun, LoopStopsWithAdviceAndGraph) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    // B1 has B2 as its sire and B2 has B1, the shortest loop through two animals; B3 lies outside
    // it.
    testing::write_file("ped.txt", "B1 B2 0\nB2 B1 0\nB3 0 0\n");
    const testing::brondix_result r =
        testing::run_brondix({"--pedfile", "ped.txt", "--no-save-log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        testing::has(r.output, ">>> Diagnosis\n  An animal is recongized as its ancestor."));
    EXPECT_TRUE(testing::has(r.output, "\nProgram halted.\n\n"));
    // The graph must be on disk although the run halts, since it is what shows the user where the
    // loop is.
    const std::string dot = testing::read_file("qc_pedigree_loop.dot");
    EXPECT_TRUE(testing::has(dot, "digraph pedigreeloop{"));
    EXPECT_TRUE(testing::has(dot, "B1"));
}

TEST(QcPedigreeRun, IntegerPedigreeAndBadLines) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    testing::write_file("ped.txt", "1 0 0\n2 0 0\n3 1 2\n4 3 0\n");
    testing::write_file("x.txt", "3\n4\n");
    // With --xrefid the pedigree is read as integer identifiers; the letters accepted in the
    // character runs above are refused in the second run below.
    testing::brondix_result r =
        testing::run_brondix({"--pedfile", "ped.txt", "--xrefid", "x.txt", "--no-save-log"});
    EXPECT_EQ(r.status, 0) << r.output;
    // Integer identifiers are 12 characters wide; 4 + 0 lines -> 5 entries.
    EXPECT_TRUE(testing::has(r.output, "      key character length     = 12\n"));
    // 4 / 0.7 is 5.7, and the fraction is dropped to give 5.
    EXPECT_TRUE(testing::has(r.output, "      number of entries        = 5\n"));
    // 0 stands in both the sire and the dam column here, but as the unknown parent it must not set
    // off the sire-dam warning.
    EXPECT_FALSE(testing::has(r.output, ">>> Diagnosis"));

    testing::write_file("bad.txt", "1 0 0\nx 1 0\n");
    r = testing::run_brondix({"--pedfile", "bad.txt", "--xrefid", "x.txt", "--no-save-log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(testing::has(
        r.output, "  Invalid animal, sire, or dam ID. The ID should be positive integer."));
}

// A record as the genotype reads leave it: the marker identifiers first in the ID hash.
qc_state genotyped_record(const std::vector<std::string>& ids, const std::string& pedigree) {
    qc_state s = qc_default_state();
    s.screen = 1;
    s.log_unit = -1;
    s.have_markers = s.have_pedigree = true;
    s.pedigree_file = fit(pedigree, qc_name_length);
    // This width must equal the one given to string_to_intkey below; otherwise the pedigree's
    // identifiers would get other keys than the marker identifiers and never meet them in the
    // hash.
    s.pedigree_id_width = 4;
    hashtable_init(s.id_hash, 1, 64, 4, "mem", false);
    s.n_animals = static_cast<int32_t>(ids.size());
    for (const std::string& id : ids) {
        // Four characters fit in one 32-bit integer, so the key has a single element.
        Vec<int32_t> key(1, 0);
        string_to_intkey(4, id, key);
        int32_t entry = 0;
        int64_t slot = 0;
        hashtable_add(key, s.id_hash, entry, slot);
        s.id_hash.table(3, slot) = -2;  // read once from the marker file
        s.id_hash.table(4, slot) = -2;
        // Identifiers are added in marker file order, so the entry number is also the animal's
        // marker line, the number in which genotyped parents are later expressed.
        s.id_hash.table(5, slot) = entry;
    }
    return s;
}

TEST(QcConsistency, CharacterIdentifiers) {
    const std::string dir = testing::scratch_folder("qctool");
    testing::scoped_directory here(dir);
    // G3's parents are genotyped on lines 1 and 2; G1's sire P9 has no genotypes; G4 is not in
    // the pedigree.
    testing::write_file("ped.txt", "G3 G1 G2\nG1 P9 0\nG2 0 0\n");
    reset_units();
    qc_state s = genotyped_record({"G1", "G2", "G3", "G4"}, "ped.txt");
    open_unit(9, "log.txt");
    s.log_unit = 9;
    // The order matters: the first step adds the pedigree to the hash that so far holds marker
    // identifiers only, and the second matches the two. Both run inside the capture so that a stop
    // in either is seen.
    const testing::stop_result r = testing::run_captured([&] {
        qc_pedigree_checks(s);
        qc_genotype_pedigree_consistency(s);
    });
    // Closed before log.txt is read back below, so that no line is still waiting in a buffer.
    close_unit(9);
    EXPECT_FALSE(r.stopped) << r.output;
    // The four marker identifiers, G4 included, plus P9, which only the pedigree names; the
    // unknown parent 0 adds none.
    EXPECT_EQ(s.pedigree_size, 5);
    // G1 lacks a dam, G2 lacks both parents and G4 has no pedigree line, so 3 of 4 is 75.0 %,
    // which also brings the note for more than 50%.
    EXPECT_TRUE(
        testing::has(r.output,
                     "\nGenotypes-pedigree consistency:\n"
                     "   format                      = general character IDs\n"
                     "   number of genotypes         = 4\n"
                     "   [Warning] see the log file for details.\n"
                     "   genotyped not in pedigree   = 1 (25.0 % of genotyped animals)\n"
                     "   genotyped w/unknwon parent  = 3 (75.0 % of genotyped animals)\n"
                     "   NOTE: More than 50% of genotyped animals have missing pedigree.\n"))
        << r.output;
    EXPECT_FALSE(testing::has(r.output, "G4 not found"));  // that line goes to the log only
    EXPECT_TRUE(testing::has(testing::read_file("log.txt"),
                             "   [Warning] genotyped animal G4 not found in pedigree.\n"));
    // Pairs of sire and dam as marker lines, 0 where the parent is unknown or not genotyped. Only
    // G3 has both; G1's sire P9 gives 0 because it has no marker line.
    const std::vector<std::pair<int32_t, int32_t>> parents = {{0, 0}, {0, 0}, {1, 2}, {0, 0}};
    for (int32_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(s.genotyped_parents(1, i), parents[i - 1].first) << i;
        EXPECT_EQ(s.genotyped_parents(2, i), parents[i - 1].second) << i;
        EXPECT_EQ(s.xrefid(i), i);
    }
    reset_units();
}

TEST(QcConsistency, RenumberedIdentifiers) {
    qc_state s = qc_default_state();
    s.log_unit = -1;
    s.have_markers = s.have_pedigree = s.have_xrefid = s.integer_pedigree = true;
    s.n_animals = 3;
    s.pedigree_size = 4;
    // Row 1 holds the sire and row 2 the dam, with one column per pedigree animal; columns left at
    // 0 are animals without known parents.
    s.parent_table.resize(2, 4, 0);
    s.parent_table(1, 3) = 1;
    s.parent_table(2, 3) = 2;
    s.parent_table(1, 4) = 3;
    s.xrefid.assign(3, 0);
    s.xrefid(1) = 3;  // pedigree row 3, parents 1 (genotyped on line 2) and 2 (not genotyped)
    s.xrefid(2) = 1;
    s.xrefid(3) = 4;  // sire 3 is genotyped on line 1
    testing::stop_result r = testing::run_captured([&] { qc_genotype_pedigree_consistency(s); });
    // The count goes by the pedigree, not by genotypes: animal 3 has both parents on record and is
    // left out although its dam is not genotyped. Animal 1 (no parents) and animal 4 (no dam) give
    // 2 of 3, or 66.7%.
    EXPECT_TRUE(
        testing::has(r.output,
                     "   format                      = sequential (renumbered) integer IDs\n"
                     "   number of genotypes         = 3\n"
                     "   genotyped w/unknwon parent  = 2 (66.7% of genotyped animals)\n"))
        << r.output;
    EXPECT_EQ(s.genotyped_parents(1, 1), 2);
    EXPECT_EQ(s.genotyped_parents(2, 1), 0);
    EXPECT_EQ(s.genotyped_parents(1, 3), 1);
    EXPECT_EQ(s.genotyped_parents(2, 3), 0);

    // An identifier outside the pedigree stops the run, naming the XrefID line.
    s.xrefid(2) = 0;
    s.xrefid_file = "x.txt";
    r = testing::run_captured([&] { qc_genotype_pedigree_consistency(s); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(testing::has(r.output,
                             "   [Error]   Invalid genotyped ID in XrefID\n"
                             "ERROR: XrefID file x.txt, line 2: animal 0 is not in the pedigree "
                             "(1 to 4).\n"))
        << r.output;

    // No genotyped animals: the shares are 0 (".0"), not a division by zero.
    s.n_animals = 0;
    // xrefid(2) still holds the invalid 0 from the case above, but with no animals there is no
    // line to check, so the step gets as far as printing the shares.
    r = testing::run_captured([&] { qc_genotype_pedigree_consistency(s); });
    EXPECT_TRUE(testing::has(r.output, "= 0 (.0% of genotyped animals)"));
}

}  // namespace
}  // namespace quarnel
