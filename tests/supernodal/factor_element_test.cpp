// Element access on the solver's factor: places under both layouts, states, refusals.
#include "supernodal/diagnostics/factor_element.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "supernodal/driver/kelpo_module.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

struct element_case {
    int64_t i, j;
    int64_t position;  // in ELNZ of the two-supernode fixture, 0 when not stored
};

// The factor's arrays (in memory advised for huge pages from 2 MB on): every element holds
// the value asked for, also when an array is allocated again with another size and value.
TEST(FactorElement, ArraysHoldTheirSizeAndValue) {
    struct array_case {
        int64_t n;
        double value;
    };
    const array_case table[] = {{0, 0.0},       {7, 0.0},       {7, -1.5},
                                {1 << 20, 0.0}, {1 << 20, 2.0}, {3, 4.0}};
    sx2_array<double> a;
    for (const array_case& c : table) {
        a.allocate(c.n, c.value);
        EXPECT_TRUE(a.allocated());
        ASSERT_EQ(a.size(), c.n);
        EXPECT_EQ(std::count(a.begin(), a.end(), c.value), c.n) << c.n << " " << c.value;
    }
    a.release();
    EXPECT_FALSE(a.allocated());
    EXPECT_EQ(a.size(), 0);
}

TEST(FactorElement, PlacesInTheTwoSupernodeFactor) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const element_case cases[] = {
        {1, 1, 1}, {2, 1, 2}, {2, 2, 4},  {5, 1, 5},  {5, 2, 6},  {3, 3, 7},
        {4, 3, 8}, {5, 3, 9}, {4, 4, 12}, {5, 4, 13}, {5, 5, 15}, {3, 1, 0},
        {4, 2, 0}, {1, 2, 0}, {6, 1, 0},  {0, 0, 0},  {5, 6, 0},
    };
    for (const element_case& c : cases) {
        int64_t pos = -1;
        const double v = kelpo_get_factor_element(c.i, c.j, &pos);
        EXPECT_EQ(pos, c.position) << c.i << "," << c.j;
        EXPECT_EQ(v, c.position ? 10.0 * c.i + c.j : 0.0) << c.i << "," << c.j;
    }
    // The diagonal lies at EXTLNZ(s) + EXIDIAG(j) - 1.
    const sx2_factor& f = kelpo_module().factor;
    for (int64_t j = 1; j <= 5; ++j) {
        int64_t pos = 0;
        kelpo_get_factor_element(j, j, &pos);
        EXPECT_EQ(pos, f.EXTLNZ(f.sol2snode(j)) + f.EXIDIAG(j) - 1);
    }
}

TEST(FactorElement, SetStoresOneValue) {
    testing::install_two_supernode_factor(STAT_NUMFAC);
    const Vec<double> before = kelpo_module().factor.ELNZ;
    int64_t pos = -1;
    kelpo_set_factor_element(5, 4, 0.5, &pos);
    EXPECT_EQ(pos, 13);
    Vec<double> expected = before;
    expected(13) = 0.5;
    EXPECT_EQ(kelpo_module().factor.ELNZ, expected);
    kelpo_set_factor_element(3, 1, 0.25, &pos);  // not in supernode 1's rows: ignored
    EXPECT_EQ(pos, 0);
    kelpo_set_factor_element(1, 2, 0.25, &pos);  // above the diagonal: ignored
    EXPECT_EQ(kelpo_module().factor.ELNZ, expected);
}

TEST(FactorElement, NothingBeforeTheNumericalFactor) {
    for (int64_t state : {STAT_INIT, STAT_ORD, STAT_SYMFAC}) {
        testing::install_two_supernode_factor(state);
        int64_t pos = -1;
        EXPECT_EQ(kelpo_get_factor_element(1, 1, &pos), 0.0);
        EXPECT_EQ(pos, 0);
        kelpo_set_factor_element(1, 1, 3.0, &pos);
        EXPECT_EQ(kelpo_module().factor.ELNZ(1), 11.0);
    }
}

TEST(FactorElement, RowBelowAPanelSupernodeStopsTheSet) {
    // Supernode 2 (columns 3-5) is held in panels; row 6 does not exist, but a wrong pattern
    // can ask for it through the array form.
    testing::install_two_supernode_factor(STAT_NUMFAC);
    sx2_factor& f = kelpo_module().factor;
    int64_t pos = -1;
    const testing::stop_result r = testing::run_captured([&] {
        set_sx2_factor_element(6, 6, 3, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2, f.sol2snode, f.snode,
                               pos, 1.0);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "ERROR: set_sx2_factor_element() Element not allocated\n");
    EXPECT_EQ(get_sx2_factor_element(6, 6, 3, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2, f.sol2snode,
                                     f.snode, pos),
              0.0);
    EXPECT_EQ(pos, 0);
}

}  // namespace
}  // namespace quarnel
