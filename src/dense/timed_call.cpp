// Region size, wall clock and the report line of the timed wrappers.
#include "dense/timed_call.h"

#include <omp.h>

#include <algorithm>
#include <limits>

#include "base/format.h"
#include "base/units.h"

namespace quarnel {

int32_t region_thread_count() {
    // Without dynamic adjustment the runtime's answer is known without opening a region, which
    // on a busy machine costs a fork and a barrier that waits for every thread to be scheduled.
    if (!omp_get_dynamic()) {
        if (omp_in_parallel() && omp_get_active_level() >= omp_get_max_active_levels()) return 1;
        return std::min(omp_get_max_threads(), omp_get_thread_limit());
    }
    int32_t count = 1;
#pragma omp parallel
    {
#pragma omp master
        count = omp_get_num_threads();
    }
    return count;
}

double omp_wall_seconds() { return omp_get_wtime(); }

namespace {
constexpr std::string_view report_format = "(a,2i5,a,f10.4)";
}

std::string timed_report_line(std::string_view text, int32_t mkl_threads, int32_t region_threads,
                              double seconds) {
    return format_lines(report_format, fmt_list(text, mkl_threads, region_threads,
                                                " Elapsed omp_get_time: ", seconds))
        .front();
}

void write_timed_report(std::string_view text, int32_t mkl_threads, int32_t region_threads,
                        double seconds) {
    write_format(console_unit, report_format,
                 fmt_list(text, mkl_threads, region_threads, " Elapsed omp_get_time: ", seconds));
}

void take_counts_on_first_call(limited_report_state& s) {
    if (s.calls != 1) return;
    s.region_threads = region_thread_count();
    s.mkl_threads = mkl_max_threads_stub();
}

void count_call(limited_report_state& s, int32_t limit) {
    if (s.calls > limit) s.report = false;
    // A wrapper called once per iteration may outlive any 4-byte count; it only has to stay past
    // the last reported call.
    if (s.calls < std::numeric_limits<int32_t>::max()) ++s.calls;
}

}  // namespace quarnel
