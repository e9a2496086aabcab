// Eigenvalue shrinkage toward the mean: decomposition, the all-near-zero reset, the shrink and
// the rebuild.
#include "dense/shrink_eigenvalues.h"

#include "base/listout.h"
#include "dense/symmetric_eigen.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

void shrink_eigenvalues(MatRef<double> x, std::optional<bool> listing) {
    // The 4-byte constants 0.01 and 0.99 held in 8 bytes.
    constexpr double small = static_cast<double>(0.01f);
    constexpr double keep = static_cast<double>(0.99f);
    const int64_t n = x.nrow;
    Mat<double> v(n, n);
    Vec<double> w(n);
    symmetric_eigen_r8(MatRef<const double>(x), w, v);
    if (listing) write_eigenvalue_listing("  eigenvalues", w);
    bool all_small = true;
    for (int64_t i = 1; i <= n; ++i) all_small = all_small && w(i) <= pivot_tolerance;
    if (all_small) {
        list_write("all eigenvalues were close to zero, set to small value 1d-2");
        w.fill(small);
    }
    double sum = 0.0;
    for (int64_t i = 1; i <= n; ++i) sum += w(i);
    const double m = sum * small / static_cast<double>(n);
    for (int64_t i = 1; i <= n; ++i) w(i) = w(i) * keep + m;
    rebuild_from_eigen(v, w, x);
    if (listing) write_eigenvalue_listing("  eigenvalues", w);
}

}  // namespace quarnel
