// The set-up's modes that this program's options never switch on, driven by setting the module
// state: the metafounder checks of the entry, the settings of the T-factor mode, A22 with
// metafounders, under A22star and with selfing (numbers by tests/tools/setup_modes_reference.py
// or by hand), the block APY road from packed genotypes through the driver, and the stop on
// unqualified animals without a dense A22-inverse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/apy_packed_fixture.h"
#include "genomic/state/genomic_state.h"
#include "genomic/matrixfiles/matrix_files.h"
#include "genomic/relationships/metafounder_defaults.h"
#include "genomic/setup/setup_driver.h"
#include "genomic/setup/setup_saves.h"
#include "model/model.h"
#include "pedigree/metafounders.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The unit that files() opens ped.txt on. The tests hand the same number to the set-up calls, so
// the pedigree must be connected here before any of them runs.
constexpr int ped_unit = 53;
// Seen at a given place in the output, this rule shows that the entry's checks let the run go on
// to the driver, which prints it. The tests use it as the mark of a passed check.
const char* const heading_rule =
    "\n *--------------------------------------------------------------*\n";
// Compared with the whole output of a stopped run, so one changed blank or line break fails the
// last test.
const char* const unqualified_box =
    " **************************************************************************\n"
    " ERROR: Animals with unqualified genotypes were found.\n"
    "   On noA22directinv mode, all genotyped animals must be qualified.\n"
    "   To generate \"clean\" data, add OPTION saveCleanSNPs to a parameter file.\n"
    "   Please run the program again after preparing the new data file,\n"
    "   or just turn off quality-control with \"no_quality_control\" option.\n"
    " **************************************************************************\n";

// The modes live in module-wide state, so each test starts and ends with that state reset and
// works in its own folder. SetUp runs once per test and not once per table row, so the loops in
// the tests have to do their own resetting between cases.
class SetupModes : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_all();
        // This has to come before the first write_file, because all file names in these tests are
        // relative and should land in the scratch folder.
        here_.emplace(testing::scratch_folder("setup_modes"));
        testing::write_file("snp.txt", "");
        genomic_options& o = genomic().opt;
        o.H_method = 3;
        o.snp_file = fit("snp.txt", 100);
        o.xref_file = fit("snp.txt_XrefID", 100);
    }
    void TearDown() override {
        here_.reset();
        reset_all();
    }
    // Clears units, genomic state, both parts of the metafounder state and the model together. A
    // flag left over in any of them could send the next case down another road. Options set before
    // this call are lost, so a case must set its own afterwards.
    static void reset_all() {
        reset_units();
        reset_genomic_state();
        reset_metafounder_module();
        reset_metafounder_state();
        reset_model();
    }
    // The pedigree open on ped_unit and the cross-reference file of the genotyped animals.
    static void files(const char* pedigree, const char* xref) {
        // The loops call this again while the unit may still hold the previous case's pedigree, so
        // it is closed before ped.txt is rewritten and opened anew.
        if (unit_connected(ped_unit)) close_unit(ped_unit);
        testing::write_file("ped.txt", pedigree);
        testing::write_file("snp.txt_XrefID", xref);
        open_unit(ped_unit, "ped.txt");
    }
    // Optional, so that the folder can be entered in SetUp and left in TearDown instead of at
    // construction and destruction of the fixture.
    std::optional<testing::scoped_directory> here_;
};

