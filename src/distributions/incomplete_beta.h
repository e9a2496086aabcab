// Incomplete beta ratio I_x(a, b) and its complement (DiDonato-Morris 1992), with the power
// terms, series, continued fraction and asymptotic expansions among which it chooses.
#pragma once

#include <cstdint>

namespace quarnel {

// w = I_x(a, b), w1 = 1 - I_x(a, b); y = 1 - x given by the caller. status 0, or 1 (a or b < 0),
// 2 (both 0), 3 (x outside [0, 1]), 4 (y outside), 5 (x + y != 1 within 3 eps), 6 (x = a = 0),
// 7 (y = b = 0), with w = w1 = 0. A NaN argument fails the test of its own range.
// cost: O(1) to a few hundred terms; workspace: none.
void incomplete_beta_ratio(double a, double b, double x, double y, double& w, double& w1,
                           int32_t& status);

// x^a y^b / B(a, b); 0 when x or y is 0.
double beta_power_term(double a, double b, double x, double y);
// exp(mu) x^a y^b / B(a, b) for 0 < x, y < 1.
double beta_power_term_scaled(int32_t mu, double a, double b, double x, double y);

// The evaluation methods of incomplete_beta_ratio; each valid only in the region the driver
// calls it for (x + y = 1, eps the driver's tolerance).
double beta_series_small_a(double a, double b, double x, double eps);  // 1 - I_x(a, b)
double beta_power_series(double a, double b, double x, double eps);    // I_x(a, b)
double beta_upward_difference(double a, double b, double x, double y, int32_t n, double eps);
double beta_continued_fraction(double a, double b, double x, double y, double lambda, double eps);
// Adds the large-a expansion of I to w; returns 0, or 1 (w unchanged) when it cannot be formed.
int32_t beta_asymptotic_large_a(double a, double b, double x, double y, double& w, double eps);
double beta_asymptotic_large_ab(double a, double b, double lambda, double eps);
// I_x(a, b) for b < min(eps, eps a) and x <= 0.5.
double beta_series_small_b(double a, double b, double x, double eps);

}  // namespace quarnel
