// The heritability-of-gene-content test: the restricted log-likelihood of each marker's codes
// in an animal model with A22 at h2 = 0.97, 0.98, 0.99, and code 10 for a low vertex.
#pragma once

#include <cstdint>

#include "genomic/quality/qc_codes.h"

namespace quarnel {

// result := A x by one dgemm_product (m x k times k x 1); result, a (m x k, column-major,
// contiguous) and x must not overlap. cost: 2mk flops.
void matrix_vector_product(double* result, const double* a, const double* x, int32_t m, int32_t k);

// log_likelihood(j, f), f = 1..3 for h2 = 0.97, 0.98, 0.99 (single-precision values), of every
// marker with flag <= 0 (other rows untouched), from the A22 inverse in g.data.A22i: the
// coefficient matrix [N 1'; 1 lambda A22i + I] inverted by GETINVERSE per grid point, then
// blocks of markers in parallel. Returns the (max(M,1) x 3) table.
// cost: 3 (N+1)^3 / 3 + 6 M (N+1)^2 flops; workspace: (N+1)^2 + per thread 2 (N+1) * block.
Mat<double> gene_content_log_likelihoods(const marker_flag_vector& marker_flags,
                                         const genomic_module_state& g);

// The vertex -b2 / (2 b3) of the parabola b1 + b2 h + b3 h^2 through the three points, b from
// the generalized inverse of Q Q' (Q(:,k) = (1, h_k, h_k^2)) times Q L. cost: constant.
double gene_content_vertex(const double (&log_likelihood)[3]);

// Recomputes g.data.A22i from g.data.A22 (create_inverse with whichA22i); for each grid point
// inverts the (N+1) coefficient matrix with GETINVERSE and evaluates every tested marker (code
// 0 outside the sex chromosomes) by products with a fixed block of markers' right-hand sides,
// each block one single-threaded DGEMM inside the parallel loop (thread-count independent).
// Fits a parabola through the three log-likelihoods; h2_max < 0.98 with L1 - L2 > 6.634897
// gives code 10. Writes "h2_gc_test" (unit 6453).
// cost: 3 (N+1)^3 / 3 + 6 M (N+1)^2 flops; workspace: (N+1)^2 + 3M + per thread 2 (N+1) * block.
void H2GC(marker_flag_vector& marker_flags, genomic_module_state& g);

}  // namespace quarnel
