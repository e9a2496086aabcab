// Sample variances, mean and variance, the correlation matrix of a covariance-type matrix, a row
// vector times a matrix, and the covariance and two correlations of two vectors with reports.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "model/statistics.h"

namespace quarnel {

// sum (x - mean)^2 / (n - 1); 0 for an empty x. cost: 2n.
double vector_variance(stat_vector x);
// (sum d^2 - (sum d)^2 / n) / (n - 1), d = x - mean; 0 for an empty x. cost: 2n.
double vector_variance_corrected(stat_vector x);
// mean := sum x / n and variance by the corrected formula; an empty x gives not-a-number to both.
void vector_mean_variance(stat_vector x, double& mean, double& variance);
// R(i, j) := A(i, j) / sqrt(A(j, j) A(i, i)) for the n = rows of A, every entry from its own
// element. A with fewer columns than rows stops with "correlation_matrix: fewer columns than
// rows". cost: n^2; workspace: the result.
Mat<double> correlation_matrix(MatRef<const double> A);
// y := x' B (length = columns of B) by one dgemm over contiguous copies of views. B must have as
// many rows as x has elements ("vector_matrix_product: rows of B differ from the length of x");
// an empty x gives zeros. cost: k m; workspace: copies of strided inputs.
Vec<double> vector_matrix_product(stat_vector x, MatRef<const double> B);

// (Sxy - Sx Sy / n) / (n - 1); "lengths of x and y differ, covar" on unequal lengths (the cross
// sum then runs over the shorter one); with msg > 0 the three sums are reported. cost: 3n.
double compute_cov(stat_vector x, stat_vector y);
// compute_cov / sqrt(vx vy), vx and vy given or by vector_variance_corrected; 0 on a zero
// variance, with its notices when msg > 0; the report when msg > 0. cost: up to 7n.
double Compute_corr(stat_vector x, stat_vector y, std::optional<double> var_x = std::nullopt,
                    std::optional<double> var_y = std::nullopt);
// Sxy / sqrt(Sxx Syy) from centred sums; 0 on a zero sum with notices under the routine's own
// verbose flag, which a passed `verbose` replaces for this and later calls. cost: 4n.
double Compute_corr_v2(stat_vector x, stat_vector y, std::optional<bool> verbose = std::nullopt);
// The verbose flag of Compute_corr_v2 back to its start value (set); tests.
void reset_corr_v2_verbose();

}  // namespace quarnel
