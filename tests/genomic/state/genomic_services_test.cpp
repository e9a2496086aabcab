// Timers, the time stamp, the option print-out, the help text, the version report, the file
// check and the vector mean of the genomic module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/runtime.h"
#include "base/stopwatch.h"
#include "genomic/state/file_check.h"
#include "genomic/state/genomic_state.h"
#include "genomic/state/genomic_timers.h"
#include "genomic/setup/genomic_version.h"
#include "genomic/state/setup_memory.h"
#include "genomic/options/options_help.h"
#include "genomic/options/print_options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// The tests move this count by hand. The stopwatch takes 10000 counts as one second, so a step
// from 1000 to 6000 reads as 0.5.
int32_t fake_count = 0;
int32_t fake_clock() { return fake_count; }

// Puts the fake clock in for the length of a scope. The timers are reset at both ends, because a
// start taken from one clock means nothing when read against the other.
struct fake_clock_scope {
    fake_clock_scope() {
        set_stopwatch_clock(fake_clock);
        reset_genomic_timers();
    }
    ~fake_clock_scope() {
        set_stopwatch_clock(nullptr);
        reset_genomic_timers();
    }
};

// A reading leaves the start where it is: at 26000 the time is still counted from 1000 and gives
// 2.5. Only a restart word moves it, and the match depends on case, as "Start" merely reads.
TEST(GenomicTimers, RestartWordsAndWrap) {
    fake_clock_scope scope;
    double s = -1.0;
    fake_count = 1000;
    wall_timer("stop", &s);  // first call starts the stopwatch
    EXPECT_EQ(s, 0.0);
    fake_count = 6000;
    wall_timer("stop", &s);
    EXPECT_EQ(s, 0.5);
    wall_timer("Start", &s);  // not a restart word: a reading
    EXPECT_EQ(s, 0.5);
    fake_count = 26000;
    wall_timer("end", &s);
    EXPECT_EQ(s, 2.5);
    // The restart puts the start at 26000 and reports 0, so the next reading at 36000 gives 1.0.
    wall_timer("status", &s);  // restarts
    EXPECT_EQ(s, 0.0);
    fake_count = 36000;
    wall_timer("stop", &s);
    EXPECT_EQ(s, 1.0);
    wall_timer_start("begin");
    fake_count = 46000;
    wall_timer("stop", &s);
    EXPECT_EQ(s, 1.0);

    // The set-up's stopwatch has its own start.
    setup_wall_timer_start("start");
    // The set-up's stopwatch was started at 46000 and the general one at 36000, so at 56000 they
    // read 1.0 and 2.0. A shared start would make them equal.
    fake_count = 56000;
    setup_wall_timer("stop", &s);
    EXPECT_EQ(s, 1.0);
    wall_timer("stop", &s);
    EXPECT_EQ(s, 2.0);

    // A count that wrapped between start and reading.
    fake_count = 2147480000;
    setup_wall_timer("start", &s);
    // The count is now below the start, so the largest 32-bit value is added to the difference:
    // 6353 + 2147483647 - 2147480000 = 10000 counts, or 1 second. Without that step the result
    // would be hugely negative.
    fake_count = 6353;
    setup_wall_timer("stop", &s);
    EXPECT_DOUBLE_EQ(s, (6353.0 + 2147483647.0 - 2147480000.0) / 10000.0);
}

// The date is written month first, and short numbers are filled with zeros: two places for most
// fields, four for the year and three for the milliseconds, so that 7 becomes 007.
TEST(GenomicTimers, WallTimeLine) {
    date_time t;
    t.year = 2024;
    t.month = 3;
    t.day = 7;
    t.hour = 9;
    t.minute = 5;
    t.second = 4;
    t.millisecond = 7;
    EXPECT_EQ(wall_time_line(t), "    Wall time: 03-07-2024  09h 05m 04s 007");
    t = {2025, 12, 31, 23, 59, 58, 999};
    EXPECT_EQ(wall_time_line(t), "    Wall time: 12-31-2025  23h 59m 58s 999");
}

