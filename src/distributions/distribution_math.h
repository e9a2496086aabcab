// Mathematical functions of the distribution library: machine constants, accurate elementary
// helpers, the normal tails and quantile, erf/erfc, log-gamma, log-beta, digamma and Stirling
// remainders.
#pragma once

#include <cstdint>

namespace quarnel {

// --- Machine constants and elementary helpers ---------------------------------------------------

// Entry i (1..10) of the integer machine-constant table (2, 31, 2^31-1, 2, 24, -125, 128, 53,
// -1021, 1024). No range test.
int32_t integer_machine_constant(int32_t i);
// 1 (or less): relative precision 2^-52; 2: smallest normal 2^-1022; 3 (or more): largest finite.
double machine_constant(int32_t i);
// 0.99999 ln(b^emax) for flag 0 (709.7756...), else 0.99999 ln(b^(emin-1)) (-708.3893...).
double exp_argument_limit(int32_t flag);
// exp(mu + x), as one exponential or a product of two so that neither overflows needlessly.
double exp_sum(int32_t mu, double x);
// exp(x) - 1 without cancellation near 0.
double exp_minus_one(double x);
// ln(1 - x), the rational form of log_one_plus near 0.
double log_one_minus(double x);
// a - ln(1 + a), accurate near 0 (a > -1).
double log_one_plus_remainder(double a);
// x - 1 - ln x, accurate near 1 (x > 0).
double log_remainder(double x);
// c(1) + c(2) x + ... + c(n) x^(n-1) by Horner's rule; c points at c(1), n >= 1.
double evaluate_polynomial(const double* c, int32_t n, double x);

// --- Normal distribution and error function ----------------------------------------------------

// lower = P(Z <= x), upper = P(Z > x); exp(-x^2/2) split at multiples of 1/16. Tails below the
// smallest normal number are 0.
void cumulative_normal_split16(double x, double& lower, double& upper);
// x with P(Z <= x) = p given q = 1 - p: Newton steps on cumulative_normal_split16 (relative step
// 1e-13, at most 100 steps, else the start value).
double inverse_normal(double p, double q);
// Rational start value of the normal quantile (Odeh and Evans).
double inverse_normal_start(double p);
// ln P(Z > |x|) for |x| >= 5 by the asymptotic tail series; stops for |x| < 5.
double DLANOR(double x);
// erf(x) by three rational regions (cuts 0.5, 4, 5.8).
double error_function(double x);
// erfc(x) for flag 0, exp(x^2) erfc(x) otherwise.
double erfc_scaled(int32_t flag, double x);

// --- Gamma, digamma and Stirling helpers --------------------------------------------------------

// ln Gamma(1 + a) for -0.2 <= a <= 1.25.
double log_gamma_one_plus(double a);
// 1/Gamma(a + 1) - 1 for -0.5 <= a <= 1.5.
double gamma_reciprocal_minus_one(double a);
// psi(x); 0 at 0, at the poles and where it cannot be computed.
double digamma(double x);
// ln Gamma(z) - (ln sqrt(2 pi) + (z - 0.5) ln z - z); stops for z <= 0.
double DSTREM(double z);
// DSTREM(min) + DSTREM(max) - DSTREM(a + b); stops when an argument is not positive.
double log_beta_stirling_remainder(double a, double b);

// --- Log-gamma and log-beta ---------------------------------------------------------------------

// ln Gamma(a), a > 0.
double log_gamma(double a);
// ln B(a0, b0), a0, b0 > 0; symmetric to the last bit.
double log_beta(double a0, double b0);
// ln Gamma(a + b) for 1 <= a, b <= 2.
double log_gamma_sum(double a, double b);
// ln(Gamma(b) / Gamma(a + b)) for b >= 8.
double log_gamma_ratio(double a, double b);
// del(a0) + del(b0) - del(a0 + b0), del the Stirling remainder, a0, b0 >= 8.
double beta_stirling_correction(double a0, double b0);

}  // namespace quarnel
