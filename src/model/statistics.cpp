// Descriptive statistics of vectors and square matrices.
#include "model/statistics.h"

#include <cmath>
#include <limits>
#include <utility>

#include "base/format.h"
#include "base/listout.h"

namespace quarnel {

// Computes means, variances, correlations, order statistics and matrix summaries over 1-based
// strided views. The moment functions build on sum_of; corr joins variance and covar, whereas
// corr_direct centres the data itself. The median and percentile sort a private copy with
// sort_desc, and the matrix summary feeds the diagonal and the upper triangle through
// min_median_mean_max. This shared state holds one message flag for each correlation, and a flag
// passed to a call stays in force for later ones.
statistics_settings statistics_state;

void reset_statistics_state() { statistics_state = statistics_settings{}; }

namespace {

// Starting value of the minimum scan and, negated, of the maximum scan, so that the first finite
// element replaces it.
constexpr double huge = std::numeric_limits<double>::max();

double sum_of(stat_vector x) {
    double s = 0.0;
    for (int64_t i = 1; i <= x.size(); ++i) s += x(i);
    return s;
}

// A descending-sorted copy.
Vec<double> sorted_copy(stat_vector x) {
    // The copy gathers strided elements into contiguous storage and leaves the caller's order
    // untouched, as sort_desc works in place.
    Vec<double> w(x.size());
    for (int64_t i = 1; i <= x.size(); ++i) w(i) = x(i);
    sort_desc(w);
    return w;
}

// Prints the zero-variance lines of a correlation; true when either variance is zero.
bool zero_variance(double vx, double vy, bool verbose) {
    if (vx == 0.0 && verbose) list_write("    Variance of 1st is Zero !!");
    if (vy == 0.0 && verbose) list_write("    Variance of 2nd is Zero !!");
    // The result does not depend on verbose, so a silenced correlation still avoids dividing by
    // zero.
    return vx == 0.0 || vy == 0.0;
}

}  // namespace

double mean(stat_vector x) {
    if (x.size() == 0) return 0.0;
    return sum_of(x) / x.size();
}

double variance(stat_vector x) {
    const int32_t n = x.size();
    if (n == 0) return 0.0;
    const double m = sum_of(x) / n;
    double s = 0.0;
    for (int64_t i = 1; i <= n; ++i) s += (x(i) - m) * (x(i) - m);
    // For 1, 2, 3 the mean is 2, the squared deviations sum to 2, and the variance is 2 / 2 = 1.
    return s / (n - 1);
}

double covar(stat_vector x, stat_vector y) {
    const int32_t nx = x.size();
    const int32_t ny = y.size();
    if (nx != ny) list_write("lengths of x and y differ, covar");
    const int32_t common = std::min(nx, ny);
    double sxy = 0.0;
    for (int64_t i = 1; i <= common; ++i) sxy += x(i) * y(i);
    const double sx = sum_of(x);
    const double sy = sum_of(y);
    // For x = 1, 2, 3 and y = 2, 4, 6 this is (28 - 6 x 12 / 3) / 2 = 2.
    return (sxy - sx * sy / nx) / (nx - 1);
}

double corr(stat_vector x, stat_vector y, std::optional<bool> verbose, std::optional<double> vx,
            std::optional<double> vy) {
    if (verbose) statistics_state.corr_verbose = *verbose;
    if (x.size() != y.size()) list_write("lengths of x and y differ, corr");
    // A variance supplied by the caller must use the n - 1 divisor, or it will not match the one
    // in covar.
    const double varx = vx ? *vx : variance(x);
    const double vary = vy ? *vy : variance(y);
    // Runs before the zero-variance test, so unequal lengths print the message of covar as well as
    // the one above.
    const double c = covar(x, y);
    if (zero_variance(varx, vary, statistics_state.corr_verbose)) return 0.0;
    return c / std::sqrt(varx * vary);
}

double corr_direct(stat_vector x, stat_vector y, std::optional<bool> verbose) {
    if (verbose) statistics_state.corr_direct_verbose = *verbose;
    const int32_t nx = x.size();
    const int32_t ny = y.size();
    if (nx != ny) list_write("lengths of x and y differ, corr");
    const double mx = nx == 0 ? 0.0 : sum_of(x) / nx;
    const double my = ny == 0 ? 0.0 : sum_of(y) / ny;
    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    for (int64_t i = 1; i <= std::min(nx, ny); ++i) sxy += (x(i) - mx) * (y(i) - my);
    for (int64_t i = 1; i <= nx; ++i) sxx += (x(i) - mx) * (x(i) - mx);
    for (int64_t i = 1; i <= ny; ++i) syy += (y(i) - my) * (y(i) - my);
    // Sums of squares stand in for the variances: with equal lengths the n - 1 divisors cancel in
    // the ratio below.
    if (zero_variance(sxx, syy, statistics_state.corr_direct_verbose)) return 0.0;
    return sxy / std::sqrt(sxx * syy);
}

void sort_desc(strided_vector<double> x, std::optional<int32_t> lo_arg,
               std::optional<int32_t> hi_arg) {
    // Held in 8 bytes so that lo + hi cannot overflow when the middle is taken.
    int64_t lo = lo_arg ? *lo_arg : 1;
    int64_t hi = hi_arg ? *hi_arg : x.size();
    // The two parts left by a partition are disjoint, so sorting them in either order gives the
    // same array: recurse into the smaller, loop on the larger.
    while (lo < hi) {
        // Kept by value, because the swaps may move the pivot element. For 1, 3, 2 the pivot is 3;
        // the first pass swaps 1 and 3, and the next orders 2 before 1.
        const double pivot = x((lo + hi) / 2);
        int64_t i = lo;
        int64_t j = hi;
        while (i <= j) {
            while (x(i) > pivot && i < hi) ++i;
            while (pivot > x(j) && j > lo) --j;
            // Elements equal to the pivot are swapped too, so both indexes advance and a run of
            // equal values cannot stall the loop.
            if (i <= j) {
                std::swap(x(i), x(j));
                ++i;
                --j;
            }
        }
        // Now lo..j holds values not below the pivot and i..hi values not above it; anything
        // between j and i is already in place.
        if (hi - i < j - lo) {
            if (i < hi) sort_desc(x, static_cast<int32_t>(i), static_cast<int32_t>(hi));
            hi = j;
        } else {
            if (lo < j) sort_desc(x, static_cast<int32_t>(lo), static_cast<int32_t>(j));
            lo = i;
        }
    }
}

double median(stat_vector x) {
    const int32_t n = x.size();
    if (n == 0) return 0.0;
    const Vec<double> w = sorted_copy(x);
    // Five values give w(3); four give the mean of w(2) and w(3).
    if (n % 2 == 1) return w(n / 2 + 1);
    return (w(n / 2) + w(n / 2 + 1)) / 2.0;
}

double percentile(stat_vector x, double p) {
    const int32_t n = x.size();
    if (n < 100) {
        list_write("less than n=100 to compute percentile, returning 0");
        return 0.0;
    }
    const Vec<double> w = sorted_copy(x);
    // The copy is descending, so p counts from the top: 200 values with p = 0.25 give the 50th
    // largest.
    const double k = std::trunc(static_cast<double>(n) * p);
    // A p outside (0, 1] would point before the first or past the last value.
    if (!(k >= 1.0)) return w(1);
    if (k > n) return w(n);
    // Only a k within 1..n gets here; a p that is not a number has already left through the
    // negated test.
    return w(static_cast<int64_t>(k));
}

std::array<double, 4> min_median_mean_max(stat_vector v) {
    double lo = huge;
    double hi = -huge;
    for (int64_t i = 1; i <= v.size(); ++i) {
        // A non-number fails both comparisons and so leaves the extremes unchanged.
        if (v(i) < lo) lo = v(i);
        if (v(i) > hi) hi = v(i);
    }
    return {lo, median(v), mean(v), hi};
}

Mat<double> diag_offdiag_summary(MatRef<const double> a) {
    const int64_t n = a.nrow;
    // Counts are 4-byte: the off-diagonal elements of a larger order do not fit a vector.
    if (n > 65536) stop_with("diag_offdiag_summary: order too large:", n);
    Vec<double> diag(n);
    // Order 65536 gives 2147450880 elements, just under the 4-byte limit of 2147483647; order
    // 65537 would exceed it.
    Vec<double> off(n > 0 ? n * (n - 1) / 2 : 0);
    int64_t k = 0;
    for (int64_t i = 1; i <= n; ++i) {
        diag(i) = a(i, i);
        // For order 3 the elements are stored as a(1,2), a(1,3), a(2,3).
        for (int64_t j = i + 1; j <= n; ++j) off(++k) = a(i, j);
    }
    Mat<double> s(2, 4);
    const std::array<double, 4> d = min_median_mean_max(diag);
    const std::array<double, 4> o = min_median_mean_max(off);
    for (int c = 0; c < 4; ++c) {
        s(1, c + 1) = d[c];
        s(2, c + 1) = o[c];
    }
    return s;
}

void print_diag_offdiag_summary(MatRef<const double> a) {
    const Mat<double> s = diag_offdiag_summary(a);
    const auto row = [&](int64_t r) {
        std::string line;
        // Four fields of width 20 make one line of 80 characters.
        for (int64_t c = 1; c <= 4; ++c) line += fmt_F(s(r, c), 20, 10);
        console_line(line);
    };
    list_write("diagonal min, median, mean, max");
    row(1);
    list_write("offdiagonal min, median, mean, max");
    row(2);
}

}  // namespace quarnel
