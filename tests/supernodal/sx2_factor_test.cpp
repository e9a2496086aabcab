// Diagonal places and element locations of the supernodal factor's two block layouts.
#include "supernodal/factor/sx2_factor.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace quarnel {
namespace {

// One supernode of `nc` columns and `nr` rows below, laid out with panel size P.
struct one_snode {
    Vec<int32_t> snode{1, 0};
    Vec<int64_t> XBSUB{1, 0};
    Vec<int64_t> EXTLNZ{1, 1};
    Vec<int32_t> sol2snode;
    Vec<int32_t> BSUB;
    one_snode(int32_t nc, int32_t nr) {
        snode(2) = nc + 1;
        XBSUB(2) = 1 + nr;
        sol2snode.assign(nc, 1);
        BSUB.assign(nr, 0);
        for (int32_t k = 1; k <= nr; ++k) BSUB(k) = nc + 2 * k;  // rows beyond the block
    }
};

struct exidiag_case {
    int32_t P, nc, nr;
    std::vector<block_pos> expected;
};

TEST(Exidiag, DiagonalPlacesOfBothLayouts) {
    const std::vector<exidiag_case> cases = {
        {3, 7, 0, {1, 11, 21, 28, 35, 42, 46}},  // three panels: offsets 0, 27, 45
        {3, 4, 0, {1, 8, 15, 19}},               // two panels, block of 27
        {4, 1, 0, {1}},                          // one column, no rows below
        {3, 3, 0, {1, 5, 9}},                    // nc = P: column layout
        {2, 3, 0, {1, 6, 9}},                    // nc = P + 1: EXIDIAG(f+P) = 2P^2 + 1
        {3, 7, 2, {1, 9, 17, 25, 33, 41, 49}},   // rows below: column layout, any width
    };
    for (const exidiag_case& c : cases) {
        one_snode s(c.nc, c.nr);
        Vec<block_pos> ex(c.nc, -1);
        find_exidiag(c.nc, s.EXTLNZ, s.XBSUB, c.P, 1, s.snode, ex);
        EXPECT_EQ(ex.raw(), c.expected) << "P=" << c.P << " nc=" << c.nc << " nr=" << c.nr;
    }
}

TEST(Exidiag, NoSupernodesWritesNothing) {
    one_snode s(2, 0);
    Vec<block_pos> ex(2, -1);
    find_exidiag(2, s.EXTLNZ, s.XBSUB, 3, 0, s.snode, ex);
    EXPECT_EQ(ex, (Vec<block_pos>{-1, -1}));
}

TEST(Layout, PanelBlockOfSevenColumnsWithPanelSizeThree) {
    // Panels start at 0, 27 and 45 with leading dimensions 9, 6 and 3; block of 54 values.
    EXPECT_EQ(panel_count(7, 3), 3);
    EXPECT_EQ(panel_start(1, 3, 3), 27);
    EXPECT_EQ(panel_start(2, 3, 3), 45);
    EXPECT_EQ(panel_block_size(3, 3), 54);
    EXPECT_EQ(panel_offset(9, 3, 3, 3), 2 * 9 + 8);  // last row of panel 0's third column
    EXPECT_EQ(panel_offset(4, 4, 3, 3), 27);         // first column of panel 1 at its diagonal
}

TEST(Layout, PanelPlacesAreDistinctAndInsideTheBlock) {
    for (int32_t P : {1, 2, 3, 5}) {
        for (int32_t nc = P + 1; nc <= 3 * P + 2; ++nc) {
            const int32_t np = panel_count(nc, P);
            std::set<block_pos> seen;
            for (int32_t d = 1; d <= nc; ++d) {
                for (int32_t v = d; v <= nc; ++v) {
                    const block_pos o = panel_offset(v, d, np, P);
                    EXPECT_GE(o, 0);
                    EXPECT_LT(o, panel_block_size(np, P));
                    EXPECT_TRUE(seen.insert(o).second) << P << " " << nc << " " << v << " " << d;
                }
                EXPECT_EQ(panel_offset(d, d, np, P) + 1, panel_diag_place(d - 1, np, P));
            }
        }
    }
}

struct position_case {
    int32_t nc, nr, ps;
    int64_t i, j;    // local to a supernode starting at column 1
    int64_t offset;  // expected position - EXTLNZ(s); -1 when not stored
};

TEST(ElementPosition, ColumnAndPanelLayouts) {
    const std::vector<position_case> cases = {
        {300, 0, 256, 1, 1, 0},  // panel layout, np = 2
        {300, 0, 256, 300, 1, 299},     {300, 0, 256, 300, 300, 142123},
        {300, 0, 300, 300, 300, 89999},  // the same supernode in the column layout
        {300, 0, 256, 1, 300, -1},       // above the diagonal
        {2, 3, 4, 6, 2, 4 + 3 + 1},      // second row below (row 6), block column 2
    };
    for (const position_case& c : cases) {
        one_snode s(c.nc, c.nr);
        s.EXTLNZ(1) = 1001;
        const int64_t neq = c.nc + 2 * c.nr;
        Vec<int32_t> sol2snode(neq, 2);
        for (int32_t k = 1; k <= c.nc; ++k) sol2snode(k) = 1;
        const int64_t pos = sx2_element_position(neq, c.i, c.j, s.EXTLNZ, s.XBSUB, s.BSUB, c.ps,
                                                 sol2snode, s.snode);
        EXPECT_EQ(pos, c.offset < 0 ? 0 : 1001 + c.offset) << c.i << "," << c.j;
    }
}

TEST(ElementPosition, RowsBelowAreLookedUpInTheirList) {
    // Width 3 from column 5, rows 9 and 12 below: (12, 6) at EXTLNZ + 9 + 1*2 + 1.
    Vec<int32_t> snode{1, 5, 8, 13};
    Vec<int64_t> XBSUB{1, 1, 3, 3};
    Vec<int32_t> BSUB{9, 12};
    Vec<int64_t> EXTLNZ{1, 17, 32, 57};
    Vec<int32_t> sol2snode{1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3};
    EXPECT_EQ(sx2_element_position(12, 12, 6, EXTLNZ, XBSUB, BSUB, 256, sol2snode, snode), 29);
    EXPECT_EQ(sx2_element_position(12, 9, 5, EXTLNZ, XBSUB, BSUB, 256, sol2snode, snode), 26);
    EXPECT_EQ(sx2_element_position(12, 10, 5, EXTLNZ, XBSUB, BSUB, 256, sol2snode, snode), 0);
    EXPECT_EQ(sx2_element_position(12, 13, 5, EXTLNZ, XBSUB, BSUB, 256, sol2snode, snode), 0);
    EXPECT_EQ(sx2_element_position(12, 5, 0, EXTLNZ, XBSUB, BSUB, 256, sol2snode, snode), 0);
    EXPECT_EQ(EXTLNZ(3) - EXTLNZ(2), 15);  // the block of 3 x (3 + 2) values
}

TEST(ElementPosition, RowBelowAPanelSupernodeIsMarked) {
    Vec<int32_t> snode{1, 4, 5};  // supernode 1 of 3 columns, P = 2: panel layout
    Vec<int64_t> XBSUB{1, 1, 1};
    Vec<int32_t> BSUB;
    Vec<int64_t> EXTLNZ{1, 13, 14};
    Vec<int32_t> sol2snode{1, 1, 1, 2};
    bool outside = false;
    EXPECT_EQ(sx2_element_position(4, 4, 1, EXTLNZ, XBSUB, BSUB, 2, sol2snode, snode, &outside), 0);
    EXPECT_TRUE(outside);
    EXPECT_EQ(sx2_element_position(4, 3, 1, EXTLNZ, XBSUB, BSUB, 2, sol2snode, snode, &outside), 3);
    EXPECT_FALSE(outside);
}

}  // namespace
}  // namespace quarnel
