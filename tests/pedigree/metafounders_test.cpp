// Metafounder and A22star set-up: fixture pedigree with two metafounders and its Gamma in both
// layouts; the saved inbreeding file and Scale_k line against gfortran-written goldens
// (tests/tools/metafounder_goldens.f90); the Gamma reader's statuses; the external F reader.
#include "pedigree/metafounders.h"

#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Animals 1..5 and metafounders 6, 7 (Gamma 0.8, 0.3, 0.6). By hand: F1 = G12/2 = 0.15, F2 =
// G11/2 = 0.4, F3 = G22/2 = 0.3, a(1,2) = (G11 + G12)/2 = 0.55 so F4 = 0.275, a(4,3) = (a(1,3)
// + a(2,3))/2 = (0.45 + 0.3)/2 so F5 = 0.1875; metafounders Gkk - 1.
const char* const fixture_ped = "1 6 7\n2 6 6\n3 7 7\n4 1 2 extra words\n5,4,3\n";
const double fixture_F[] = {0.15, 0.4, 0.3, 0.275, 0.1875, -0.2, -0.4};
const char* const saved_golden =
    "1   0.15000000     0\n2   0.40000000     0\n3   0.30000000     0\n4   0.27500000     0\n"
    "5   0.18750000     0\n6  -0.20000000     1\n7  -0.40000000     1\n";

struct MetafounderSetup : ::testing::Test {
    std::string dir = testing::scratch_folder("metafounders");
    std::string ped = dir + "/ped.txt";
    void SetUp() override {
        reset_metafounder_state();
        testing::write_file(ped, fixture_ped);
    }
    void TearDown() override { reset_metafounder_state(); }
};

