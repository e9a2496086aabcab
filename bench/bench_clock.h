// Wall-clock seconds of one call, the machine's load average and the process's peak memory, for
// the benchmarks that time whole steps.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace quarnel_bench {

inline double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The line of /proc/loadavg: the load over 1, 5 and 15 minutes and the running tasks.
inline std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string s;
    std::getline(f, s);
    return s;
}

// Peak resident memory of the process so far, in GiB.
inline double peak_gib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / (1024.0 * 1024.0);  // ru_maxrss in KiB
}

}  // namespace quarnel_bench
