// The pedigree module's stopwatch: the elapsed wall-clock times that the inbreeding routines
// print, on the shared stopwatch type.
#pragma once

#include <string_view>

#include "base/stopwatch.h"

namespace quarnel {

// The module's one instance; serial code only (never inside a parallel region).
stopwatch& ped_timer();

// Starts a never-started stopwatch, then restarts it when word begins with "sta" or "beg".
void ped_timer_start(std::string_view word);
// Starts a never-started stopwatch; a restart word restarts it and gives 0, any other word the
// seconds since the last restart (wrap of the 4-byte clock included) without moving it.
// `seconds` is written when given; the same value is returned.
double ped_timer_elapsed(std::string_view word, double* seconds = nullptr);

}  // namespace quarnel
