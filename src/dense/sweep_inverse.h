// Inversion of half-stored symmetric matrices by the sweep operator with the largest remaining
// diagonal as pivot (dkmxhf): generalised inverse, rank and log |determinant|, and its full form.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// hm (a half_matrix of order n: the upper triangle by rows, n(n+1)/2 values) := its inverse, or a
// generalised inverse when sweeping ends early. Each step sweeps the unswept row with the largest
// |remaining diagonal| (ties to the lowest row; an exact 0 is never chosen); sweeping ends when
// that magnitude is at or below tolerance, and the rows never swept become zero. Negative pivots
// are accepted. rank := the number of pivots; logdet := the sum of ln |pivot|. Console lines:
// "small pivot " (pivots below 1e-5), "negative pivot, ignore sign for log det", the
// "Generalised inverse of matrix with order =" line when rank < n, and the count of negative
// pivots with a warning when it is odd. Order 1 takes a signed test and prints nothing.
// cost: about n^3 flops. workspace: 3 vectors of n.
void dkmxhf(Vec<double>& hm, double& logdet, double tolerance, int32_t& rank, int32_t n);
// The same; with print_messages false no console line is written.
void dkmxhf_alt(Vec<double>& hm, double& logdet, double tolerance, int32_t& rank, int32_t n,
                bool print_messages);

// a (n x n, column-major, leading dimension n) := its (generalised) inverse by dkmxhf on its
// upper triangle (the lower one is not read), both triangles written, with a short summary:
// the number of elements stored, "Inversion done", the rank, the log-determinant and the number
// of non-zero elements of the result. workspace: n(n+1)/2 reals.
void dkmxhf_inverse(double* a, int32_t n, int32_t& rank, double& logdet, double tolerance);

}  // namespace quarnel