// Every case ends in a stop with status 1, so the status cannot tell the cases apart; the
// beginning of the output does. With metafounders off, whichfreq 2 and tunedG 2 draw no warning.
// With them on, each setting is checked by itself, and the frequency warning comes before the
// tuning one.
TEST_F(SetupModes, MetafounderModeNeedsItsRecordsAndWarnsAboutOptions) {
    const std::string developers =
        "For developers: the structure of metafounders must be initialized\n"
        "before calling setup_genomic().\n";
    const std::string freq_warning =
        "\nWARNING: Allele frequencies should be 0.5 with metafounders, but\n"
        "         this is not the current option. Use \"OPTION whichfreq 1\"\n"
        "         to change the behavior.\n\n";
    const std::string tune_warning =
        "\nWARNING: Tuning should be off with metafounders, but this is not\n"
        "         the current option. Use \"OPTION tunedG 0\"\n"
        "         to change the behavior.\n\n";
    // The three states of the metafounder records: no entries at all, one entry with default
    // contents, and one entry with its counts filled in. The first two must be refused alike.
    enum records { none, unfilled, ready };
    struct guard_case {
        bool metafounders;
        records rec;
        int32_t whichfreq, tunedG;
        std::string want_start;  // what the output begins with
    };
    const guard_case cases[] = {
        {false, none, 2, 2, heading_rule},
        {true, none, 1, 0, developers},
        {true, unfilled, 1, 0, developers},
        {true, ready, 2, 2, freq_warning + tune_warning + heading_rule},
        {true, ready, 2, 0, freq_warning + heading_rule},
        {true, ready, 1, 2, tune_warning + heading_rule},
        {true, ready, 1, 0, heading_rule},
    };
    for (const guard_case& c : cases) {
        SCOPED_TRACE(c.want_start);
        // Only the metafounder module and the units are reset here. The genomic options stay from
        // case to case, which works because each case assigns the three that it depends on.
        reset_metafounder_module();
        reset_units();
        files("1 0 0\n2 0 0\n", "1\n");
        metafounder_module_state& mf = metafounder_module();
        mf.metafounders_in_use = c.metafounders;
        if (c.rec != none) {
            mf.setup.assign(1, metafounder_info{});
            mf.subp.assign(1, sub_pedigree{});
            // This is the only difference between unfilled and ready, so the entry has to look at
            // the contents of the record and not just at the length of the vectors. The comma
            // keeps both assignments under the one condition.
            if (c.rec == ready) mf.setup[0].nmf = 1, mf.setup[0].nanim = 2;
        }
        genomic_options& o = genomic().opt;
        o.whichfreq = c.whichfreq;
        o.tunedG = c.tunedG;
        // The driver, once it runs, stops at the missing genotype file.
        o.snp_file = fit("missing.txt", 100);
        const auto r = run_captured([] { setup_genomic(1, ped_unit); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.status, 1);
        // If the output is shorter than the wanted start, substr from 0 returns what there is, and
        // the comparison fails without throwing.
        EXPECT_EQ(r.output.substr(0, c.want_start.size()), c.want_start) << r.output;
        // For a refusal the prefix is not enough: the note must be the entire output, which proves
        // that the driver never started.
        if (c.want_start == developers) {
            EXPECT_EQ(r.output, developers);
        }
    }
}

// The rows show the rule. Exactly one of beta and gamma may be non-zero; both zero and both
// non-zero stop. With beta, A22 and its inverse are made unless they are read: reading A22 cancels
// only its own make, while reading A22i cancels both. With gamma alone the earlier make flags stay
// as they were, on or off. With no_direct 1, neither is made nor read, even when the flags were on
// before.
TEST_F(SetupModes, TFactorModeTurnsOffWhatItCannotUseAndNeedsBetaOrGamma) {
    struct t_case {
        double beta, gamma;
        int32_t no_direct;
        bool a22_read, a22i_read, made_before;  // read flags, make flags of A22 and A22i before
        bool stops;
        bool a22_make, a22i_make;  // after
    };
    const t_case cases[] = {
        {0.05, 0.0, 0, false, false, false, false, true, true},
        {0.05, 0.0, 0, true, false, false, false, false, true},
        {0.05, 0.0, 0, false, true, false, false, false, false},
        {0.05, 0.0, 1, true, true, true, false, false, false},
        {0.0, 0.1, 0, false, false, false, false, false, false},
        {0.0, 0.1, 0, false, false, true, false, true, true},
        {0.0, 0.0, 0, false, false, false, true, false, false},
        {0.05, 0.1, 0, false, false, false, true, false, false},
    };
    for (const t_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.beta << " " << c.gamma << " " << c.no_direct << " "
                                          << c.a22_read << c.a22i_read << c.made_before);
        reset_units();
        reset_metafounder_module();
        files("1 0 0\n2 0 0\n3 1 2\n", "3\n1\n");
        genomic_options& o = genomic().opt;
        o.T.make = true;
        o.beta = c.beta;
        o.gamma = c.gamma;
        o.NoA22directinv = c.no_direct;
        o.A22.read = c.a22_read;
        o.A22i.read = c.a22i_read;
        o.A22.make = o.A22i.make = c.made_before;
        // From here to the loop below, everything the mode must switch off is switched on first,
        // so that the checks after the call cannot pass merely because a default was already off.
        o.apy_requested = o.apy_block = true;
        metafounder_module().metafounders_in_use = true;
        o.A22star = o.snp_svd = o.snp_eigen = true;
        o.tunedG = 2;
        o.delta = 0.25;
        // The opposite of the others: the mode must turn this one on, so it starts off.
        o.transpose_markers = false;
        // A22 and A22i are left out of this list because their flags come from the table row.
        for (matrix_descriptor* d : {&o.G, &o.Gi, &o.ApyG, &o.ApyGi, &o.GmA22, &o.GimA22i})
            d->make = d->read = true;
        const auto r = run_captured([] { setup_genotyped_animals(ped_unit); });
        if (c.stops) {
            EXPECT_TRUE(r.stopped);
            EXPECT_EQ(r.status, 1);
            const std::string tail =
                " Beta or gamma must be non-zero\n Use the options AlphaBeta and GammaDelta\n";
            // Only the end is compared, as the set-up may print other lines before it reaches this
            // check.
            EXPECT_TRUE(r.output.ends_with(tail)) << r.output;
            // After a stop the options may be half changed, so nothing more is checked for this
            // row.
            continue;
        }
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_FALSE(o.apy_requested || o.apy_block || o.A22star || o.snp_svd || o.snp_eigen);
        EXPECT_FALSE(metafounder_module().metafounders_in_use);
        EXPECT_EQ(o.tunedG, 0);
        EXPECT_EQ(o.delta, 0.0);
        EXPECT_TRUE(o.transpose_markers);
        for (const matrix_descriptor* d : {&o.G, &o.Gi, &o.ApyG, &o.ApyGi, &o.GmA22, &o.GimA22i})
            EXPECT_FALSE(d->make || d->read) << d->fname;
        EXPECT_EQ(o.A22.make, c.a22_make);
        EXPECT_EQ(o.A22i.make, c.a22i_make);
        // Without a dense A22-inverse the reads go as well; otherwise they stay.
        EXPECT_EQ(o.A22.read, c.a22_read && c.no_direct == 0);
        EXPECT_EQ(o.A22i.read, c.a22i_read && c.no_direct == 0);
    }
}

