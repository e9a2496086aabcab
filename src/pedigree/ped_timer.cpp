// The pedigree module's stopwatch.
#include "pedigree/ped_timer.h"

namespace quarnel {

// Holds one stopwatch, built on the first call, so that a start and later elapsed readings use the
// same clock.
stopwatch& ped_timer() {
    static stopwatch sw;
    return sw;
}

void ped_timer_start(std::string_view word) { stopwatch_start(ped_timer(), word); }

double ped_timer_elapsed(std::string_view word, double* seconds) {
    double t = 0.0;
    stopwatch_read(ped_timer(), word, &t);
    if (seconds) *seconds = t;
    return t;
}

}  // namespace quarnel
