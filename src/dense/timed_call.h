// The observation steps around the timed BLAS and LAPACK wrappers: the thread count a parallel
// region gets, the math-kernel library's count, the OpenMP wall clock, and the one report line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dense/mkl_standins.h"

namespace quarnel {

// The number of threads that a parallel region with the default settings gets now (1 inside a
// region when nesting is off): from the runtime's settings, or by opening a region when the
// runtime may adjust the count (dynamic threads).
int32_t region_thread_count();
// Seconds of the OpenMP wall clock.
double omp_wall_seconds();

// The counts and elapsed seconds of one timed call.
struct timed_result {
    int32_t mkl_threads = 0;
    int32_t region_threads = 0;
    double seconds = 0.0;
};

// Region size, then the library's count, then f() between two readings of the wall clock.
template <class F>
timed_result timed_call(F&& f) {
    timed_result r;
    r.region_threads = region_thread_count();
    r.mkl_threads = mkl_max_threads_stub();
    const double t0 = omp_wall_seconds();
    f();
    r.seconds = omp_wall_seconds() - t0;
    return r;
}

// The report line: text, the library's count and the region size in 5 columns each,
// " Elapsed omp_get_time: " and the seconds in 10 columns with 4 decimals (asterisks when a value
// does not fit). No leading blank beyond those of the text.
std::string timed_report_line(std::string_view text, int32_t mkl_threads, int32_t region_threads,
                              double seconds);
void write_timed_report(std::string_view text, int32_t mkl_threads, int32_t region_threads,
                        double seconds);

// State of a wrapper that measures its counts on its first call only and reports a limited
// number of times. Calls are counted from 1; the counts are those of the first call.
struct limited_report_state {
    int32_t calls = 1;
    bool report = true;
    int32_t mkl_threads = 0;
    int32_t region_threads = 0;
};

// On the first call, measures and keeps the two counts.
void take_counts_on_first_call(limited_report_state& s);
// Ends a call: once the call number exceeds `limit` the wrapper reports no more (so it reports
// on at most limit + 1 calls); then counts the call.
void count_call(limited_report_state& s, int32_t limit);

}  // namespace quarnel