// Rows and columns follow the cross-reference order 5, 2, 4. With Gamma, animal 2 has group 6
// twice: 1 + 0.8/2 = 1.4. Animals 1 and 2 share (0.8 + 0.3)/2 = 0.55, so animal 4 has 1 + 0.55/2 =
// 1.275, and with animal 2 it has (0.55 + 1.4)/2 = 0.975. Animals 3 and 4 share (0.45 + 0.3)/2 =
// 0.375, so animal 5 has 1 + 0.375/2 = 1.1875.
TEST_F(SetupModes, A22FollowsTheMetafounderA22starOrSelfingMode) {
    // Animals 1..5 with the groups (metafounders) 6 and 7; Gamma 0.8, 0.3, 0.6.
    const char* const group_pedigree = "1 6 7\n2 6 6\n3 7 7\n4 1 2\n5 4 3\n";
    // Writes the upper triangle of Gamma beside the pedigree and registers ped.txt as the pedigree
    // of effect 1 with the given random type. It must run after files(), which writes ped.txt, and
    // after reset_all(), which would drop the records again.
    const auto prepare_groups = [](int32_t random_type) {
        testing::write_file("ped.txt_gamma", "1 1 0.8\n1 2 0.3\n2 2 0.6\n");
        std::vector<std::string> matrix{""};
        model_desc.ntrait = 1;
        DEFAULTS_AND_CHECKS_MF(1, {random_type}, {1}, {"ped.txt"}, matrix, {"list"}, nullptr, 0);
    };
    struct mode_case {
        const char* name;
        const char* pedigree;
        const char* xref;
        std::function<void()> prepare;
        double want[3][3];
        const char* builder_line;  // printed by the builder that the mode chooses
        int32_t groups;            // of the sub-pedigree; -1: none read
    };
    const mode_case cases[] = {
        {"metafounders",
         group_pedigree,
         "5\n2\n4\n",
         [&] { prepare_groups(random_type_metafounders); },
         {{1.1875, 0.6375, 0.825}, {0.6375, 1.4, 0.975}, {0.825, 0.975, 1.275}},
         "\n    Preparation for A22 computing with metafounders\n",
         2},
        // The groups count as unknown parents in A22 itself: by hand, 4 = 1 x 2, 5 = 4 x 3.
        {"A22star",
         group_pedigree,
         "5\n2\n4\n",
         [&] {
             // Set inside prepare and not before the loop, because reset_all() at the top of each
             // round clears the options.
             genomic().opt.A22star = true;
             prepare_groups(random_type_upg);
         },
         {{1.0, 0.25, 0.5}, {0.25, 1.0, 0.5}, {0.5, 0.5, 1.0}},
         "\n    Calculating A22 Matrix by Colleau OpenMP",
         2},
        {"selfing",
         "1 0 0 500\n2 1 1 1000\n3 1 2 2000\n4 2 3 1000\n5 0 0 1000\n",
         "4\n2\n3\n",
         [] { genomic().use_selfing = true; },
         {{3.6875, 2.75, 2.625}, {2.75, 3.0, 2.5}, {2.625, 2.5, 2.75}},
         "\n    D_Self coefficients read for       4 individuals\n",
         -1},
    };
    for (const mode_case& c : cases) {
        // The same mode runs with A22 asked for and not asked for. Without the request, the mode
        // alone must not build the matrix: its order stays 0 and the heading is not printed.
        for (bool make : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.name << " make " << make);
            reset_all();
            files(c.pedigree, c.xref);
            genomic_options& o = genomic().opt;
            o.snp_file = fit("snp.txt", 100);
            o.xref_file = fit("snp.txt_XrefID", 100);
            o.A22.make = make;
            ASSERT_FALSE(run_captured(c.prepare).stopped);
            // The genotyped animals have to be read from the cross-reference file first, since A22
            // is built over them and in their order.
            const auto r = run_captured([] {
                setup_genotyped_animals(ped_unit);
                setup_a22(1, ped_unit);
            });
            ASSERT_FALSE(r.stopped) << r.output;
            if (c.groups >= 0) {
                const sub_pedigree& subp = metafounder_module().subp.at(0);
                EXPECT_EQ(subp.nlist, 3);
                EXPECT_EQ(subp.ngroups, c.groups);
            }
            const densem& A22 = genomic().data.A22;
            if (!make) {
                EXPECT_EQ(A22.n, 0);
                EXPECT_EQ(r.output.find(" Creating A22 "), std::string::npos) << r.output;
                continue;
            }
            EXPECT_NE(r.output.find("\n Creating A22 \n"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(c.builder_line), std::string::npos) << r.output;
            ASSERT_EQ(A22.n, 3);
            // For selfing the order is 4, 2, 3, and the off-diagonals are means over the parents.
            // Animal 4 is 2 x 3, so with animal 2 it has (3.0 + 2.5)/2 = 2.75 and with animal 3
            // (2.5 + 2.75)/2 = 2.625. Animal 5 is neither genotyped nor an ancestor of a genotyped
            // one, which fits the 4 coefficients that the builder's line reports for five pedigree
            // lines.
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= 3; ++j)
                    EXPECT_NEAR(A22.x(i, j), c.want[i - 1][j - 1], 1e-14) << i << " " << j;
        }
    }
    // A22star with the records of another effect only: the developers' note.
    reset_all();
    files(group_pedigree, "5\n2\n4\n");
    genomic().opt.A22star = true;
    // No prepare step ran after the reset, so there is no metafounder record for effect 1. The
    // call goes straight to setup_a22, so the check does not depend on the genotyped animals
    // having been read.
    const auto r = run_captured([] { setup_a22(1, ped_unit); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("For developers: the structure of metafounders must be initialized"),
              std::string::npos);
}

