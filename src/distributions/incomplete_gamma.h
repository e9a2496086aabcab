// Incomplete gamma ratios P(a, x) and Q(a, x) (DiDonato-Morris 1986), their inverse in x, the
// gamma function, the power term exp(-x) x^a / Gamma(a) and the small-shape ratios.
#pragma once

#include <cstdint>

namespace quarnel {

// P = gamma(a, x)/Gamma(a) and Q = 1 - P at the accuracy level of accuracy_index (0: 14 digits,
// 1: 6 digits, other: 3 digits). P = 2 (Q unchanged) flags an error: a < 0, x < 0, a = x = 0, a
// NaN argument, or the accuracy not attainable next to a huge a.
// cost: O(1) to a few hundred series terms; workspace: none.
void incomplete_gamma_ratio(double a, double x, int32_t accuracy_index, double& p, double& q);
// exp(-x) x^a / Gamma(a) for a > 0, x >= 0.
double gamma_power_term(double a, double x);
// Gamma(a); 0 at the poles, on overflow and for |a| >= 1000.
double gamma_function(double a);
// P(a, x), Q(a, x) for a <= 1 given r = exp(-x) x^a / Gamma(a), to the tolerance eps.
void gamma_ratio_small_a(double a, double x, double r, double eps, double& p, double& q);
// x with P(a, x) = p (q = 1 - p given): start approximation, then Schroeder steps on P or Q to a
// relative 1e-10. error: passes made (>= 0) or -2 (a <= 0), -3, -4 (p + q != 1), -6 (20 passes),
// -7 (iterate <= 0), -8 (possibly inaccurate). x_start <= 0 lets the routine choose its start.
void incomplete_gamma_inverse(double a, double x_start, double p, double q, double& x,
                              int32_t& error);

}  // namespace quarnel
