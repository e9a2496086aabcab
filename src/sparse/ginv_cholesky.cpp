// The generalised inverse with rank, on the shared tolerant Cholesky kernel.
#include "sparse/ginv_cholesky.h"

#include "base/array.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

namespace {

void ginv_with_rule(double* a, int32_t n, int32_t lda, double tol, zero_pivot_rule rule,
                    int32_t& rank) {
    rank = n;
    if (n < 1) return;
    const sweep_status st = cholesky_generalized_inverse(MatRef<double>{a, n, n, lda}, tol, rule);
    rank = st.rank;
}

}  // namespace

void ginv_cholesky(double* a, int32_t n, int32_t lda, double tol, int32_t& rank) {
    // Only "d < tol" drops a pivot: negative pivots go without a message and nothing fails.
    ginv_with_rule(a, n, lda, tol, zero_pivot_rule::below, rank);
}

void ginv_cholesky_relative(double* a, int32_t n, int32_t lda, double tol, int32_t& rank) {
    ginv_with_rule(a, n, lda, tol, zero_pivot_rule::below_relative, rank);
}

}  // namespace quarnel
