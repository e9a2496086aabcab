// Small stateless utilities on dense matrices and vectors, each computed in the width of its
// arguments.
#include "dense/matrix_utils.h"

#include <algorithm>
#include <cassert>

namespace quarnel {

// Builds small matrix and vector results in fresh storage and answers simple questions about a
// matrix, keeping no state between calls. The square-block routines take their order from the row
// count, so surplus columns are ignored, while trace stops at the shorter side. The templates are
// defined here, and the instantiations at the end provide them for float and double.
template <class T>
Mat<T> identity(MatRef<const T> a) {
    const int64_t n = a.nrow;
    Mat<T> r(n, n, T(0));
    for (int64_t i = 1; i <= n; ++i) r(i, i) = T(1);
    return r;
}

template <class T>
Vec<T> diagonal(MatRef<const T> a) {
    const int64_t n = a.nrow;
    // With fewer columns than rows, a(i, i) would run past the last column.
    assert(a.ncol >= n);
    Vec<T> d(n);
    for (int64_t i = 1; i <= n; ++i) d(i) = a(i, i);
    return d;
}

template <class T>
Mat<T> diagonal_matrix(const Vec<T>& v) {
    const int64_t n = v.size();
    Mat<T> r(n, n, T(0));
    for (int64_t i = 1; i <= n; ++i) r(i, i) = v(i);
    return r;
}

template <class T>
Mat<T> kronecker(MatRef<const T> x, MatRef<const T> y) {
    const int64_t p = x.nrow, q = x.ncol, r = y.nrow, s = y.ncol;
    Mat<T> out(p * r, q * s);
    for (int64_t k = 1; k <= s; ++k) {
        for (int64_t w = 1; w <= q; ++w) {
            // With all dimensions 2, k = 2 and w = 1 select output column 3; i = 2 then fills its
            // rows 3 and 4 with y(2, 2) times column 1 of x.
            T* col = out.col((k - 1) * q + w);
            const T* xw = x.col(w);
            for (int64_t i = 1; i <= r; ++i) {
                const T yik = y(i, k);
                T* block = col + (i - 1) * p;
                for (int64_t u = 0; u < p; ++u) block[u] = yik * xw[u];
            }
        }
    }
    return out;
}

// Each off-diagonal element serves both triangles in one pass, adding to y(j) directly and to y(i)
// through row_sum. For s = (2, 1, 3) and x = (1, 2), y(1) = 2 + 2 = 4 and y(2) = 1 + 6 = 7.
template <class T>
Vec<T> half_times_vector(const Vec<T>& s, const Vec<T>& x) {
    const int64_t n = x.size();
    assert(s.size() >= n * (n + 1) / 2);
    Vec<T> y(n, T(0));
    const T* sp = s.data();
    for (int64_t i = 1; i <= n; ++i) {
        const T xi = x(i);
        y(i) += *sp++ * xi;
        T row_sum = T(0);
        for (int64_t j = i + 1; j <= n; ++j) {
            const T sij = *sp++;
            y(j) += sij * xi;
            row_sum += sij * x(j);
        }
        y(i) += row_sum;
    }
    return y;
}

template <class T>
bool is_symmetric(MatRef<const T> a) {
    const int64_t n = a.nrow;
    assert(a.ncol >= n);
    for (int64_t j = 1; j <= n; ++j) {
        // i runs up to j itself because comparing a diagonal element with itself is what detects a
        // NaN there.
        for (int64_t i = 1; i <= j; ++i) {
            if (!(a(i, j) == a(j, i))) return false;
        }
    }
    return true;
}

template <class T>
T trace(MatRef<const T> a) {
    const int64_t m = std::min(a.nrow, a.ncol);
    T s = T(0);
    for (int64_t i = 1; i <= m; ++i) s += a(i, i);
    return s;
}

#define QUARNEL_INSTANTIATE(T)                                          \
    template Mat<T> identity<T>(MatRef<const T>);                       \
    template Vec<T> diagonal<T>(MatRef<const T>);                       \
    template Mat<T> diagonal_matrix<T>(const Vec<T>&);                  \
    template Mat<T> kronecker<T>(MatRef<const T>, MatRef<const T>);     \
    template Vec<T> half_times_vector<T>(const Vec<T>&, const Vec<T>&); \
    template bool is_symmetric<T>(MatRef<const T>);                     \
    template T trace<T>(MatRef<const T>);
QUARNEL_INSTANTIATE(float)
QUARNEL_INSTANTIATE(double)
#undef QUARNEL_INSTANTIATE

}  // namespace quarnel
