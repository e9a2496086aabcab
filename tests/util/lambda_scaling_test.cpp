// Scaling of observations by the factors of the "lambda" file.
#include "util/lambda_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/units.h"
#include "model/model.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Builds "lambda" files from raw floats of 4 bytes, without any record marks, and checks how
// observations are multiplied by them. Each scaling call takes the next record, one factor per
// trait, so the calls must follow the order of the file. The switch lambda_enabled has to be set
// before open_lambda_file, or the calls do nothing. Switch, counter and open unit are global and
// carry over from call to call.
std::string floats(std::initializer_list<float> v) {
    std::string s(v.size() * 4, '\0');
    std::memcpy(s.data(), std::data(v), s.size());
    return s;
}

class Lambda : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_units();
        lambda_scaling = lambda_scaling_state();
        // Two traits make a record of two floats, so the six values in the first test are three
        // records.
        model_desc.ntrait = 2;
        dir_ = testing::scratch_folder("lambda");
    }
    void TearDown() override {
        reset_units();
        lambda_scaling = lambda_scaling_state();
        model_desc.ntrait = 0;
    }
    std::string dir_;
};

TEST_F(Lambda, ScalesThreeRecordsThenStops) {
    testing::scoped_directory here(dir_);
    testing::write_file("lambda", floats({2, 0.5f, 3, 4, 10, 0.1f}));
    lambda_scaling.lambda_enabled = true;
    auto out = run_captured([] { open_lambda_file(); });
    EXPECT_EQ(out.output, " lambda file exists\n");
    Vec<float> y{1.5f, 0.0f};
    out = run_captured([&] { scale_by_lambda(y, 0); });
    // The call prints the factors it read, 2 and 0.5, and not the scaled values.
    EXPECT_EQ(out.output, "    2.000000\n    0.500000\n");
    EXPECT_EQ(y(1), 3.0f);
    EXPECT_EQ(y(2), 0.0f);  // missing code 0
    Vec<float> z{-999.0f, std::nanf("")};
    scale_observations_by_lambda(z, -999);
    // This record has the factors 3 and 4; the missing code -999 is left alone and would otherwise
    // become -2997.
    EXPECT_EQ(z(1), -999.0f);
    EXPECT_TRUE(std::isnan(z(2)));
    Vec<float> w{1.0f, 1.0f};
    scale_by_lambda(w, 0);
    EXPECT_EQ(w(2), 0.1f);
    out = run_captured([&] { scale_by_lambda(w, 0); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.output, " file lambda run out of records\n");
    // Back to the first record, so the next call multiplies by 2 again.
    rewind_lambda_file();
    Vec<float> v{1.0f, 1.0f};
    scale_by_lambda(v, 0);
    EXPECT_EQ(v(1), 2.0f);
    // Three reads before the rewind and one after it. The rewind does not reset the counter, and
    // the failed read was not counted.
    EXPECT_EQ(lambda_scaling.lambda_records_read, 4);
    close_lambda_file();
    EXPECT_FALSE(unit_connected(48));
}

TEST_F(Lambda, IncompleteLastRecordStops) {
    testing::scoped_directory here(dir_);
    // One full record and half of another; the second call finds one factor where it needs two.
    testing::write_file("lambda", floats({2, 2, 3}));
    lambda_scaling.lambda_enabled = true;
    run_captured([] { open_lambda_file(); });
    Vec<float> y{1, 1};
    scale_by_lambda(y, 0);
    EXPECT_TRUE(run_captured([&] { scale_by_lambda(y, 0); }).stopped);
}

TEST_F(Lambda, OnlyTenRecordsPrinted) {
    testing::scoped_directory here(dir_);
    std::string bytes;
    // Twelve records, so the silent eleventh call still has one to read.
    for (int i = 0; i < 12; ++i) bytes += floats({1, 1});
    testing::write_file("lambda", bytes);
    lambda_scaling.lambda_enabled = true;
    run_captured([] { open_lambda_file(); });
    Vec<float> y{1, 1};
    for (int i = 0; i < 10; ++i) run_captured([&] { scale_by_lambda(y, 0); });
    EXPECT_EQ(run_captured([&] { scale_by_lambda(y, 0); }).output, "");
}

TEST_F(Lambda, SwitchOffOrNoFile) {
    testing::scoped_directory here(dir_);
    Vec<float> y{1.5f, 2.0f};
    auto out = run_captured([&] {
        open_lambda_file();
        scale_by_lambda(y, 0);
    });
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(y(1), 1.5f);
    lambda_scaling.lambda_enabled = true;
    out = run_captured([&] {
        // Scaling after an open that found no file is allowed and leaves y as it was.
        open_lambda_file();
        scale_by_lambda(y, 0);
    });
    EXPECT_EQ(out.output,
              "file lambda does not seem to exist\nlambda will be set to 1: no transformation\n");
    EXPECT_EQ(y(1), 1.5f);
}

}  // namespace
}  // namespace quarnel
