// Observations, weights and effect design of data records.
#include "model/record_design.h"

#include <gtest/gtest.h>

#include "base/units.h"
#include "model/data_lines.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Two traits; effect 1 cross-classified (3 levels) at positions 1, 1; effect 2 a covariable
// at positions 2 and 0 nested in position 3 (4 levels); observations at 4, 5; weight at 6.
model_description design_model() {
    model_description m;
    allocate_model_arrays(m, 2, 2);
    m.datafile = "data.txt";
    m.pos_obs(1) = 4;
    m.pos_obs(2) = 5;
    m.pos_weight.fill(6);
    m.pos_eff(1, 1) = m.pos_eff(1, 2) = 1;
    m.nlev(1) = 3;
    m.effect_type(1) = 0;
    m.pos_eff(2, 1) = 2;
    m.nlev(2) = 4;
    m.effect_type(2) = 1;
    m.nested_pos(2, 1) = m.nested_pos(2, 2) = 3;
    return m;
}

// Position p of the record as the data reader leaves it for a value written as v: the 4-byte
// real, and at a level's position its whole part (exact for the small values here).
void set_value(record_values& r, int32_t p, float v) {
    r.record(p) = v;
    r.whole(p) = static_cast<int64_t>(v);
}

TEST(RecordDesign, LevelsCovariablesAndMissing) {
    const model_description m = design_model();
    EXPECT_EQ(data_record_length(m), 6);
    record_values r;
    r.allocate(m, 6);
    struct row {
        float v1, v2, v3;
        int32_t addr11, addr12, addr21, addr22;
        float x11, x21, x22;
    } rows[] = {
        // Level 3.9 is 3; covariable 2.5 nested in level 2 (equations 6 + 2(2-1) + t).
        {3.9f, 2.5f, 2.0f, 5, 6, 9, 10, 1.0f, 2.5f, 0.0f},
        // Level -0.5 truncates to 0: missing, equation 1 with value 0.
        {-0.5f, 1.5f, 4.0f, 1, 1, 13, 14, 0.0f, 1.5f, 0.0f},
        // A nesting value of 0 adds nothing to the covariable.
        {1.0f, 7.0f, 0.0f, 1, 2, 1, 1, 1.0f, 0.0f, 0.0f},
    };
    for (const row& c : rows) {
        set_value(r, 1, c.v1);
        set_value(r, 2, c.v2);
        set_value(r, 3, c.v3);
        effect_design(m, r);
        EXPECT_EQ(r.design_addr(1, 1), c.addr11);
        EXPECT_EQ(r.design_addr(1, 2), c.addr12);
        EXPECT_EQ(r.design_addr(2, 1), c.addr21);
        EXPECT_EQ(r.design_addr(2, 2), c.addr22);
        EXPECT_EQ(r.design_x(1, 1), c.x11);
        EXPECT_EQ(r.design_x(2, 1), c.x21);
        EXPECT_EQ(r.design_x(2, 2), c.x22);
    }
}

TEST(RecordDesign, UnnestedCovariableUsesLevelOne) {
    model_description m = design_model();
    m.nested_pos(2, 1) = m.nested_pos(2, 2) = 0;
    record_values r;
    r.allocate(m, 6);
    set_value(r, 1, 1.0f);
    set_value(r, 2, 0.25f);
    effect_design(m, r);
    EXPECT_EQ(r.design_addr(2, 1), 7);
    EXPECT_EQ(r.design_x(2, 1), 0.25f);
}

TEST(RecordDesign, WeightAndObservations) {
    model_description m = design_model();
    record_values r;
    r.allocate(m, 6);
    r.record(4) = 3.0f;
    r.record(5) = 12.5f;
    r.record(6) = 0.5f;
    copy_observations(m, r);
    EXPECT_EQ(r.weight, 0.5f);
    EXPECT_EQ(r.obs(1), 3.0f);
    EXPECT_EQ(r.obs(2), 12.5f);
    m.pos_weight.fill(0);
    copy_observations(m, r);
    EXPECT_EQ(r.weight, 1.0f);
}

TEST(RecordDesign, StopsOnBadLevelsAndTypes) {
    struct row {
        float v1, v3;
        int32_t type2, nest;
        const char* message;
    } rows[] = {
        {4.0f, 1.0f, 1, 3, "level out of range in data file data.txt, record           7"},
        {-1.0f, 1.0f, 1, 3, "effect           1"},
        {1.0f, 5.0f, 1, 3, "effect           2"},
        {1.0f, 1.0f, 1, -1, "wrong description of nested covariable"},
        {1.0f, 1.0f, 2, 3, "unimplemented effect            2"},
    };
    for (const row& c : rows) {
        model_description m = design_model();
        m.effect_type(2) = c.type2;
        m.nested_pos(2, 1) = c.nest;
        record_values r;
        r.allocate(m, 6);
        r.number = 7;
        set_value(r, 1, c.v1);
        set_value(r, 3, c.v3);
        const testing::stop_result s = testing::run_captured([&] { effect_design(m, r); });
        EXPECT_TRUE(s.stopped);
        EXPECT_EQ(s.status, 1);
        EXPECT_NE(s.output.find(c.message), std::string::npos) << s.output;
    }
}

TEST(RecordDesign, LevelsBeyondTheRealsPrecisionAreThemselves) {
    // Levels 16777217 and 16777216 are one 4-byte real; read from the data file, each record's
    // level is its own, and the level marks are on the level positions only (effect 1 at 1, the
    // nesting level of effect 2 at 3).
    model_description m = design_model();
    m.nlev(1) = 16777220;
    record_values r;
    r.allocate(m, 6);
    EXPECT_EQ(r.level_field(1), 1);
    EXPECT_EQ(r.level_field(2), 0);
    EXPECT_EQ(r.level_field(3), 1);
    EXPECT_EQ(r.level_field(4), 0);
    const std::string dir = testing::scratch_folder("record_design_levels");
    testing::write_file(dir + "/data.txt",
                        "16777217 2.5 1 1 130 1\n16777216 2.5 1 1 70 1\n16777221 1 1 1 1 1\n");
    open_unit(50, dir + "/data.txt");
    int32_t addr[2] = {0, 0};
    for (int32_t& a : addr) {
        ASSERT_TRUE(read_data_record(50, "data.txt", r));
        effect_design(m, r);
        a = r.design_addr(1, 1);
    }
    EXPECT_EQ(r.record(1), 16777216.0f);
    EXPECT_EQ(r.level(1, 1), 16777216);
    EXPECT_EQ(addr[0], 2 * (16777217 - 1) + 1);
    EXPECT_EQ(addr[1], 2 * (16777216 - 1) + 1);
    // One past the levels is out of range, though its 4-byte real is a level that exists.
    ASSERT_TRUE(read_data_record(50, "data.txt", r));
    r.number = 3;
    const testing::stop_result s = testing::run_captured([&] { effect_design(m, r); });
    EXPECT_TRUE(s.stopped);
    EXPECT_NE(s.output.find("level out of range in data file data.txt, record           3 , "
                            "effect           1 :    16777221  not in 1 ..    16777220"),
              std::string::npos)
        << s.output;
    close_unit(50);
}

}  // namespace
}  // namespace quarnel