TEST(GenomicTimers, CpuSecondsGrow) {
    const float a = cpu_seconds();
    // Volatile forces the compiler to carry out every addition. Otherwise the loop could vanish
    // and no processor time would pass between the two readings, which must differ strictly.
    volatile double x = 0.0;
    for (int i = 0; i < 20000000; ++i) x = x + 1e-9 * i;
    EXPECT_GT(cpu_seconds(), a);
    EXPECT_GE(a, 0.0f);
}

// The whole print-out under the reader's defaults, compared character by character. A matrix that
// is neither made nor read shows None and an empty Which column, as GmA22 does here.
const char* const default_print_out =
    "\n"
    " Current OPTIONS \n"
    "\n"
    " Genomic Matrix\n"
    "   Make/Read   Which  Save Test File       StorageType\n"
    "      Make        1     F    F  G  densem\n"
    "\n"
    " Rel. Matrix A22\n"
    "   Make/Read   Which  Save Test File       StorageType\n"
    "      Make        3     F    F  A22  densem\n"
    "\n"
    " Inv. Genomic Matrix\n"
    "   Make/Read   Which  Save Test File       StorageType\n"
    "      Make        9     F    F  Gi  densem\n"
    "\n"
    " Inv. Rel. Matrix A22\n"
    "   Make/Read   Which  Save Test File       StorageType\n"
    "      Make        9     F    F  A22i  densem\n"
    "\n"
    " Genomic - A22 Matrix\n"
    "   Make/Read   Which  Save Test File       StorageType\n"
    "      None              F    F  GmA22  densem\n"
    "\n"
    " Inv. Genomic - A22 Matrix\n"
    "   Make/Read   Which  Save Test File       StorageType\n"
    "      Make        0     F    F  GimA22i  densem\n"
    "\n"
    " Other options\n"
    "    Allele Frequency file:    freqdata                                                    "
    "                                        \n"
    "    Center Allele Frequency:  2\n"
    "    Scale  Allele Frequency:  2\n"
    "    Scale  Method:            1\n"
    "    Regression G on A:              F\n"
    "    Tuned G Method:          2\n"
    " \n"
    "    Creation of GimA22i \n"
    "       tau inv(alpha G + beta A22 + gamma I + delta) - omega inv(A22)\n"
    "             alpha,beta        0.950   0.050\n"
    "             gamma,delta       0.000   0.000\n"
    "             tau,omega         1.000   1.000\n"
    "\n";

// The state the option reader leaves without options: the five create flags on.
void reader_defaults() {
    // The reset has to come first, as it would clear the create flags set below. GmA22 is left off
    // on purpose of the expected text, where it is the one matrix shown as None.
    reset_genomic_state();
    genomic_options& o = genomic().opt;
    o.G.make = o.Gi.make = o.A22.make = o.A22i.make = o.GimA22i.make = true;
}

