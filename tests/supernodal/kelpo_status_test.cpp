// Status texts, task names and the dispatcher's console lines.
#include "supernodal/driver/kelpo_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supernodal/diagnostics/status_error.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Holds the wording of status texts, task names and console lines to exact strings. Functions that
// return text are compared directly, while those that print run inside run_captured, which hands
// back the printed text and whether the call stopped the run. Each test stands alone and no solver
// state is set up first.
TEST(KelpoStatus, TextsOfKnownAndUnknownCodes) {
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "Completed successfully."},
        {3, "Invalid step of operation: ordering>symfac>numfac>sol>spinv."},
        {13, "A trouble in solution (unexpected modification on the factor)."},
        {23, "A trouble in KELPOPAK: unknwon task code."},
        {70, "METIS: error in METIS"},
        {71, "METIS: unsupported version of METIS"},
        {92, "OVERFLOW: too many elements to order the matrix."},
        {18, "Unknown error --- please contact the author; code=18"},
        {69, "Unknown error --- please contact the author; code=69"},
        {-1, "Unknown error --- please contact the author; code=-1"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(kelpo_status_text(code), text) << code;
    // The lengths are stated apart from the table, so a slip made in both the text and its table
    // entry still fails if it changes the length.
    EXPECT_EQ(kelpo_status_text(3).size(), 60u);
    EXPECT_EQ(kelpo_status_text(13).size(), 62u);
}

TEST(KelpoStatus, TaskNamesAndTaskLine) {
    EXPECT_EQ(kelpo_task_name(61), kelpo_task_name(60));
    EXPECT_EQ(kelpo_task_name(60), "sparse inversion");
    // These codes lie in gaps or past the ends of the named tasks and share one fallback name, so
    // an unknown code still gives a printable line.
    for (int64_t code : {8, 94, 101, -1, 1000}) EXPECT_EQ(kelpo_task_name(code), "something");
    // The code is right-aligned in three columns: 50 takes one blank and 0 takes two, while -99
    // just fits. 1000 and -100 need four characters and become three stars.
    EXPECT_EQ(kelpopak_task_line(50), " KELPOPAK: task= 50(solution)");
    EXPECT_EQ(kelpopak_task_line(0), " KELPOPAK: task=  0(initialization)");
    EXPECT_EQ(kelpopak_task_line(1000), " KELPOPAK: task=***(something)");
    EXPECT_EQ(kelpopak_task_line(-100), " KELPOPAK: task=***(something)");
    EXPECT_EQ(kelpopak_task_line(-99), " KELPOPAK: task=-99(something)");
}

// One call of kelpopak_report with all it should print; an empty output means the call must stay
// silent.
struct report_case {
    int32_t status, level;
    const char* tag;  // nullptr: no tag
    bool stops;
    std::string output;
};

// The size of the level sets what is printed and its sign what happens on failure. Success appears
// at 3 but not at 2, failure already at 1, and 0 silences both. A negative level stops only after
// a failure: status 0 at -3 prints and returns, status 20 at -1 prints and stops.
TEST(KelpoStatus, ReportLinesByLevel) {
    const std::vector<report_case> cases = {
        {0, 2, "[solve ]", false, ""},
        {0, -2, "[solve ]", false, ""},
        {0, 3, "[order ]", false, " KELPOPAK: [order ] Completed successfully.\n"},
        {0, -3, "[solve ]", false, " KELPOPAK: [solve ] Completed successfully.\n"},
        {20, 1, "[chkarg]", false,
         " KELPOPAK: [chkarg] A trouble in KELPOPAK: the lack of argument(s).\n"},
        {20, -1, "[chkarg]", true,
         " KELPOPAK: [chkarg] A trouble in KELPOPAK: the lack of argument(s).\n"},
        {20, 0, "[chkarg]", false, ""},
        {5, 2, nullptr, false, " KELPOPAK: Size mismatch.\n"},
        {15, 3, "[load ]", false, " KELPOPAK: [load ] Trouble in loading the state from a file.\n"},
    };
    for (const report_case& c : cases) {
        const testing::stop_result r = testing::run_captured([&] {
            if (c.tag) {
                kelpopak_report(c.status, c.level, c.tag);
            } else {
                // Leaving the argument out tests the default, where the bracketed tag vanishes
                // from the line.
                kelpopak_report(c.status, c.level);
            }
        });
        EXPECT_EQ(r.stopped, c.stops) << c.status << " " << c.level;
        EXPECT_EQ(r.output, c.output) << c.status << " " << c.level;
    }
}

TEST(KelpoStatus, NotesAndProgressLines) {
    testing::stop_result r = testing::run_captured([] {
        // The blanks at both ends must go, since the expected line has just one after the colon.
        kelpopak_note("  Constraints are supplied.  ");
        kelpopak_log_task(1, "[symfac] Computing...");
        // A negative level gives no progress line, so the expected output holds the text once
        // although it is logged twice.
        kelpopak_log_task(-2, "[symfac] Computing...");
    });
    EXPECT_EQ(r.output, " KELPOPAK: Constraints are supplied.\n KELPOPAK: [symfac] Computing...\n");
}

TEST(KelpoStatus, VersionAndFatalReport) {
    EXPECT_EQ(kelpo_version(), "1.1.5           ");
    const int32_t five = 5, eighteen = 18;
    testing::stop_result r =
        testing::run_captured([&] { kelpo_status_error("solve failed  ", &five); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "solve failed\nERROR: Size mismatch.\n");
    r = testing::run_captured([&] { kelpo_status_error("x", &eighteen); });
    EXPECT_EQ(r.output, "x\nERROR: Unknown error --- please contact the author; code=18\n");
    // Without a status pointer there is no ERROR line; a blank message shrinks to an empty line,
    // and the run still stops.
    r = testing::run_captured([] { kelpo_status_error("   "); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "\n");
}

}  // namespace
}  // namespace quarnel
