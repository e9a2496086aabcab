// The index helpers that the minimum-degree core shares with the sparse package's kernels: a
// 1-based view of a raw array and the largest value a 4-byte position can take.
#pragma once

#include <cstdint>

namespace quarnel {

namespace tornix_detail {
// 1-based view of a raw array: v[i] is p[i-1]. The kernels index as the algorithms are written.
template <class T>
struct one_based {
    T* p = nullptr;
    T& operator[](int64_t i) const { return p[i - 1]; }
};
template <class T>
one_based<T> base1(T* p) {
    return {p};
}
}  // namespace tornix_detail

// Largest value a 4-byte position can take.
constexpr int64_t tornix_position_limit = INT32_MAX;

}  // namespace quarnel
