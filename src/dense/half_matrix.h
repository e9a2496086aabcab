// Half-stored symmetric matrices (`half_matrix`): the upper triangle row by row in a vector of
// n(n+1)/2 reals; positions, the order of a length, conversions to and from full storage.
#pragma once

#include <cstdint>
#include <utility>

#include "base/array.h"

namespace quarnel {

// 1-based position of (i, j) in a half_matrix of order n; (i, j) and (j, i) share it. 64-bit, so
// that orders above 46,340 address correctly.
inline int64_t half_index(int64_t i, int64_t j, int64_t n) {
    if (i > j) std::swap(i, j);
    return n * (i - 1) - i * (i - 1) / 2 + j;
}

// Order of a half_matrix of len elements: the largest n with n(n+1)/2 <= len (exact integer
// arithmetic; equal to trunc((sqrt(8 len + 1) - 1) / 2)).
int64_t half_order(int64_t len);

// a := the symmetric matrix of x; n = a.nrow. Every element of a is zeroed first (columns beyond
// n included), then both triangles of the leading n x n block are filled. Reads x(1..n(n+1)/2).
template <class T>
void unpack_half(const Vec<T>& x, MatRef<T> a);
// x(half_index(j, i, n)) := a(i, j) for i >= j: the lower triangle of a (n = a.nrow), which for a
// factor L stores L' row by row. Elements of x beyond n(n+1)/2 are kept.
template <class T>
void pack_half(MatRef<const T> a, Vec<T>& x);

inline void unpack_half_r8(const Vec<double>& x, MatRef<double> a) { unpack_half(x, a); }
inline void unpack_half_r4(const Vec<float>& x, MatRef<float> a) { unpack_half(x, a); }
inline void unpack_half_r8(const Vec<double>& x, Mat<double>& a) { unpack_half(x, a.ref()); }
inline void unpack_half_r4(const Vec<float>& x, Mat<float>& a) { unpack_half(x, a.ref()); }
inline void pack_half_r8(const Mat<double>& a, Vec<double>& x) { pack_half(a.ref(), x); }
inline void pack_half_r4(const Mat<float>& a, Vec<float>& x) { pack_half(a.ref(), x); }

}  // namespace quarnel
