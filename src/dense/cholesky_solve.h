// Solves A x = b for symmetric positive semi-definite A by the tolerant Cholesky sweep and two
// substitutions: full and half-stored, 4- and 8-byte reals, in place, into a vector, as functions.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Factorises the leading n x n block of a (n = a.nrow) in place by the tolerant sweep and
// replaces x by the solution of the kept equations: x(i) = 0 for zero pivots and for every
// element beyond n. x must hold at least n elements; on entry x(1..n) is b. rank, when given,
// receives the number of kept pivots. A reduced pivot at or below -pivot_tolerance stops the run.
// cost: n^3/3 + 2n^2 flops.
template <class T>
void cholesky_solve_in_place(MatRef<T> a, Vec<T>& x, int32_t* rank = nullptr);
// The solution for the leading n x n block of a and b(1..n), both unchanged; n is explicit, so a
// block of a larger array and a part of a longer vector can be passed.
template <class T>
Vec<T> cholesky_solve(MatRef<const T> a, const T* b, int64_t n);
// The same with x(i) = b(i) over x's length (which should be n) before the solve.
template <class T>
void cholesky_solve_into(MatRef<const T> a, const Vec<T>& b, Vec<T>& x, int32_t* rank = nullptr);
// a a half_matrix (unchanged); x, of b's length, receives b and then the solution.
template <class T>
void cholesky_solve_half_into(const Vec<T>& a, const Vec<T>& b, Vec<T>& x, int32_t* rank = nullptr);
// The same into a new vector of b's length.
template <class T>
Vec<T> cholesky_solve_half(const Vec<T>& a, const Vec<T>& b);

inline void cholesky_solve_in_place_r8(MatRef<double> a, Vec<double>& x, int32_t* rank = nullptr) {
    cholesky_solve_in_place(a, x, rank);
}
inline void cholesky_solve_in_place_r4(MatRef<float> a, Vec<float>& x, int32_t* rank = nullptr) {
    cholesky_solve_in_place(a, x, rank);
}
inline void cholesky_solve_in_place_r8(Mat<double>& a, Vec<double>& x, int32_t* rank = nullptr) {
    cholesky_solve_in_place(a.ref(), x, rank);
}
inline void cholesky_solve_in_place_r4(Mat<float>& a, Vec<float>& x, int32_t* rank = nullptr) {
    cholesky_solve_in_place(a.ref(), x, rank);
}
inline Vec<double> cholesky_solve_r8(MatRef<const double> a, const double* b, int64_t n) {
    return cholesky_solve(a, b, n);
}
inline Vec<float> cholesky_solve_r4(MatRef<const float> a, const float* b, int64_t n) {
    return cholesky_solve(a, b, n);
}
// Order = rows of a; b must hold at least that many elements.
Vec<double> cholesky_solve_r8(const Mat<double>& a, const Vec<double>& b);
Vec<float> cholesky_solve_r4(const Mat<float>& a, const Vec<float>& b);
inline void cholesky_solve_into_r8(const Mat<double>& a, const Vec<double>& b, Vec<double>& x,
                                   int32_t* rank = nullptr) {
    cholesky_solve_into(a.ref(), b, x, rank);
}
inline void cholesky_solve_into_r4(const Mat<float>& a, const Vec<float>& b, Vec<float>& x,
                                   int32_t* rank = nullptr) {
    cholesky_solve_into(a.ref(), b, x, rank);
}
inline void cholesky_solve_half_into_r8(const Vec<double>& a, const Vec<double>& b, Vec<double>& x,
                                        int32_t* rank = nullptr) {
    cholesky_solve_half_into(a, b, x, rank);
}
inline void cholesky_solve_half_into_r4(const Vec<float>& a, const Vec<float>& b, Vec<float>& x,
                                        int32_t* rank = nullptr) {
    cholesky_solve_half_into(a, b, x, rank);
}
inline Vec<double> cholesky_solve_half_r8(const Vec<double>& a, const Vec<double>& b) {
    return cholesky_solve_half(a, b);
}
inline Vec<float> cholesky_solve_half_r4(const Vec<float>& a, const Vec<float>& b) {
    return cholesky_solve_half(a, b);
}

}  // namespace quarnel