// Apart from the full text, the file line is checked once more with its blanks counted: the name
// takes 8 of its 100 characters, so 92 blanks must follow.
TEST(GenomicPrintOut, Defaults) {
    reader_defaults();
    const testing::stop_result r = testing::run_captured([] { print_genomic_options(); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, default_print_out);
    // The file line keeps the name's trailing blanks: 30 + 100 characters.
    EXPECT_NE(r.output.find("\n" + std::string("    Allele Frequency file:    freqdata") +
                            std::string(92, ' ') + "\n"),
              std::string::npos);
}

// Each setting aims at one formatting rule, and only the lines it touches are compared.
TEST(GenomicPrintOut, NonDefaultSet) {
    reader_defaults();
    genomic_options& o = genomic().opt;
    o.G.read = true;  // read wins over make
    o.G.fname = "my_G";
    o.G.storage = "r8";  // not checked for G
    o.G.save = true;
    o.A22.which = 12;  // does not fit one digit
    o.A22.test = true;
    o.Gi.make = false;
    // This number must not show up: with make off the row reads None and its Which column stays
    // blank.
    o.Gi.which = 7;
    o.RegGonA = true;
    o.tunedG = 9;
    // With three decimals this needs nine characters, but the field has eight, so it is printed as
    // eight asterisks. The -0.05 beside it fits and comes out as -0.050.
    o.alpha = 10000.0;
    o.beta = -0.05;
    o.tau = 1.5;
    o.omega = 0.25;
    const testing::stop_result r = testing::run_captured([] { print_genomic_options(); });
    EXPECT_FALSE(r.stopped);
    EXPECT_NE(r.output.find(" Genomic Matrix\n   Make/Read   Which  Save Test File       "
                            "StorageType\n      Read        1     T    F  my_G  r8\n"),
              std::string::npos)
        << r.output;
    // Which has room for a single digit, so the 12 is replaced by one asterisk.
    EXPECT_NE(r.output.find("\n      Make        *     F    T  A22  densem\n"), std::string::npos);
    EXPECT_NE(r.output.find("\n      None              F    F  Gi  densem\n"), std::string::npos);
    EXPECT_NE(
        r.output.find("\n    Regression G on A:              T\n    Tuned G Method:          9\n"),
        std::string::npos);
    EXPECT_NE(r.output.find("\n             alpha,beta     ********  -0.050\n"), std::string::npos);
    EXPECT_NE(r.output.find("\n             tau,omega         1.500   0.250\n"), std::string::npos);
}

// The capital D is enough to be refused, so the storage name is compared with case. The same check
// passes over G, for which the test above prints "r8" without a stop.
TEST(GenomicPrintOut, DenseStorageOnlyAfterG) {
    reader_defaults();
    genomic().opt.A22.storage = "Densem";
    const testing::stop_result r = testing::run_captured([] { print_genomic_options(); });
    EXPECT_EQ(r.status, 1);
    const std::string tail = "\n Wrong Type: Rel. Matrix A22 A22 Densem\n";
    // Guards the subtraction in the next line: with a shorter output the unsigned difference would
    // wrap around and substr would throw.
    ASSERT_GE(r.output.size(), tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
    // The A22 block is the second one, and the stop comes there, so the heading of the third must
    // be absent.
    EXPECT_EQ(r.output.find("Inv. Genomic Matrix"), std::string::npos);  // two blocks only
    EXPECT_NE(r.output.find(" Genomic Matrix\n"), std::string::npos);
}

// Asking for help ends the program, but with status 0. Instead of the full text, the test checks
// the shape of every line and a few fixed passages.
TEST(GenomicHelp, LineKindsAndSections) {
    const testing::stop_result r = testing::run_captured([] { print_genomic_options_help(); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 0);
    std::istringstream in(r.output);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // An assertion, because the lines are indexed below from the front and from the back.
    ASSERT_GT(lines.size(), 100u);
    int headings = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        // The allowed shapes are told apart by their indent: an empty line, one blank for headings
        // and prose, two blanks and a star for an option, eight blanks for its description and ten
        // blanks and a dot for a value. Anything else, such as three blanks, is a slip in the
        // text.
        const bool kind = l.empty() || (l.size() > 1 && l[0] == ' ' && l[1] != ' ') ||
                          l.starts_with("  * ") || (l.starts_with("        ") && l[8] != ' ') ||
                          l.starts_with("          . ");
        EXPECT_TRUE(kind) << "line " << i + 1 << ": [" << l << "]";
        if (l.empty()) {
            // Two empty lines in a row are not allowed. The size test comes first so that a
            // closing empty line does not look past the end.
            EXPECT_TRUE(i + 1 == lines.size() || !lines[i + 1].empty()) << i + 1;
        }
        if (l.starts_with(" Options for") || l.starts_with(" Quality Control") ||
            l.starts_with(" GWAS") || l.starts_with(" Misc") || l.starts_with(" Save and"))
            ++headings;
    }
    EXPECT_EQ(headings, 9);  // the eight sections and the library heading
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], " ***********************");
    EXPECT_EQ(lines[2], " *   Genomic options   *");
    EXPECT_NE(r.output.find("\n  * OPTION whichG x\n        how G is created\n          . 1: G = "
                            "ZZ'/k [default]\n"),
              std::string::npos);
    EXPECT_NE(r.output.find(" Options for H\n Options include different weights to create "
                            "GimA22i as:\n        tau inv("),
              std::string::npos);
    EXPECT_NE(r.output.find("2Σ(p(1-p))"), std::string::npos);
    EXPECT_EQ(lines[lines.size() - 3], "  * More information:");
}

