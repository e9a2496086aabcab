// DEFAULTS_AND_CHECKS_MF on the metafounder fixture of the pedigree tests (animals 1..5,
// metafounders 6 and 7, Gamma 0.8, 0.3, 0.6; Scale_k 0.85 by hand there): default file names,
// forced options and their notice, the scaling of the leading covariance block by k, the status
// lines that stop, and the A22star branch (identity Sigma; a failed set-up stops).
#include "genomic/relationships/metafounder_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The last line is separated by commas and the others by blanks, so the pedigree reader meets both
// forms. Parents 6 and 7 have no line of their own, which is how they stand for metafounders.
const char* const mf_ped = "1 6 7\n2 6 6\n3 7 7\n4 1 2\n5,4,3\n";

// The ped path is built from dir, so dir must stay declared before it. Four separate global states
// are touched by the set-up, and each is reset before and after a test.
struct MetafounderDefaults : ::testing::Test {
    std::string dir = testing::scratch_folder("metafounder_defaults");
    std::string ped = dir + "/ped.txt";
    void SetUp() override {
        reset_genomic_state();
        reset_metafounder_module();
        reset_metafounder_state();
        reset_model();
        // With one trait, a group of 2 correlated effects takes the first 2 rows and columns of
        // its covariance matrix.
        model_desc.ntrait = 1;
        testing::write_file(ped, mf_ped);
    }
    void TearDown() override {
        reset_genomic_state();
        reset_metafounder_module();
        reset_metafounder_state();
        reset_model();
    }
};

TEST_F(MetafounderDefaults, MetafounderEffectGetsDefaultsAndKScaling) {
    // The file carries the default name, the pedigree name plus _gamma, because the matrix name of
    // effect 1 is passed empty and has to be filled in.
    testing::write_file(ped + "_gamma", "1 1 0.8\n1 2 0.3\n2 2 0.6\n");
    // A nonzero start makes the forced change to 0 visible.
    genomic().opt.tunedG = 2;
    std::vector<std::string> matrix{"", ""};
    // Effect 1: metafounders, group of 2 (b = 2); effect 2: an ordinary animal effect.
    std::vector<Mat<double>> cov(2, Mat<double>(3, 3, 1.0));
    cov[0](1, 1) = 4.0;
    cov[0](2, 2) = 6.0;
    cov[0](3, 3) = 5.0;
    const testing::stop_result out = run_captured([&] {
        // The covariances are passed by pointer and scaled in place, and the default file name is
        // written back into matrix, so both are inspected after the call.
        DEFAULTS_AND_CHECKS_MF(2, {14, 1}, {2, 1}, {ped, ped}, matrix, {"list", "list"}, &cov, 1);
    });
    ASSERT_FALSE(out.stopped) << out.output;
    EXPECT_EQ(matrix[0], ped + "_gamma");
    // Effect 2 has no metafounders, so its matrix name stays empty.
    EXPECT_EQ(matrix[1], "");
    const genomic_options& o = genomic().opt;
    EXPECT_EQ(o.tunedG, 0);
    EXPECT_EQ(o.whichfreq, 1);
    EXPECT_EQ(o.whichfreqScale, 1);
    EXPECT_TRUE(metafounder_module().metafounders_in_use);
    // Gamma has a mean diagonal of (0.8 + 0.6) / 2 = 0.7 and a mean over its four elements of (0.8
    // + 0.3 + 0.3 + 0.6) / 4 = 0.5, which gives k = 1 + 0.7 / 2 - 0.5 = 0.85.
    EXPECT_DOUBLE_EQ(metafounder_module().setup[0].Scale_k, 0.85);
    EXPECT_NE(out.output.find(" Metafounders: effect=1 gamma_file=" + ped + "_gamma format=list\n"),
              std::string::npos)
        << out.output;
    EXPECT_NE(out.output.find("\n Option changes for metafounders:\n"
                              " * whichfreq      = 1 (allele frequency set to 0.5 for centering)\n"
                              " * whichfreqScale = 1 (allele frequency set to 0.5 for scaling)\n"
                              " * tunedG         = 0 (no tuning on G)\n"),
              std::string::npos);
    EXPECT_NE(out.output.find(" * Matrix G (genetic covariances) is scaled with k=  0.8500"),
              std::string::npos);
    EXPECT_NE(out.output.find(" Original G"), std::string::npos);
    EXPECT_NE(out.output.find(" Scaled G"), std::string::npos);
    // The leading 2 x 2 block divided by k = 0.85; row and column 3 and effect 2 untouched.
    EXPECT_DOUBLE_EQ(cov[0](1, 1), 4.0 / 0.85);
    EXPECT_DOUBLE_EQ(cov[0](2, 2), 6.0 / 0.85);
    // Covariances inside the block are divided by k as well as the variances, which keeps the
    // correlation between the two effects unchanged.
    EXPECT_DOUBLE_EQ(cov[0](2, 1), 1.0 / 0.85);
    EXPECT_EQ(cov[0](3, 3), 5.0);
    // Element (1, 3) lies in a row of the block but in a column outside it, so it keeps its value.
    EXPECT_EQ(cov[0](1, 3), 1.0);
    EXPECT_EQ(cov[1](1, 1), 1.0);
}

