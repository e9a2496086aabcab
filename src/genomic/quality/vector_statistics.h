// Sample variance, correlation and the reported correlation of vectors of 8-byte reals, as the
// genomic set-up and its linkage-disequilibrium step compute them (strided views, no copies).
#pragma once

#include <cstdint>
#include <optional>

#include "model/statistics.h"

namespace quarnel {

// (sum d^2 - (sum d)^2 / n) / (n - 1), d = x - mean(x): the correction term stays because it is
// not 0 in floating point. 0 for an empty x, not a number for one value.
// cost: 2n additions; workspace: none (the deviations are formed on the fly).
double mean_variance(stat_vector x);

// r := sum (x - xm)(y - ym) / (sqrt(sum (x - xm)^2 * sum (y - ym)^2) + 1e-20). Unequal lengths
// print "lengths of x and y differ, corr" and use the shorter length. cost: 3n; workspace: none.
void correlation_xy(stat_vector x, stat_vector y, double& r);

// The correlation of x and y, or 0 when either variance is 0; a given variance is used for the
// zero test and the report only (its mean is reported as -9999999). With msg >= 1 prints
// "Correlation ", the "    Mean, Var x/y" lines, the zero-variance notices and "    corr(x,y)".
// cost: up to 5n; workspace: none.
double correlation_report(stat_vector x, stat_vector y, std::optional<double> var_x,
                          std::optional<double> var_y, int32_t msg);

}  // namespace quarnel
