// Lower Cholesky factors with the dense zero-pivot rule: the tolerant sweep on full matrices, on
// copies, and on half-stored matrices through a full temporary.
#include "dense/cholesky_factor.h"

#include "dense/half_matrix.h"
#include "dense/matrix_utils.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

// The sweep overwrites a itself, and its return value is the count of accepted pivots. rank is
// written only once the sweep has come back.
template <class T>
void cholesky_in_place(MatRef<T> a, int32_t* rank) {
    const int32_t r = tolerant_cholesky_sweep(a);
    if (rank) *rank = r;
}

template <class T>
Mat<T> cholesky_factor(MatRef<const T> a) {
    Mat<T> r = leading_copy<T>(a);
    // The factor replaces the copy r, so a stays intact. The pivot count is dropped here; a caller
    // that needs it must use the in-place form.
    cholesky_in_place(r.ref());
    return r;
}

template <class T>
void cholesky_half_in_place(Vec<T>& x, int32_t* rank) {
    const int64_t n = half_order(x.size());
    // The sweep takes a full column-major block, so the half-stored elements are spread out first:
    // order 3 has 3*4/2 = 6 stored elements and a temporary of 9.
    Mat<T> t(n, n);
    unpack_half(x, t.ref());
    cholesky_in_place(t.ref(), rank);
    // x is rewritten only after the sweep has returned, from the finished factor in t.
    pack_half<T>(t.ref(), x);
}

template <class T>
Vec<T> cholesky_factor_half(const Vec<T>& x) {
    Vec<T> y = x;
    cholesky_half_in_place(y);
    return y;
}

template void cholesky_in_place<float>(MatRef<float>, int32_t*);
template void cholesky_in_place<double>(MatRef<double>, int32_t*);
template Mat<float> cholesky_factor<float>(MatRef<const float>);
template Mat<double> cholesky_factor<double>(MatRef<const double>);
template void cholesky_half_in_place<float>(Vec<float>&, int32_t*);
template void cholesky_half_in_place<double>(Vec<double>&, int32_t*);
template Vec<float> cholesky_factor_half<float>(const Vec<float>&);
template Vec<double> cholesky_factor_half<double>(const Vec<double>&);

}  // namespace quarnel
