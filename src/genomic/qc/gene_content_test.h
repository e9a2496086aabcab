// The heritability-of-gene-content test: the restricted log-likelihood of each marker's codes
// in an animal model with A22 at h2 = 0.97, 0.98, 0.99, and code 10 for a low vertex.
#pragma once

#include <cstdint>

#include "genomic/qc/qc_codes.h"

namespace quarnel {

// result := A x by one dgemm_product (m x k times k x 1); result, a (m x k, column-major,
// contiguous) and x must not overlap. cost: 2mk flops.
void matrix_vector_product(double* result, const double* a, const double* x, int32_t m, int32_t k);

// Recomputes g.data.A22i from g.data.A22 (create_inverse with whichA22i); for each grid point
// inverts the (N+1) coefficient matrix with GETINVERSE and evaluates every tested marker (code
// 0 outside the sex chromosomes) by products with a fixed block of markers' right-hand sides,
// each block one single-threaded DGEMM inside the parallel loop (thread-count independent).
// Fits a parabola through the three log-likelihoods; h2_max < 0.98 with L1 - L2 > 6.634897
// gives code 10. Writes "h2_gc_test" (unit 6453).
// cost: 3 (N+1)^3 / 3 + 6 M (N+1)^2 flops; workspace: (N+1)^2 + 3M + per thread 2 (N+1) * block.
void H2GC(marker_flag_vector& marker_flags, genomic_module_state& g);

}  // namespace quarnel
