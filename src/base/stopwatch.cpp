// Wall-clock stopwatches on the 4-byte system clock.
#include "base/stopwatch.h"

#include "base/runtime.h"

namespace quarnel {

namespace {
// Measures elapsed seconds as the difference of two clock counts, where a start count of 0 marks a
// stopwatch that its next start or read sets going.
stopwatch_clock_fn g_clock = nullptr;

int32_t read_clock() { return g_clock ? g_clock() : system_clock_count(); }
}  // namespace

void set_stopwatch_clock(stopwatch_clock_fn clock) { g_clock = clock; }

bool stopwatch_restart_word(std::string_view word) {
    // Blank padding lets short words be compared too: "st" becomes "st " and does not match, while
    // "start" is cut to "sta" and does.
    char w[3] = {' ', ' ', ' '};
    for (size_t i = 0; i < 3 && i < word.size(); ++i) w[i] = word[i];
    const std::string_view first(w, 3);
    return first == "sta" || first == "beg";
}

void stopwatch_start(stopwatch& sw, std::string_view word) {
    if (sw.start == 0) sw.start = read_clock();
    if (stopwatch_restart_word(word)) sw.start = read_clock();
}

void stopwatch_read(stopwatch& sw, std::string_view word, double* seconds) {
    if (sw.start == 0) sw.start = read_clock();
    if (stopwatch_restart_word(word)) {
        sw.start = read_clock();
        if (seconds) *seconds = 0.0;
        return;
    }
    // A count below the start means the clock wrapped: with s = max - 10 and c = 5, the sum c +
    // max - s gives 15 counts.
    const int32_t c = read_clock();
    const int32_t s = sw.start;
    // 4-byte differences, formed unsigned so that the wrap is defined.
    const uint32_t d = c >= s ? static_cast<uint32_t>(c) - static_cast<uint32_t>(s)
                              : static_cast<uint32_t>(c) + static_cast<uint32_t>(system_clock_max) -
                                    static_cast<uint32_t>(s);
    if (seconds)
        *seconds =
            static_cast<double>(static_cast<int32_t>(d)) / static_cast<double>(system_clock_rate);
}

}  // namespace quarnel
