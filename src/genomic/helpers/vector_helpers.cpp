// Sample variances, mean and variance, the correlation matrix of a covariance-type matrix, a row
// vector times a matrix, and the covariance and two correlations of two vectors with reports.
#include "genomic/helpers/vector_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/listout.h"
#include "dense/timed_blas.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {

// Computes sample variances, covariances and correlations of vectors, with two matrix helpers
// beside them. Compute_corr divides the result of compute_cov by variances that are passed in or
// come from the corrected formula, whereas Compute_corr_v2 forms its own centred sums. Reports
// follow the message level of the genomic state, but the zero-variance notices of Compute_corr_v2
// follow this flag, which keeps its value from call to call.
bool corr_v2_verbose = true;

double sum_of(stat_vector x) {
    double s = 0.0;
    for (int32_t i = 1; i <= x.size(); ++i) s += x(i);
    return s;
}

// The corrected two-pass variance around `m`; its second term stays because it is not exactly 0.
double corrected_variance(stat_vector x, double m) {
    // Held as a double so that both divisions below are real ones. A single finite element ends in
    // 0 / 0, which is not-a-number.
    const double n = x.size();
    double sd = 0.0, sdd = 0.0;
    for (int32_t i = 1; i <= x.size(); ++i) {
        const double d = x(i) - m;
        sd += d;
        sdd += d * d;
    }
    return (sdd - sd * sd / n) / (n - 1.0);
}

// Read afresh at each call, so a changed message level takes effect at once.
int32_t msg_level() { return genomic().opt.msg; }

}  // namespace

double vector_variance(stat_vector x) {
    const int32_t n = x.size();
    // Without this return an empty vector would divide 0 by 0. For 1, 2, 3 the mean is 2, the
    // squares sum to 2 and the result is 2 / 2 = 1.
    if (n == 0) return 0.0;
    const double m = sum_of(x) / n;
    double s = 0.0;
    for (int32_t i = 1; i <= n; ++i) s += (x(i) - m) * (x(i) - m);
    return s / (n - 1.0);
}

double vector_variance_corrected(stat_vector x) {
    if (x.size() == 0) return 0.0;
    return corrected_variance(x, sum_of(x) / x.size());
}

void vector_mean_variance(stat_vector x, double& mean, double& variance) {
    // Stored first because the variance is centred on it. With no elements this is 0 / 0, and the
    // not-a-number passes on into the variance.
    mean = sum_of(x) / static_cast<double>(x.size());
    variance = corrected_variance(x, mean);
}

Mat<double> correlation_matrix(MatRef<const double> A) {
    const int64_t n = A.nrow;
    // Columns beyond the n-th are allowed and ignored; fewer would leave some A(j, j) outside the
    // matrix.
    if (A.ncol < n) stop_with("correlation_matrix: fewer columns than rows");
    Mat<double> R(n, n);
    for (int64_t j = 1; j <= n; ++j) {
        // With A(1,1) = 4, A(2,2) = 9 and A(1,2) = 3 the entry is 3 / sqrt(36) = 0.5. The diagonal
        // must be positive, since a zero there divides by zero.
        for (int64_t i = 1; i <= n; ++i) R(i, j) = A(i, j) / std::sqrt(A(j, j) * A(i, i));
    }
    return R;
}

Vec<double> vector_matrix_product(stat_vector x, MatRef<const double> B) {
    const int32_t k = x.size();
    const int32_t m = static_cast<int32_t>(B.ncol);
    // Checked before the copy below, which reads k elements from every column of B.
    if (B.nrow != k) stop_with("vector_matrix_product: rows of B differ from the length of x");
    Vec<double> y(m, 0.0);
    if (k == 0 || m == 0) return y;
    // dgemm_product gets bare pointers and no strides, so a strided x must first be packed into
    // adjacent elements.
    Vec<double> xc(k);
    for (int32_t i = 1; i <= k; ++i) xc(i) = x(i);
    Mat<double> bc(k, m);
    for (int32_t j = 1; j <= m; ++j) std::copy(B.col(j), B.col(j) + k, &bc(1, j));
    dgemm_product(1, m, k, xc.data(), bc.data(), y.data());  // 1 x k times k x m
    return y;
}

