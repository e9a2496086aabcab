// Process runtime: floating-point mode, clocks and thin OpenMP helpers.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarnel {

// Sets the flush-to-zero and denormals-are-zero bits (0x8040) of the SSE control word in
// addition to the current mode; no effect on processors without it.
void flush_denormals();

// Physical memory of the machine in bytes (0 when unknown).
int64_t physical_memory_bytes();

// What the process may take, in bytes; 0 where there is no such limit or it is unknown.
struct memory_room {
    double machine = 0;  // physical memory of the machine
    double group = 0;    // the memory limit of the process's control group (v1 or v2)
    double address = 0;  // what the address-space limit leaves beyond the space mapped now
    bool address_limited = false;  // an address-space limit is set (address may then be 0)
};
// The room of this process now: the machine, the smallest limit along its control group's path
// (memory.max or memory.limit_in_bytes), and RLIMIT_AS less the process's mapped size.
memory_room process_memory_room();
// What the address-space limit leaves beyond the space mapped now, in bytes (at least 0); -1
// when no limit is set. Plain system calls only, nothing allocated: usable before the C++
// runtime has started (a .preinit_array entry) and when memory has run out.
double address_room_now();
// The smallest memory limit along the process's control-group path, from the texts of
// /proc/self/cgroup and /proc/self/mountinfo, with the mount points under `root`; 0 for none.
double control_group_memory_limit(std::string_view cgroup, std::string_view mountinfo,
                                  std::string_view root = "");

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
// Starts the threads of a parallel region with the current count now. The runtime keeps them
// for the later regions of that count, and a thread it cannot start later (its stack does not
// fit in the address space left) ends the whole process; started while the process still has
// its room, they are there when the work needs them. Returns the threads of the region.
int omp_start_team();
// The most threads a user may ask for (options and command lines): one ceiling on every machine,
// so that a run's accepted input never depends on where it runs.
constexpr int max_user_threads = 1024;
// Threads worth using for `work` units of work when one thread should get at least `grain`.
int threads_for_work(double work, double grain);

}  // namespace quarnel
