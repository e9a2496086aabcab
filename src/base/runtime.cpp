// Floating-point mode, clocks, OpenMP wrappers.
#include "base/runtime.h"

#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace quarnel {

void flush_denormals() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

int64_t physical_memory_bytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long size = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double wall_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

int32_t system_clock_count() {
    using clock = std::chrono::steady_clock;
    auto ticks =
        std::chrono::duration_cast<std::chrono::microseconds>(clock::now().time_since_epoch())
            .count() /
        100;
    return static_cast<int32_t>(ticks % (static_cast<int64_t>(system_clock_max) + 1));
}

int omp_max_threads() { return omp_get_max_threads(); }
int omp_thread_num() { return omp_get_thread_num(); }
bool omp_in_parallel_region() { return omp_in_parallel() != 0; }
void omp_set_threads(int n) { omp_set_num_threads(std::max(1, n)); }

int threads_for_work(double work, double grain) {
    int maxt = omp_get_max_threads();
    if (grain <= 0 || work <= grain) return 1;
    double t = std::floor(work / grain);
    return static_cast<int>(std::min<double>(maxt, std::max(1.0, t)));
}

}  // namespace quarnel
