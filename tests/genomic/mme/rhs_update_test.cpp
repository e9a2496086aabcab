// The right-hand-side update by solving with G and A22 against numpy's solves
// (tests/tools/iod_products_reference.py), and the per-block pairs of "xAoldxGold".
#include "genomic/mme/rhs_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/mme/iod_reference.h"
#include "genomic/state/genomic_state.h"
#include "model/model.h"
#include "sparse/sparsem_options.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Runs the right-hand-side update that solves with G and A22 for two rounds and compares it with
// stored references. A round takes the solutions and the old results, one column of Gold and Aold
// per block, changes rhs_ and d_, and leaves the new results in a file. The caller has to read
// those pairs back into Gold and Aold before the next round. A second test covers the early return
// for zero solutions and two stops.
constexpr int neq = 36;

// The diagonal Ginv splits the two traits into separate blocks, so each trait has its own pair of
// old results. G_ is A22_ with 0.3 added to the diagonal, which makes the two solves give
// different answers.
class RhsUpdate : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_model();
        reset_sparsem_options();
        auto& d = genomic().data;
        d.n_genotyped = 4;
        d.max_ped_code = 10;
        d.genId = Vec<int32_t>{9, 7, 10, 4};
        allocate_model_arrays(model_desc, 2, 1);
        model_desc.group_size(1) = 1;
        model_desc.G(1)(1, 1) = 2.0, model_desc.G(1)(2, 2) = 1.5;  // two blocks
        INIT_DENSEM(A22_, 4);
        std::memcpy(A22_.x.data(), a22_by_columns, sizeof(a22_by_columns));
        INIT_DENSEM(G_, 4);
        G_.x = A22_.x;
        for (int i = 1; i <= 4; ++i) G_.x(i, i) += 0.3;
        x_.resize(neq);
        for (int k = 1; k <= neq; ++k) x_(k) = ((k * 37) % 11 - 5) / 4.0;
        rhs_.resize(neq);
        for (int k = 1; k <= neq; ++k) rhs_(k) = k / 8.0;
        // No reference or zero check would accept a leftover 7.0, so the tests show that the
        // update overwrites d_ and does not add to it.
        d_.resize(neq, 7.0);
    }
    void TearDown() override {
        reset_genomic_state();
        reset_model();
        reset_sparsem_options();
    }
    densem G_, A22_;
    Vec<double> x_, rhs_, d_;
    const Vec<int32_t> off_{0};
};

TEST_F(RhsUpdate, TwoBlocksTwoRoundsThroughTheFile) {
    scoped_directory here(scratch_folder("rhs_update"));
    // First round: no file, so the old results are zero.
    Vec<double> a(4), g(4);
    const stop_result r0 = run_captured([&] { read_aold_gold(a, &g, 1); });
    EXPECT_NE(r0.output.find("Reading Aold, Gold NOT EXIST quick return"), std::string::npos);
    Mat<double> Gold(4, 2, 0.0), Aold(4, 2, 0.0);
    ASSERT_FALSE(run_captured([&] {
                     update_rhs_solving_g_a22(rhs_, x_, Gold, Aold, 1, off_, 1, 2, G_, A22_, d_);
                 }).stopped);
    for (int k = 1; k <= neq; ++k) {
        EXPECT_NEAR(rhs_(k), ref_rhs1[k - 1], 1e-10) << k;  // each block's entries added once
        EXPECT_NEAR(d_(k), ref_d1[k - 1], 1e-10) << k;
    }
    // Two pairs of records of 4 values: 4 x (8 + 32) bytes.
    EXPECT_EQ(std::filesystem::file_size(aold_gold_file), 160u);
    // Second round blends with each block's own pair.
    for (int b = 1; b <= 2; ++b) {
        run_captured([&] { read_aold_gold(a, &g, b); });
        for (int i = 1; i <= 4; ++i) Aold(i, b) = a(i), Gold(i, b) = g(i);
    }
    for (int k = 1; k <= neq; ++k) {
        rhs_(k) = k / 8.0;
        // The solutions change between the rounds, x_(1) from -0.25 to 0.125, while rhs_ goes back
        // to its start, so the first round reaches the second reference only through Gold and
        // Aold.
        x_(k) = x_(k) * 0.5 + 0.25;
    }
    run_captured(
        [&] { update_rhs_solving_g_a22(rhs_, x_, Gold, Aold, 1, off_, 1, 2, G_, A22_, d_); });
    for (int k = 1; k <= neq; ++k) EXPECT_NEAR(rhs_(k), ref_rhs2[k - 1], 1e-10) << k;
    run_captured([&] { read_aold_gold(a, &g, 2); });
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(a(i), ref_aold_block2[i - 1], 1e-10);
        EXPECT_NEAR(g(i), ref_gold_block2[i - 1], 1e-10);
    }
    // Rewriting block 1 keeps block 2; a block the file lacks reads as zeros.
    const Vec<double> ones{1.0, 1.0, 1.0, 1.0};
    run_captured([&] { save_aold_gold(ones, &ones, 1); });
    Vec<double> a2(4), g2(4);
    run_captured([&] { read_aold_gold(a2, &g2, 2); });
    // Here a and g still hold block 2 as read before block 1 was rewritten. Exact comparison is
    // right because the same stored values are read twice.
    EXPECT_TRUE(a2 == a && g2 == g);
    run_captured([&] { read_aold_gold(a2, &g2, 3); });
    EXPECT_EQ(a2, (Vec<double>{0.0, 0.0, 0.0, 0.0}));
    // Without Gold only the first record of the pair is read.
    run_captured([&] { read_aold_gold(a2, nullptr, 1); });
    EXPECT_EQ(a2, ones);
}

TEST_F(RhsUpdate, ZeroSolutionsAndRefusals) {
    scoped_directory here(scratch_folder("rhs_update"));
    Mat<double> old(4, 2, 0.0);
    const Vec<double> before = rhs_;
    Vec<double> zero(neq, 0.0);
    const stop_result r = run_captured(
        [&] { update_rhs_solving_g_a22(rhs_, zero, old, old, 1, off_, 1, 2, G_, A22_, d_); });
    EXPECT_NE(r.output.find("all solutions zero, quick return"), std::string::npos);
    EXPECT_EQ(rhs_, before);
    EXPECT_EQ(d_, Vec<double>(neq, 0.0));
    // The quick return comes before the file is written, so a round with zero solutions leaves no
    // pair behind.
    EXPECT_FALSE(std::filesystem::exists(aold_gold_file));
    const stop_result g = run_captured(
        [&] { update_rhs_solving_g_a22(rhs_, x_, old, old, 1, off_, 1, 2, G_, A22_, d_, false); });
    EXPECT_TRUE(g.stopped);
    EXPECT_NE(g.output.find("doing update rhs by GimA22i not implemented"), std::string::npos);
    // One column of old results cannot serve two blocks, and the update must stop instead of
    // reading past the matrix.
    Mat<double> one(4, 1, 0.0);
    const stop_result s = run_captured(
        [&] { update_rhs_solving_g_a22(rhs_, x_, one, one, 1, off_, 1, 2, G_, A22_, d_); });
    EXPECT_TRUE(s.stopped);
    EXPECT_NE(s.output.find("no previous results for block"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::testing
