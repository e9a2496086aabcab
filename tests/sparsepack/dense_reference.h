// Dense references for the sparse core's tests: Cholesky solve, inverse and log-determinant of
// a symmetric positive definite matrix (or of its part on a chosen set of equations) by LAPACK.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/runtime.h"
#include "dense/blas_lapack.h"


namespace quarnel::testing {

// The results of one dense factorisation of A restricted to the equations `keep` (all when
// empty); solution, inverse and vectors are in the full numbering with 0 outside `keep`.
struct dense_result {
    int info = 0;
    double logdet = 0.0;
    Vec<double> x;
    Mat<double> inverse;
};

inline dense_result dense_spd(const Mat<double>& A, const Vec<double>& b,
                              std::vector<int32_t> keep = {}) {
    const int32_t n = static_cast<int32_t>(A.rows());
    if (keep.empty()) {
        for (int32_t i = 1; i <= n; ++i) keep.push_back(i);
    }
    const int m = static_cast<int>(keep.size());
    Mat<double> S(m, m);
    Vec<double> y(m);
    for (int u = 1; u <= m; ++u) {
        y(u) = b(keep[u - 1]);
        for (int v = 1; v <= m; ++v) S(u, v) = A(keep[u - 1], keep[v - 1]);
    }
    dense_result r;
    // The references are small; threads only cost time when the machine is shared.
    omp_set_threads(1);
    dpotrf_("L", &m, S.data(), &m, &r.info, 1);
    if (r.info != 0) return r;
    for (int u = 1; u <= m; ++u) r.logdet += 2.0 * std::log(S(u, u));
    const int one = 1;
    dpotrs_("L", &m, &one, S.data(), &m, y.data(), &m, &r.info, 1);
    dpotri_("L", &m, S.data(), &m, &r.info, 1);
    r.x = Vec<double>(n, 0.0);
    r.inverse = Mat<double>(n, n, 0.0);
    for (int u = 1; u <= m; ++u) {
        r.x(keep[u - 1]) = y(u);
        for (int v = 1; v <= m; ++v) {
            const double z = u >= v ? S(u, v) : S(v, u);
            r.inverse(keep[u - 1], keep[v - 1]) = z;
        }
    }
    return r;
}

}  // namespace quarnel::testing
