// The SNP information reader: header columns and refusals, the 3-chip pair and triple lists
// against an independent computation, duplicate names (stop) and positions (warning), the
// selection by lists and chromosomes, the chip position check and the sex-chromosome sets.
#include "qctool/checks/snp_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "records/db_hash.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Vec counts from 1, so the loop runs from 1 to size() inclusive. The result has single spaces
// between the numbers and none at the ends, and an empty vector gives an empty string, which lets
// the tests compare whole lists with one literal.
std::string joined(const Vec<int32_t>& v) {
    std::ostringstream s;
    for (int64_t i = 1; i <= v.size(); ++i) s << (i > 1 ? " " : "") << v(i);
    return s.str();
}

// The table puts several reader rules into one file: a comment line before the header, chip
// headings in mixed case and without an underscore, and a comment after the last field of rs6. A
// chip column holds the SNP's position on that chip, and 0 means the SNP is not on it. SNP numbers
// are the line order, so rs4 is SNP 4 although its position on chip 3 is 3.
const char* const three_chips =
    "# three chips\n"
    "SNP_ID CHR POS CHIP_A Chip_B chipC\n"
    "rs1 1 100 1 0 1\n"
    "rs2 1 200 2 1 0\n"
    "rs3 2 50 3 2 2\n"
    "rs4 2 80 4 0 3\n"
    "rs5 3 10 5 3 0\n"
    "rs6 3 20 0 4 4   # a comment\n"
    "rs7 30 5 6 5 5\n";

// Each test works in its own scratch folder with freshly reset global state, because the reader
// uses the genomic state, the hash module and the open units, which outlive a single snp_info. A
// test that reads more than once calls reset_units() between the reads, since the reader leaves
// unit 44 open.
class SnpInfo : public ::testing::Test {
  protected:
    // The hash settings must follow reset_db_hash_module(), which would otherwise undo them. The
    // folder is entered last, so the relative file names in the tests resolve inside it.
    void SetUp() override {
        reset_genomic_state();
        reset_db_hash_module();
        db_hash_module().use_jenkins_hash = true;  // 50-character keys, as set_hash_db("jen")
        db_hash_module().power_of_two_sizes = true;
        dir_ = testing::scratch_folder("snp_info");
        here_ = std::make_unique<testing::scoped_directory>(dir_);
    }
    // The working directory is restored first, then the unit left open by the reader and the
    // changed globals are reset, so that a setting such as maxsnp does not reach the next test.
    void TearDown() override {
        here_.reset();
        reset_units();
        reset_db_hash_module();
        reset_genomic_state();
    }
    // Reads `text` as the SNP information file.
    testing::stop_result read(snp_info& info, const std::string& text) {
        // The same file name is written on every call, so a later read in one test replaces the
        // earlier text. A stop of the reader comes back in the result together with the captured
        // output, and does not end the test program.
        testing::write_file("snp_info.txt", text);
        return run_captured([&] { read_snp_info(info, "snp_info.txt"); });
    }
    std::string dir_;
    std::unique_ptr<testing::scoped_directory> here_;
};

