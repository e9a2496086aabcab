// Process runtime: floating-point mode, clocks and thin OpenMP helpers.
#pragma once

#include <cstdint>

namespace quarnel {

// Sets the flush-to-zero and denormals-are-zero bits (0x8040) of the SSE control word in
// addition to the current mode; no effect on processors without it.
void flush_denormals();

// Physical memory of the machine in bytes (0 when unknown).
int64_t physical_memory_bytes();

// CPU time of the whole process (user + system, all threads) in seconds.
double process_cpu_seconds();
// Wall-clock seconds from an arbitrary fixed origin (monotonic).
double wall_seconds();
// A reading of the system clock with 4-byte counts: 10000 counts a second, wrapping after
// 2147483647 counts, as the clock-difference helpers expect.
int32_t system_clock_count();
constexpr int32_t system_clock_rate = 10000;
constexpr int32_t system_clock_max = 2147483647;

// OpenMP: the thread count a new parallel region would get, and whether we are inside one.
int omp_max_threads();
int omp_thread_num();
bool omp_in_parallel_region();
void omp_set_threads(int n);
// The most threads a user may ask for (options and command lines): one ceiling on every machine,
// so that a run's accepted input never depends on where it runs.
constexpr int max_user_threads = 1024;
// Threads worth using for `work` units of work when one thread should get at least `grain`.
int threads_for_work(double work, double grain);

}  // namespace quarnel
