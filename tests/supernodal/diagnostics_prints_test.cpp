// Prints and copies of the solver's factor on the hand-built two-supernode factor: the tables
// of positions and supernodes, the permutation, the partition, and the states they need.
#include <gtest/gtest.h>

#include "supernodal/diagnostics/factor_prints.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Checks the text and copies taken from the factor held in the shared module state. Each test
// first installs the fixture at a chosen step, because the step decides what may be shown: factor
// prints need the numerical step, while the permutation and partition are available from the
// symbolic one. This helper captures a print and returns its text for comparison.
std::string output_of(const std::function<void()>& f) {
    const testing::stop_result r = testing::run_captured(f);
    EXPECT_FALSE(r.stopped);
    return r.output;
}

TEST(FactorPrints, PositionAndSupernodeTables) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    // Columns 3-5 are held in panels of 2 from position 7. Column 3 takes 7-10 including a padding
    // row, so column 4 starts at 11 and (4,4) lies at 12.
    const std::string positions =
        "\n"
        "    1    0    0    0    0\n"
        "    2    4    0    0    0\n"
        "    0    0    7    0    0\n"
        "    0    0    8   12    0\n"
        "    5    6    9   13   15\n";
    EXPECT_EQ(output_of([] { kelpo_print_factor(std::nullopt, std::nullopt, true); }), positions);
    // Both flags: positions.
    EXPECT_EQ(output_of([] { kelpo_print_factor(std::nullopt, std::nullopt, true, true); }),
              positions);
    EXPECT_EQ(output_of([] { kelpo_print_factor("L by supernode  ", "I3", false, true); }),
              "L by supernode\n"
              "  1  0  0  0  0\n"
              "  1  1  0  0  0\n"
              "  0  0  2  0  0\n"
              "  0  0  2  2  0\n"
              "  1  1  2  2  2\n");
    // Without a descriptor the array form writes fields of I4.
    const sx2_factor& f = kelpo_module().factor;
    EXPECT_EQ(output_of([&] {
                  print_sx2_factor_positions(2, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2, f.sol2snode,
                                             f.snode);
              }),
              "   1   0\n   2   4\n");
    // Fixture values are 10 * row + column, so a misplaced element names its origin: 53 belongs to
    // row 5, column 3.
    EXPECT_EQ(output_of([] { kelpo_print_factor("values", "F5.0"); }),
              "values\n"
              "  11.   0.   0.   0.   0.\n"
              "  21.  22.   0.   0.   0.\n"
              "   0.   0.  33.   0.   0.\n"
              "   0.   0.  43.  44.   0.\n"
              "  51.  52.  53.  54.  55.\n");
}

TEST(FactorPrints, PermutationAndPartition) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    // The permutation is a reversal, which is its own inverse, so both arrays print alike.
    EXPECT_EQ(output_of([] { kelpo_print_permutation(); }), "  5  4  3  2  1\n  5  4  3  2  1\n");
    // Two numbers fit on a line, so five need three lines, and the second array starts on a new
    // one.
    EXPECT_EQ(output_of([] { kelpo_print_permutation("title", "(2I6)"); }),
              "     5     4\n     3     2\n     1\n     5     4\n     3     2\n     1\n");
    EXPECT_EQ(output_of([] { print_supernodes(); }), "SuperNodes:\n    1    2\n    2    3\n");
    // Changes the shared module, so it must follow the print above; at this setting the table is
    // left out.
    kelpo_module().kelpo_int_params(IP_NS) = 25;
    EXPECT_EQ(output_of([] { print_supernodes(); }), "");
    Vec<int32_t> perm(5), iperm(5), s2s(5, 7);
    kelpo_get_permutation(&perm, &iperm);
    EXPECT_EQ(perm, kelpo_module().factor.perm);
    EXPECT_EQ(iperm, kelpo_module().factor.iperm);
    kelpo_get_sol2snode(s2s);
    EXPECT_EQ(s2s, kelpo_module().factor.sol2snode);
}

TEST(FactorPrints, NothingBeforeTheSteps) {
    // The symbolic step is not enough for a factor print, and even the title is held back.
    testing::install_two_supernode_factor(STAT_SYMFAC);
    EXPECT_EQ(output_of([] { kelpo_print_factor("t", std::nullopt, true); }), "");
    testing::install_two_supernode_factor(STAT_ORD);
    EXPECT_EQ(output_of([] { kelpo_print_permutation(); }), "");
    // The nines must survive: before the symbolic step the copy leaves the caller's array as it
    // was.
    Vec<int32_t> perm(5, 9);
    kelpo_get_permutation(&perm, nullptr);
    EXPECT_EQ(perm, Vec<int32_t>(5, 9));
    reset_kelpo_module();
    EXPECT_EQ(output_of([] { print_supernodes(); }), "");
    // Unlike the permutation copy, this one overwrites the array without a factor: the sevens
    // become zeros.
    Vec<int32_t> s2s(4, 7);
    kelpo_get_sol2snode(s2s);
    EXPECT_EQ(s2s, Vec<int32_t>(4, 0));
}

}  // namespace
}  // namespace quarnel