TEST_F(MetafounderSetup, ListAndMatrixLayoutsGiveTheSameSetUp) {
    struct layout_case {
        const char* layout;
        const char* text;
    };
    const layout_case cases[] = {{"list", "1 1 0.8\n1 2 0.3\n2 2 0.6\n2 1 0.3\n"},
                                 {"matrix", "0.8\n0.3\n0.3 0.6\n"}};
    for (const auto& c : cases) {
        const std::string gamma = dir + "/gamma_" + c.layout, saved = dir + "/F_" + c.layout;
        testing::write_file(gamma, c.text);
        metafounder_info info;
        int32_t status = -9;
        metafounder_setup_options opt;
        opt.layout = c.layout;
        opt.verbosity = 1;
        opt.save_file = saved + "   ";
        Vec<int32_t> newid(5, 0);
        opt.new_numbers = &newid;
        const auto r =
            testing::run_captured([&] { setup_metafounders(ped, gamma, info, status, opt); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(status, 0) << r.output;
        EXPECT_NE(r.output.find(" * the number of real animals          5\n"
                                " * the number of IDs                   7\n"
                                " * the number of metafounders          2\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(" * Gamma =\n     0.8000      0.3000    \n"), std::string::npos);
        EXPECT_NE(r.output.find(" * Scale_k =  0.8500    \n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(" * saving inbreeding coefficients to \"" + saved + "\"\n"),
                  std::string::npos);
        EXPECT_EQ(testing::read_file(saved), saved_golden);
        EXPECT_EQ(info.nmf, 2);
        EXPECT_EQ(info.nanim, 5);
        EXPECT_DOUBLE_EQ(info.Scale_k, 0.85);
        for (int i = 1; i <= 7; ++i) EXPECT_NEAR(info.f[i], fixture_F[i - 1], 1e-15) << i;
        EXPECT_EQ(info.f[0], 0.0);
        // D(4) = 0.5 - (F1 + F2)/4; D(1) from the metafounders' own F.
        EXPECT_NEAR(info.d(4), 0.5 - 0.25 * (0.15 + 0.4), 1e-15);
        EXPECT_NEAR(info.d(1), 0.5 - 0.25 * (-0.2 - 0.4), 1e-15);
        // The generalized inverse of the (positive definite) Gamma.
        EXPECT_NEAR(info.gammainv(1, 1), 0.6 / (0.48 - 0.09), 1e-12);
        EXPECT_NE(newid(5), 0);
    }
}

TEST(MetafounderScaleK, TwoByTwo) {
    Mat<double> G(2, 2);
    G(1, 1) = G(2, 2) = 1.0;
    G(1, 2) = G(2, 1) = 0.5;
    EXPECT_DOUBLE_EQ(metafounder_scale_k(G), 0.75);
}

// Failing set-ups: each status with the record released (or untouched) as specified.
TEST_F(MetafounderSetup, FailureStatuses) {
    struct failure_case {
        const char* layout;
        const char* text;  // null: no Gamma file
        int32_t status;
        const char* info;  // the read_gamma line, or null
    };
    const failure_case cases[] = {
        {"list", "1 2 2.5\n", 2, " * info in read_gamma: abnormal value of gamma   \n"},
        {"list", "1 2 0.3\n1 2 0.4\n", 2, " * info in read_gamma: redundant element         \n"},
        {"list", "1 3 0.3\n", 2, nullptr},
        {"matrix", "0.8 0.3\n", 2, " * info in read_gamma: incomplete matrix         \n"},
        {"list", nullptr, -2, nullptr},
    };
    int k = 0;
    for (const auto& c : cases) {
        const std::string gamma = dir + "/bad" + std::to_string(++k);
        if (c.text) testing::write_file(gamma, c.text);
        metafounder_info info;
        int32_t status = -9;
        metafounder_setup_options opt;
        opt.layout = c.layout;
        const auto r =
            testing::run_captured([&] { setup_metafounders(ped, gamma, info, status, opt); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(status, c.status) << k;
        if (c.info) {
            EXPECT_NE(r.output.find(c.info), std::string::npos) << r.output;
        }
        if (c.status == 2) {
            EXPECT_EQ(info.nmf, 0);
            EXPECT_TRUE(info.f.empty());
        }
    }
    // No metafounders: status 1, record untouched.
    testing::write_file(ped, "1 0 0\n2 1 0\n");
    metafounder_info info;
    int32_t status = -9;
    setup_metafounders(ped, dir + "/none", info, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(info.nmf, 0);
    // A pedigree file that cannot be opened stops the run.
    const auto r = testing::run_captured(
        [&] { setup_metafounders(dir + "/missing.ped", dir + "/none", info, status); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("cant open pedfile"), std::string::npos);
}

// Not reading Gamma on a fresh record: the set-up says the matrix is zero and goes on with it.
TEST_F(MetafounderSetup, GammaNotReadOnFreshRecordIsZero) {
    metafounder_info info;
    int32_t status = -9;
    metafounder_setup_options opt;
    opt.read_matrix_flag = false;
    const auto r = testing::run_captured([&] { setup_metafounders(ped, "", info, status, opt); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.output.find(" not reading gamma\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("it is zero"), std::string::npos);
    EXPECT_FALSE(metafounder_state().read_gamma_flag);  // kept for later calls
    EXPECT_EQ(info.f[1], 0.0);
}

TEST_F(MetafounderSetup, A22starComputedAndReadInbreeding) {
    const std::string sigma = dir + "/sigma";
    testing::write_file(sigma, "1 1 1.2\n2 2 1.1\n");
    metafounder_info info;
    int32_t status = -9;
    metafounder_setup_options opt;
    opt.verbosity = 1;
    const auto r = testing::run_captured([&] { setup_a22star(ped, sigma, info, status, opt); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(status, 0);
    EXPECT_NE(r.output.find(" * the number of UPGs                  2\n"), std::string::npos);
    EXPECT_NE(r.output.find(" * Sigma =\n"), std::string::npos);
    // Groups are unknown parents for the animals; the groups take Sigma(j, j) - 1.
    EXPECT_EQ(info.f[4], 0.0);
    EXPECT_NEAR(info.f[6], 0.2, 1e-15);
    EXPECT_NEAR(info.f[7], 0.1, 1e-15);
    EXPECT_FALSE(info.compute_scale_k);

    // External file: animals given, groups from Sigma; an ID above the largest ends with -2.
    const std::string ext = dir + "/ext";
    testing::write_file(ext, "4 0.125\n6 0.5\n");
    opt.inbreeding_file = ext;
    opt.verbosity = 0;
    testing::run_captured([&] { setup_a22star(ped, sigma, info, status, opt); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.f[4], 0.125);
    EXPECT_EQ(info.f[6], 0.5);
    EXPECT_NEAR(info.f[7], 0.1, 1e-15);
    testing::write_file(ext, "4 0.125\n8 0.5\n");
    testing::run_captured([&] { setup_a22star(ped, sigma, info, status, opt); });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(info.nmf, 0);
    std::vector<double> f(8, 9.0);
    int32_t st = 0;
    read_a22star_inbreeding(ext, 5, 7, Mat<double>(2, 2), f, st);
    EXPECT_EQ(st, -2);
    testing::write_file(ext, "4 1.5\n");
    read_a22star_inbreeding(ext, 5, 7, Mat<double>(2, 2), f, st);
    EXPECT_EQ(st, 3);
    read_a22star_inbreeding(dir + "/nofile", 5, 7, Mat<double>(2, 2), f, st);
    EXPECT_EQ(st, -1);
}

}  // namespace
}  // namespace quarnel
