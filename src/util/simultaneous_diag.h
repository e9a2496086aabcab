// Simultaneous diagonalisation of up to five symmetric matrices of order up to 20 by cyclic
// plane rotations that minimise the weighted squares of the off-diagonal elements.
#pragma once

#include <cstdint>

namespace quarnel {

constexpr int32_t sd_order = 20;    // leading dimension of every matrix here
constexpr int32_t sd_matrices = 5;  // places of the matrix stack and of the weights
constexpr int32_t sd_stride = sd_order * sd_order;

// a: stack of 5 matrices 20 x 20 (matrix i at a + (i-1)*400, by columns); weights: 5 places;
// b: 20 x 20. Finds b (p x p) with every b' a_i b as nearly diagonal as the sweeps reach and
// leaves those in a_1..a_k. fault_code: 0 success, 1 k not in 1..5, 2 p not in 2..20, 3 a weight
// <= 0, -i a_i not exactly symmetric (a and b untouched on these), 4 no convergence in 15
// sweeps. A run that stops after one sweep (already diagonal) is redone from a perturbed start.
// cost: O(k p^3) per sweep, at most 2 x 15 sweeps.   workspace: a copy of the k matrices.
void simultaneous_diagonalization(double* a, const double* weights, double* b, int32_t p, int32_t k,
                                  int32_t& fault_code, int32_t& sweep_count);
// The sweeps from the given start b: a_i := b' a_i b, then rotations until b changes by less
// than 1e-10.
void rotation_sweeps(double* a, const double* weights, double* b, int32_t p, int32_t k,
                     int32_t& fault_code, int32_t& sweep_count);
// The rotation angle of one index pair from 2 x 2 blocks t (5 x 2 x 2, block i's (r, c) at
// i + 5(r-1) + 10(c-1), 1-based); q := [cos, -sin; sin, cos] (2 x 2 by columns); returns sin.
double joint_rotation_angle(const double* t, double* q, const double* weights, int32_t k);
// Leading q x q block of a (ld 20) := b' a b with b p x q (ld 20) and a p x p.
// cost: O(p^2 q).
void congruence_transform(double* a, const double* b, int32_t p, int32_t q);

}  // namespace quarnel
