// Cache-blocked cross-products G = Z W Z' (and Z' W Z for markers-by-animals storage) of the
// genomic relationship builder in plain loops, without BLAS; OPTML and OPTMLP for W = I.
#pragma once

#include <cstdint>

namespace quarnel {

// All arrays are column-major 8-byte reals with the row count as leading dimension. G (n x n) is
// overwritten in both triangles; nothing happens when n < 1, and G = 0 when m < 1. Each term is
// (g(j) g(i)) w(k), rounded after each multiplication. Nothing is checked.

// G(i,j) = sum over k = 1..m of Z(j,k) Z(i,k) w(k); Z n x m (animals by markers). Every element
// receives its terms one at a time in increasing k, so G equals the in-order plain loop bit for
// bit and is exactly symmetric. cost: 3 n^2 m flops. workspace: none.
void weighted_zzt_blocked(double* G, const double* Z, const double* w, int32_t n, int32_t m);
// G(i,j) = sum over k of Z(k,j) Z(k,i) w(k); Z m x n (markers by animals). Partial sums over
// chunks of 128 markers: equal to the plain sum up to rounding, the triangles may differ in the
// last bits. cost: 3 n^2 m flops.
void weighted_zzt_blocked_t(double* G, const double* Z, const double* w, int32_t n, int32_t m);
// G = X X' for X n x m, in the loops of weighted_zzt_blocked with unit weights; first write the
// line " MMP - OPTML" (resp. " MMP - OPTMLP"), also when n < 1.
void OPTML(double* G, const double* X, int32_t n, int32_t m);
void OPTMLP(double* G, const double* X, int32_t n, int32_t m);

}  // namespace quarnel
