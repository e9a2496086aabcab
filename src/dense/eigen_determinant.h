// Determinants from the eigenvalues of a symmetric matrix (the product, or the sum of logarithms,
// of those above 1e-50), and the 4-byte eigen-decomposition computed in 8 bytes.
#pragma once

#include "base/array.h"

namespace quarnel {

// Eigenvalues at or below this do not count (negative ones included).
inline constexpr double eigen_positive_threshold = 1e-50;

// The product of the eigenvalues of a (leading n x n block, n = a.nrow, upper triangle read)
// that exceed 1e-50; 0 when none does. a is not changed; DSYEV's status is ignored. No scaling:
// large orders may overflow to infinity or fall to 0. cost: about 9n^3 flops (eigenvectors too).
double generalized_determinant_r8(MatRef<const double> a);
// The sum of the natural logarithms of the same eigenvalues; 0 when none exceeds 1e-50.
double generalized_log_determinant_r8(MatRef<const double> a);

// w := the eigenvalues in ascending order, v := the eigenvectors as columns, computed by DSYEV in
// 8 bytes from the upper triangle of a (n = a.nrow) and rounded to 4 bytes. w must have n
// entries (otherwise nothing is computed); v receives as many rows and columns as it has, up to n.
void symmetric_eigen_r4(MatRef<const float> a, Vec<float>& w, Mat<float>& v);

inline double generalized_determinant_r8(const Mat<double>& a) {
    return generalized_determinant_r8(a.ref());
}
inline double generalized_log_determinant_r8(const Mat<double>& a) {
    return generalized_log_determinant_r8(a.ref());
}
inline void symmetric_eigen_r4(const Mat<float>& a, Vec<float>& w, Mat<float>& v) {
    symmetric_eigen_r4(a.ref(), w, v);
}

}  // namespace quarnel