// Excluding rs4 separates two kinds of numbers: the common lists leave it out, while the chip
// coverage still counts it.
TEST_F(SnpInfo, ThreeChipPairAndTripleListsEqualTheReference) {
    testing::write_file("exclude.txt", "rs4\n");
    snp_info info;
    info.use_exclude_snp = true;
    info.exclude_snp_file = "exclude.txt";
    const auto r = read(info, three_chips);
    // This must be an ASSERT: the checks below index lists that are complete only after a read
    // that did not stop.
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(info.n_chips, 3);
    EXPECT_EQ(info.n_snp, 7);
    EXPECT_EQ(info.chip_name(2), "CHIP_B");
    EXPECT_EQ(joined(info.snp_use_flag), "1 1 1 0 1 1 1");
    // Reference numbers from tests/tools/snp_info_chip_lists_reference.py.
    const struct {
        // For chips i and j, list2 holds the positions on chip i of the SNPs in use on both chips,
        // and list2b the positions of the same SNPs on chip j, in the same order. For 1,2 the
        // shared SNPs are rs2, rs3, rs5 and rs7, which gives 2 3 5 6 on chip 1 and 1 2 3 5 on chip
        // 2. Swapping i and j swaps the two lists.
        int i, j;
        const char *list2, *list2b;
    } pairs[] = {{1, 1, "1 2 3 5 6", "1 2 3 5 6"}, {1, 2, "2 3 5 6", "1 2 3 5"},
                 {1, 3, "1 3 6", "1 2 5"},         {2, 1, "1 2 3 5", "2 3 5 6"},
                 {2, 2, "1 2 3 4 5", "1 2 3 4 5"}, {2, 3, "2 4 5", "2 4 5"},
                 {3, 1, "1 2 5", "1 3 6"},         {3, 2, "2 4 5", "2 4 5"},
                 {3, 3, "1 2 4 5", "1 2 4 5"}};
    for (const auto& p : pairs) {
        // The lists are stored under one running index for the pair, so common2_at() has to
        // translate i and j first; n_common2() takes the pair itself.
        const int64_t at = info.common2_at(p.i, p.j);
        EXPECT_EQ(joined(info.common_list2(at)), p.list2) << p.i << "," << p.j;
        EXPECT_EQ(joined(info.common_list2b(at)), p.list2b) << p.i << "," << p.j;
        EXPECT_EQ(info.n_common2(p.i, p.j), info.common_list2(at).size());
    }
    const struct {
        // A triple has one list, with positions on the first chip i. Only rs3 and rs7 are in use
        // on all three chips, so 1,2,3 gives 3 6, 2,1,3 gives 2 5 and 3,1,2 gives 2 5. A repeated
        // chip number adds no condition: 1,1,2 equals the pair 1,2.
        int i, j, k;
        const char* list3;
    } triples[] = {
        {1, 1, 1, "1 2 3 5 6"}, {1, 1, 2, "2 3 5 6"},   {1, 1, 3, "1 3 6"},   {1, 2, 1, "2 3 5 6"},
        {1, 2, 2, "2 3 5 6"},   {1, 2, 3, "3 6"},       {1, 3, 1, "1 3 6"},   {1, 3, 2, "3 6"},
        {1, 3, 3, "1 3 6"},     {2, 1, 1, "1 2 3 5"},   {2, 1, 2, "1 2 3 5"}, {2, 1, 3, "2 5"},
        {2, 2, 1, "1 2 3 5"},   {2, 2, 2, "1 2 3 4 5"}, {2, 2, 3, "2 4 5"},   {2, 3, 1, "2 5"},
        {2, 3, 2, "2 4 5"},     {2, 3, 3, "2 4 5"},     {3, 1, 1, "1 2 5"},   {3, 1, 2, "2 5"},
        {3, 1, 3, "1 2 5"},     {3, 2, 1, "2 5"},       {3, 2, 2, "2 4 5"},   {3, 2, 3, "2 4 5"},
        {3, 3, 1, "1 2 5"},     {3, 3, 2, "2 4 5"},     {3, 3, 3, "1 2 4 5"}};
    for (const auto& t : triples) {
        const int64_t at = info.common3_at(t.i, t.j, t.k);
        EXPECT_EQ(joined(info.common_list3(at)), t.list3) << t.i << t.j << t.k;
        // Unlike n_common2(), n_common3() takes the running index and not the chip numbers.
        EXPECT_EQ(info.n_common3(at), info.common_list3(at).size());
    }
    // Coverage counts every SNP on the chips, the excluded one too; the tables print the upper
    // triangle.
    EXPECT_EQ(info.n_chip_snp(1, 1), 6);
    // Chips 1 and 3 share rs1, rs3, rs4 and rs7, which makes 4 with the excluded rs4, while the
    // common list for the pair has only 3 entries.
    EXPECT_EQ(info.n_chip_snp(1, 3), 4);
    EXPECT_EQ(info.chip_snp_list(1).size(), 6);
    EXPECT_NE(r.output.find(" Number of SNP by Chip\n   Chip   1:        6       4       4\n"
                            "   Chip   2:        0       5       3\n"
                            "   Chip   3:        0       0       5\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(" Chip identification\n   Chip   1: CHIP_A\n"), std::string::npos);
    EXPECT_NE(r.output.find(" Read exclude_snp file \"exclude.txt\" - 1  SNP to use in "
                            "calculations\n"),
              std::string::npos);
    // Seven SNPs were read and one is excluded, which leaves 6.
    EXPECT_NE(r.output.find(" Exclude SNP: 1\n Maximum Available SNP for calculations: 6\n"),
              std::string::npos);
    EXPECT_EQ(info.chip_tally.size(), 3);
    EXPECT_TRUE(unit_connected(44));  // the file stays open after the call
}

TEST_F(SnpInfo, HeaderColumnsAndRefusals) {
    const struct {
        // A chip column is known by the start of its heading in any case, so CHIPSET counts as
        // one. With mapfile mode on, chip columns are refused and their absence is accepted; with
        // it off, at least one is required. The row with CHIP_1 in mapfile mode lacks POS as well,
        // and the chip message is the one expected.
        const char* header;
        bool mapfile;
        const char* stop_text;  // nullptr: read
        int name, chips;
    } cases[] = {
        {"snp_id chr pos Chip_1 Chip_2", false, nullptr, 1, 2},
        {"Name SNP_ID Chr Pos Chip_A", false, nullptr, 2, 1},  // the field further right
        {"SNP_ID CHR POS CHIPSET", false, nullptr, 1, 1},
        {"SNP_ID CHR POS", true, nullptr, 1, 0},
        {"SNP_ID CHR POS", false, "CHIP column not found", 0, 0},
        {"SNP_ID CHR Chip_1", false, "SNP_ID, CHR or POS  column not found", 0, 0},
        {"SNP_ID CHR CHIP_1", true,
         " Chip Information present in mapfile. No valid with option "
         "--mapfile\n    Use the option --chips",
         0, 0},
        {"# only a comment", true, "SNP_ID, CHR or POS  column not found", 0, 0},
    };
    for (const auto& c : cases) {
        reset_units();
        snp_info info;
        info.mapfile_mode = c.mapfile;
        // The data line has to fit the header: a leading extra field where the name is in column
        // 2, chip fields where chips are expected, otherwise three fields with the chromosome X.
        // For the one-chip CHIPSET header the line has a field more than the header, which the
        // reader accepts.
        const std::string line = c.name == 2   ? "x rs1 1 100 1\n"
                                 : c.chips > 0 ? "rs1 1 100 1 1\n"
                                               : "rs1 X 100\n";
        const auto r = read(info, std::string(c.header) + "\n" + line);
        EXPECT_EQ(r.stopped, c.stop_text != nullptr) << c.header << "\n" << r.output;
        if (c.stop_text) {
            EXPECT_NE(r.output.find(c.stop_text), std::string::npos) << r.output;
            // A refused header leaves no SNP to look at, so the checks on the data are skipped.
            continue;
        }
        EXPECT_EQ(info.n_chips, c.chips) << c.header;
        EXPECT_EQ(info.snp_name(1), "rs1");
        if (c.chips == 0) {
            EXPECT_EQ(info.snp_chr(1), 0);  // "X" has no number
        }
    }
    // maxsnp: equal accepted, one more refused.
    reset_units();
    // The limit lies in the global state and holds for both reads below; three SNPs just fit and
    // the fourth makes the reader stop.
    genomic().opt.maxsnp = 3;
    snp_info info;
    auto r = read(info, "SNP_ID CHR POS CHIP\na 1 1 1\nb 1 2 2\nc 1 3 3\n");
    EXPECT_FALSE(r.stopped) << r.output;
    reset_units();
    snp_info more;
    r = read(more, "SNP_ID CHR POS CHIP\na 1 1 1\nb 1 2 2\nc 1 3 3\nd 1 4 4\n");
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("Number of SNPs greater than \"maxsnp\": 3"), std::string::npos);
}

// The reported number counts the distinct names or positions that repeat, and the file gives how
// often each occurs: rs1 on three lines is 1 duplicate with the count 3. Names are compared with
// case, so RS and rs differ. Chromosome 0 with position 0 is not taken as a duplicate position,
// but X and Y both read as chromosome 0, so position 7 on each becomes 0_7 twice.
TEST_F(SnpInfo, DuplicateNamesStopAndDuplicatePositionsWarn) {
    const struct {
        const char* lines;
        bool stops;
        const char* report;
        const char* file;
        const char* file_text;
    } cases[] = {
        {"rs1 1 10 1\nrs2 1 20 2\nrs1 1 30 3\n", true, " Number of duplicate SNP: 1",
         "duplicate_snp", "Duplicate SNP: rs1                                                2\n"},
        {"rs1 1 10 1\nrs1 1 20 2\nrs1 1 30 3\n", true, " Number of duplicate SNP: 1",
         "duplicate_snp", "Duplicate SNP: rs1                                                3\n"},
        {"a 1 1000 1\nb 1 1000 2\nRS 0 0 3\nrs 0 0 4\n", false,
         " ***** WARNING *****  Number of duplicate SNP by chr_pos: 1", "duplicate_snp_chr_pos",
         "Duplicate SNP chr_pos: 1_1000 2\n"},
        {"a X 7 1\nb Y 7 2\n", false, " ***** WARNING *****  Number of duplicate SNP by chr_pos: 1",
         "duplicate_snp_chr_pos", "Duplicate SNP chr_pos: 0_7 2\n"},
    };
    for (const auto& c : cases) {
        reset_units();
        ::unlink("duplicate_snp");
        ::unlink("duplicate_snp_chr_pos");
        snp_info info;
        const auto r = read(info, std::string("SNP_ID CHR POS CHIP\n") + c.lines);
        EXPECT_EQ(r.stopped, c.stops) << r.output;
        EXPECT_NE(r.output.find(c.report), std::string::npos) << r.output;
        EXPECT_EQ(testing::read_file(c.file), c.file_text);
        if (c.stops) {
            EXPECT_NE(r.output.find("List of duplicate SNP: \"duplicate_snp\""), std::string::npos);
            // The stop for duplicate names comes before the chip table is printed.
            EXPECT_EQ(r.output.find(" Number of SNP by Chip"), std::string::npos);
        }
    }
}

TEST_F(SnpInfo, SelectionByListsAndChromosomes) {
    testing::write_file("include.txt", "rs1\nrs2\n");
    testing::write_file("exclude.txt", "rs2\n");
    const char* file =
        "SNP_ID CHR POS CHIP\nrs1 1 1 1\nrs2 1 2 2\nrs3 2 3 3\nrs4 5 4 4\nrs5 30 5 5\n";
    {
        snp_info info;
        info.use_include_snp = true;
        info.include_snp_file = "include.txt";
        info.use_exclude_snp = true;
        info.exclude_snp_file = "exclude.txt";
        const auto r = read(info, file);
        // Naming SNPs to include switches off the SNPs not named, and an exclusion wins over an
        // inclusion: rs2 is in both lists, so only rs1 is left. The report is printed before and
        // after rs2 is taken off the include list, hence 2 and then 1.
        EXPECT_EQ(joined(info.snp_use_flag), "1 0 0 0 0");
        EXPECT_NE(r.output.find(" Include and Exclude files have SNP in common: 1\n"
                                "    Include : 2\n    Exclude : 1\n"
                                "    Exclude list will overrides Include list !!!\n\n"
                                " Include and Exclude files have SNP in common: 0\n"
                                "    Include : 1\n    Exclude : 1\n"),
                  std::string::npos)
            << r.output;
    }
    const struct {
        // An include switch with an empty list selects nothing. The chromosomes 1 and 2 are
        // printed in reverse order. The number 30 is set in every row but takes rs5 out only where
        // use_chrx is on, as the last row shows.
        std::vector<int32_t> include_chr, exclude_chr;
        bool use_include_chr, use_exclude_chr, use_chrx;
        const char* flags;
        const char* line;
    } cases[] = {
        {{}, {}, true, false, false, "0 0 0 0 0", " Include Chr(s)\n\n"},
        {{1, 2}, {}, true, false, false, "1 1 1 0 0", "   Chr:   2     1\n"},
        {{}, {1}, false, true, false, "0 0 1 1 1", " Exclude SNP: 2\n"},
        {{}, {}, false, false, true, "1 1 1 1 0", " SNP in chr >= chrX: 1\n SNP in chrX: 1\n"},
        {{}, {}, false, false, false, "1 1 1 1 1", " Maximum Available SNP for calculations: 5\n"},
    };
    for (const auto& c : cases) {
        reset_units();
        snp_info info;
        info.use_include_chr = c.use_include_chr;
        info.use_exclude_chr = c.use_exclude_chr;
        // The list is sized before it is filled, and the 0-based std::vector index is moved up by
        // one for Vec.
        info.include_chr_list = Vec<int32_t>(static_cast<int64_t>(c.include_chr.size()));
        for (size_t e = 0; e < c.include_chr.size(); ++e)
            info.include_chr_list(e + 1) = c.include_chr[e];
        info.exclude_chr_list = Vec<int32_t>(static_cast<int64_t>(c.exclude_chr.size()));
        for (size_t e = 0; e < c.exclude_chr.size(); ++e)
            info.exclude_chr_list(e + 1) = c.exclude_chr[e];
        info.use_chrx = c.use_chrx;
        info.chrx_number = 30;
        const auto r = read(info, file);
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(joined(info.snp_use_flag), c.flags) << c.line;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    }
    // An include list together with chromosomes: the named SNP on chromosome 5 stays in use.
    reset_units();
    testing::write_file("named.txt", "rs4\n");
    snp_info info;
    info.use_include_snp = true;
    info.include_snp_file = "named.txt";
    info.use_include_chr = true;
    // The two inclusions add up: rs1 and rs2 come in by chromosome 1 and rs4 by its name, while
    // rs3 and rs5 meet neither condition.
    info.include_chr_list = Vec<int32_t>{1};
    read(info, file);
    EXPECT_EQ(joined(info.snp_use_flag), "1 1 0 1 0");
}

TEST_F(SnpInfo, ChipPositionBeyondTheChipStops) {
    snp_info info;
    // The chip has three SNPs, so its positions may go up to 3 at most. SNP c claims position 5,
    // which is the one offending index in the message.
    const auto r = read(info, "SNP_ID CHR POS CHIP\na 1 1 1\nb 1 2 2\nc 1 3 5\n");
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" Chip:  1 numbers of SNP with index>0 (#snp):  3 numbers of snp "
                            "with index > #snp in chip:  1"),
              std::string::npos)
        << r.output;
}

