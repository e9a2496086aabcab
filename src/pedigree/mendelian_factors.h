// The inverse of an animal's Mendelian sampling variance factor, 1 / b with b = 1/2 - (F(s) +
// F(d))/4, 3/4 - F(p)/4 or 1 for two, one or no known parents; as a real and scaled by 1000.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"

namespace quarnel {

// ped: 2 x n, codes 0..n (0 missing); F[0..n], read only at the known parents. An animal outside
// 1..n gives the default without reading the pedigree. F(s) = F(d) = 1 would divide by zero:
// then the result is the largest finite value (scaled form: the largest 4-byte integer).
// cost: O(1).
double mendelian_d_inverse(int32_t animal, int32_t n, MatRef<const int32_t> ped,
                           std::span<const double> F);
// 4000 / q rounded half away from zero (1000 / b); 1000 outside 1..n.
int32_t mendelian_d_inverse_scaled(int32_t animal, int32_t n, MatRef<const int32_t> ped,
                                   std::span<const double> F);

}  // namespace quarnel
