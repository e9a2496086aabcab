// The M matrix A22i (G - A22) A22i made, saved and read back, against numpy's product
// (tests/tools/iod_products_reference.py).
#include "genomic/relationships/m_matrix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/mme/iod_reference.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Each test starts with A22i and GmA22 already in the genomic state, the two inputs that
// create_m_matrix takes from there. The reset in TearDown also clears the M and the options a test
// leaves behind.
class MMatrix : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        auto& d = genomic().data;
        d.n_genotyped = 4;
        d.genId = Vec<int32_t>{9, 7, 10, 4};
        INIT_DENSEM(d.A22i, 4);
        // The raw copy needs the storage that INIT_DENSEM has just set up, and the reference table
        // must be laid out in the same element order.
        std::memcpy(d.A22i.x.data(), inv_a22, sizeof(inv_a22));
        INIT_DENSEM(d.GmA22, 4);
        std::memcpy(d.GmA22.x.data(), m_gma22, sizeof(m_gma22));
    }
    void TearDown() override { reset_genomic_state(); }
    // Elements are compared by storage position, so ref_m has to follow the storage order of M.
    // The order is asserted first because the loop reads 16 elements.
    static void expect_m(double tol) {
        const densem& M = genomic().data.M;
        ASSERT_EQ(M.n, 4);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(M.x.data()[k], ref_m[k], tol) << k;
    }
};

TEST_F(MMatrix, MakeSaveAndReadBack) {
    // The matrix is saved under the bare name M_mat, so the working directory is moved to a
    // scratch folder for the whole test.
    scoped_directory here(scratch_folder("m_matrix"));
    auto& o = genomic().opt;
    o.M_mat.make = o.M_mat.save = true;
    const stop_result r = run_captured([] { create_m_matrix(); });
    ASSERT_FALSE(r.stopped) << r.output;
    expect_m(1e-13);
    EXPECT_EQ(genomic().data.GmA22.n, 0);  // released once M is formed
    EXPECT_TRUE(std::filesystem::exists("M_mat"));
    EXPECT_NE(r.output.find(" M = A22i * (G-A22) * A22i: \"M_mat\""), std::string::npos);
    EXPECT_NE(r.output.find("m_mat done."), std::string::npos);
    // Make again without GmA22: stops.
    const stop_result again = run_captured([] { create_m_matrix(); });
    // The first run released GmA22, so asking for M again has no input to work from.
    EXPECT_TRUE(again.stopped);
    EXPECT_NE(again.output.find("GmA22 and/or A22i not allocated. Review your options to make it."),
              std::string::npos);
    // Read only: the saved file gives M back.
    o.M_mat.make = o.M_mat.save = false;
    o.M_mat.read = true;
    // M is emptied first, so the values checked next can come only from the saved file.
    DESTROY_DENSEM(genomic().data.M);
    ASSERT_FALSE(run_captured([] { create_m_matrix(); }).stopped);
    expect_m(1e-13);
}

TEST_F(MMatrix, IdentityA22InverseGivesGmA22AndNoFlagsDoNothing) {
    auto& d = genomic().data;
    d.A22i.x.fill(0.0);
    for (int i = 1; i <= 4; ++i) d.A22i.x(i, i) = 1.0;
    genomic().opt.M_mat.make = true;
    const densem gma22 = d.GmA22;
    run_captured([] { create_m_matrix(); });
    EXPECT_EQ(d.M.x, gma22.x);
    genomic().opt.M_mat.make = false;
    const stop_result r = run_captured([] { create_m_matrix(); });
    // With make, save and read all off, the headings and flags are the whole output.
    EXPECT_EQ(r.output, " M_mat\n create F\n read F\n m_mat done.\n");
}

}  // namespace
}  // namespace quarnel::testing
