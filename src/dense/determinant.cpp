// Generalised determinants (product of the accepted pivots) and ranks (their count) by the
// tolerant Cholesky sweep on temporary copies.
#include "dense/determinant.h"

#include "dense/half_matrix.h"
#include "dense/matrix_utils.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

namespace {

// The determinant from an 8-byte temporary that the sweep may overwrite: (product of the
// non-zero diagonal elements of L)^2.
double determinant_of(Mat<double>& t) {
    tolerant_cholesky_sweep(t.ref());
    double p = 1.0;
    for (int64_t i = 1; i <= t.rows(); ++i) {
        if (t(i, i) != 0.0) p *= t(i, i);
    }
    return p * p;
}

}  // namespace

double determinant_r8(MatRef<const double> a) {
    Mat<double> t = leading_copy<double>(a);
    return determinant_of(t);
}

float determinant_r4(MatRef<const float> a) {
    Mat<double> t = leading_copy<double>(a);
    return static_cast<float>(determinant_of(t));
}

double determinant_half_r8(const Vec<double>& x) {
    const int64_t n = half_order(x.size());
    Mat<double> t(n, n);
    unpack_half(x, t.ref());
    return determinant_of(t);
}

float determinant_half_r4(const Vec<float>& x) {
    const int64_t n = half_order(x.size());
    Mat<float> t4(n, n);
    unpack_half(x, t4.ref());
    Mat<double> t = leading_copy<double>(t4.ref());
    return static_cast<float>(determinant_of(t));
}

int32_t matrix_rank_r8(MatRef<const double> a) {
    Mat<double> t = leading_copy<double>(a);
    return tolerant_cholesky_sweep(t.ref());
}

int32_t matrix_rank_r4(MatRef<const float> a) {
    Mat<float> t = leading_copy<float>(a);
    return tolerant_cholesky_sweep(t.ref());
}

}  // namespace quarnel
