// Kernels applied to a finished genomic relationship matrix G: scaling by the square roots of
// per-animal denominators, and the UAR self-relationships written on its diagonal.
#pragma once

#include <cstdint>

namespace quarnel {

// Column-major 8-byte reals with the row count as leading dimension; nothing is checked
// (zero or negative divisors give infinities or NaNs).

// G(i,j) := G(i,j) / sqrt(d(i) d(j)) for all i, j = 1..n; nothing when n <= 0.
void scale_by_sqrt_diagonal(double* G, int32_t n, const double* d);

// The UAR term of a centred genotype z (x = z + 2p copies of the counted allele) at a marker
// with frequency p and divisor s: (x^2 - (1 + 2p) x + 2p^2) / s.
double uar_term(double z, double p, double s);

// G(i,i) := 1 + (sum over markers j with Z(i,j) != 0 of uar_term(Z(i,j), p(j), s(j))) / d(i);
// off-diagonal elements untouched. Z n x m (animals by markers). Writes the line " UAR" first,
// also when n <= 0. workspace: m reals.
void uar_diagonal(double* G, const double* Z, int32_t n, int32_t m, const double* s,
                  const double* p, const double* d);
// The same with Z m x n (markers by animals).
void uar_diagonal_t(double* G, const double* Z, int32_t n, int32_t m, const double* s,
                    const double* p, const double* d);

}  // namespace quarnel
