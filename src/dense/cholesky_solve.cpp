// Solves with the tolerant Cholesky factor: the in-place kernel (sweep, forward and backward
// substitution over the kept pivots) and its function, into-vector and half-stored forms.
#include "dense/cholesky_solve.h"

#include <algorithm>
#include <cassert>

#include "dense/half_matrix.h"
#include "dense/matrix_utils.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

// On return a holds the factor, no longer the matrix. Example: A = (4 2; 2 5), b = (8, 10) gives L
// = (2 0; 1 2), then w = (8/2, (10 - 1*4)/2) = (4, 3), then x(2) = 3/2 = 1.5 and x(1) = (4 -
// 1*1.5)/2 = 1.25.
template <class T>
void cholesky_solve_in_place(MatRef<T> a, Vec<T>& x, int32_t* rank) {
    const int64_t n = a.nrow;
    assert(x.size() >= n);
    const int32_t r = tolerant_cholesky_sweep(a);
    // L w = b, column by column; pivots that are not positive (zero pivots) leave w(i) = 0 and
    // their zero column adds nothing below.
    Vec<T> w(n);
    // The right-hand side moves to w because x is cleared before the backward pass. Elements of x
    // beyond n are not copied and end as 0.
    std::copy(x.data(), x.data() + n, w.data());
    for (int64_t k = 1; k <= n; ++k) {
        const T* col = a.col(k);
        if (col[k - 1] > T(0)) {
            const T wk = w(k) / col[k - 1];
            w(k) = wk;
            // Once w(k) is final, its share is taken out of all later rows, so w(i) is complete
            // when the loop reaches i.
            for (int64_t i = k + 1; i <= n; ++i) w(i) -= col[i - 1] * wk;
        } else {
            w(k) = T(0);
        }
    }
    // L' x = w, one dot product with column i of L per unknown.
    x.fill(T(0));
    // The order must be descending: x(i) needs every x(k) with k > i in its final form.
    for (int64_t i = n; i >= 1; --i) {
        const T* col = a.col(i);
        // A skipped unknown keeps the 0 from the fill, so it adds nothing to the sums of the rows
        // above. The test matches the forward pass, and a NaN pivot is skipped in both.
        if (!(col[i - 1] > T(0))) continue;
        T s = T(0);
        for (int64_t k = i + 1; k <= n; ++k) s += col[k - 1] * x(k);
        x(i) = (w(i) - s) / col[i - 1];
    }
    if (rank) *rank = r;
}

template <class T>
Vec<T> cholesky_solve(MatRef<const T> a, const T* b, int64_t n) {
    assert(n <= a.nrow && n <= a.ncol);
    // The view is cut to n x n but keeps a.ld, so columns are still found at the spacing of the
    // larger array.
    Mat<T> t = leading_copy<T>(MatRef<const T>{a.p, n, n, a.ld});
    Vec<T> x(n);
    std::copy(b, b + n, x.data());
    cholesky_solve_in_place(t.ref(), x);
    return x;
}

Vec<double> cholesky_solve_r8(const Mat<double>& a, const Vec<double>& b) {
    assert(b.size() >= a.rows());
    return cholesky_solve(a.ref(), b.data(), a.rows());
}

Vec<float> cholesky_solve_r4(const Mat<float>& a, const Vec<float>& b) {
    assert(b.size() >= a.rows());
    return cholesky_solve(a.ref(), b.data(), a.rows());
}

// The order of the system comes from a while the copy length comes from x, so x must have at least
// a.nrow elements. A longer x gets zeros in its tail.
template <class T>
void cholesky_solve_into(MatRef<const T> a, const Vec<T>& b, Vec<T>& x, int32_t* rank) {
    assert(b.size() >= x.size());
    Mat<T> t = leading_copy<T>(a);
    std::copy(b.data(), b.data() + x.size(), x.data());
    cholesky_solve_in_place(t.ref(), x, rank);
}

// The full temporary takes the factor, which leaves the half-stored a reusable for another
// right-hand side.
template <class T>
void cholesky_solve_half_into(const Vec<T>& a, const Vec<T>& b, Vec<T>& x, int32_t* rank) {
    assert(b.size() >= x.size());
    const int64_t n = half_order(a.size());
    Mat<T> t(n, n);
    std::copy(b.data(), b.data() + x.size(), x.data());
    unpack_half(a, t.ref());
    cholesky_solve_in_place(t.ref(), x, rank);
}

template <class T>
Vec<T> cholesky_solve_half(const Vec<T>& a, const Vec<T>& b) {
    Vec<T> x(b.size(), T(0));
    cholesky_solve_half_into(a, b, x);
    return x;
}

// The template bodies are visible only in this source file, so both widths are instantiated here
// for callers that see just the header.
#define QUARNEL_INSTANTIATE(T)                                                                  \
    template void cholesky_solve_in_place<T>(MatRef<T>, Vec<T>&, int32_t*);                     \
    template Vec<T> cholesky_solve<T>(MatRef<const T>, const T*, int64_t);                      \
    template void cholesky_solve_into<T>(MatRef<const T>, const Vec<T>&, Vec<T>&, int32_t*);    \
    template void cholesky_solve_half_into<T>(const Vec<T>&, const Vec<T>&, Vec<T>&, int32_t*); \
    template Vec<T> cholesky_solve_half<T>(const Vec<T>&, const Vec<T>&);
QUARNEL_INSTANTIATE(float)
QUARNEL_INSTANTIATE(double)
#undef QUARNEL_INSTANTIATE

}  // namespace quarnel
