// The frequency table of a vector, its class count kept between calls, and with graphics the
// data file, the script and the plotting program started directly (a fake one on PATH records
// its arguments).
#include "genomic/gmatrix/g_histogram.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/units.h"
#include "genomic/gmatrix/plot_launch.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Children of this process that have ended and are not reaped.
int zombie_children() {
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (const dirent* e = ::readdir(proc)) {
        const std::string stat = "/proc/" + std::string(e->d_name) + "/stat";
        FILE* f = std::fopen(stat.c_str(), "r");
        if (!f) continue;
        char buf[512] = {};
        const size_t k = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        const char* close = std::strrchr(buf, ')');  // after the command name
        char state = 0;
        int ppid = 0;
        if (k > 0 && close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == ::getpid() && state == 'Z') {
            ++count;
        }
    }
    ::closedir(proc);
    return count;
}

class Histogram : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_histogram_module();
        dir_ = testing::scratch_folder("g_histogram");
    }
    void TearDown() override {
        reset_units();
        reset_histogram_module();
        reset_genomic_state();
    }
    std::string dir_;
};

TEST_F(Histogram, TableOfAVectorWithClassesKeptForLaterCalls) {
    const Vec<double> x{1.0, 2.0, 2.0, 3.0, 4.0, std::nan("")};
    const strided_ref<const double> v(x.data(), 1, 5);
    auto r = run_captured([&] { make_histogram(v, "Diagonal of G", false, 4); });
    EXPECT_EQ(r.output,
              "\n Frequency - Diagonal of G\n"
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
    // The count of 4 stays; a not-a-number is in no class; equal values all land in the last.
    const Vec<double> same{0.5, 0.5, 0.5, std::nan("")};
    r = run_captured([&] { make_histogram(same, "t", false); });
    EXPECT_NE(r.output.find("    Class:      4\n"), std::string::npos);
    EXPECT_NE(r.output.find("       4  0.5000           3\n"), std::string::npos) << r.output;
    // Given bounds narrower than the data: the extremes go to the first and last classes.
    r = run_captured([&] { make_histogram(v, "t", false, 2, 2, 3); });
    EXPECT_EQ(r.output.rfind(" max given   3.0000000000000000      max in vector   "
                             "4.0000000000000000     \n min given   2.0000000000000000      min in "
                             "vector   1.0000000000000000     \n\n Frequency - t\n",
                             0),
              0u)
        << r.output;
    EXPECT_NE(r.output.find("       1   2.000           3\n       2   2.500           2\n"),
              std::string::npos);
    EXPECT_EQ(histogram_module().classes, 2);
}

TEST_F(Histogram, GraphicsWriteDataAndScriptAndStartThePlotterWithoutAShell) {
    // A stand-in plotting program that records its arguments.
    const std::string bin = dir_ + "/bin";
    ::mkdir(bin.c_str(), 0755);
    testing::write_file(bin + "/gnuplot", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"" + dir_ +
                                              "/argv.tmp\"\n"
                                              "mv \"" +
                                              dir_ + "/argv.tmp\" \"" + dir_ + "/argv.txt\"\n");
    ::chmod((bin + "/gnuplot").c_str(), 0755);
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", (bin + ":" + saved).c_str(), 1);
    genomic().opt.graphics_time = 5;
    {
        testing::scoped_directory here(dir_);
        const Vec<double> x{1.0, 2.0, 3.0};
        run_captured([&] { make_histogram(x, "Diagonal of G", true, 2); });
    }
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(testing::read_file(dir_ + "/histout"),
              "       1   1.000           1\n       2   2.000           2\n       3   3.000      "
              "     0\n");
    EXPECT_EQ(testing::read_file(dir_ + "/f1"),
              "set title 'Diagonal of G - Histogram '\n set nokey\n"
              "plot 'histout'           using 2:3 w boxes\npause 5\n exit\n");
    // The call has returned without waiting: poll for the record of the arguments.
    std::string argv;
    for (int k = 0; k < 100 && argv.empty(); ++k) {
        if (::access((dir_ + "/argv.txt").c_str(), F_OK) == 0) {
            argv = testing::read_file(dir_ + "/argv.txt");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    EXPECT_EQ(argv, bin + "/gnuplot\nf1\n");
    // The ended plotting program is reaped without the run waiting for it.
    int zombies = 1;
    for (int k = 0; k < 100 && zombies > 0; ++k) {
        zombies = zombie_children();
        if (zombies > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(zombies, 0);
}

TEST(PlotText, CategoryKeysKeepOnlySafeCharacters) {
    EXPECT_EQ(plot_safe_text("Hol-stein_1.2:+x"), "Hol-stein_1.2:+x");
    EXPECT_EQ(plot_safe_text("a'b\"c`d;e$f g!h"), "a_b_c_d_e_f_g_h");
}

}  // namespace
}  // namespace quarnel
