// QC message lines (screen and log), the shared stopwatch with its wrap rule, error stops, number
// texts and the free-unit search.
#include "qctool/checks/qc_messages.h"

#include <gtest/gtest.h>

#include "base/console.h"
#include "base/stopwatch.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Message lines, the stopwatch, error stops, number texts and the search for a free unit are
// checked against exact texts and values. Units, the timer and its clock are shared by the whole
// program, so the tests that use them reset them before and after. Screen output is captured in
// memory, while log output goes through a real file that must be closed before it is read back.
TEST(QcPrint, ScreenAndLogRouting) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    open_unit(0, dir + "/log0.txt");
    struct Case {
        // A screen value of 0 keeps the message off the screen, a log value of -1 off the log;
        // before and after count the empty lines around it.
        int32_t screen, log, before, after;
        std::string screen_text, log_text;
    };
    const std::vector<Case> cases = {
        {1, -1, 2, 0, "\n\n  msg\n", ""},
        {0, -1, 1, 1, "", ""},
        {0, 0, 1, 0, "", "\n  msg\n"},
        {2, 0, 0, 1, "  msg\n\n", "  msg\n\n"},
    };
    for (const Case& c : cases) {
        close_unit(0);
        // Opening with replace empties the log, so each case sees its own lines only.
        open_unit(0, dir + "/log0.txt", open_options{file_status::replace});
        std::string shown;
        {
            console_capture cap;
            qc_print("  msg   ", c.screen, c.log, c.before, c.after);
            shown = cap.text();
        }
        close_unit(0);
        EXPECT_EQ(shown, c.screen_text);
        EXPECT_EQ(testing::read_file(dir + "/log0.txt"), c.log_text);
        // The loop starts by closing unit 0, so it is opened again here.
        open_unit(0, dir + "/log0.txt");
    }
    reset_units();
}

TEST(QcPrint, LogUnitResolution) {
    reset_units();
    EXPECT_EQ(qc_resolve_log_unit(std::nullopt), -1);
    // A unit number that isn't open counts as no log at all, which keeps messages from going to an
    // unconnected unit.
    EXPECT_EQ(qc_resolve_log_unit(77), -1);
    const std::string dir = testing::scratch_folder("qc");
    open_unit(77, dir + "/log.txt");
    EXPECT_EQ(qc_resolve_log_unit(77), 77);
    reset_units();
}

// The clock the stopwatch reads in this test, set by hand. It ticks 10000 times a second: from
// 5000 to 25000 is 2 seconds.
int32_t fake_now = 0;
int32_t fake_clock() { return fake_now; }

TEST(QcTimer, StartReadAndWrap) {
    set_stopwatch_clock(fake_clock);
    qc_reset_timer();
    fake_now = 5000;
    double s = -1;
    qc_timer("end", &s);  // first call starts the watch
    EXPECT_EQ(s, 0.0);
    fake_now = 25000;
    qc_timer("end", &s);
    EXPECT_DOUBLE_EQ(s, 2.0);
    qc_timer("begin", &s);  // restarts
    EXPECT_EQ(s, 0.0);
    fake_now = 2147480000;
    qc_timer("start");
    // A count below the start means the clock wrapped, so the largest count is added: 6353 +
    // 2147483647 - 2147480000 = 10000 ticks, or 1 second.
    fake_now = 6353;  // passed the largest count
    qc_timer("stop", &s);
    EXPECT_DOUBLE_EQ(s, (6353.0 + 2147483647.0 - 2147480000.0) / 10000.0);
    // The watch is shared, so the fake clock must not stay behind for later tests.
    set_stopwatch_clock(nullptr);
    qc_reset_timer();
}

TEST(QcStops, ErrorLinesAndStatus) {
    const testing::stop_result r = testing::run_captured([] { qc_error_stop("bad value   "); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "ERROR: bad value\n");
    const testing::stop_result o =
        testing::run_captured([] { qc_open_error_stop("a b.txt  ", "E12 ", 1, -1); });
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output,
              "ERROR: The file \"a b.txt\" can not be opened.\n"
              "ERROR: Please contact the developer. ERROR CODE = E12\n");
}

TEST(QcNumberText, Table) {
    const std::string na = "NA        ";
    EXPECT_EQ(qc_int4_to_text(-2147483647 - 1), na);
    // The texts are ten characters wide. This number needs eleven with its sign and becomes NA,
    // whereas 2147483647 just fits.
    EXPECT_EQ(qc_int4_to_text(-1000000000), na);
    EXPECT_EQ(qc_int4_to_text(2147483647), "2147483647");
    EXPECT_EQ(qc_int4_to_text(-7), "-7        ");
    EXPECT_EQ(qc_int4_to_text(42, "(I5)"), "   42     ");
    EXPECT_EQ(qc_int4_to_text(123456, "I5"), na);  // asterisks
    EXPECT_EQ(qc_int8_to_text(int64_t{9999999999}), "9999999999");
    EXPECT_EQ(qc_int8_to_text(int64_t{10000000000}), na);
    EXPECT_EQ(qc_real8_to_text(12345678901.0), na);
    const std::string tie = qc_real8_to_text(2.25);  // one decimal either way of the tie
    EXPECT_TRUE(tie == "2.2       " || tie == "2.3       ") << tie;
    EXPECT_EQ(qc_real8_to_text(3.75), "3.8       ");
    // A list fills a fixed 1000 characters: three numbers take 6 and blanks the other 994.
    EXPECT_EQ(qc_int4_list_to_text({1, 2, 3}), std::string(" 1 2 3") + std::string(994, ' '));
    EXPECT_EQ(qc_int4_list_to_text({}), std::string(1000, ' '));
    // 300 numbers of five characters would need 1500, so the text is cut at 1000.
    const std::string many = qc_int4_list_to_text(std::vector<int32_t>(300, 1234));
    EXPECT_EQ(many.size(), 1000u);
    EXPECT_EQ(many.substr(0, 10), " 1234 1234");
}

TEST(QcFreeUnit, Search) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    open_unit(10, dir + "/a.txt");
    open_unit(11, dir + "/b.txt");
    EXPECT_EQ(qc_free_unit(), 12);
    EXPECT_EQ(qc_free_unit(11), 12);
    EXPECT_EQ(qc_free_unit(1000), 1000);
    // 1000 is the last unit the search offers; beyond it the answer is -1.
    EXPECT_EQ(qc_free_unit(1001), -1);
    reset_units();
}

}  // namespace
}  // namespace quarnel
