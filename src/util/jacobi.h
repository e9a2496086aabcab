// Small dense symmetric kernels of the canonical transformation: cyclic Jacobi eigen-
// decomposition, removal of negative eigenvalues, and a few helpers on small matrices.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// The single-precision 1e-10 widened: what a removed negative eigenvalue is replaced by.
constexpr double removed_eigenvalue = 1.000000013351432e-10;

// a = v diag(d) v' by cyclic Jacobi sweeps with thresholds (at most 50 sweeps, then a message).
// Only the strict upper triangle of a changes (it ends at zero); d, v (n x n, ld of a) are
// outputs, nrot counts the rotations. n <= 100.
// cost: O(n^3) per sweep.   workspace: two vectors of n.
void jacobi_eigen(MatRef<double> a, int32_t n, double* d, MatRef<double> v, int32_t& nrot);
// Restores the upper triangle of a from its lower one, then takes every negative eigenvalue's
// component d(i) v_i v_i' out of a and sets d(i) to removed_eigenvalue; nneg counts them.
// cost: O(n^2) per negative eigenvalue.
void remove_negative_eigenvalues(MatRef<double> a, int32_t n, double* d, MatRef<const double> v,
                                 int32_t& nneg);
// a(j, i) := a(i, j) for i > j.   cost: O(n^2).
void mirror_lower_triangle(MatRef<double> a, int32_t n);
// Prints rows 1..n of a on `unit`, each with the format "(100<descriptor>)" (default
// "(100F10.5)"), then an empty line.
void print_matrix_rows(MatRef<const double> a, int32_t n, int32_t unit,
                       std::string_view descriptor = {});
// q := the rotation whose first column is the unit eigenvector of the larger eigenvalue of the
// 2 x 2 t (t(2, 1) is not read); returns the larger eigenvalue minus t(1, 1).
double dominant_rotation_2x2(MatRef<const double> t, MatRef<double> q);
// a = q r by modified Gram-Schmidt (a is overwritten; r below the diagonal is not written).
// cost: O(n^3).
void gram_schmidt_qr(MatRef<double> a, MatRef<double> q, MatRef<double> r, int32_t n);

}  // namespace quarnel
