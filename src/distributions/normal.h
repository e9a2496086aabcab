// The normal distribution: density, distribution function and its inverse, the general solver
// for any one of probability, deviate, mean and s.d., and a log-capable distribution function.
#pragma once

#include <cstdint>

namespace quarnel {

// The stored mean and s.d. of NORMALCDF and NORMAL_INVCDF: a value supplied to one call stays in
// force for later calls of the same function that omit it.
struct normal_state {
    double cdf_mean = 0.0;
    double cdf_sd = 1.0;
    double invcdf_mean = 0.0;
    double invcdf_sd = 1.0;
};
normal_state& normal_module();
void reset_normal_module();

// Standard normal density (factor 0.3989422748506426).
double NORMALPDF(double x);
// P(X <= x) for X normal with the stored mean and s.d.; stops when the s.d. is not positive.
double NORMALCDF(double x, const double* mean = nullptr, const double* sd = nullptr);
// The deviate with P(X <= x) = p; p is clamped to [1e-10 (as a 4-byte real), 0.9999999999]
// and the clamped value written back.
double NORMAL_INVCDF(double& p, const double* mean = nullptr, const double* sd = nullptr);

// Computes one of p/q (which 1), x (2), mean (3) or sd (4) from the others. status 0 on
// success; on failure status and bound tell which check failed and the outputs are unchanged.
void normal_cdf_solve(int32_t which, double& p, double& q, double& x, double& mean, double& sd,
                      int32_t& status, double& bound);
// p = P(Z <= z), q = P(Z > z) for standard normal Z.
void cumulative_normal(double z, double& p, double& q);
// Both tails as cumulative_normal, with exp(-z^2/2) formed from exp(-s^2/2) exp(-(z-s)(z+s)/2),
// s = trunc(split |z|)/split: the split decides the last bits (1.6 here, 16 for the library).
void normal_tails_split(double z, double split, double& p, double& q);
// z with P(Z <= z) = p, given p + q = 1 (Newton from normal_quantile_start).
double normal_quantile_newton(double p, double q);
// The same Newton iteration on normal_tails_split with the given split.
double normal_quantile_split(double p, double q, double split);
double normal_quantile_start(double p);
// a(1) + a(2) x + ... + a(n) x^(n-1).
double eval_polynomial(const double* a, int32_t n, double x);
double machine_real_constant(int32_t i);
int32_t machine_int_constant(int32_t i);
// P(Z <= x), or its natural logarithm with want_log.
double normal_cdf_cody(double x, bool want_log = false);
// ln(1 + a) for a > -1, accurate near 0.
double log_one_plus(double a);

}  // namespace quarnel