// The switch is matched with case, so "--HELP" does nothing, while blanks behind the lower-case
// word do no harm.
TEST(GenomicHelp, SwitchOnTheCommandLine) {
    set_command_line(std::vector<std::string>{"p.par", "--HELP"});
    EXPECT_FALSE(testing::run_captured([] { genomic_help_switch(); }).stopped);
    set_command_line(std::vector<std::string>{"p.par", "--help  "});
    const testing::stop_result r = testing::run_captured([] { genomic_help_switch(); });
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("*   Genomic options   *"), std::string::npos);
    // The command line is global, so it is emptied again for the tests that follow.
    set_command_line(std::vector<std::string>{});
}

TEST(GenomicVersion, Report) {
    const testing::stop_result r = testing::run_captured([] { SHOW_GENOMIC_VERSION(); });
    EXPECT_FALSE(r.stopped);
    // Only the fixed pieces are compared. The thread count, the stack size and the compile date
    // depend on the machine and the build.
    const std::string head = "Genomic module 1.308 with MKL\n  OMP_NUM_THREADS=";
    EXPECT_EQ(r.output.substr(0, head.size()), head);
    EXPECT_NE(r.output.find(" (supposed to be changed by options)\n  MKL_MAX_THREADS=1\n  "
                            "OMP_STACKSIZE="),
              std::string::npos);
    EXPECT_NE(r.output.find("\nCompiled on "), std::string::npos);
}

TEST(GenomicVersion, DefaultThreadCountAndBanner) {
    // The thread count holds for the whole process, so it is kept here and put back before the
    // banner is tested.
    const int before = omp_max_threads();
    testing::stop_result r = testing::run_captured([] { SET_DEFAULT_OMP_NUM_THREADS(6, 1); });
    EXPECT_EQ(r.output, "\n * The default number of OpenMP threads = 6\n\n");
    EXPECT_EQ(omp_max_threads(), 6);
    // Without the second argument the count is set just the same, but nothing is printed.
    r = testing::run_captured([] { SET_DEFAULT_OMP_NUM_THREADS(3); });
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(omp_max_threads(), 3);
    // Without a count: OMP_NUM_THREADS, its first integer, or 4 when it is unset.
    const char* saved = std::getenv("OMP_NUM_THREADS");
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // the variable is changed below.
    const std::string saved_value = saved ? saved : "";
    unsetenv("OMP_NUM_THREADS");
    r = testing::run_captured([] { SET_DEFAULT_OMP_NUM_THREADS(std::nullopt, 1); });
    EXPECT_EQ(r.output, "\n * The limited number of OpenMP threads = 4\n\n");
    EXPECT_EQ(omp_max_threads(), 4);
    // A list gives one count per nesting level, and the first one counts here: "5,2" sets 5. The
    // message then names the variable as the source.
    setenv("OMP_NUM_THREADS", "5,2", 1);
    r = testing::run_captured([] { SET_DEFAULT_OMP_NUM_THREADS(std::nullopt, 1); });
    EXPECT_EQ(r.output, "\n * The default number of OpenMP threads by \"OMP_NUM_THREADS\" = 5\n\n");
    EXPECT_EQ(omp_max_threads(), 5);
    setenv("OMP_NUM_THREADS", "many", 1);
    SET_DEFAULT_OMP_NUM_THREADS();
    EXPECT_EQ(omp_max_threads(), 5);  // not a number: the runtime's maximum stays
    // Puts the environment back as it was found: a variable that was unset is removed again and
    // not left as an empty string.
    if (saved)
        setenv("OMP_NUM_THREADS", saved_value.c_str(), 1);
    else
        unsetenv("OMP_NUM_THREADS");
    omp_set_threads(3);

    int32_t current = 0;
    // A request of 0 changes nothing and only reports the current maximum, the 3 set just above.
    SET_NUMBER_OF_THREADS(0, current);
    EXPECT_EQ(current, 3);
    EXPECT_EQ(omp_max_threads(), 3);
    omp_set_threads(before);

    // The field for the threads has two places, so 100 is printed as two asterisks and the frame
    // of the box stays aligned.
    r = testing::run_captured([] { print_genomic_library_banner(2, "1.900", "1.308", 0, 100); });
    EXPECT_EQ(r.output,
              "\n"
              " *--------------------------------------------------------------*\n"
              " *                 Genomic Library: Dist Version 1.900          *\n"
              " *                         Legacy Module Version 1.308          *\n"
              " *                                                              *\n"
              " *             Optimized OpenMP Version - ** threads            *\n"
              " *                                                              *\n"
              " *  Modified relationship matrix (H) created for effect:   2    *\n"
              " *--------------------------------------------------------------*\n"
              "\n");
}