// The sets hold positions on each chip, not SNP numbers. On chip 2, x1 has position 0 and is left
// out, so without a name file the X set is 2 3 4 on chip 1 and 2 3 on chip 2.
TEST_F(SnpInfo, SexChromosomeSets) {
    testing::write_file("chrx.txt", "x1\nx3\na5\n");
    testing::write_file("chry.txt", "y1\n");
    const char* file =
        "SNP_ID CHR POS CHIP_1 CHIP_2\na5 5 1 1 1\nx1 30 2 2 0\nx2 30 3 3 2\nx3 30 4 4 3\n"
        "y1 31 5 5 4\n";
    const struct {
        // The name file narrows the X set to x1 and x3. It also names a5, which stays out because
        // it lies on chromosome 5. The file name is set in both rows, but only the switch makes it
        // count.
        bool chrx_file;
        const char *list1, *list2;
    } cases[] = {{false, "2 3 4", "2 3"}, {true, "2 4", "3"}};
    for (const auto& c : cases) {
        reset_units();
        snp_info info;
        info.use_chrx = info.use_chry = true;
        info.chrx_number = 30;
        info.chry_number = 31;
        info.use_include_snp_chrx = c.chrx_file;
        info.include_snp_chrx_file = "chrx.txt";
        info.use_include_snp_chry = true;
        info.include_snp_chry_file = "chry.txt";
        const auto r = read(info, file);
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(joined(info.chrx_list(1)), c.list1);
        EXPECT_EQ(joined(info.chrx_list(2)), c.list2);
        EXPECT_EQ(joined(info.chry_list(1)), "5");
        EXPECT_EQ(joined(info.chry_list(2)), "4");
        EXPECT_EQ(joined(info.snp_use_flag), "1 0 0 0 0");  // X and above leave the selection
        EXPECT_NE(r.output.find("by chrY\n  Chip   1:        1\n  Chip   2:        1\n"),
                  std::string::npos)
            << r.output;
        // Names are printed padded to 50 characters: two for y1 and 48 spaces.
        EXPECT_NE(r.output.find("\ny1" + std::string(48, ' ') + "\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace quarnel
