// The parameter-file reader: what it stores, its cut and refused fields, and the group count.
#include "main/parameter_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "base/units.h"
#include "model/options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// A scratch folder of the running test alone (ctest runs the tests of a binary in parallel).
std::string test_folder(const char* prefix) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    return testing::scratch_folder(std::string(prefix) + "_" + t->test_suite_name() + "_" +
                                   t->name());
}

// Works in its own folder, so that file names fit their 40-character fields.
struct parameter_case {
    std::string dir;
    std::filesystem::path home = std::filesystem::current_path();
    parameter_case() {
        dir = test_folder("parameter_file");
        std::filesystem::current_path(dir);
        testing::write_file(dir + "/d.dat", "1 2 3\n");
        testing::write_file(dir + "/p.ped", "1 0 0\n");
        reset_units();
        reset_model();
    }
    ~parameter_case() {
        std::filesystem::current_path(home);
        reset_units();
        reset_model();
    }
    testing::stop_result read(const std::string& text) {
        testing::write_file(dir + "/m.par", text);
        return testing::run_captured([&] { read_parameter_file("m.par", 0); });
    }
    std::string path(const std::string& name) const { return name; }
};

TEST(ParameterFile, StoresTheModel) {
    parameter_case c;
    const std::string text =
        "# comment first\nDATAFILE  the name on this line is ignored\n" + c.path("d.dat") +
        "\nNUMBER_OF_TRAITS\n2\nNUMBER_OF_EFFECTS\n4\nOBSERVATION(S)\n3 4\n"
        "  # a comment between keyword and values\nWEIGHT(S)\n7\nEFFECTS:\n"
        "1 1 10 cross 5 5\n4 4 1 cov 3 3\n4 4 1 cov\n2 2 5 other\nRANDOM_RESIDUAL\n1 0.5\n0.5 "
        "4 # after the last number\nRANDOM_GROUP\n2 3\nRANDOM_TYPE\nuser_file_inv\nFILE\n" +
        c.path("p.ped") + "\n(CO)VARIANCES\n" + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" +
        "OPTION sol se\nRANDOM_GROUP\n";
    const testing::stop_result r = c.read(text);
    ASSERT_FALSE(r.stopped) << r.output;
    // An unknown effect type is reported and the reading goes on.
    EXPECT_EQ(r.output, " Unknown type of effect: other" + std::string(35, ' ') + "\n");
    const model_description& m = model_desc;
    EXPECT_EQ(trim(m.datafile), "d.dat");
    EXPECT_EQ(m.ntrait, 2);
    EXPECT_EQ(m.neff, 4);
    EXPECT_EQ(m.pos_obs(2), 4);
    EXPECT_EQ(m.pos_weight(2), 7);
    EXPECT_EQ(m.effect_type(1), 0);
    EXPECT_EQ(m.nested_pos(1, 1), 0);  // a cross-classified effect ignores nested positions
    EXPECT_EQ(m.effect_type(2), 1);
    EXPECT_EQ(m.nested_pos(2, 2), 3);
    EXPECT_EQ(m.nested_pos(3, 1), 0);
    EXPECT_NE(m.effect_type(4), 0);
    EXPECT_NE(m.effect_type(4), 1);
    EXPECT_EQ(m.R(1, 2), 0.5);
    EXPECT_EQ(m.R(2, 2), 4.0);
    EXPECT_EQ(m.group_size(2), 2);
    EXPECT_EQ(m.group_size(3), 0);
    EXPECT_EQ(m.random_type(2), rt_user_file_i);
    EXPECT_EQ(m.random_type(3), 1);
    // Column by column: number k goes to row (k-1) mod 4 + 1.
    EXPECT_EQ(m.g(2, 2, 1), 2.0);
    EXPECT_EQ(m.g(2, 1, 2), 5.0);
    EXPECT_EQ(m.g(2, 4, 4), 16.0);
    EXPECT_TRUE(unit_connected(52));
    EXPECT_TRUE(unit_connected(parameter_unit));
}

TEST(ParameterFile, CountsGroupsBeforeTheFirstOption) {
    parameter_case c;
    testing::write_file(
        c.path("g.par"),
        "RANDOM_GROUP\n\n  RANDOM_GROUPS x\n# RANDOM_GROUP\nOPTIONAL\nRANDOM_GROUP\n");
    open_unit(parameter_unit, c.path("g.par"));
    int32_t count = -1;
    count_random_groups(parameter_unit, count);
    EXPECT_EQ(count, 2);
}

TEST(ParameterFile, LongNamesAreCutAndMissingFilesStop) {
    parameter_case c;
    const testing::stop_result r =
        c.read("DATAFILE\n" + std::string(45, 'x') + "\nNUMBER_OF_TRAITS\n1\n");
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " There is no such data file: " + std::string(40, 'x') + "\n");
}

}  // namespace
}  // namespace quarnel
