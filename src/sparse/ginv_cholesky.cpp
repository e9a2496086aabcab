// The generalised inverse with rank, on the shared tolerant Cholesky kernel.
#include "sparse/ginv_cholesky.h"

#include "base/array.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

void ginv_cholesky(double* a, int32_t n, int32_t lda, double tol, int32_t& rank) {
    rank = n;
    if (n < 1) return;
    // Only "d < tol" drops a pivot: negative pivots go without a message and nothing fails.
    const sweep_status st =
        cholesky_generalized_inverse(MatRef<double>{a, n, n, lda}, tol, zero_pivot_rule::below);
    rank = st.rank;
}

}  // namespace quarnel
