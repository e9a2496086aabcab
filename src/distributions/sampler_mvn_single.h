// The single-precision multivariate normal: a parameter vector (p, mean, upper Cholesky factor
// row by row) prepared once by SETGMN, draws from it, and the LINPACK-style factor and dot.
#pragma once

#include <cstdint>

namespace quarnel {

// parm(1) = p, parm(2..p+1) = mean, then U (cov = U'U) row by row; the upper triangle of cov
// (p x p, leading dimension p) is replaced by U. parm holds p(p + 3)/2 + 1 reals. Stops for
// p <= 0 or a pivot <= 0. cost: p^3/3 flops.
void SETGMN(const float* mean, float* cov, int32_t p, float* parm);
// x = mean + U' z with z the next p standard normal deviates (drawn first, into work(1..p)).
void mvn_deviate(const float* parm, float* x, float* work);
// SETGMN into a temporary parameter vector, then mvn_deviate.
void mvn_deviate_from_covariance(const float* mean, float* cov, int32_t p, float* x);
// Upper factor of the lda x n array a in place, column by column; info = 0, or the first column
// whose pivot is <= 0 (earlier columns already replaced). The strict lower triangle is kept.
void cholesky_single(float* a, int32_t lda, int32_t n, int32_t& info);
// Sum of x(i) y(i) over n elements with increments incx and incy (negative: from the end).
float dot_single(int32_t n, const float* x, int32_t incx, const float* y, int32_t incy);

}  // namespace quarnel
