// The QC histogram: class counts against numpy with explicit bounds and clipping, the class count
// kept between calls, and the plot: files in a private temporary directory named by the script,
// gnuplot started directly (a fake one on PATH records its arguments), the directory removed.
// The list-overlap test.
#include "qctool/checks/qc_histogram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Counts of the rows 1..C of the printed table.
std::vector<int> printed_counts(const std::string& out, int classes) {
    std::vector<int> counts;
    // The heading has to be in the output. Without it the search gives npos, adding 1 wraps to 0,
    // and the rows would be taken from the top of the output.
    const size_t head = out.find("  #Class       Class   Count\n");
    size_t at = out.find('\n', head) + 1;
    for (int k = 1; k <= classes; ++k) {
        const size_t end = out.find('\n', at);
        // The row number and class value fill the first 16 characters and the count is
        // right-aligned in the next 12. Starting at 20 skips four of its leading blanks, and stoi
        // passes over the others.
        counts.push_back(std::stoi(out.substr(at + 20, end - at - 20)));
        at = end + 1;
    }
    return counts;
}

// The class count outlives a call of qc_histogram, so it is put back to 20 before and after each
// test; otherwise the result would depend on the order in which tests run.
class QcHistogram : public ::testing::Test {
  protected:
    void SetUp() override { qc_histogram_classes() = 20; }
    void TearDown() override {
        qc_histogram_classes() = 20;
        reset_units();
    }
};

TEST_F(QcHistogram, CountsEqualNumpyWithGivenBoundsAndClipping) {
    // Numbers from tests/tools/qc_histogram_reference.py.
    const std::vector<double> x{-3.0,  0.0,  0.5,  1.999, 2.0, 3.7, 5.0, 7.25,
                                9.999, 10.0, 12.0, 4.0,   6.0, 8.0, 2.5, 1e300};
    // Values outside the bounds are counted in the end classes. With bounds 2 to 8 and 3 classes
    // the width is 2: four values below 2 join 2.0, 2.5 and 3.7 for 7, then 4.0 and 5.0 give 2,
    // and 6.0, 7.25 and the five from 8.0 up to 1e300 give 7.
    const struct {
        int lo, hi, classes;
        std::vector<int> counts;
    } cases[] = {{0, 10, 5, {4, 3, 2, 2, 5}}, {2, 8, 3, {7, 2, 7}}, {-4, 16, 4, {3, 6, 5, 2}}};
    for (const auto& c : cases) {
        const auto r = run_captured([&] { qc_histogram(x, "t", false, c.classes, c.lo, c.hi); });
        EXPECT_EQ(printed_counts(r.output, c.classes), c.counts) << r.output;
    }
}

TEST_F(QcHistogram, TableWithDefaultBoundsAndClassesKept) {
    // The bounds default to the smallest and largest value, so the width is (4 - 1) / 4 = 0.75.
    // The value 4.0 lies on the upper bound and is counted in class 4; the fifth row shows that
    // bound with a count of 0.
    const std::vector<double> x{1.0, 2.0, 2.0, 3.0, 4.0};
    auto r = run_captured([&] { qc_histogram(x, "Call rate", false, 4); });
    EXPECT_EQ(r.output,
              "\n Frequency - Call rate\n"
              "    N:           5 \n"
              "    Mean:        2.400 \n"
              "    Min:         1.000 \n"
              "    Max:         4.000 \n"
              "    Range:       0.750 \n"
              "    Class:      4\n\n"
              "  #Class       Class   Count\n"
              "       1   1.000           1\n"
              "       2   1.750           2\n"
              "       3   2.500           1\n"
              "       4   3.250           1\n"
              "       5   4.000           0\n\n");
    // No class count is passed, so the 4 of the call above must still hold, and not the 20 from
    // SetUp.
    r = run_captured([&] { qc_histogram(x, "again", false); });
    EXPECT_NE(r.output.find("    Class:      4\n"), std::string::npos);
    // A lone bound or no class stops.
    EXPECT_TRUE(run_captured([&] { qc_histogram(x, "t", false, {}, 1, {}); }).stopped);
    EXPECT_TRUE(run_captured([&] { qc_histogram(x, "t", false, 0); }).stopped);
}

TEST_F(QcHistogram, PlotFilesInAPrivateDirectoryAndGnuplotStartedWithoutAShell) {
    const std::string dir = testing::scratch_folder("qc_histogram");
    const std::string bin = dir + "/bin";
    ::mkdir(bin.c_str(), 0755);
    // The fake gnuplot writes its arguments under a temporary name and then renames the file, so
    // the polling loop below can't read a half-written one.
    testing::write_file(bin + "/gnuplot", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + dir +
                                              "/argv.tmp\"\nmv \"" + dir + "/argv.tmp\" \"" + dir +
                                              "/argv.txt\"\n");
    ::chmod((bin + "/gnuplot").c_str(), 0755);
    const char* old = std::getenv("PATH");
    // A copy is taken because the text getenv points to may change once setenv replaces PATH.
    const std::string saved = old ? old : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
    std::string plot_dir;
    const std::vector<double> x{1.0, 2.0, 3.0};
    {
        testing::scoped_directory here(dir);
        // The title holds a quote, a semicolon and an exclamation mark, which could end the quoted
        // title and start a gnuplot command. The script checked below has underscores in their
        // place.
        run_captured([&] { plot_dir = qc_histogram(x, "Call rate'; !rm -rf x", true, 2); });
        EXPECT_NE(::access("histout", F_OK), 0);  // nothing in the working directory
    }
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(plot_dir.empty());
    struct stat st {};
    ASSERT_EQ(::stat(plot_dir.c_str(), &st), 0);
    // Only the owner may enter the directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(testing::read_file(plot_dir + "/histout"),
              "       1   1.000           1\n       2   2.000           2\n       3   3.000      "
              "     0\n");
    EXPECT_EQ(testing::read_file(plot_dir + "/f1"),
              "set title 'Call_rate____rm_-rf_x - Histogram '\n set nokey\n"
              "plot '" +
                  plot_dir + "/histout' using 2:3 w boxes\npause 0\n exit\n");
    std::string argv;
    // gnuplot may still be running when qc_histogram returns, so its record is awaited for up to
    // 100 * 50 ms = 5 seconds.
    for (int k = 0; k < 100 && argv.empty(); ++k) {
        if (::access((dir + "/argv.txt").c_str(), F_OK) == 0) {
            argv = testing::read_file(dir + "/argv.txt");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Line one is the program path, line two the script as its single argument.
    EXPECT_EQ(argv, bin + "/gnuplot\n" + plot_dir + "/f1\n");
    // The plot files have to outlive the call that starts gnuplot, so removing them is a separate
    // step.
    qc_remove_plot_directories();
    EXPECT_NE(::access(plot_dir.c_str(), F_OK), 0);
}

// One common value is enough, repeats do no harm, and an empty list on either side shares nothing.
TEST(QcListsOverlap, SharedValue) {
    const struct {
        std::vector<int32_t> a, b;
        bool expected;
    } cases[] = {{{1, 2, 3}, {4, 5}, false},
                 {{1, 2, 3}, {3}, true},
                 {{}, {1}, false},
                 {{7}, {}, false},
                 {{5, 5}, {9, 5}, true}};
    for (const auto& c : cases) EXPECT_EQ(qc_lists_overlap(c.a, c.b), c.expected);
}

}  // namespace
}  // namespace quarnel
