// Stops of the model print-out and the weight check (the full print-out is a golden file of the
// end-to-end cases).
#include "main/model_print.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Runs the model print-out and the weight check on small two-trait models, then compares the
// captured text and the stop flag. The fixture built here prints without stopping: R is the
// identity and the group matrix twice the identity, so a table row that spoils one element or code
// is the sole reason for its stop. The print-out keeps state between calls, so the tests reset its
// module before their first print.
model_description print_model_fixture() {
    model_description m;
    allocate_model_arrays(m, 2, 1);
    m.pos_obs(1) = 1;
    m.pos_obs(2) = 2;
    m.nlev(1) = 3;
    m.effect_type(1) = 0;
    m.R(1, 1) = m.R(2, 2) = 1.0;
    m.group_size(1) = 1;
    m.random_type(1) = rt_diagonal;
    MatRef<double> g = m.group_matrix(1);
    g(1, 1) = g(2, 2) = 2.0;
    return m;
}

// Each row spoils a fresh fixture in one way. With every element of R at 1 the matrix stays
// symmetric, but its determinant is 1*1 - 1*1 = 0, so it reaches the second check.
TEST(ModelPrint, StopsOnBadMatrices) {
    struct row {
        void (*spoil)(model_description&);
        const char* last_line;
    } rows[] = {
        {[](model_description& m) { m.R(1, 2) = 0.5; }, " R Matrix not symmetric\n"},
        {[](model_description& m) { m.R(1, 2) = m.R(2, 1) = 1.0; },
         " R  Matrix not positive definite\n"},
        {[](model_description& m) { m.group_matrix(1)(2, 1) = 0.1; }, " G Matrix not symmetric\n"},
        {[](model_description& m) {
             MatRef<double> g = m.group_matrix(1);
             // The diagonal is 2.0 too, so the determinant is 2*2 - 2*2 = 0.
             g(1, 2) = g(2, 1) = 2.0;
         },
         " G  Matrix not positive definite\n"},
        {[](model_description& m) { m.random_type(1) = 18; }, " unknown RANDOM-TYPE\n"},
    };
    for (const row& r : rows) {
        model_description m = print_model_fixture();
        r.spoil(m);
        reset_model_print_module();
        const testing::stop_result s = testing::run_captured([&] { print_model(m, "T"); });
        EXPECT_TRUE(s.stopped);
        // Sizes are unsigned: output shorter than the expected line would wrap the subtraction
        // below and make substr throw.
        ASSERT_GE(s.output.size(), std::string(r.last_line).size());
        EXPECT_EQ(s.output.substr(s.output.size() - std::string(r.last_line).size()), r.last_line)
            << s.output;
    }
}

TEST(ModelPrint, MatricesSkippedForGood) {
    model_description m = print_model_fixture();
    reset_model_print_module();
    testing::stop_result s = testing::run_captured([&] { print_model(m, "T", 1); });
    EXPECT_FALSE(s.stopped);
    EXPECT_NE(s.output.find(" Residual matrix skipped from log\n"), std::string::npos);
    EXPECT_NE(s.output.find(" trait   effect    (CO)VARIANCES\n G Matrix skipped from log\n"),
              std::string::npos);
    s = testing::run_captured([&] { print_model(m, "T"); });  // still skipped
    EXPECT_NE(s.output.find(" Residual matrix skipped from log\n"), std::string::npos);
    // The skip outlives the call that asked for it, so without this reset it would reach later
    // tests in the same process.
    reset_model_print_module();
}

TEST(ModelPrint, NestedPositionsAndCorrelatedEffects) {
    model_description m;
    allocate_model_arrays(m, 2, 4);
    m.pos_obs.fill(1);
    for (int32_t e = 1; e <= 4; ++e) {
        m.nlev(e) = 10 * e;
        m.effect_type(e) = 1;
    }
    m.nested_pos(1, 2) = 3;  // not printed: nested_pos(e, 1) is 0
    m.nested_pos(2, 1) = 4;
    m.nested_pos(2, 2) = 5;
    m.R(1, 1) = m.R(2, 2) = 1.0;
    // The group starts at effect 3 and spans effects 3 and 4; with two traits its matrix is 4 x 4,
    // hence four diagonal elements below.
    m.group_size(3) = 2;
    m.random_type(3) = rt_add_animal;
    m.random_file(3) = fit("ped.txt", file_name_length);
    for (int i = 1; i <= 4; ++i) m.group_matrix(3)(i, i) = 1.0;
    reset_model_print_module();
    const testing::stop_result s = testing::run_captured([&] { print_model(m, "T"); });
    EXPECT_NE(s.output.find("\n    1  covariable             0    0        10\n"),
              std::string::npos)
        << s.output;
    EXPECT_NE(s.output.find("\n    2  covariable             0    0        20     4   5\n"),
              std::string::npos);
    EXPECT_NE(s.output.find("\n correlated random effects     3  4\n"), std::string::npos)
        << s.output;
    // Trait 2 of effect 4 is the last row: (4 - 3) * 2 + 2 = 4, so the 1.000 stands in the fourth
    // column.
    EXPECT_NE(s.output.find("  2       4     0.000       0.000       0.000       1.000    \n"),
              std::string::npos);
}

TEST(WeightCheck, SameOrStop) {
    model_description m;
    allocate_model_arrays(m, 2, 1);
    testing::stop_result s = testing::run_captured([&] { check_single_weight(m); });
    EXPECT_EQ(s.output, " This program uses same weight for all traits\n");
    // Two different positions are what makes the check stop; above, both traits still had the same
    // one.
    m.pos_weight(1) = 5;
    m.pos_weight(2) = 6;
    s = testing::run_captured([&] { check_single_weight(m); });
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.output,
              " This program does not support separate weights per each trait\n"
              " Use a single weight or the same weight for all of them\n");
}

}  // namespace
}  // namespace quarnel
