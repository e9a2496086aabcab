// Wall-clock stopwatches on the 4-byte system clock: each instance keeps only its start count.
// The genomic steps, the genomic set-up driver and the pedigree module each own one.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarnel {

// One stopwatch: `start` is the clock count at the last restart, 0 while never started.
// An instance is module state, used from serial code only.
struct stopwatch {
    int32_t start = 0;  // clock count at the last restart; 0 = never started
};

// The clock the stopwatches read; tests install a fake one to check the wrap rule.
using stopwatch_clock_fn = int32_t (*)();
void set_stopwatch_clock(stopwatch_clock_fn clock);  // nullptr restores system_clock_count

// True when the first three characters of `word` (blank-padded) are "sta" or "beg".
bool stopwatch_restart_word(std::string_view word);

// Starts a never-started stopwatch; then restarts it when `word` is a restart word.
void stopwatch_start(stopwatch& sw, std::string_view word);

// Starts a never-started stopwatch; a restart word restarts it and gives 0.0, any other word
// gives the seconds since the last restart, (c - s) / rate, or (c + max - s) / rate when the
// count wrapped (c < s). `seconds` is written only when it is given.
void stopwatch_read(stopwatch& sw, std::string_view word, double* seconds);

}  // namespace quarnel