// The block APY road as the options of "Apy 2" with the mode without a dense A22-inverse would
// set it, G neither tuned nor blended, stopped after the APY G: the blocks from the packed
// genotypes, the prints of high verbosity, and the core block read for SNP effects.
TEST_F(SetupModes, BlockApyRoadBuildsTheBlocksFromPackedGenotypes) {
    // File order: non-core, core, non-core, core, non-core; core in the third field.
    const int fixture_row[5] = {2, 0, 3, 1, 4};
    // The second and fourth lines carry the 1 and belong to fixture rows 0 and 1, the core. The
    // other lines hold rows 2, 3 and 4 in that order. The fixture's G is therefore already sorted
    // core first, and its indices can be used below without a permutation.
    const char* const xref = "3 a 0\n5 b 1\n4 c 0\n6 d 1\n2 e 0\n";
    std::string snp;
    for (int k : fixture_row) {
        snp += "ID" + std::to_string(k) + "  ";
        for (int32_t v : testing::apy_packed_genotypes[k]) snp += std::to_string(v);
        snp += "\n";
    }
    // These two matrices are not inverses of each other, and neither is the G of the fixture. When
    // they turn up in Gpp and Gppi, they can only have been read from the files and not computed.
    densem core, core_inverse;
    INIT_DENSEM(core, 2);
    INIT_DENSEM(core_inverse, 2);
    core.x(1, 1) = 2.0, core.x(1, 2) = core.x(2, 1) = 0.5, core.x(2, 2) = 3.0;
    core_inverse.x(1, 1) = 0.1, core_inverse.x(1, 2) = core_inverse.x(2, 1) = 0.2;
    core_inverse.x(2, 2) = 0.4;
    // The value 101 turns on the loud prints and, through the snpapy flags, also the reading of
    // the core block. The value 0 turns off both, so each run is the control of the other.
    for (int32_t msg : {0, 101}) {
        SCOPED_TRACE(msg);
        reset_all();
        files("1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n6 3 0\n", xref);
        testing::write_file("snp.txt", snp);
        genomic_options& o = genomic().opt;
        o.snp_file = fit("snp.txt", 100);
        o.xref_file = fit("snp.txt_XrefID", 100);
        o.msg = msg;
        o.H_method = 7;
        o.NoA22directinv = 1;
        o.apy_requested = o.apy_block = true;
        o.ApyGi.make = true;
        o.no_quality_control = true;
        o.stop_after_apyg = true;
        o.tunedG_first = o.tunedG_on = false;
        // With alpha 1 and beta 0 nothing of A22 is mixed in, and with tuning off as well the
        // blocks can be compared directly with the fixture's G.
        o.alpha = 1.0;
        o.beta = 0.0;
        o.snpapy = o.snpapy_read = msg > 0;
        // The rule picks the animals whose third cross-reference field equals 1, here 5 and 6,
        // which gives the two core animals expected below.
        apy_record& apy = genomic().data.apy;
        apy.type = 2;
        apy.subject = "p ";
        apy.op = "eq";
        apy.number = 1;
        apy.position = 3;
        // The files must exist before the set-up runs, so they are written here by the module's
        // own writer, under the same names as the members checked at the end.
        if (o.snpapy_read) {
            const auto w = write_options("full", true);
            ASSERT_FALSE(run_captured([&] {
                             printGmA22_densem(core, "Gpp", w);
                             printGmA22_densem(core_inverse, "Gppi", w);
                         }).stopped);
        }
        const auto r = run_captured([] {
            bool restart = false;
            SETUP_GENOMIC_MAIN(1, ped_unit, restart);
        });
        EXPECT_TRUE(r.stopped);
        // The stop after the APY G was asked for, so it must end with status 0 and not with that
        // of an error.
        EXPECT_EQ(r.status, 0) << r.output;
        for (const char* line :
             {"This routine supports minimal options and no quality control.",
              "\n Calculating G Matrix with APY\n", " This program stops by request.\n"})
            EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
        EXPECT_EQ(r.output.find(" Creating A22 "), std::string::npos);
        const auto& want = testing::apy_packed_g;
        // The blocks are the two core animals against the three others. Assertions are used
        // because the loops below index up to these sizes.
        ASSERT_EQ(apy.Gpp.rows(), 2);
        ASSERT_EQ(apy.gyy.size(), 3);
        for (int32_t q = 1; q <= 2; ++q) {
            // Only the lower triangle of the core block is compared, p from q upwards.
            for (int32_t p = q; p <= 2; ++p) EXPECT_NEAR(apy.Gpp(p, q), want[p - 1][q - 1], 1e-12);
            for (int32_t j = 1; j <= 3; ++j) EXPECT_NEAR(apy.Gpy(q, j), want[q - 1][j + 1], 1e-12);
        }
        // For the non-core animals only the diagonal is kept. The fixture counts from 0 with the
        // core first, so non-core animal j is at j + 1: the first one is at index 2.
        for (int32_t j = 1; j <= 3; ++j) EXPECT_NEAR(apy.gyy(j), want[j + 1][j + 1], 1e-12);
        // High verbosity: the first packed word of the first core animal (codes 2 3 1 3 2 1 3 3
        // 2 1 3 2 from the low bits up), the two per-animal vectors and the structure.
        const bool loud = msg >= 101;
        // Each code takes two bits, so the word is 2 + 3·4 + 1·16 + 3·64 + 2·256 and so on up to
        // 2·4194304, which makes 11990750. In the quiet run none of these lines may appear.
        for (const char* line : {"\n    11990750\n", "\n wjj   :", "\n denomY:", "APY structure"})
            EXPECT_EQ(r.output.find(line) != std::string::npos, loud) << line;
        const densem& Gpp = genomic().data.Gpp;
        const densem& Gppi = genomic().data.Gppi;
        ASSERT_EQ(Gpp.n, loud ? 2 : 0);
        ASSERT_EQ(Gppi.n, loud ? 2 : 0);
        for (int j = 1; j <= Gpp.n; ++j) {
            for (int i = 1; i <= Gpp.n; ++i) {
                // Compared exactly, not within a tolerance, so writing and reading back must not
                // lose a digit.
                EXPECT_EQ(Gpp.x(i, j), core.x(i, j));
                EXPECT_EQ(Gppi.x(i, j), core_inverse.x(i, j));
            }
        }
    }
}

