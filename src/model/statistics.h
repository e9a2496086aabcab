// Descriptive statistics of vectors and square matrices of 8-byte reals: mean, sample variance
// and covariance, two correlations, a descending sort, median, percentile and summaries.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <type_traits>

#include "base/array.h"

namespace quarnel {

// A 1-based view of n reals with any element spacing: v(i) is p[(i - 1) * stride]. It holds no
// storage: the viewed array (an initializer list included) must outlive the call.
template <class T>
struct strided_vector {
    T* p = nullptr;
    int32_t n = 0;
    int64_t stride = 1;

    strided_vector(T* data, int32_t count, int64_t step = 1) : p(data), n(count), stride(step) {}
    strided_vector(Vec<std::remove_const_t<T>>& v)
        : p(v.data()), n(static_cast<int32_t>(v.size())) {}
    strided_vector(const Vec<std::remove_const_t<T>>& v) requires std::is_const_v<T>
        : p(v.data()), n(static_cast<int32_t>(v.size())) {}
    strided_vector(std::span<T> s) : p(s.data()), n(static_cast<int32_t>(s.size())) {}
    // A braced list of values as an argument: its array lives to the end of the call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
    strided_vector(std::initializer_list<std::remove_const_t<T>> l) requires std::is_const_v<T>
        : p(l.begin()), n(static_cast<int32_t>(l.size())) {}
#pragma GCC diagnostic pop

    T& operator()(int64_t i) const { return p[(i - 1) * stride]; }
    int32_t size() const { return n; }
};
using stat_vector = strided_vector<const double>;

// Module state: the verbosity of the two correlations. A value passed to the optional argument
// is kept for that call and every later call without it.
struct statistics_settings {
    bool corr_verbose = true;
    bool corr_direct_verbose = true;
};
extern statistics_settings statistics_state;
void reset_statistics_state();

// None of these stops: unequal lengths, zero variances and too few values print a line and go on.

// Sum / n; 0 for an empty x.
double mean(stat_vector x);
// Sum of squared deviations from the mean / (n - 1); 0 for an empty x, not a number for one value.
double variance(stat_vector x);
// (Sxy - Sx Sy / nx) / (nx - 1) on the data themselves. Unequal lengths print "lengths of x and y
// differ, covar"; the products then run over the shorter length, the sums over each vector's own.
double covar(stat_vector x, stat_vector y);
// covar / sqrt(vx vy), vx and vy the given variances or those of the data. Unequal lengths print
// "lengths of x and y differ, corr". A zero variance gives 0 and, while corr_verbose holds, the
// line "    Variance of 1st is Zero !!" (and/or "... 2nd ...").
double corr(stat_vector x, stat_vector y, std::optional<bool> verbose = std::nullopt,
            std::optional<double> vx = std::nullopt, std::optional<double> vy = std::nullopt);
// sxy / sqrt(sxx syy) from the data centred on their means; messages as corr, under
// corr_direct_verbose. With unequal lengths the cross sum runs over the shorter length.
double corr_direct(stat_vector x, stat_vector y, std::optional<bool> verbose = std::nullopt);
// x(lo..hi) into descending order in place (defaults 1 and n): quicksort with the middle element
// as pivot, not stable; a non-number stops both scans where it stands. The smaller part is sorted
// first and the larger continued, so the depth stays below log2(n) + 1 whatever the data.
void sort_desc(strided_vector<double> x, std::optional<int32_t> lo = std::nullopt,
               std::optional<int32_t> hi = std::nullopt);
// Middle value of a sorted copy (mean of the two middle ones for even n); 0 for an empty x.
double median(stat_vector x);
// The k-th largest value, k = trunc(n p) held to 1..n; fewer than 100 values print "less than
// n=100 to compute percentile, returning 0" and give 0.
double percentile(stat_vector x, double p);
// Minimum, median, mean, maximum; for an empty v the largest finite real, 0, 0 and its negative.
std::array<double, 4> min_median_mean_max(stat_vector v);
// Row 1: min_median_mean_max of the diagonal of the leading n x n part (n = rows of a); row 2:
// of the elements above the diagonal taken row by row. Elements below it are never read.
Mat<double> diag_offdiag_summary(MatRef<const double> a);
// Prints "diagonal min, median, mean, max", the four values (F20.10 each), "offdiagonal min,
// median, mean, max" and the four values of row 2.
void print_diag_offdiag_summary(MatRef<const double> a);
inline Mat<double> diag_offdiag_summary(const Mat<double>& a) {
    return diag_offdiag_summary(a.ref());
}
inline void print_diag_offdiag_summary(const Mat<double>& a) {
    print_diag_offdiag_summary(a.ref());
}

}  // namespace quarnel
