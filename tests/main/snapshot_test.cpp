// The model snapshot record and the packed vectors.
#include "main/snapshot.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Lengths follow from t traits and e effects: 4 + 2t + 2te + 3e integers and 2t² reals, so t = 2,
// e = 3 gives 4 + 4 + 12 + 9 = 29 and 8.
TEST(PackModel, LengthsAndLayout) {
    model_description m;
    allocate_model_arrays(m, 2, 3);
    m.pos_obs(1) = 4;
    m.pos_obs(2) = 5;
    m.pos_weight(1) = 7;
    m.pos_weight(2) = 8;
    // Each value encodes its indices, so the expected vector shows the packing order: 11, 12, 13,
    // 21, 22, 23 means effects run fastest within a trait.
    for (int32_t e = 1; e <= 3; ++e) {
        m.pos_eff(e, 1) = 10 + e;
        m.pos_eff(e, 2) = 20 + e;
        m.nlev(e) = 100 * e;
        m.effect_type(e) = e % 2;
    }
    m.nested_pos(3, 2) = 9;
    m.group_size(2) = 1;
    m.R(1, 1) = 1;
    m.R(2, 1) = 2;
    m.R(1, 2) = 3;
    m.R(2, 2) = 4;
    m.wmat(2, 2) = 5;
    int32_t ilen = 0, rlen = 0;
    // Null vectors make this a measuring call; the second call fills vectors that are already
    // sized.
    pack_model(&ilen, &rlen, nullptr, nullptr, m);
    EXPECT_EQ(ilen, 29);
    EXPECT_EQ(rlen, 8);
    // The -1 fill exposes any slot the packing leaves unwritten.
    Vec<int32_t> iv(ilen, -1);
    Vec<double> rv(rlen, -1.0);
    pack_model(nullptr, nullptr, &iv, &rv, m);
    const Vec<int32_t> expect = {2, 3, 0, 0, 4, 5,   7,   0,   11, 12, 13, 21, 22, 23, 0,
                                 0, 0, 0, 0, 9, 100, 200, 300, 1,  0,  1,  0,  1,  0};
    EXPECT_EQ(iv, expect);
    const Vec<double> rexpect = {1, 2, 3, 4, 0, 0, 0, 5};
    EXPECT_EQ(rv, rexpect);
}

TEST(PackModel, NoModelLeavesVectorsAlone) {
    model_description m;
    // No arrays are allocated and only neff is set, so the length is 4 + 3 * 3 = 13 with no reals.
    // The 4-element vector must come back untouched.
    m.neff = 3;
    int32_t ilen = 0, rlen = -1;
    Vec<int32_t> iv(4, 7);
    pack_model(&ilen, &rlen, &iv, nullptr, m);
    EXPECT_EQ(ilen, 13);
    EXPECT_EQ(rlen, 0);
    EXPECT_EQ(iv, Vec<int32_t>(4, 7));
}

// Clearing resets parfile to 250 blanks, not to an empty string.
TEST(Snapshot, CopiesShapesAndClears) {
    model_description m;
    allocate_model_arrays(m, 1, 2);
    m.parfile = "p.par";
    model_snapshot s;
    s.pos_obs = Vec<int32_t>(5, 1);  // another shape, replaced
    snapshot_model(s, m);
    ASSERT_TRUE(s.pos_obs.has_value());
    EXPECT_EQ(s.pos_obs->size(), 1);
    ASSERT_TRUE(s.G.has_value());
    EXPECT_EQ(s.G->size(), 2);
    EXPECT_FALSE(s.spare_list.has_value());
    EXPECT_EQ(s.parfile, "p.par");
    clear_model_snapshot(s);
    EXPECT_FALSE(s.pos_obs.has_value());
    EXPECT_EQ(s.parfile, std::string(250, ' '));
    EXPECT_EQ(s.ntrait, 0);
}

}  // namespace
}  // namespace quarnel
