// Generalised determinants and ranks of symmetric positive semi-definite matrices by the tolerant
// Cholesky sweep on a copy: full and half-stored, 4- and 8-byte reals.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// The product of the accepted reduced pivots of the leading n x n block of a (n = a.nrow): the
// determinant for a positive definite matrix, the determinant of the submatrix of the accepted
// pivots for a singular one, 1 when no pivot is accepted. The sweep runs in 8-byte reals for both
// widths; the 4-byte members round the result. a is unchanged. A reduced pivot at or below
// -pivot_tolerance stops the run (" Matrix not semipositive-definite, row ").
// cost: n^3/3 flops.
double determinant_r8(MatRef<const double> a);
float determinant_r4(MatRef<const float> a);
double determinant_half_r8(const Vec<double>& x);
float determinant_half_r4(const Vec<float>& x);
// The number of accepted pivots, the sweep in the width of a.
int32_t matrix_rank_r8(MatRef<const double> a);
int32_t matrix_rank_r4(MatRef<const float> a);

inline double determinant_r8(const Mat<double>& a) { return determinant_r8(a.ref()); }
inline float determinant_r4(const Mat<float>& a) { return determinant_r4(a.ref()); }
inline int32_t matrix_rank_r8(const Mat<double>& a) { return matrix_rank_r8(a.ref()); }
inline int32_t matrix_rank_r4(const Mat<float>& a) { return matrix_rank_r4(a.ref()); }

}  // namespace quarnel
