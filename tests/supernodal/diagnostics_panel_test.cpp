// Panel-layout and packed-triangle addresses against the hand-counted layout of order 6 in
// panels of 2 (positions 1-12, 13-20, 21-24).
#include <gtest/gtest.h>

#include "supernodal/diagnostics/panel_addressing.h"

namespace quarnel {
namespace {

// Checks the mapping from one-based indices to one-based storage positions, for elements and whole
// blocks of the panel layout and for a packed triangle. The cases serve two tests: i and j are
// element indices in the first and block indices in the second. Sizes are checked separately, up
// to one beyond 32 bits.
struct place_case {
    int32_t i, j;
    int64_t position;  // 0 above the block diagonal
    // Rows from the top of the panel's diagonal block down: 6, 4, 2 for the three panels, 0 when
    // there is no place.
    int32_t ld;
};

TEST(PanelAddressing, ElementPlacesOfThreePanelsOfTwo) {
    const place_case cases[] = {
        {1, 1, 1, 6},  {6, 1, 6, 6},  {6, 2, 12, 6}, {3, 3, 13, 4}, {5, 3, 15, 4},
        {3, 4, 17, 4}, {6, 4, 20, 4}, {5, 5, 21, 2}, {6, 6, 24, 2}, {2, 5, 0, 0},
    };
    Vec<double> P(24);
    // With each value equal to its position, the getter must return the position itself, and 0
    // where nothing is stored.
    for (int k = 1; k <= 24; ++k) P(k) = k;
    for (const place_case& c : cases) {
        int64_t pos = -1;
        int32_t ld = -1;
        kelpo_panel_position(3, 2, c.i, c.j, pos, ld);
        EXPECT_EQ(pos, c.position) << c.i << "," << c.j;
        EXPECT_EQ(ld, c.ld) << c.i << "," << c.j;
        EXPECT_EQ(kelpo_get_panel_element(P, 3, 2, c.i, c.j), static_cast<double>(c.position));
        kelpo_panel_position_unchecked(3, 2, c.i, c.j, pos, ld);
        EXPECT_EQ(ld, c.ld);
        // Above the block diagonal the unchecked form is held only to ld = 0; its position is not
        // compared.
        if (c.ld > 0) {
            EXPECT_EQ(pos, c.position);
        }
    }
    Vec<double> Q = P;
    kelpo_set_panel_element(-1.0, Q, 3, 2, 2, 5);  // above the block diagonal: nothing
    EXPECT_EQ(Q, P);
    kelpo_set_panel_element(-1.0, Q, 3, 2, 5, 3);
    EXPECT_EQ(Q(15), -1.0);
}

TEST(PanelAddressing, BlockPlaces) {
    // Block (3,2) starts two rows below the top of panel 2: 13 + 2 = 15.
    const place_case cases[] = {{1, 1, 1, 6}, {3, 2, 15, 4}, {3, 3, 21, 2}, {1, 2, 0, 0}};
    for (const place_case& c : cases) {
        int64_t pos = -1;
        int32_t ld = -1;
        kelpo_panel_block_position(3, 2, c.i, c.j, pos, ld);
        EXPECT_EQ(pos, c.position) << c.i << "," << c.j;
        EXPECT_EQ(ld, c.ld) << c.i << "," << c.j;
    }
}

TEST(PanelAddressing, CountsAndSizes) {
    EXPECT_EQ(kelpo_panel_count(600, 256), 3);
    EXPECT_EQ(kelpo_panel_count(512, 256), 2);
    EXPECT_EQ(kelpo_panel_count(0, 256), 0);
    EXPECT_EQ(kelpo_panel_storage_size(6, 2), 24);
    // The order is rounded up to whole panels: two panels give 3 blocks of 65536 values.
    EXPECT_EQ(kelpo_panel_storage_size(300, 256), 196608);
    EXPECT_EQ(kelpo_panel_storage_size(600, 256), 393216);
    EXPECT_EQ(kelpo_panel_storage_size(0, 256), 0);
    // 256 panels of 256: 65536 * 256 * 257 / 2 values, beyond 4-byte integers.
    EXPECT_EQ(kelpo_panel_storage_size(65536, 256), int64_t{65536} * 256 * 257 / 2);
}

TEST(PanelAddressing, PackedLowerTriangle) {
    EXPECT_EQ(kelpo_packed_lower_position(1, 1, 4), 1);
    EXPECT_EQ(kelpo_packed_lower_position(4, 1, 4), 4);
    EXPECT_EQ(kelpo_packed_lower_position(2, 2, 4), 5);
    EXPECT_EQ(kelpo_packed_lower_position(4, 4, 4), 10);
}

}  // namespace
}  // namespace quarnel
