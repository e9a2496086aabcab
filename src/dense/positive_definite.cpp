// Repair of matrices that are not positive definite: the list of non-zero rows and columns, the
// eigenvalue test against the threshold, the relative raise and the rebuild; the same on the
// correlation scale.
#include "dense/positive_definite.h"

#include <cmath>
#include <limits>
#include <vector>

#include "base/listout.h"
#include "dense/symmetric_eigen.h"

namespace quarnel {

namespace {

// Indices (0-based, ascending) whose row and column are not entirely zero; a NaN sum counts as
// non-zero.
std::vector<int64_t> nonzero_rows(const double* x, int64_t n, int64_t ld) {
    std::vector<int64_t> list;
    for (int64_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (int64_t k = 0; k < n; ++k) s += x[j + k * ld] * x[j + k * ld];
        for (int64_t k = 0; k < n; ++k) s += x[k + j * ld] * x[k + j * ld];
        if (s != 0.0) list.push_back(j);
    }
    return list;
}

// d(i) = sqrt(x(i,i)), or 1 where the diagonal is zero, negative or not a number; the products
// d(i) d(j) keep the scaled matrix symmetric.
std::vector<double> unit_diagonal_scales(const double* x, int64_t n, int64_t ld) {
    std::vector<double> d(static_cast<std::size_t>(n), 1.0);
    for (int64_t i = 0; i < n; ++i) {
        const double v = x[i + i * ld];
        if (v > 0.0 && std::isfinite(v)) d[i] = std::sqrt(v);
    }
    return d;
}

}  // namespace

bool positive_definite_in_any_units(const double* x, int64_t n, int64_t ld) {
    const std::vector<int64_t> list = nonzero_rows(x, n, ld);
    const auto m = static_cast<int64_t>(list.size());
    if (m == 0) return true;
    const std::vector<double> d = unit_diagonal_scales(x, n, ld);
    Mat<double> s(m, m);
    for (int64_t l = 0; l < m; ++l) {
        const int64_t j = list[l];
        for (int64_t k = 0; k < m; ++k) {
            const int64_t i = list[k];
            s(k + 1, l + 1) = x[i + j * ld] / (d[i] * d[j]);
        }
    }
    Mat<double> v(m, m);
    Vec<double> w(m);
    symmetric_eigen_r8(s, w, v);
    // The scaled elements and the eigenvalues carry rounding errors of a few units of the last
    // place, times the order and the largest eigenvalue (within 0.7 n eps w(m) of zero for
    // matrices that are singular by construction, in any units:
    // tests/tools/correlation_rounding_noise.py); eight times n eps w(m) is zero.
    const double zero =
        8.0 * static_cast<double>(m) * std::numeric_limits<double>::epsilon() * std::fabs(w(m));
    return !(w(1) <= zero);
}

void make_positive_definite(double* x, int64_t n, int64_t ld,
                            std::optional<std::string_view> message,
                            std::optional<double> threshold, bool* repaired,
                            std::optional<bool> listing) {
    if (repaired) *repaired = false;
    const std::vector<int64_t> list = nonzero_rows(x, n, ld);
    const auto m = static_cast<int64_t>(list.size());
    if (m < n) {
        // Work on the matrix without its zero rows and columns, which stay zero.
        Mat<double> s(m, m);
        for (int64_t l = 0; l < m; ++l) {
            for (int64_t k = 0; k < m; ++k) s(k + 1, l + 1) = x[list[k] + list[l] * ld];
        }
        make_positive_definite(s.data(), m, m, message, threshold, repaired, listing);
        for (int64_t l = 0; l < m; ++l) {
            for (int64_t k = 0; k < m; ++k) x[list[k] + list[l] * ld] = s(k + 1, l + 1);
        }
        return;
    }

    const MatRef<double> xr{x, n, n, ld};
    Mat<double> v(n, n);
    Vec<double> w(n);
    symmetric_eigen_r8(MatRef<const double>(xr), w, v);
    const double t = threshold ? *threshold : default_positive_definite_threshold;
    const double smallest = n > 0 ? w(1) : std::numeric_limits<double>::max();
    if (!(t > smallest)) {
        if (listing) write_eigenvalue_listing("  eigenvalues", w);
        return;
    }
    if (listing) write_eigenvalue_listing("  eigenvalues", w);
    if (repaired) *repaired = true;
    const double largest = n > 0 ? w(n) : 0.0;
    for (int64_t i = 1; i <= n; ++i) {
        if (w(i) / largest < t) w(i) = t * largest;
    }
    if (message) list_write(*message);
    if (listing) write_eigenvalue_listing("  eigenvalues after", w);
    rebuild_from_eigen(v, w, xr);
}

void make_positive_definite_correlation(double* x, int64_t n, int64_t ld,
                                        std::optional<std::string_view> message,
                                        std::optional<double> threshold, bool* repaired) {
    const std::vector<double> d = unit_diagonal_scales(x, n, ld);
    Mat<double> s(n, n);
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i < n; ++i) s(i + 1, j + 1) = x[i + j * ld] / (d[i] * d[j]);
    }
    bool fixed = false;
    make_positive_definite(s.data(), n, n, message, threshold, &fixed);
    if (repaired) *repaired = fixed;
    if (!fixed) return;
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i < n; ++i) x[i + j * ld] = s(i + 1, j + 1) * (d[i] * d[j]);
    }
}

void make_positive_definite_status(double* x, int64_t n, int64_t ld,
                                   std::optional<std::string_view> message,
                                   std::optional<double> threshold, int32_t* status,
                                   std::optional<bool> listing) {
    bool repaired = false;
    make_positive_definite(x, n, ld, message, threshold, &repaired, listing);
    if (status) *status = repaired ? -1 : 0;
}

}  // namespace quarnel
