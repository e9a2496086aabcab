// The main program's options and the repair and inversion of the (co)variance matrices.
#include "main/run_options.h"

#include <gtest/gtest.h>

#include <cmath>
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

struct options_case {
    model_description m;
    explicit options_case(const std::string& options) {
        const std::string dir = test_folder("run_options");
        testing::write_file(dir + "/m.par", "DATAFILE\n" + options);
        reset_units();
        open_unit(parameter_unit, dir + "/m.par");
        reset_run_options();
        allocate_model_arrays(m, 2, 2);
        m.R(1, 1) = m.R(2, 2) = 1.0;
    }
    ~options_case() {
        reset_units();
        reset_run_options();
    }
};

TEST(RunOptions, ReadAndEchoed) {
    options_case c(
        "OPTION conv_crit 1e-8\nOPTION maxrounds 00000000003\nOPTION sol se\nOPTION end 1 2\n");
    const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(run_options.conv_crit, 1e-8f);
    EXPECT_EQ(run_options.maxrounds, 3);  // the whole text, not its first 10 characters
    EXPECT_EQ(run_options.sol, "se" + std::string(18, ' '));
    EXPECT_EQ(r.output,
              " * convergence criterion (default=1e-12):   9.99999994E-09\n"
              " * maximum number of iterations (default=5000):           3\n"
              " *** store solutions and s.e. *** se                  \n");
}

// Every word of OPTION sol prints the echo of s.e., but only "se" writes them: any other word
// is named after the echo, with the line, and the solutions go without s.e.
TEST(RunOptions, SolWordsOtherThanSeAreSaid) {
    const struct {
        const char* word;
        const char* warning;  // "" for none
    } rows[] = {
        {"se", ""},
        {"SE", "SE"},
        {"yes", "yes"},
        {"se.", "se."},
    };
    for (const auto& w : rows) {
        options_case c(std::string("OPTION maxrounds 2\nOPTION sol ") + w.word + "\n");
        const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
        ASSERT_FALSE(r.stopped) << r.output;
        const std::string echo = " *** store solutions and s.e. *** " + fit(w.word, 20) + "\n";
        const std::size_t at = r.output.find(echo);
        ASSERT_NE(at, std::string::npos) << w.word << r.output;
        const std::string after = r.output.substr(at + echo.size());
        if (*w.warning == '\0') {
            EXPECT_EQ(after, "") << w.word;
            continue;
        }
        EXPECT_EQ(after, std::string(" Warning: OPTION sol takes se, not \"") + w.warning +
                             "\", in parameter file " + unit_name(parameter_unit) +
                             ", line           3 : the solutions are written without s.e. "
                             "(OPTION sol se writes them)\n")
            << w.word;
    }
}

TEST(RunOptions, DefaultsWithoutOptions) {
    options_case c("OPTION Sol se\n");
    const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(run_options.maxrounds, 50);
    EXPECT_EQ(run_options.sol, std::string(20, ' '));
}

TEST(RunOptions, WordForANumberStops) {
    options_case c("OPTION maxrounds many\n");
    const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " input conversion error in OPTION maxrounds: many\n");
}

// A value is read whole: the number its text says within the 4-byte range, or a stop naming the
// option and the text; 20 characters are kept, and a longer value stops rather than being cut.
TEST(RunOptions, ValuesAreReadWholeOrStop) {
    options_case whole("OPTION conv_crit 0.0000000001e-2\n");
    ASSERT_FALSE(testing::run_captured([&] { read_run_options(whole.m); }).stopped);
    EXPECT_EQ(run_options.conv_crit, 1e-12f);
    const struct {
        const char* line;
        const char* message;
    } stops[] = {
        {"OPTION maxrounds 2147483648",
         " input conversion error in OPTION maxrounds: 2147483648\n"},
        {"OPTION maxrounds +", " input conversion error in OPTION maxrounds: +\n"},
        {"OPTION conv_crit .", " input conversion error in OPTION conv_crit: .\n"},
        {"OPTION conv_crit -e3", " input conversion error in OPTION conv_crit: -e3\n"},
        {"OPTION maxrounds 000000000000000000001",
         " input conversion error in OPTION maxrounds: 00000000000000000000... (only its first 20 "
         "characters are read)\n"},
    };
    for (const auto& s : stops) {
        options_case c(std::string(s.line) + "\n");
        const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
        EXPECT_TRUE(r.stopped) << s.line;
        EXPECT_EQ(r.output, s.message) << s.line;
    }
}

