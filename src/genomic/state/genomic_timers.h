// The genomic module's two wall-clock stopwatches (steps and the whole set-up), the process's
// processor time, and the time-stamp line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// The stopwatch of the genomic steps: a word beginning "sta" or "beg" restarts it (seconds 0),
// any other word gives the seconds since the last restart in `seconds` when it is given. The
// first call of the run starts it. Serial code only.
void wall_timer(std::string_view word, double* seconds);
void wall_timer_start(std::string_view word);
// The same on its own start: the total time of the genomic set-up.
void setup_wall_timer(std::string_view word, double* seconds);
void setup_wall_timer_start(std::string_view word);
// Both stopwatches never started again (tests).
void reset_genomic_timers();

// Processor time of the whole process (user + system, all threads) in seconds.
float cpu_seconds();

// A local date and time with milliseconds.
struct date_time {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};
date_time local_date_time();

// "    Wall time: MM-DD-YYYY  HHh MMm SSs mmm" (with the leading blank of a console line).
std::string wall_time_line(const date_time& t);
// Writes wall_time_line of the current local time.
void print_wall_time();

}  // namespace quarnel
