// Cumulative distribution functions: both tails of the beta, binomial, chi-square, F, gamma,
// negative binomial, Poisson and t distributions, and of the noncentral chi-square and F.
#pragma once

namespace quarnel {

// Each returns (lower, upper) = (P(X <= point), P(X > point)), the upper tail computed directly.
// Beta-based functions return (0, 0) when the beta ratio rejects its arguments; gamma-based ones
// return lower = 2 with upper unchanged when the gamma ratio fails (Poisson: the other way
// round). cost: one incomplete ratio; workspace: none.
void cumulative_beta(double x, double y, double a, double b, double& lower, double& upper);
void cumulative_binomial(double s, double n, double p, double q, double& lower, double& upper);
void cumulative_chi_square(double x, double df, double& lower, double& upper);
void cumulative_f(double f, double dfn, double dfd, double& lower, double& upper);
void cumulative_gamma(double x, double a, double& lower, double& upper);
void cumulative_negative_binomial(double s, double n, double p, double q, double& lower,
                                  double& upper);
void cumulative_poisson(double s, double lambda, double& lower, double& upper);
void cumulative_t(double t, double df, double& lower, double& upper);

// Poisson mixtures of central tails, summed from the largest weight outward; the neighbouring
// central tails follow by recurrences from one incomplete ratio. cost: one ratio plus a few
// multiplications per term (chi-square: at most 1000 terms each side); workspace: none.
void cumulative_noncentral_chi_square(double x, double df, double nc, double& cum, double& ccum);
void cumulative_noncentral_f(double f, double dfn, double dfd, double nc, double& cum,
                             double& ccum);
// ln Gamma(x) for x > 0 (rational form on [2, 3], Stirling beyond 6).
double log_gamma_shifted(double x);

}  // namespace quarnel
