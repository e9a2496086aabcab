// Running moments of a stream of observation vectors of fixed length: per component the mean,
// sample variance, extremes, central moment sums, skewness and kurtosis; the covariance matrix.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "model/statistics.h"

namespace quarnel {

struct running_stats {
    int64_t count = 0;       // observations added since the last initialisation
    int64_t n = 0;           // length of every observation; 0 when released
    Vec<double> means;       // (1:n) running mean
    Vec<double> variances;   // (1:n) sample variance (divisor count - 1); 0 until 2 observations
    Vec<double> skewness;    // (1:n) sqrt(count) m3 / m2^(3/2)
    Vec<double> kurtosis;    // (1:n) count m4 / m2^2 - 3 (excess)
    Vec<double> minima;      // (1:n) smallest value seen; the largest finite real at first
    Vec<double> maxima;      // (1:n) largest value seen; its negative at first
    Vec<double> m2;          // (1:n) sum of squared deviations from the mean
    Vec<double> m3;          // (1:n) sum of cubed deviations
    Vec<double> m4;          // (1:n) sum of fourth powers of the deviations
    Mat<double> covariance;  // (1:n, 1:n) sample covariance (divisor count - 1)
};

// Empty accumulator for vectors of length n, every array made anew; n < 1 leaves acc as it was.
void running_stats_init(running_stats& acc, int32_t n);
// Adds one observation of exactly n values (a released accumulator ignores it). The moment sums
// are updated in the order m4, m3, m2, each from the others' values before this observation.
// While m2(i) is 0 skewness(i) and kurtosis(i) are not numbers. An observation of another length
// is not added; a line says so.
// cost: n^2 for the covariance; workspace: 2n reals.
void running_stats_add(stat_vector x, running_stats& acc);
// count and n to 0, every array released.
void running_stats_free(running_stats& acc);

}  // namespace quarnel
