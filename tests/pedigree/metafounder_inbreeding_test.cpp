// The metafounder inbreeding module: its pedigree checks, the numbering with metafounders first,
// the Gamma reader's checks, k, and F and D against the driver's Meuwissen-Luo with metafounders
// (itself checked against numpy) and the hand values of the fixture.
#include "pedigree/metafounder_inbreeding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/units.h"
#include "pedigree/inbreeding_driver.h"
#include "pedigree/pedigree_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Individuals 1..9, metafounders 10 and 11 (Gamma 0.8, 0.3, 0.6); 7 from the full sibs 4 x 6
// (both of 1 x 2), 8 from parent 4 x offspring 5. F1..F5 by hand: 0.15, 0.4, 0.3, 0.275, 0.1875.
const char* const module_ped =
    "1 10 11\n2 10 10\n3 11 11\n4 1 2\n5 4 3\n6 1 2\n7 4 6\n8 5 4\n9 8 7\n10 0 0\n11 0 0\n";
const char* const module_gamma = "10 10 0.8\n10 11 0.3\n11 10 0.3\n11 11 0.6\n";

struct MetafounderModule : ::testing::Test {
    std::string dir = testing::scratch_folder("mf_module");
    static constexpr int unit = 78;
    void SetUp() override { reset_mf_module(); }
    void TearDown() override {
        if (unit_connected(unit)) close_unit(unit);
        reset_mf_module();
    }
    testing::stop_result run(const char* ped, const char* gamma, bool matrix = false) {
        testing::write_file(dir + "/ped", ped);
        testing::write_file(dir + "/gamma", gamma);
        open_unit(unit, dir + "/ped");
        mf_module().ped_unit = unit;
        mf_module().gamma_file = "  " + dir + "/gamma  ";
        mf_module().gamma_is_matrix = matrix;
        return testing::run_captured([] { inbreeding_with_metafounders(); });
    }
};

TEST_F(MetafounderModule, InbreedingAgreesWithDriver) {
    for (bool matrix : {false, true}) {
        reset_mf_module();
        if (unit_connected(unit)) close_unit(unit);
        const auto r = run(module_ped, matrix ? "0.8 0.3\n0.3 0.6\n" : module_gamma, matrix);
        ASSERT_FALSE(r.stopped) << r.output;
        const auto& st = mf_module();
        EXPECT_NE(r.output.find(" number of metafounders:            2  real individuals "
                                "           9\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("k correction factor"), std::string::npos);
        EXPECT_DOUBLE_EQ(st.k, 0.85);
        EXPECT_EQ(st.new_to_id(1), 10);
        EXPECT_EQ(st.new_to_id(2), 11);
        // The same pedigree through the driver: metafounders are codes n + 1, n + 2 of 9.
        const Mat<int32_t> ped = pedtest::ped_of(
            {{10, 11}, {10, 10}, {11, 11}, {1, 2}, {4, 3}, {1, 2}, {4, 6}, {5, 4}, {8, 7}});
        std::vector<double> F(12, 0.0);
        inbreeding_request req;
        req.Gamma = &st.Gamma;
        int32_t status = -1;
        compute_inbreeding(ped.ref(), F, status, req);
        ASSERT_EQ(status, 0);
        for (int32_t i = 1; i <= 11; ++i) EXPECT_NEAR(st.F(i), F[i], 1e-15) << i;
        const double hand[] = {0.15, 0.4, 0.3, 0.275, 0.1875};
        for (int32_t i = 1; i <= 5; ++i) EXPECT_NEAR(st.F(i), hand[i - 1], 1e-15) << i;
        EXPECT_NEAR(st.D(1), 0.5 - 0.25 * (-0.2 - 0.4), 1e-15);
        EXPECT_EQ(st.D(10), 0.0);
        EXPECT_NEAR(st.Gamma_inv(1, 1), 0.6 / (0.48 - 0.09), 1e-12);
    }
}

TEST_F(MetafounderModule, BadInputStops) {
    struct stop_case {
        const char* ped;
        const char* gamma;
        const char* message;
    };
    const stop_case cases[] = {
        {"1 2 6\n2 0 0\n3 0 0\n4 0 0\n6 0 0\n", module_gamma,
         "max id do not match, there is a hole in the pedigree"},
        {"1 3 0\n2 0 0\n3 0 0\n", module_gamma, "is neither a metafounder nor an individual"},
        {"1 3 4\n2 0 0\n3 1 2\n4 0 0\n", "2 2 0.5\n4 4 0.5\n",
         "Animal not renumber, possible loop,Check pedigree!!"},
        {module_ped, "10 11 0.3\n10 11 0.4\n", "incoherent values for gamma"},
        {module_ped, "10 11 1.5\n", "incoherent values for gamma"},
        {module_ped, "10 9 0.5\n", "incoherent values for gamma"},  // 9 is no metafounder
    };
    for (const auto& c : cases) {
        reset_mf_module();
        if (unit_connected(unit)) close_unit(unit);
        const auto r = run(c.ped, c.gamma);
        EXPECT_TRUE(r.stopped) << c.ped;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        if (unit_connected(9001)) close_unit(9001);
    }
    // A missing Gamma file stops with its name.
    reset_mf_module();
    if (unit_connected(unit)) close_unit(unit);
    testing::write_file(dir + "/ped", module_ped);
    open_unit(unit, dir + "/ped");
    mf_module().ped_unit = unit;
    mf_module().gamma_file = dir + "/absent";
    const auto r = testing::run_captured([] { inbreeding_with_metafounders(); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("absent"), std::string::npos);
}

TEST_F(MetafounderModule, DNeedsComputedF) {
    mf_module().nped = 3;
    mf_module().ped_table = Mat<int32_t>(3, 4);
    init_inbreeding_mf();
    const auto r = testing::run_captured([] { compute_d_mf(); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("F not allocated or computed, stop"), std::string::npos);
}

// A pedigree listed youngest first, deeper than any fixed visit cap would allow per ID: a chain
// of 3000 individuals numbered without a false loop report.
TEST_F(MetafounderModule, DeepChainListedYoungestFirst) {
    const int32_t n = 3000;
    std::string ped;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t parent = i == n ? n + 1 : i + 1;
        ped +=
            std::to_string(i) + " " + std::to_string(parent) + " " + std::to_string(n + 2) + "\n";
    }
    ped += std::to_string(n + 1) + " 0 0\n" + std::to_string(n + 2) + " 0 0\n";
    const std::string gamma = std::to_string(n + 1) + " " + std::to_string(n + 1) + " 1\n" +
                              std::to_string(n + 2) + " " + std::to_string(n + 2) + " 1\n";
    const auto r = run(ped.c_str(), gamma.c_str());
    ASSERT_FALSE(r.stopped) << r.output.substr(0, 2000);
    EXPECT_EQ(mf_module().new_to_id(3), n);  // the oldest individual comes first
    EXPECT_EQ(mf_module().F(n), 0.0);
}

}  // namespace
}  // namespace quarnel
