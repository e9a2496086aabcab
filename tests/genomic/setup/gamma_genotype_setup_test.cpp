// SETUP_GENOMIC_GAMMA and the cross-reference index on a 10-animal pedigree with animals 7, 3
// and 9 genotyped at five markers (indices worked by hand), and its stops.
#include "genomic/setup/gamma_genotype_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "genomic/setup/setup_driver.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

constexpr int ped_unit = 65;

// The pedigree, the genotypes and their paths are ready before each test, but the cross-reference
// file is left to the test, since it is what varies.
class GammaGenotypeSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        dir_ = testing::scratch_folder("gamma_genotype_setup");
        testing::write_file(dir_ + "/ped.txt",
                            "1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n6 3 4\n7 5 6\n8 5 6\n9 7 8\n"
                            "10 7 8\n");
        // The animals are listed as 7, 3, 9, out of ascending order, so an index that sorted them
        // would not match the expected positions.
        testing::write_file(dir_ + "/snp", "A7   01252\nA3   12100\nA9   22011\n");
        // SETUP_GENOMIC_GAMMA takes the pedigree as a unit number, so the file must already be
        // open on it.
        open_unit(ped_unit, dir_ + "/ped.txt");
        genomic().opt.snp_file = dir_ + "/snp";
        genomic().opt.xref_file = dir_ + "/xref";
    }
    void TearDown() override {
        // The index is switched off and the units closed here because both outlive a test. A run
        // that stopped may have left some units open and others not, hence the check for a
        // connection.
        xrefid_index("OFF");
        for (int u : {ped_unit, genotype_unit, xref_unit})
            if (unit_connected(u)) close_unit(u);
        reset_genomic_state();
    }
    std::string dir_;
};

TEST_F(GammaGenotypeSetup, IndicesAndGenotypesOfTheListedAnimals) {
    testing::write_file(dir_ + "/xref", "7 A7\n3 A3\n9 A9\n");
    const testing::stop_result out = run_captured([] { SETUP_GENOMIC_GAMMA(ped_unit); });
    ASSERT_FALSE(out.stopped) << out.output;
    const auto& d = genomic().data;
    ASSERT_EQ(d.n_genotyped, 3);
    const int32_t ids[] = {7, 3, 9};
    for (int32_t k = 1; k <= 3; ++k) {
        EXPECT_EQ(d.genId(k), ids[k - 1]);
        // Column 4 is the way back from genId: genId(2) = 3 and pedigree_array(3, 4) = 2.
        EXPECT_EQ(d.pedigree_array(ids[k - 1], 4), k);
        EXPECT_EQ(d.animal_status(k), 0);
    }
    // The animals without genotypes follow in pedigree order, whatever the order of the
    // cross-reference file.
    const int32_t others[] = {1, 2, 4, 5, 6, 8, 10};
    ASSERT_EQ(d.nongenotyped_ids.size(), 7);
    for (int32_t k = 1; k <= 7; ++k) EXPECT_EQ(d.nongenotyped_ids(k), others[k - 1]);
    ASSERT_EQ(d.n_markers, 5);
    EXPECT_EQ(d.current_freq.size(), 5);
    const char* rows[] = {"01252", "12100", "22011"};
    // Rows follow the order of the genotype file, and subtracting '0' turns each digit into its
    // value. The 5 in the first row must be kept as read.
    for (int32_t i = 1; i <= 3; ++i)
        for (int32_t j = 1; j <= 5; ++j) EXPECT_EQ(d.z_by_animal(i, j), rows[i - 1][j - 1] - '0');
    // The last line is matched only up to its label, since the elapsed time changes from run to
    // run.
    for (const char* line :
         {" Setup of genotypes to estimate Gamma\n", " Number of Genotyped Animals: 3\n",
          " Reading SNP file\n",
          "    Format: integer genotypes (0 to 5) to double-precision array\n",
          "    Number of Genotyped animals: 3\n", "    Reading SNP file elapsed time: "})
        EXPECT_NE(out.output.find(line), std::string::npos) << line << out.output;
    EXPECT_NE(out.output.find("number of non genotyped animals"), std::string::npos);

    xrefid_index("ON");
    // The position is the line in the cross-reference file, so animal 9 is at 3, and an animal
    // that is not listed gets 0.
    EXPECT_EQ(xrefid_position(9), 3);
    EXPECT_EQ(xrefid_position(7), 1);
    EXPECT_EQ(xrefid_position(1), 0);
    EXPECT_TRUE(unit_connected(xref_unit));  // the open file was rewound, not closed
}

TEST_F(GammaGenotypeSetup, StopsOnBadCrossReferences) {
    struct bad_case {
        const char* xref;  // null: no file
        const char* message;
    };
    // In turn, animal 3 is listed twice, 11 exceeds the 10 animals of the pedigree, the file does
    // not exist, and X stands where a number is expected.
    const bad_case cases[] = {
        {"7 A7\n3 A3\n9 A9\n3 A3\n", " Genotype repeated - level: 3 - # of genotypes: 4 2 \n"},
        {"7 A7\n11 A11\n",
         " ERROR: ID in XrefID is bigger than the number of animals in pedigree."},
        {nullptr, "Error in open \""},
        {"7 A7\nX A3\n9 A9\n", "ERROR: lines mismatch"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        // The reset clears the options too, so both paths have to be given again for each case.
        reset_genomic_state();
        genomic().opt.snp_file = dir_ + "/snp";
        genomic().opt.xref_file = dir_ + (c.xref ? "/xref" : "/none");
        if (c.xref) testing::write_file(dir_ + "/xref", c.xref);
        // The case before stopped partway and may have left these units connected to its files.
        // The pedigree unit is not closed, because the later cases read from it again.
        for (int u : {genotype_unit, xref_unit})
            if (unit_connected(u)) close_unit(u);
        const testing::stop_result out = run_captured([] { SETUP_GENOMIC_GAMMA(ped_unit); });
        EXPECT_TRUE(out.stopped);
        EXPECT_NE(out.output.find(c.message), std::string::npos) << out.output;
    }
}

}  // namespace
}  // namespace quarnel
