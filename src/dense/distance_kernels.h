// Squared Euclidean distances between animals from one DGEMM (EDM, OPTDIST and their
// markers-by-animals twins), the Gaussian kernels of EDM, and explicit-difference distances.
#pragma once

#include <cstdint>

namespace quarnel {

// Column-major 8-byte reals with the row count as leading dimension. D is n x n and all of it is
// written; for the DGEMM-based kernels D must hold zeros on entry, since X X' is added to it.

// D := squared distances between the rows of X (n x m) through MMP (timed, with MMP's report
// line), then the kernel chosen by which: 1: exp(-D / (4 m h^2)) (as exp(-t^2), t = 0.5 sqrt(D) /
// sqrt(m) / h, m rounded to a 4-byte real); 2: exp(-(D / mu) / h), mu the mean of all n^2
// elements. Any other which writes " Error. EDM which not valid" and the value and leaves the
// squared distances. cost: 2 n^2 m flops (DGEMM) + O(n^2). workspace: n reals.
void EDM(double* D, const double* X, int32_t n, int32_t m, double h, int32_t which);
// The squared distances of EDM, without the kernel step.
void OPTDIST(double* D, const double* X, int32_t n, int32_t m);
// The same for X m x n (distances between columns), through MMP_MP: no report line.
void EDM_MP(double* D, const double* X, int32_t n, int32_t m, double h, int32_t which);
void OPTDIST_MP(double* D, const double* X, int32_t n, int32_t m);

// D(i,j) := the Euclidean distance (not squared) between rows i and j of X (n x m), from explicit
// differences (no cancellation of large norms); exactly symmetric. cost: n^2 m flops.
void euclidean_distance_matrix(double* D, const double* X, int32_t n, int32_t m);
// sqrt of the sum over k of (X(i,k) - X(j,k))^2 for rows i, j (1-based) of X (n x m); 0 when
// m < 1.
double row_pair_distance(const double* X, int32_t n, int32_t m, int32_t i, int32_t j);

}  // namespace quarnel
