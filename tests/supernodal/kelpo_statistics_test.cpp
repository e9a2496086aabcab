// The statistics report, line by line, before any matrix and on a hand-built factor.
#include "supernodal/driver/kelpo_statistics.h"

#include <gtest/gtest.h>

#include <string>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// A value right-justified in a field of 14.
std::string f14(const std::string& v) { return std::string(14 - v.size(), ' ') + v; }

// Both full-text comparisons below start with this banner; the version is padded with blanks
// before the line ends, and those blanks count in the comparison.
const std::string head = "\n KELPO:  Version 1.1.5           \n" + std::string(62, '-') + "\n";

TEST(KelpoStatistics, BeforeAnyMatrix) {
    reset_kelpo_module();
    const testing::stop_result r = testing::run_captured([] { kelpo_statistics(); });
    EXPECT_EQ(r.output, head + "  No sparse matrix is given.\n");
    // The report applies pending defaults itself, so it can be the first call made after a reset.
    EXPECT_FALSE(kelpo_module().kelpo_defaults_pending);
}

TEST(KelpoStatistics, HandBuiltFactor) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    Vec<double>& rp = kelpo_module().kelpo_real_params;
    // Each step has two neighbouring slots, CPU time and then system time. The report rounds to
    // one decimal: 12345.67 prints as 12345.7, and 0.04 as 0.0.
    rp(RP_TIME_ORDERING) = 1.5;
    rp(RP_TIME_ORDERING + 1) = 12345.67;
    rp(RP_TIME_SPINV + 1) = 0.04;
    // This is a count of eight-byte values, not bytes: 393216 * 8 / 1048576 gives the 3.0 MB
    // expected below. The arrays themselves keep their small size, since the report takes the
    // number from this slot.
    kelpo_module().kelpo_int_params(IP_NLNZ) = 3 * 1048576 / 8;  // 3 MB of values
    // The optional argument supplies the "IA byte type" line; a call without it leaves that line
    // out, as SupernodeLinesNeedSupernodes checks.
    const int32_t four = 4;
    const testing::stop_result r = testing::run_captured([&] { kelpo_statistics(&four); });
    // The fixture's supernodes are 2 and 3 columns wide, once each. The tie goes to the smaller
    // width, so the frequent width is 2 with count 1, which is 1 of 2 supernodes or 50 percent.
    // The last supernode has 3 columns. The split threshold shown is the largest 32-bit signed
    // integer.
    const std::string expected =
        head + " Original MME:\n" + "   No. of Equations                =" + f14("5") + "\n" +
        "   No. of Nonzeros                 =" + f14("11") + "\n" +
        "   IA byte type                    =" + f14("4") + "\n" +
        "   Ordering Method                 =" + f14("AMD") + "\n" +
        "   Factor Type                     =" + f14("LDL") + "\n" +
        "   Algorithm for Factorization     =" + f14("SN LL") + "\n" +
        "   Algorithm for Inversion         =" + f14("INVMF") + "\n" + " Supernodes (SNs):\n" +
        "   No. of SNs.                     =" + f14("2") + "\n" +
        "   No. of Cols. in the Last SN.    =" + f14("3") + "\n" +
        "   Frequent No. of Cols.           =" + f14("2") + "\n" +
        "   Its Count                       =" + f14("1") + "\n" +
        "   Its Ratio (%)                   =" + f14("50.00000") + "\n" +
        "   Threshold of Split              =" + f14("2147483647") + "\n" + " Factor (L):\n" +
        "   User-defined Constraint         =" + f14("0") + "\n" +
        "   Rank                            =" + f14("5") + "\n" +
        "   No. of Constraints              =" + f14("0") + "\n" +
        "   Panel Size                      =" + f14("2") + "\n" +
        "   Tolerances for Kachman mod.     =" + f14("1.000E-10") + f14("1.000E-10") + "\n" +
        "   Detection of Panel Size (1:YES) =" + f14("0") + "\n" + " Memory:\n" +
        "   No. of Effective Entries in L   =" + f14("11") + "\n" +
        "   No. of Allocated Entries in L   =" + f14("393216") + "\n" +
        "   Storage for L              (MB) =" + f14("3.0") + "\n" +
        "   Storage for Integer Arrays (MB) =" + f14("0.0") + "\n" +
        "   Temp. Mem. for FACT.       (MB) =" + f14("0.0") + "\n" +
        "   Temp. Mem. for INV.        (MB) =" + f14("0.0") + "\n" +
        " CPU & System Time in the last call:\n" +
        "   Ordering                  (sec) =" + f14("1.5") + f14("12345.7") + "\n" +
        "   Symbolic Fact.            (sec) =" + f14("0.0") + f14("0.0") + "\n" +
        "   Numerical Fact.           (sec) =" + f14("0.0") + f14("0.0") + "\n" +
        "   Sparse Inversion          (sec) =" + f14("0.0") + f14("0.0") + "\n" +
        "   Solution                  (sec) =" + f14("0.0") + f14("0.0") + "\n\n";
    EXPECT_EQ(r.output, expected);
}

TEST(KelpoStatistics, SupernodeLinesNeedSupernodes) {
    // After the ordering alone, and after a load that left a partition beside ns = 0.
    for (bool stale_snode : {false, true}) {
        testing::install_two_supernode_factor(STAT_ORD);
        kelpo_module().kelpo_int_params(IP_NS) = 0;
        // The first pass has no partition at all, the second keeps the fixture's snode beside a
        // count of 0. Both must give the same report, so the count decides and not whether the
        // array is present.
        if (!stale_snode) kelpo_module().factor.snode.release();
        const testing::stop_result r = testing::run_captured([] { kelpo_statistics(); });
        EXPECT_EQ(r.output.find("Last SN"), std::string::npos);
        EXPECT_EQ(r.output.find("IA byte type"), std::string::npos);
        // The threshold line must follow the supernode count directly, which shows that the lines
        // on the last supernode, the frequent width, its count and its ratio are all left out.
        EXPECT_NE(r.output.find("   No. of SNs.                     =" + f14("0") +
                                "\n   Threshold of Split"),
                  std::string::npos)
            << r.output;
    }
}

TEST(KelpoStatistics, FrequentWidth) {
    struct width_case {
        // Holds the first column of each supernode and one closing entry past the last column, so
        // widths are differences of neighbours: {1, 4, 7, 10, 11} gives 3, 3, 3 and 1.
        Vec<int32_t> snode;
        int32_t width, count;
    };
    const width_case cases[] = {
        {{1, 2, 3, 5, 7, 12}, 1, 2},  // widths 1 1 2 2 5: the smaller of two equal runs
        {{1, 4, 7, 10, 11}, 3, 3},    // widths 3 3 3 1
        {{1}, 0, 0},                  // no supernodes
    };
    for (const width_case& c : cases) {
        // Starting from -1 shows that the routine sets both results even without supernodes, where
        // 0 and 0 are expected.
        int32_t w = -1, n = -1;
        // The closing entry is not a supernode, hence size minus one; the single-entry case {1}
        // passes a count of 0.
        kelpo_frequent_width(static_cast<int32_t>(c.snode.size() - 1), c.snode, w, n);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(n, c.count);
    }
}

}  // namespace
}  // namespace quarnel
