// The pedigree stopwatch (on a fake clock) and the inverse Mendelian sampling factors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/runtime.h"
#include "pedigree/mendelian_factors.h"
#include "pedigree/ped_timer.h"
#include "pedigree/pedigree_fixtures.h"

namespace quarnel {
namespace {

// Runs the pedigree stopwatch on a hand-set tick count and checks inverse Mendelian factors on a
// seven-animal pedigree. The timer tests set this shared counter, call the timer and compare the
// seconds returned. Each first creates the scope object, which installs the fake clock and clears
// the shared stopwatch.
int32_t fake_now = 0;
int32_t fake_clock() { return fake_now; }

struct fake_clock_scope {
    fake_clock_scope() {
        set_stopwatch_clock(fake_clock);
        ped_timer() = stopwatch{};
    }
    // Clears the stopwatch again so that a start taken from fake ticks cannot reach a later test.
    ~fake_clock_scope() {
        set_stopwatch_clock(nullptr);
        ped_timer() = stopwatch{};
    }
};

TEST(PedTimer, StartsOnFirstUseAndMeasuresFromTheLastRestart) {
    fake_clock_scope scope;
    fake_now = 5000;
    double t = -1;
    EXPECT_EQ(ped_timer_elapsed("stop", &t), 0.0);  // the first call starts it
    EXPECT_EQ(t, 0.0);
    fake_now = 25000;
    // 25000 - 5000 = 20000 ticks are expected as 2.0, that is 10000 ticks per second.
    EXPECT_DOUBLE_EQ(ped_timer_elapsed("end"), 2.0);
    fake_now = 35000;
    EXPECT_DOUBLE_EQ(ped_timer_elapsed("end", &t), 3.0);  // same start as before
    EXPECT_DOUBLE_EQ(t, 3.0);
    EXPECT_EQ(ped_timer_elapsed("begin", &t), 0.0);  // restarts
    fake_now = 45000;
    EXPECT_DOUBLE_EQ(ped_timer_elapsed("x"), 1.0);
    ped_timer_start("stop");  // not a restart word
    EXPECT_DOUBLE_EQ(ped_timer_elapsed("x"), 1.0);
    ped_timer_start("start");
    EXPECT_EQ(ped_timer_elapsed("x"), 0.0);
}

TEST(PedTimer, WrappedClock) {
    fake_clock_scope scope;
    fake_now = system_clock_max - 147;
    ped_timer_start("anything");  // first use starts it
    fake_now = 1000;
    // 147 ticks up to the maximum plus 1000 after the wrap make 1147.
    EXPECT_DOUBLE_EQ(ped_timer_elapsed("read"), (1000.0 + 147) / system_clock_rate);
}

TEST(MendelianFactors, WorkedCases) {
    // 3 <- (1, 2), 4 <- (1, 0), 5 founder, 6 <- (3, 4), 7 <- (6, 0); F(3) = F(4) = 0.5, F(6) =
    // 0.25.
    const Mat<int32_t> ped =
        pedtest::ped_of({{0, 0}, {0, 0}, {1, 2}, {1, 0}, {0, 0}, {3, 4}, {6, 0}});
    // Indexed by animal id; slot 0 stands for an unknown parent.
    const std::vector<double> F = {0, 0, 0, 0.5, 0.5, 0, 0.25, 0};
    // Two known parents give 4 / (2 - Fs - Fd), so animal 6 has 4 / (2 - 0.5 - 0.5) = 4. One gives
    // 4 / (3 - F): animal 7 has 4 / 2.75, times 1000 and rounded, 1455. Ids outside 1 to 7 expect
    // the founder value 1.
    struct row {
        int32_t animal;
        int32_t scaled;
        double real;
    } rows[] = {
        {3, 2000, 2.0},        {4, 1333, 4.0 / 3}, {5, 1000, 1.0}, {6, 4000, 4.0},
        {7, 1455, 4.0 / 2.75}, {0, 1000, 1.0},     {8, 1000, 1.0}, {-3, 1000, 1.0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(mendelian_d_inverse_scaled(r.animal, 7, ped.ref(), F), r.scaled) << r.animal;
        EXPECT_DOUBLE_EQ(mendelian_d_inverse(r.animal, 7, ped.ref(), F), r.real) << r.animal;
    }
    // Both parents fully inbred: no division by zero.
    const std::vector<double> one = {0, 1, 1, 0, 0, 0, 0, 0};
    // The denominator 2 - 1 - 1 is zero, so the scaled factor saturates.
    EXPECT_EQ(mendelian_d_inverse_scaled(3, 7, ped.ref(), one), INT32_MAX);
}

}  // namespace
}  // namespace quarnel
