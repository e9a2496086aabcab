// The distribution entries: for each of eleven distributions, whichever of the probabilities,
// the point or a parameter `which` names is computed from the others, with status and bound.
#pragma once

#include <cstdint>

namespace quarnel {

// status: 0 computed; -1 which outside 1..N (bound 1 or N); -k argument k out of range or not
// a number (bound the violated limit); 1 / 2 answer below / above the search range (bound its
// end); 3 p + q != 1; 4 the pair x, y or pr, qr does not add to 1; 10 the cumulative function
// failed. Entries that search use the module state of INVR and the zero finder: one at a time.
// cost: one incomplete ratio for which 1, a few dozen for a search; workspace: none.
void beta_cdf(int32_t which, double& p, double& q, double& x, double& y, double& a, double& b,
              int32_t& status, double& bound);
void binomial_cdf(int32_t which, double& p, double& q, double& s, double& n, double& pr, double& qr,
                  int32_t& status, double& bound);
void chi_square_cdf(int32_t which, double& p, double& q, double& x, double& df, int32_t& status,
                    double& bound);
void noncentral_chi_square_cdf(int32_t which, double& p, double& q, double& x, double& df,
                               double& nc, int32_t& status, double& bound);
void f_cdf(int32_t which, double& p, double& q, double& f, double& dfn, double& dfd,
           int32_t& status, double& bound);
void noncentral_f_cdf(int32_t which, double& p, double& q, double& f, double& dfn, double& dfd,
                      double& nc, int32_t& status, double& bound);
void gamma_cdf(int32_t which, double& p, double& q, double& x, double& shape, double& scale,
               int32_t& status, double& bound);
void negative_binomial_cdf(int32_t which, double& p, double& q, double& s, double& n, double& pr,
                           double& qr, int32_t& status, double& bound);
void normal_cdf(int32_t which, double& p, double& q, double& x, double& mean, double& sd,
                int32_t& status, double& bound);
void poisson_cdf(int32_t which, double& p, double& q, double& s, double& lambda, int32_t& status,
                 double& bound);
void t_cdf(int32_t which, double& p, double& q, double& t, double& df, int32_t& status,
           double& bound);

// Start value of the t quantile: the normal quantile with four correction terms in 1/df
// (Abramowitz and Stegun 26.7.5).
double t_quantile_start(double p, double q, double df);

}  // namespace quarnel
