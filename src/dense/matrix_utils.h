// Small stateless utilities on dense matrices and vectors: copies of the leading block, identity,
// diagonal, diagonal matrix, Kronecker product, half-stored product, symmetry test and trace.
#pragma once

#include <cstdint>
#include <type_traits>

#include "base/array.h"

namespace quarnel {

// The leading n x n block of a (n = a.nrow) as a new matrix of element type To.
template <class To, class From>
Mat<To> leading_copy(MatRef<const From> a) {
    const int64_t n = a.nrow;
    Mat<To> r(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        const From* src = a.col(j);
        To* dst = r.col(j);
        for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<To>(src[i]);
    }
    return r;
}
template <class To, class From>
requires(!std::is_const_v<From>) Mat<To> leading_copy(MatRef<From> a) {
    return leading_copy<To>(MatRef<const From>(a));
}

// n x n identity, n the number of rows of a.
template <class T>
Mat<T> identity(MatRef<const T> a);
// (a(1,1), ..., a(n,n)), n the number of rows of a.
template <class T>
Vec<T> diagonal(MatRef<const T> a);
// n x n matrix with v on the diagonal and 0 elsewhere.
template <class T>
Mat<T> diagonal_matrix(const Vec<T>& v);
// The (p r) x (q s) matrix y (x) x for x p x q and y r x s: element ((i-1)p + u, (k-1)q + w) is
// y(i, k) x(u, w).
template <class T>
Mat<T> kronecker(MatRef<const T> x, MatRef<const T> y);
// y = S x for the half_matrix s of order n = length of x; s is read once in storage order.
template <class T>
Vec<T> half_times_vector(const Vec<T>& s, const Vec<T>& x);
// True when a(i, j) == a(j, i) for all i, j <= n (n the rows of a), compared exactly: a NaN
// anywhere in the block makes it false.
template <class T>
bool is_symmetric(MatRef<const T> a);
// Sum of a(i, i) for i up to min(rows, columns).
template <class T>
T trace(MatRef<const T> a);

inline Mat<double> identity_r8(const Mat<double>& a) { return identity(a.ref()); }
inline Mat<float> identity_r4(const Mat<float>& a) { return identity(a.ref()); }
inline Vec<double> diagonal_r8(const Mat<double>& a) { return diagonal(a.ref()); }
inline Vec<float> diagonal_r4(const Mat<float>& a) { return diagonal(a.ref()); }
inline Vec<double> diagonal_r8(MatRef<const double> a) { return diagonal(a); }
inline Vec<float> diagonal_r4(MatRef<const float> a) { return diagonal(a); }
inline Mat<double> diagonal_matrix_r8(const Vec<double>& d) { return diagonal_matrix(d); }
inline Mat<float> diagonal_matrix_r4(const Vec<float>& v) { return diagonal_matrix(v); }
inline Mat<double> kronecker_r8(const Mat<double>& x, const Mat<double>& y) {
    return kronecker(x.ref(), y.ref());
}
inline Mat<float> kronecker_r4(const Mat<float>& x, const Mat<float>& y) {
    return kronecker(x.ref(), y.ref());
}
inline Vec<double> half_times_vector_r8(const Vec<double>& s, const Vec<double>& x) {
    return half_times_vector(s, x);
}
inline Vec<float> half_times_vector_r4(const Vec<float>& s, const Vec<float>& x) {
    return half_times_vector(s, x);
}
inline bool is_symmetric_r8(const Mat<double>& a) { return is_symmetric(a.ref()); }
inline bool is_symmetric_r4(const Mat<float>& a) { return is_symmetric(a.ref()); }
inline bool is_symmetric_r8(MatRef<const double> a) { return is_symmetric(a); }
inline bool is_symmetric_r4(MatRef<const float> a) { return is_symmetric(a); }
inline double trace_r8(const Mat<double>& a) { return trace(a.ref()); }
inline float trace_r4(const Mat<float>& a) { return trace(a.ref()); }

}  // namespace quarnel