double compute_cov(stat_vector x, stat_vector y) {
    const int32_t n = x.size(), m = y.size();
    if (n != m) list_write("lengths of x and y differ, covar");
    double sxy = 0.0;
    for (int32_t i = 1; i <= std::min(n, m); ++i) sxy += x(i) * y(i);
    const double sx = sum_of(x), sy = sum_of(y);
    if (msg_level() > 0) {
        list_write("    compute_cov");
        list_write("    Sum of 1st variable:", sx);
        list_write("    Sum of 2nd variable:", sy);
        list_write("    Sum  1st*2nd:", sxy);
    }
    const double dn = n;
    // For x = 1, 2, 3 and y = 2, 4, 6: sxy = 28, sx = 6, sy = 12, so (28 - 24) / 2 = 2.
    return (sxy - sx * sy / dn) / (dn - 1.0);
}

double Compute_corr(stat_vector x, stat_vector y, std::optional<double> var_x,
                    std::optional<double> var_y) {
    if (x.size() != y.size()) list_write("lengths of x and y differ, corr");
    // A passed variance is used as given; it should have the divisor n - 1, as the covariance
    // does, or the ratio is not a correlation.
    const double vx = var_x ? *var_x : vector_variance_corrected(x);
    const double vy = var_y ? *var_y : vector_variance_corrected(y);
    // Runs before the zero tests, so its report appears even when the result is 0.
    const double c = compute_cov(x, y);
    const bool talk = msg_level() > 0;
    if (vx == 0.0) {
        if (talk) list_write("    Variance of 1st is Zero !!");
        if (vy == 0.0 && talk) list_write("    Variance of 2nd is Zero !!");
        return 0.0;
    }
    if (vy == 0.0) {
        if (talk) list_write("    Variance of 2nd is Zero !!");
        return 0.0;
    }
    const double r = c / std::sqrt(vx * vy);
    if (talk) {
        list_write("    Compute_corr");
        list_write("    Variance of 1st variable:", vx);
        list_write("    Variance of 2nd variable:", vy);
        list_write("    CoVariance  1st 2nd:", c);
    }
    return r;
}

double Compute_corr_v2(stat_vector x, stat_vector y, std::optional<bool> verbose) {
    if (verbose) corr_v2_verbose = *verbose;
    const int32_t n = x.size(), m = y.size();
    if (n != m) list_write("lengths of x and y differ, corr");
    const double xbar = n == 0 ? 0.0 : sum_of(x) / n;
    const double ybar = m == 0 ? 0.0 : sum_of(y) / m;
    double sxx = 0.0, sxy = 0.0, syy = 0.0;
    for (int32_t i = 1; i <= n; ++i) sxx += (x(i) - xbar) * (x(i) - xbar);
    // The cross sum stops at the shorter vector: nothing is read past either end.
    for (int32_t i = 1; i <= std::min(n, m); ++i) sxy += (x(i) - xbar) * (y(i) - ybar);
    for (int32_t i = 1; i <= m; ++i) syy += (y(i) - ybar) * (y(i) - ybar);
    // The divisors n - 1 would cancel, so plain sums suffice: x = 1, 2, 3 and y = 2, 4, 6 give 4 /
    // sqrt(2 * 8) = 1.
    if (sxx != 0.0 && syy != 0.0) {
        const double r = sxy / std::sqrt(sxx * syy);
        if (msg_level() > 0) {
            list_write("    Compute_corr v2");
            list_write("    Sum (x-xbar) of 1st variable:", 0.0);
            list_write("    Sum (y-ybar) of 2nd variable:", 0.0);
            list_write("    Sum (x-xbar)(y-ybar) 1st 2nd:", sxy);
        }
        return r;
    }
    // An empty vector also has a zero sum and so gets the notice and the result 0.
    if (corr_v2_verbose) {
        if (sxx == 0.0) list_write("    Variance of 1st is Zero !!");
        if (syy == 0.0) list_write("    Variance of 2nd is Zero !!");
    }
    return 0.0;
}

// Needed between tests because a `false` passed once would silence the notices of later calls.
void reset_corr_v2_verbose() { corr_v2_verbose = true; }

}  // namespace quarnel