// A stop needs both a non-zero no_direct and an animal with a non-zero status: 1 with 3 and 2 with
// 1 stop, while 1 with 0 and 0 with 3 pass. No reset is needed between rows, as each one assigns
// everything it uses.
TEST_F(SetupModes, UnqualifiedAnimalsStopTheModeWithoutDenseA22Inverse) {
    struct gate_case {
        int32_t no_direct;
        int32_t status2;  // status of the second of three genotyped animals
        bool stops;
    };
    for (const gate_case& c : {gate_case{1, 3, true}, gate_case{1, 0, false},
                               gate_case{0, 3, false}, gate_case{2, 1, true}}) {
        SCOPED_TRACE(::testing::Message() << c.no_direct << " " << c.status2);
        genomic_options& o = genomic().opt;
        // With reading off, the check sees the statuses assigned below.
        o.read_snp_data = false;
        o.NoA22directinv = c.no_direct;
        genomic().data.animal_status = Vec<int32_t>{0, c.status2, 0};
        const auto r = run_captured([] { setup_genotypes(); });
        EXPECT_EQ(r.stopped, c.stops);
        // A passing case must print nothing at all.
        EXPECT_EQ(r.output, c.stops ? unqualified_box : "");
        if (c.stops) {
            EXPECT_EQ(r.status, 1);
        }
    }
}

}  // namespace
}  // namespace quarnel
