// Generalised inverses of symmetric positive semi-definite matrices by the tolerant Cholesky
// kernel: full and half-stored, 4- and 8-byte reals, in place and as functions.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// A := G, a generalised inverse of the symmetric matrix in the lower triangle of the leading
// n x n block of a (n = a.nrow): zero pivots (|d| < pivot_tolerance) give zero rows and columns
// of G, and on the kept rows and columns G is the inverse of A restricted to them. The whole
// block holds G on return. rank, when given, receives the number of kept pivots. A reduced
// pivot at or below -pivot_tolerance stops the run (" Matrix not semipositive-definite, row ").
// cost: n^3 flops. workspace: packing buffers.
template <class T>
void generalized_inverse_in_place(MatRef<T> a, int32_t* rank = nullptr);
// The same on a copy: returns the n x n G, a unchanged.
template <class T>
Mat<T> generalized_inverse(MatRef<const T> a);
// The same for a half_matrix, in place or on a copy of x's length.
template <class T>
void generalized_inverse_half_in_place(Vec<T>& x, int32_t* rank = nullptr);
template <class T>
Vec<T> generalized_inverse_half(const Vec<T>& x);

inline void generalized_inverse_in_place_r8(MatRef<double> a, int32_t* rank = nullptr) {
    generalized_inverse_in_place(a, rank);
}
inline void generalized_inverse_in_place_r4(MatRef<float> a, int32_t* rank = nullptr) {
    generalized_inverse_in_place(a, rank);
}
inline void generalized_inverse_in_place_r8(Mat<double>& a, int32_t* rank = nullptr) {
    generalized_inverse_in_place(a.ref(), rank);
}
inline void generalized_inverse_in_place_r4(Mat<float>& a, int32_t* rank = nullptr) {
    generalized_inverse_in_place(a.ref(), rank);
}
inline Mat<double> generalized_inverse_r8(MatRef<const double> a) { return generalized_inverse(a); }
inline Mat<float> generalized_inverse_r4(MatRef<const float> a) { return generalized_inverse(a); }
inline Mat<double> generalized_inverse_r8(const Mat<double>& a) {
    return generalized_inverse(a.ref());
}
inline Mat<float> generalized_inverse_r4(const Mat<float>& a) {
    return generalized_inverse(a.ref());
}
inline void generalized_inverse_half_in_place_r8(Vec<double>& x, int32_t* rank = nullptr) {
    generalized_inverse_half_in_place(x, rank);
}
inline void generalized_inverse_half_in_place_r4(Vec<float>& x, int32_t* rank = nullptr) {
    generalized_inverse_half_in_place(x, rank);
}
inline Vec<double> generalized_inverse_half_r8(const Vec<double>& x) {
    return generalized_inverse_half(x);
}
inline Vec<float> generalized_inverse_half_r4(const Vec<float>& x) {
    return generalized_inverse_half(x);
}

}  // namespace quarnel
