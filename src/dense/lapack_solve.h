// Solves and inverses of general dense matrices through LAPACK's DGESV (LU with partial
// pivoting), for 8- and 4-byte reals; the 4-byte members solve in 8-byte precision.
#pragma once

#include "base/array.h"

namespace quarnel {

// n is the number of rows of a; every member but the in-place inverse works on a copy of the
// leading n x n block and leaves a unchanged. No symmetry, conditioning or pivot test: only a
// non-zero status stops the run, after the lines "Program terminated in LAPACK_90 subroutine "
// "LA_GESV" and "Error indicator, INFO = " with the status: i > 0 when U(i,i) is exactly zero,
// -1 for a matrix that is not square (in-place inverse only), -2 for b not of length n.
// cost: 2n^3/3 flops for a solve, 2n^3 for an inverse. workspace: the copies and n pivots.

// x with a x = b, as a new vector of length n.
Vec<double> lu_solve_r8(MatRef<const double> a, const Vec<double>& b);
Vec<float> lu_solve_r4(MatRef<const float> a, const Vec<float>& b);
// x(1..length of b) := the solution; x must hold that many entries.
void lu_solve_into_r8(MatRef<const double> a, const Vec<double>& b, Vec<double>& x);
void lu_solve_into_r4(MatRef<const float> a, const Vec<float>& b, Vec<float>& x);
// The inverse of a as a new n x n matrix (it need not be symmetric).
Mat<double> lu_inverse_r8(MatRef<const double> a);
Mat<float> lu_inverse_r4(MatRef<const float> a);
// a := a^-1; a must be square.
void lu_inverse_in_place_r8(MatRef<double> a);
void lu_inverse_in_place_r4(MatRef<float> a);

inline Vec<double> lu_solve_r8(const Mat<double>& a, const Vec<double>& b) {
    return lu_solve_r8(a.ref(), b);
}
inline Vec<float> lu_solve_r4(const Mat<float>& a, const Vec<float>& b) {
    return lu_solve_r4(a.ref(), b);
}
inline void lu_solve_into_r8(const Mat<double>& a, const Vec<double>& b, Vec<double>& x) {
    lu_solve_into_r8(a.ref(), b, x);
}
inline void lu_solve_into_r4(const Mat<float>& a, const Vec<float>& b, Vec<float>& x) {
    lu_solve_into_r4(a.ref(), b, x);
}
inline Mat<double> lu_inverse_r8(const Mat<double>& a) { return lu_inverse_r8(a.ref()); }
inline Mat<float> lu_inverse_r4(const Mat<float>& a) { return lu_inverse_r4(a.ref()); }
inline void lu_inverse_in_place_r8(Mat<double>& a) { lu_inverse_in_place_r8(a.ref()); }
inline void lu_inverse_in_place_r4(Mat<float>& a) { lu_inverse_in_place_r4(a.ref()); }

}  // namespace quarnel
