// Wall-clock seconds of one call, for the benchmarks that time whole steps.
#pragma once

#include <chrono>
#include <functional>

namespace quarnel_bench {

inline double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace quarnel_bench
