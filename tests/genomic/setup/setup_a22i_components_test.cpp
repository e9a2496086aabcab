// The A22-inverse components phase driven directly on the ten-animal pedigree of the A22-inverse
// tests: the diagonal equals numpy's diag(inv(A22)) times omega (tests/tools/
// a22inverse_reference.py), Ai22 and Ai21 scale by omega while the factor of Ai11 does not, the
// saved file reads back (scaled once more by the run's omega), and unqualified animals are boxed.
#include "genomic/setup/setup_a22i_components.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/units.h"
#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/a22inverse/a22i_module.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Exercises setup_a22i_components by building, scaling, saving and reloading the blocks of the A22
// inverse. The fixture loads a pedigree, marks four animals as genotyped and names the component
// file; the test then runs the phase three times on the shared genomic and a22i module state. A
// first run at the omega left by the reset gives the reference blocks, a second at omega 0.5 saves
// its result, and a third reads that file back. The third run therefore depends on the second
// having saved.
constexpr int ped_unit = 64;

class SetupA22iComponents : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_a22i_module();
        dir_ = scratch_folder("setup_a22i_components");
        here_.emplace(dir_);  // the ordering writes "tornixe.ord"
        write_file(dir_ + "/ped.txt",
                   "1 0 0\n2 0 0\n3 1 2\n4 1 0\n5 3 4\n6 3 2\n7 5 6\n8 5 0\n9 7 8\n10 6 4\n");
        open_unit(ped_unit, dir_ + "/ped.txt");
        ASSERT_FALSE(run_captured([] { GET_PED(std::nullopt, ped_unit); }).stopped);
        auto& d = genomic().data;
        d.n_genotyped = 4;
        d.genId = Vec<int32_t>(4, 0);
        d.animal_status = Vec<int32_t>(4, 0);
        // The two index directions must agree: genId goes from genotype position to animal number,
        // and column 4 of the pedigree array goes back from the animal to its position.
        for (int32_t i = 1; i <= 4; ++i) {
            d.genId(i) = genotyped_animals[i - 1];
            d.pedigree_array(genotyped_animals[i - 1], 4) = i;
        }
        genomic().opt.lbin = false;
        genomic().opt.a22i_components_file = dir_ + "/A22icomponents";
    }
    void TearDown() override {
        close_unit(ped_unit);
        reset_a22i_module();
        reset_genomic_state();
    }
    std::string dir_;
    // Optional because the directory can be entered only once SetUp has made dir_.
    std::optional<scoped_directory> here_;
};

TEST_F(SetupA22iComponents, OmegaScalesTheComponentsAndTheSavedFileReadsBack) {
    genomic_options& o = genomic().opt;
    ASSERT_FALSE(run_captured([] { setup_a22i_components(1); }).stopped);
    a22i_module_state& m = a22i_module();
    // Copies, not references, because the next call writes scaled values into the module's own
    // arrays.
    const std::vector<double> ai22(m.Ai22.a.data(), m.Ai22.a.data() + m.Ai22.a.size());
    const std::vector<double> ai21(m.Ai21.a.data(), m.Ai21.a.data() + m.Ai21.a.size());
    const std::vector<double> ai11f(m.Ai11f.a.data(), m.Ai11f.a.data() + m.Ai11f.a.size());

    o.omega = 0.5;
    o.SaveA22InverseComponents = true;
    // Status 4 on the second animal brings out the box about unqualified genotypes, yet the run
    // goes on and its components are still checked for all four animals.
    genomic().data.animal_status(2) = 4;
    const stop_result built = run_captured([] { setup_a22i_components(1); });
    ASSERT_FALSE(built.stopped) << built.output;
    const std::string box =
        " **************************************************************************\n"
        " ERROR: Animals with unqualified genotypes were found.\n";
    EXPECT_EQ(built.output.find(box), 0u) << built.output;
    EXPECT_NE(built.output.find(" Creating Submatrices Ai22, Ai21, and the factor of Ai11 \n"),
              std::string::npos);
    EXPECT_NE(built.output.find(" Adjusting A22-inverse : Omega * A22-inverse      0.500\n"),
              std::string::npos);
    EXPECT_NE(built.output.find(" Saving components of A22-inverse in file: \"" + dir_ +
                                "/A22icomponents\""),
              std::string::npos);
    // The index (i - 1) * 5 walks the diagonal of a 4 by 4 matrix stored flat: positions 0, 5, 10
    // and 15.
    for (int32_t i = 1; i <= 4; ++i)
        EXPECT_NEAR(m.A22iD(i), 0.5 * inv_a22[(i - 1) * 5], 1e-12) << i;
    ASSERT_EQ(static_cast<size_t>(m.Ai22.a.size()), ai22.size());
    // Equality can be exact because a factor of 0.5 only changes the binary exponent.
    for (size_t k = 0; k < ai22.size(); ++k) EXPECT_EQ(m.Ai22.a.data()[k], 0.5 * ai22[k]);
    for (size_t k = 0; k < ai21.size(); ++k) EXPECT_EQ(m.Ai21.a.data()[k], 0.5 * ai21[k]);
    for (size_t k = 0; k < ai11f.size(); ++k) EXPECT_EQ(m.Ai11f.a.data()[k], ai11f[k]);

    // Read back with omega 0.5 again: the saved (halved) components halved once more.
    reset_a22i_module();
    o.SaveA22InverseComponents = false;
    o.ReadA22InverseComponents = true;
    // Back to 0, so that the box must be absent from the output of the read-back run.
    genomic().data.animal_status(2) = 0;
    const stop_result read = run_captured([] { setup_a22i_components(1); });
    ASSERT_FALSE(read.stopped) << read.output;
    EXPECT_EQ(read.output.find(" Reading components of A22-inverse from file: \"" + dir_ +
                               "/A22icomponents\""),
              0u)
        << read.output;
    EXPECT_EQ(read.output.find(" ERROR: Animals"), std::string::npos);
    for (int32_t i = 1; i <= 4; ++i)
        EXPECT_NEAR(m.A22iD(i), 0.25 * inv_a22[(i - 1) * 5], 1e-12) << i;
    for (size_t k = 0; k < ai22.size(); ++k) EXPECT_NEAR(m.Ai22.a.data()[k], 0.25 * ai22[k], 1e-12);
    for (size_t k = 0; k < ai11f.size(); ++k) EXPECT_NEAR(m.Ai11f.a.data()[k], ai11f[k], 1e-12);
}

}  // namespace
}  // namespace quarnel::testing
