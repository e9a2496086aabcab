// Covariable and weight values whose whole number a 4-byte real does not hold.
#include "model/value_digits.h"

#include <gtest/gtest.h>

#include <string>

#include "base/units.h"
#include "model/data_lines.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One trait; effect 1 cross-classified at position 1, effect 2 a covariable at position 2
// nested in the level at position 3; the observation at 4 and the weight at 5.
model_description digits_model() {
    model_description m;
    allocate_model_arrays(m, 1, 2);
    m.datafile = "data.txt";
    m.pos_obs(1) = 4;
    m.pos_weight(1) = 5;
    m.pos_eff(1, 1) = 1;
    m.nlev(1) = 3;
    m.effect_type(1) = 0;
    m.pos_eff(2, 1) = 2;
    m.nlev(2) = 2;
    m.effect_type(2) = 1;
    m.nested_pos(2, 1) = 3;
    return m;
}

TEST(ValueDigits, WholeNumbersReadRoundedAreCountedByField) {
    // Lines: the covariable (field 2) and the weight (field 5). Counted: 20000379 (20000380),
    // 2.0000381e7 (20000380), -20000379 and the weight 16777217 (16777216). Not counted: a
    // decimal fraction, whole numbers that 4 bytes hold (16777216, 1e10, 20000380), and a
    // fraction beyond 2^24 (20000379.5).
    const char* data =
        "1 0.1 1 5 1\n"
        "1 16777216 1 5 1\n"
        "1 20000379 1 5 1\n"
        "2 2.0000381e7 2 5 1\n"
        "1 20000379.5 1 5 1\n"
        "1 1e10 1 5 16777217\n"
        "1 -20000379 1 5 1\n"
        "1 20000380 1 5 1\n";
    const std::string dir = testing::scratch_folder("value_digits");
    testing::write_file(dir + "/data.txt", data);
    constexpr int unit = 50;
    open_unit(unit, dir + "/data.txt");
    const model_description m = digits_model();
    record_values r;
    r.allocate(m, 5);
    value_digits d;
    float second = 0.0f;
    const testing::stop_result s = testing::run_captured([&] {
        watch_value_digits(m, r, d);
        while (read_data_record(unit, "data.txt", r)) {
            note_value_digits(r, d);
            if (r.line == 2) second = r.record(2);
        }
        warn_value_digits(m, r, d);
    });
    close_unit(unit);
    EXPECT_EQ(second, 16777216.0f);
    EXPECT_EQ(s.output,
              " Warning: data file data.txt, field 2 (the covariable of effect 2): 3 whole numbers "
              "beyond what a 4-byte real holds exactly (16777216) are read rounded; the first, "
              "line 3: 20000379 read as 20000380\n"
              " Warning: data file data.txt, field 5 (the weights): 1 whole number beyond what a "
              "4-byte real holds exactly (16777216) is read rounded; the first, line 6: 16777217 "
              "read as 16777216\n");
    // The levels keep their marks; the covariable's and the weight's are taken off.
    EXPECT_EQ(r.level_field, (Vec<uint8_t>{1, 0, 1, 0, 0}));
}

}  // namespace
}  // namespace quarnel
