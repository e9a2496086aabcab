// The block APY road from packed genotypes: the preparation (frequencies, their file,
// denominators, missing rate) and the APY blocks of G against numpy's VanRaden G with
// per-animal missing scaling (tests/tools/apy_setup_reference.py), and the method stops.
#include "genomic/gmatrix/apy_gmatrix.h"

#include <gtest/gtest.h>

#include <string>

#include "genomic/gmatrix/apy_packed_fixture.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Runs the packed-genotype road in its required order, preparation first and then the blocks, and
// compares the results with a reference G for the same five animals. Both phases work on one
// apy_record and on the global genomic state, which each test resets before and after. The
// reference is a plain C array counted from 0, in block order, while the record's blocks count
// from 1, hence the shifted indices.
const auto& packed_g = testing::apy_packed_g;
using testing::apy_packed_record;

TEST(ApyGMatrix, PackedRoadGivesVanRadenBlocksWithPerAnimalScaling) {
    reset_genomic_state();
    const std::string dir = testing::scratch_folder("apy_gmatrix");
    // The frequency and sum2pq files are read back by bare name, so the test must stay in its
    // scratch folder until the end.
    testing::scoped_directory here(dir);
    apy_record apy = apy_packed_record();
    genomic().data.n_genotyped = 5;
    const testing::stop_result prep = run_captured([&] { precreateg_apy(apy, 1, 2); });
    ASSERT_FALSE(prep.stopped) << prep.output;
    EXPECT_NEAR(apy.sum2pq, 5.9000000000000004, 1e-13);
    // One missing call among 5 x 12 = 60 genotypes is 1.667 per cent.
    EXPECT_NE(prep.output.find(" Genotypes missings (%):   1.667\n"), std::string::npos)
        << prep.output;
    const std::string freq = testing::read_file("freqdata.count_apy");
    // Each line takes 21 characters, so 42 cover two markers. Marker 1 has the genotypes 0, 1, 2,
    // 1, 0: 4 / (2 x 5) = 0.4.
    EXPECT_EQ(freq.substr(0, 42), "         1  0.400000\n         2  0.500000\n");
    EXPECT_EQ(freq.substr(42, 21), "         3  0.500000\n");  // over the four called
    const testing::stop_result built = run_captured([&] { calculate_g_matrix_apy(apy, 1); });
    ASSERT_FALSE(built.stopped) << built.output;
    EXPECT_NE(built.output.find(" Calculating G Matrix with APY\n"), std::string::npos);
    for (int32_t q = 1; q <= 2; ++q) {
        // Just the lower triangle of Gpp is compared; the upper one is no part of the check.
        for (int32_t p = q; p <= 2; ++p) EXPECT_NEAR(apy.Gpp(p, q), packed_g[p - 1][q - 1], 1e-12);
        // Non-core animal j is reference column j + 1, after the two core animals: Gpy(2, 3) is
        // packed_g[1][4].
        for (int32_t j = 1; j <= 3; ++j) EXPECT_NEAR(apy.Gpy(q, j), packed_g[q - 1][j + 1], 1e-12);
    }
    for (int32_t j = 1; j <= 3; ++j) EXPECT_NEAR(apy.gyy(j), packed_g[j + 1][j + 1], 1e-12);
    // "sum2pq" holds the mean denominator, not the record's sum2pq.
    EXPECT_NEAR(genomic().data.sum2pq, 5.7999999999999998, 1e-13);
    EXPECT_NEAR(std::stod(testing::read_file("sum2pq")), 5.8, 1e-13);
    reset_genomic_state();
}

TEST(ApyGMatrix, MethodsOtherThanOneStop) {
    reset_genomic_state();
    apy_record apy = apy_packed_record();
    struct method_case {
        bool prepare;
        int32_t method;
        const char* message;
        bool heading;
    };
    // The calculation refuses method 2 after printing its heading and method 7 before it, with
    // different messages; the preparation already refuses 2. The calculation cases need no
    // preparation, as they stop first.
    const method_case cases[] = {
        {true, 2, "G method not implemented           2", false},
        {false, 2, "unsupported G_method in APY", true},
        {false, 7, "G method not implemented           7", false},
    };
    for (const method_case& c : cases) {
        SCOPED_TRACE(c.message);
        const testing::stop_result out = run_captured([&] {
            if (c.prepare) {
                precreateg_apy(apy, c.method, 2);
            } else {
                calculate_g_matrix_apy(apy, c.method);
            }
        });
        EXPECT_TRUE(out.stopped);
        EXPECT_NE(out.output.find(c.message), std::string::npos) << out.output;
        EXPECT_EQ(out.output.find("Calculating G Matrix with APY") != std::string::npos, c.heading);
    }
    reset_genomic_state();
}

}  // namespace
}  // namespace quarnel
