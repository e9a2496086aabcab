// Lower Cholesky factors of symmetric positive semi-definite matrices with the dense zero-pivot
// rule: full and half-stored, 4- and 8-byte reals, in place and as functions.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// A := L on the leading n x n block of a (n = a.nrow): L L' = A on the accepted pivots, rows and
// columns of zero pivots entirely 0, the strict upper triangle 0. Only the lower triangle of A
// is read. rank, when given, receives the number of accepted pivots. A reduced pivot at or below
// -pivot_tolerance stops the run (" Matrix not semipositive-definite, row ").
// cost: n^3/3 flops.
template <class T>
void cholesky_in_place(MatRef<T> a, int32_t* rank = nullptr);
// The same on a copy: returns L, a unchanged.
template <class T>
Mat<T> cholesky_factor(MatRef<const T> a);
// The half_matrix x := U = L' row by row (the positions of the lower triangle of L); elements
// beyond n(n+1)/2 are kept.
template <class T>
void cholesky_half_in_place(Vec<T>& x, int32_t* rank = nullptr);
// The same on a copy of x's length.
template <class T>
Vec<T> cholesky_factor_half(const Vec<T>& x);

inline void cholesky_in_place_r8(MatRef<double> a, int32_t* rank = nullptr) {
    cholesky_in_place(a, rank);
}
inline void cholesky_in_place_r4(MatRef<float> a, int32_t* rank = nullptr) {
    cholesky_in_place(a, rank);
}
inline void cholesky_in_place_r8(Mat<double>& a, int32_t* rank = nullptr) {
    cholesky_in_place(a.ref(), rank);
}
inline void cholesky_in_place_r4(Mat<float>& a, int32_t* rank = nullptr) {
    cholesky_in_place(a.ref(), rank);
}
inline Mat<double> cholesky_factor_r8(MatRef<const double> a) { return cholesky_factor(a); }
inline Mat<float> cholesky_factor_r4(MatRef<const float> a) { return cholesky_factor(a); }
inline Mat<double> cholesky_factor_r8(const Mat<double>& a) { return cholesky_factor(a.ref()); }
inline Mat<float> cholesky_factor_r4(const Mat<float>& a) { return cholesky_factor(a.ref()); }
inline void cholesky_half_in_place_r8(Vec<double>& x, int32_t* rank = nullptr) {
    cholesky_half_in_place(x, rank);
}
inline void cholesky_half_in_place_r4(Vec<float>& x, int32_t* rank = nullptr) {
    cholesky_half_in_place(x, rank);
}
inline Vec<double> cholesky_factor_half_r8(const Vec<double>& x) { return cholesky_factor_half(x); }
inline Vec<float> cholesky_factor_half_r4(const Vec<float>& x) { return cholesky_factor_half(x); }

}  // namespace quarnel
