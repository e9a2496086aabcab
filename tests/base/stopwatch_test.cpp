// Stopwatch restart words, reads from one start, independence of instances and the wrap rule.
#include "base/stopwatch.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Count that the fake clock returns. Tests set it by hand, so elapsed times are exact; it keeps
// its value between tests, so a test sets it before its first stopwatch call.
int32_t g_now = 0;
int32_t fake_clock() { return g_now; }

struct fake_clock_scope {
    fake_clock_scope() { set_stopwatch_clock(fake_clock); }
    // Runs on leaving the test's scope, so the fake clock does not stay installed for later tests.
    ~fake_clock_scope() { set_stopwatch_clock(nullptr); }
};

TEST(Stopwatch, RestartWordsAreTheFirstThreeLettersCaseSensitive) {
    for (const char* w : {"start", "sta", "status", "stage", "begin", "beg"})
        EXPECT_TRUE(stopwatch_restart_word(w)) << w;
    for (const char* w : {"Start", "stop", "end", "st", "", "BEGIN"})
        EXPECT_FALSE(stopwatch_restart_word(w)) << w;
}

TEST(Stopwatch, ReadsMeasureFromTheLastRestartAndInstancesAreIndependent) {
    fake_clock_scope scope;
    stopwatch a, b;
    double t = -1;
    g_now = 1000;
    stopwatch_read(a, "stop", &t);  // first call starts it
    EXPECT_EQ(t, 0.0);
    g_now = 26000;
    stopwatch_read(a, "stop", &t);
    EXPECT_DOUBLE_EQ(t, 2.5);
    // Still measured from 1000, since the read before did not move the start: 35000 counts / 10000
    // = 3.5.
    g_now = 36000;
    stopwatch_read(a, "end", &t);
    EXPECT_DOUBLE_EQ(t, 3.5);
    stopwatch_start(b, "start");
    g_now = 46000;
    stopwatch_read(a, "Start", &t);  // not a restart word: reads
    EXPECT_DOUBLE_EQ(t, 4.5);
    stopwatch_read(b, "stop", &t);
    EXPECT_DOUBLE_EQ(t, 1.0);
    stopwatch_read(a, "begin", &t);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(a.start, 46000);
    stopwatch_start(a, "stop");  // no restart once started
    EXPECT_EQ(a.start, 46000);
}

TEST(Stopwatch, AWrappedCountAddsTheMaximum) {
    fake_clock_scope scope;
    stopwatch a;
    g_now = 2147480000;
    stopwatch_start(a, "start");
    g_now = 6353;
    double t = 0;
    stopwatch_read(a, "stop", &t);
    // The count is now below the start, so the maximum is added: 6353 + 2147483647 - 2147480000 =
    // 10000 counts, or 1.0. Doubles keep that sum from overflowing int32_t.
    EXPECT_DOUBLE_EQ(t, (6353.0 + 2147483647.0 - 2147480000.0) / 10000.0);
}

}  // namespace
}  // namespace quarnel
