// Eigen-based determinants and the 4-byte decomposition, on top of symmetric_eigen_r8.
#include "dense/eigen_determinant.h"

#include <algorithm>
#include <cmath>

#include "dense/symmetric_eigen.h"

namespace quarnel {

namespace {

// The vectors in v are computed along with the values and then discarded.
Vec<double> eigenvalues(MatRef<const double> a) {
    const int64_t n = a.nrow;
    Vec<double> w(n);
    Mat<double> v(n, n);
    symmetric_eigen_r8(a, w, v);
    return w;
}

}  // namespace

double generalized_determinant_r8(MatRef<const double> a) {
    const Vec<double> w = eigenvalues(a);
    // The flag separates an empty product from a real one: eigenvalues 0, 2, 3 give 6, while all
    // zeros give 0 and not the initial 1.
    bool any = false;
    double product = 1.0;
    for (double e : w) {
        if (e > eigen_positive_threshold) {
            product *= e;
            any = true;
        }
    }
    return any ? product : 0.0;
}

// Eigenvalues 0, 2, 3 give log 2 + log 3 = log 6. A result of 0 is ambiguous: it also arises when
// the counted eigenvalues multiply to 1.
double generalized_log_determinant_r8(MatRef<const double> a) {
    const Vec<double> w = eigenvalues(a);
    double sum = 0.0;
    for (double e : w) {
        if (e > eigen_positive_threshold) sum += std::log(e);
    }
    return sum;
}

void symmetric_eigen_r4(MatRef<const float> a, Vec<float>& w, Mat<float>& v) {
    const int64_t n = a.nrow;
    // On a length mismatch both w and v keep their old contents, and the caller gets no signal.
    if (w.size() != n) return;
    Mat<double> a8(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) a8(i, j) = a(i, j);
    }
    Vec<double> w8(n);
    Mat<double> v8(n, n);
    symmetric_eigen_r8(a8, w8, v8);
    // A smaller v receives the leading part: with n = 3 and two columns, these are the vectors of
    // the two smallest eigenvalues, as the order is ascending.
    const int64_t rows = std::min(v.rows(), n), cols = std::min(v.cols(), n);
    for (int64_t j = 1; j <= cols; ++j) {
        for (int64_t i = 1; i <= rows; ++i) v(i, j) = static_cast<float>(v8(i, j));
    }
    for (int64_t i = 1; i <= n; ++i) w(i) = static_cast<float>(w8(i));
}

}  // namespace quarnel