TEST(RunOptions, RepairsSingularMatrices) {
    options_case c("");
    c.m.R(1, 2) = c.m.R(2, 1) = 1.0;  // eigenvalues 0 and 2
    c.m.group_size(2) = 1;
    MatRef<double> g = c.m.group_matrix(2);
    g(1, 1) = 4.0;
    g(2, 2) = 1.0;
    const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
    EXPECT_EQ(r.output, " Warning !!! R not positive definite: fixed\n");
    EXPECT_GT(c.m.R(1, 1) * c.m.R(2, 2) - c.m.R(1, 2) * c.m.R(2, 1), 0.0);
    EXPECT_EQ(g(1, 1), 4.0);
}

// The example's R and G with trait 2 in units S times smaller (covariances times S, variances
// times S^2): their correlations are sound in any units, so neither is repaired, and the inverse
// of G keeps trait 2 however small its pivot. A correlation of 0.9999999 is repaired in any
// units, and only the rows scaled back from the repair of the correlation matrix change.
TEST(RunOptions, RepairAndInverseDoNotDependOnUnits) {
    for (const double s : {1.0, 1e-4, 1e-6, 1e3}) {
        options_case c("");
        c.m.R(1, 1) = 1.0;
        c.m.R(1, 2) = c.m.R(2, 1) = 2.4 * s;
        c.m.R(2, 2) = 64 * s * s;
        c.m.group_size(2) = 1;
        MatRef<double> g = c.m.group_matrix(2);
        g(1, 1) = 0.2;
        g(1, 2) = g(2, 1) = 0.9 * s;
        g(2, 2) = 30 * s * s;
        const double r22 = c.m.R(2, 2), g12 = g(1, 2), g22 = g(2, 2);
        const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
        EXPECT_EQ(r.output, "") << s;
        EXPECT_EQ(c.m.R(2, 2), r22) << s;
        EXPECT_EQ(g(2, 2), g22) << s;
        // The inverse alone, of the matrix as given.
        g(1, 1) = 0.2;
        g(1, 2) = g(2, 1) = g12;
        g(2, 2) = g22;
        testing::run_captured([&] { print_invert_g(c.m); });
        // The inverse of [[0.2, 0.9 s], [0.9 s, 30 s^2]]: det = 5.19 s^2.
        const double det = 0.2 * g22 - g12 * g12;
        EXPECT_NEAR(g(1, 1), g22 / det, 1e-10 * g22 / det) << s;
        EXPECT_NEAR(g(1, 2), -g12 / det, 1e-10 * g12 / det) << s;
        EXPECT_NEAR(g(2, 2), 0.2 / det, 1e-10 * 0.2 / det) << s;
    }
    for (const double s : {1.0, 1e-4, 1e4}) {
        options_case c("");
        c.m.R(1, 1) = 0.25;
        c.m.R(1, 2) = c.m.R(2, 1) = 0.9999999 * 0.5 * s;
        c.m.R(2, 2) = s * s;
        const testing::stop_result r = testing::run_captured([&] { read_run_options(c.m); });
        EXPECT_EQ(r.output, " Warning !!! R not positive definite: fixed\n") << s;
        // The repaired correlation matrix has eigenvalues 1 +- rho with 1 - rho = 1e-5 (1 + rho).
        const double rho = c.m.R(1, 2) / std::sqrt(c.m.R(1, 1) * c.m.R(2, 2));
        EXPECT_NEAR((1 - rho) / (1 + rho), 1e-5, 1e-9) << s;
        EXPECT_NEAR(c.m.R(1, 1), 0.25, 1e-5) << s;
        EXPECT_NEAR(c.m.R(2, 2), s * s, 1e-5 * s * s) << s;
    }
}

TEST(RunOptions, PrintAndInvertGroupMatrices) {
    options_case c("");
    c.m.group_size(1) = 1;
    MatRef<double> g = c.m.group_matrix(1);
    g(1, 1) = 4.0;
    g(1, 2) = g(2, 1) = 2.0;
    g(2, 2) = 1.0;  // singular: the second pivot is dropped
    const testing::stop_result r = testing::run_captured([&] { print_invert_g(c.m); });
    EXPECT_EQ(r.output, " G\n  4.0000      2.0000    \n  2.0000      1.0000    \n");
    EXPECT_EQ(g(1, 1), 0.25);
    EXPECT_EQ(g(1, 2), 0.0);
    EXPECT_EQ(g(2, 2), 0.0);
}

}  // namespace
}  // namespace quarnel
