// The sampling module: 8-byte front ends of the scalar deviates, the multivariate normal draw,
// Wishart and inverse Wishart draws, and covariance draws with unit-variance variables.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"

namespace quarnel {

// Work arrays of random_mvn, kept for the largest dimension drawn so far.
struct mvn_work {
    int32_t mvn_capacity = 0;
    Mat<double> mvn_factor;    // (capacity x capacity) receives the Cholesky factor
    Vec<double> mvn_deviates;  // (1:capacity) receives the standard normal deviates
};
mvn_work& mvn_module();
void reset_mvn_module();

// Restarts the current generator from (seed, seed) after one discarded uniform deviate (which
// seeds every generator by default on the library's first use).
void set_random_seed(int32_t seed);
// One uniform deviate widened to 8 bytes.
double random_uniform();
// a + u (b - a); a = 0 and b = 1 when absent.
double random_uniform_ab(std::optional<double> a = std::nullopt,
                         std::optional<double> b = std::nullopt);
// a + floor(u (b - a + 1)).
int32_t random_integer(int32_t a, int32_t b);
// mean + sqrt(var) z; mean itself, and no deviate, when var <= 0. Defaults 0 and 1.
double random_normal(std::optional<double> mean = std::nullopt,
                     std::optional<double> var = std::nullopt);
// scale x and 1/(x scale) for x = 2 gamma_deviate(df/2), a chi-square deviate.
double random_scaled_chi2(double scale, int32_t df);
double random_scaled_inv_chi2(double scale, int32_t df);

// x = mean + L z with L L' = cov (Cholesky with the zero-pivot rule) and z the next n standard
// normal deviates, drawn before the factorisation. Only the lower triangle of cov is read.
// cost: n^3/3 + n^2 flops; workspace: the module's work arrays, grown to n.
Vec<double> random_mvn(strided_ref<const double> mean, int64_t n, MatRef<const double> cov);
Vec<double> random_mvn(const Vec<double>& mean, const Mat<double>& cov);

// W = L_S T T' L_S' (Bartlett): T(i,i) = sqrt(2 gamma_deviate((df - i + 1)/2)), T(i,k) for k < i
// the next standard normal deviates, row by row. Stops when df is below the order of S.
// cost: 3 n^3 flops; workspace: five n x n matrices.
Mat<double> random_wishart(MatRef<const double> S, int32_t df);
// The generalized inverse of a W built as random_wishart builds it.
Mat<double> random_inv_wishart(MatRef<const double> S, int32_t df);

// cov = the generalized inverse of a Wishart draw, the listed variables rescaled to variance 1;
// sd(i) their drawn standard deviations and 1 for the others. cov is n x n with leading
// dimension n. Stops when a listed variable's drawn variance is 0.
void random_inv_wishart_unitvar(strided_ref<const int32_t> idx, int64_t nidx,
                                MatRef<const double> S, int32_t df, double* cov, double* sd);

// A covariance draw for the variables of `first` (free variances, p of them) and `second`
// (variances 1, q of them) from the partition of a Wishart draw with scale V: the written
// entries of cov (leading dimension n = rows of V) and sd(1..q). Stops when a drawn conditional
// variance is 0. cost: (pq)^3 / 3 for the Kronecker covariance plus O(p^3 + q^3).
void random_partitioned_inv_wishart(strided_ref<const int32_t> first, int64_t p,
                                    strided_ref<const int32_t> second, int64_t q,
                                    MatRef<const double> V, int32_t df, double* cov, double* sd);

}  // namespace quarnel
