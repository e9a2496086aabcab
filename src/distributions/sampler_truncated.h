// Normal draws restricted to intervals: the univariate truncated normal by inversion and three
// multivariate samplers with truncated components (first only, sequential, reordered).
#pragma once

#include <optional>

#include "base/array.h"

namespace quarnel {

// One value of N(mean, variance) truncated to [a, b], by inverting the distribution function at
// Fa + (Fb - Fa) u; leaves mean and sqrt(variance) as NORMALCDF's stored pair. Stops for b < a
// or variance <= 0. cost: two distribution functions and one inverse.
double GEN_TRUNC_NORMAL(double a, double b, std::optional<double> mean = std::nullopt,
                        std::optional<double> variance = std::nullopt);

// x = mean + L z with z(1) a standard normal truncated to the standardised [a, b] and z(2..n)
// standard normal: x(1) in [a, b], the rest conditional on it. cost: n^3/3 flops.
Vec<double> mvn_truncated_first(double a, double b, const Vec<double>& mean,
                                MatRef<const double> cov);
// Component by component from the conditional normal given the earlier ones; component k is
// truncated to [a(k), b(k)] when a(k) < b(k). cost: O(n^4) (a generalised inverse per k).
Vec<double> mvn_truncated_sequential(const Vec<double>& a, const Vec<double>& b,
                                     const Vec<double>& mean, MatRef<const double> cov);
// The untruncated components first (drawn jointly), the truncated ones after in reverse order,
// then back to the original order.
Vec<double> mvn_truncated_reordered(const Vec<double>& a, const Vec<double>& b,
                                    const Vec<double>& mean, MatRef<const double> cov);
// The draw of mvn_truncated_reordered on components already in that order.
Vec<double> mvn_truncated_blocks(const Vec<double>& a, const Vec<double>& b,
                                 const Vec<double>& mean, MatRef<const double> cov);

}  // namespace quarnel
