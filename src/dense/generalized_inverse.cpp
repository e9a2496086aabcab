// Generalised inverses by the tolerant Cholesky kernel: the in-place kernel with the dense
// pivot tolerance, its function form and the half-stored forms.
#include "dense/generalized_inverse.h"

#include "dense/half_matrix.h"
#include "dense/matrix_utils.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

// Inverts symmetric positive semi-definite matrices, singular ones included, with every form
// ending in the same kernel call. The copying form duplicates the leading block and runs the
// in-place form on the copy. The half-stored forms expand the vector to a full square, invert that
// and pack its lower triangle back.
template <class T>
void generalized_inverse_in_place(MatRef<T> a, int32_t* rank) {
    const sweep_status st =
        cholesky_generalized_inverse(a, pivot_tolerance, zero_pivot_rule::magnitude);
    // 0 is the no-failure value; rank is assigned only after this test.
    if (st.failed_row != 0) stop_not_semipositive_definite(st.failed_row);
    if (rank) *rank = st.rank;
}

template <class T>
Mat<T> generalized_inverse(MatRef<const T> a) {
    Mat<T> r = leading_copy<T>(a);
    generalized_inverse_in_place(r.ref());
    return r;
}

template <class T>
void generalized_inverse_half_in_place(Vec<T>& x, int32_t* rank) {
    // A length that is not triangular rounds down: 7 elements give n = 3, and the seventh is left
    // as it was.
    const int64_t n = half_order(x.size());
    Mat<T> t(n, n);
    unpack_half(x, t.ref());
    generalized_inverse_in_place(t.ref(), rank);
    // T is spelled out because it cannot be deduced for a MatRef<const T> parameter from a
    // MatRef<T>.
    pack_half<T>(t.ref(), x);
}

template <class T>
Vec<T> generalized_inverse_half(const Vec<T>& x) {
    Vec<T> y = x;
    generalized_inverse_half_in_place(y);
    return y;
}

template void generalized_inverse_in_place<float>(MatRef<float>, int32_t*);
template void generalized_inverse_in_place<double>(MatRef<double>, int32_t*);
template Mat<float> generalized_inverse<float>(MatRef<const float>);
template Mat<double> generalized_inverse<double>(MatRef<const double>);
template void generalized_inverse_half_in_place<float>(Vec<float>&, int32_t*);
template void generalized_inverse_half_in_place<double>(Vec<double>&, int32_t*);
template Vec<float> generalized_inverse_half<float>(const Vec<float>&);
template Vec<double> generalized_inverse_half<double>(const Vec<double>&);

}  // namespace quarnel