// The file names arrive padded with blanks. These are cut before the file is looked up and also
// before the name goes into the message.
TEST(GenomicServices, FileCheckAndMean) {
    const std::string dir = testing::scratch_folder("genomic_file_check");
    testing::write_file(dir + "/here.txt", "x\n");
    EXPECT_FALSE(testing::run_captured([&] { check_file_exists(dir + "/here.txt   "); }).stopped);
    const testing::stop_result r =
        testing::run_captured([&] { check_file_exists(dir + "/gone.txt  "); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, " Error in open \"" + dir + "/gone.txt\" file not exist\n");

    // An empty vector gives 0 and not the NaN that dividing 0 by 0 would give.
    EXPECT_EQ(vector_mean(Vec<double>()), 0.0);
    EXPECT_EQ(vector_mean(Vec<double>{2.5}), 2.5);
    const double m[6] = {1.0, 9.0, 2.0, 9.0, 6.0, 9.0};
    // Three elements at a step of 2 are 1, 2 and 6, with mean 3. If the step were ignored, the
    // first three would be 1, 9 and 2, with mean 4.
    EXPECT_EQ(vector_mean(strided_ref<const double>(m, 2, 3)), 3.0);
}

// The set-up's memory check counts its dense matrices of the genotyped animals and the genotype
// matrix: a million genotyped animals need 5 x 8 TB, which no machine has.
TEST(GenomicServices, SetUpMemoryCheck) {
    reset_genomic_state();
    genomic().data.n_genotyped = 1000000;
    const testing::stop_result big = testing::run_captured([] { check_setup_memory(); });
    EXPECT_EQ(big.status, 1);
    // Five square matrices of 8-byte numbers take 5 · 8 · 10^12 bytes. Divided by 1048576 this is
    // 38146972.66, and the message shows it cut to whole megabytes.
    EXPECT_NE(big.output.find(" not enough memory for the genomic set-up: it needs 38146972 MB, "),
              std::string::npos)
        << big.output;
    genomic().data.n_genotyped = 100;
    // The argument is the size of the genotype matrix in bytes, here 800000 for 100 animals and
    // 1000 markers. Together with 400000 bytes for the five matrices this is little enough to
    // pass.
    EXPECT_FALSE(testing::run_captured([] { check_setup_memory(8.0 * 100 * 1000); }).stopped);
    // Clears the number of animals, so that it does not reach later tests through the shared
    // state.
    reset_genomic_state();
}

}  // namespace
}  // namespace quarnel
