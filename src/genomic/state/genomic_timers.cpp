// Stopwatches, processor time and time stamps of the genomic module.
#include "genomic/state/genomic_timers.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/console.h"
#include "base/stopwatch.h"
#include "sparse/sortmat.h"

namespace quarnel {

namespace {
// Keeps two independent stopwatches at file scope, so restarting the step timer leaves the set-up
// total running, and forwards the timer calls to the shared stopwatch routines. The time stamp
// goes from a system clock reading through broken-down local time into a formatted console line.
stopwatch g_steps;  // wall_timer
stopwatch g_setup;  // setup_wall_timer
}  // namespace

void wall_timer(std::string_view word, double* seconds) { stopwatch_read(g_steps, word, seconds); }
void wall_timer_start(std::string_view word) { stopwatch_start(g_steps, word); }
void setup_wall_timer(std::string_view word, double* seconds) {
    stopwatch_read(g_setup, word, seconds);
}
void setup_wall_timer_start(std::string_view word) { stopwatch_start(g_setup, word); }
void reset_genomic_timers() { g_steps = g_setup = stopwatch{}; }

float cpu_seconds() { return cpu_seconds2(); }

date_time local_date_time() {
    using namespace std::chrono;
    // Read once, so the calendar fields and the milliseconds describe the same instant.
    const system_clock::time_point now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&secs, &tm);
    date_time t;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // Keeps only the part below a second: 1700000000123 ms since the epoch gives 123.
    t.millisecond =
        static_cast<int32_t>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return t;
}

std::string wall_time_line(const date_time& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "    Wall time: %02d-%02d-%04d  %02dh %02dm %02ds %03d", t.month,
                  t.day, t.year, t.hour, t.minute, t.second, t.millisecond);
    return buf;
}

void print_wall_time() { console_line(wall_time_line(local_date_time())); }

}  // namespace quarnel