TEST_F(MetafounderDefaults, FailedMetafounderSetUpStopsWithItsLine) {
    struct failure {
        const char* pedigree;
        bool gamma_file;
        const char* line;
    };
    // The first pedigree has no parent code beyond its own three animals, so no metafounder is
    // found although the Gamma file exists. The second has metafounders but is pointed at a file
    // that is not written.
    const failure cases[] = {
        {"1 0 0\n2 0 0\n3 1 2\n", true, " No metafounders in pedigree.\n"},
        {mf_ped, false, " Gamma file is not found.\n"},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(c.line);
        testing::write_file(ped, c.pedigree);
        // The bool becomes 1 or 0 in the name, so the case without a file looks for gamma_0 and
        // cannot pick up the gamma_1 written by the case before.
        const std::string gamma = dir + "/gamma_" + std::to_string(c.gamma_file);
        if (c.gamma_file) testing::write_file(gamma, "1 1 0.8\n");
        // A name given here is used as it stands, so the default built from the pedigree name does
        // not come into play.
        std::vector<std::string> matrix{gamma};
        const testing::stop_result out = run_captured(
            [&] { DEFAULTS_AND_CHECKS_MF(1, {14}, {1}, {ped}, matrix, {"list"}, nullptr, 0); });
        EXPECT_TRUE(out.stopped);
        EXPECT_NE(out.output.find(c.line), std::string::npos) << out.output;
        // The forced options and their notice come whatever the verbosity.
        EXPECT_NE(out.output.find(" Option changes for metafounders:"), std::string::npos);
    }
}

TEST_F(MetafounderDefaults, A22starUsesIdentitySigmaAndStopsOnFailure) {
    const char* groups = "1 6 7\n2 6 6\n3 7 7\n4 1 2\n5 4 3\n";
    testing::write_file(ped, groups);
    // A22star is switched on by an option, and of the two effects below only the second qualifies
    // for it.
    genomic().opt.A22star = true;
    std::vector<std::string> matrix{"", ""};
    // Effect 1 groups without A22star treatment type; effect 2 "add_an_upg".
    const testing::stop_result ok = run_captured([&] {
        DEFAULTS_AND_CHECKS_MF(2, {1, 4}, {1, 1}, {ped, ped}, matrix, {"", "list"});
    });
    ASSERT_FALSE(ok.stopped) << ok.output;
    // The default name is filled in even though no such file exists; the missing file then leads
    // to the identity matrix and not to a stop, unlike a missing Gamma file.
    EXPECT_EQ(matrix[1], ped + "_sigma");
    EXPECT_NE(ok.output.find(" A22star: effect=2 no sigma_file - using the identity matrix for "
                             "Sigma\n"),
              std::string::npos)
        << ok.output;
    // The A22star branch prepares a record without switching on metafounders for the
    // relationships. Records are kept by effect from 0, so effect 2 is setup[1], and its two
    // groups are 6 and 7.
    EXPECT_FALSE(metafounder_module().metafounders_in_use);
    EXPECT_EQ(metafounder_module().setup[1].nmf, 2);

    // An external inbreeding file naming an animal above the pedigree fails the set-up.
    const std::string ext = dir + "/ext";
    // The pedigree goes up to 7 with its groups, so the line for animal 4 is acceptable and the
    // one for 8 is what makes the set-up fail.
    testing::write_file(ext, "4 0.125\n8 0.5\n");
    genomic().opt.ReadExternalInbreeding = true;
    genomic().opt.inbreeding_file = ext;
    const testing::stop_result bad = run_captured(
        [&] { DEFAULTS_AND_CHECKS_MF(1, {4}, {1}, {ped}, matrix, {"list"}, nullptr, 0); });
    EXPECT_TRUE(bad.stopped);
    EXPECT_NE(bad.output.find(" Failed to setup a22star.\n"), std::string::npos) << bad.output;
}

TEST_F(MetafounderDefaults, NoEffectsAndAComputeKRequestThatStays) {
    std::vector<std::string> none;
    const testing::stop_result out =
        run_captured([&] { DEFAULTS_AND_CHECKS_MF(0, {}, {}, {}, none, {}, nullptr, 1, false); });
    // Without effects there is nothing to force, so even the notice of option changes, which
    // otherwise comes at verbosity 0 too, is absent.
    EXPECT_EQ(out.output, "");
    EXPECT_TRUE(metafounder_module().setup.empty());
    run_captured([&] { DEFAULTS_AND_CHECKS_MF(0, {}, {}, {}, none, {}); });
    EXPECT_FALSE(metafounder_module().compute_scale_k);
    // Without prepared records the set-up's users stop with the developers' note.
    const testing::stop_result missing = run_captured([] { require_metafounder_records(1); });
    EXPECT_TRUE(missing.stopped);
    EXPECT_NE(missing.output.find("For developers: the structure of metafounders must be "
                                  "initialized\nbefore calling setup_genomic().\n"),
              std::string::npos);
}

}  // namespace
}  // namespace quarnel
