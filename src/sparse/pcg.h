// Preconditioned conjugate gradients for a symmetric positive definite system held in dense or
// hash-addressed storage, with the inverse-diagonal or block-inverse preconditioner.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/krylov_frame.h"

namespace quarnel {

// Solves lhs x = rhs; rhs and solution hold n values. Settings of the module read at every call:
// zero_start (else the solution passed in is the start, and its residual costs one product),
// conv_criterion, max_rounds and residual_interval (every this many rounds r = rhs - lhs x from
// scratch; below 1, never). block_size absent or 1: inverse-diagonal preconditioner, otherwise
// blocks of that many equations (krylov_frame.h). Round k: z = M r, tau = r'z, p = z (round 1)
// or z + (tau / tau_prev) p, q = lhs p, alpha = tau / p'q, x += alpha p, r -= alpha q; the
// measure r'r / rhs'rhs ends the rounds when below the criterion. A round that finds tau or p'q
// exactly zero cannot go on: the rounds end there with the solution as it is (converged when
// the residual is zero, a breakdown otherwise), so that a zero right-hand side gives a zero
// solution. With max_rounds below 1 no round runs and the count is 1 with the measure 0.
// print_level (default 2): 0 nothing, 1 the final line, 2 and more also a line per round
// ("round = ", I5, "  convergence = ", G11.4). `result`, when given, receives the count, the
// measure and how the rounds ended.
// cost per round: one product with lhs (two in refresh rounds), one preconditioning, 5n flops
// of vector work. workspace: 4 vectors of n reals and the preconditioner.

// Final line: the count (I0), " iterations,   convergence criterion=", the measure (G10.3),
// " sec per round=", the process CPU seconds per round (G10.3).
void SOLVE_DENSEM_PCG(const densem& lhs, const Vec<double>& rhs, Vec<double>& solution,
                      std::optional<int32_t> block_size = std::nullopt,
                      std::optional<int32_t> print_level = std::nullopt,
                      krylov_result* result = nullptr);
// Final line: the count (I5), " iterations,   convergence criterion=", the measure (G11.4); no
// timing. A full-stored matrix prints "SOLVE_SPARSE_HASHM_PCG: not work Non-Symetric
// full-stored matrix" and is solved as stored.
void SOLVE_SPARSE_HASHM_PCG(const sparse_hashm& lhs, const Vec<double>& rhs, Vec<double>& solution,
                            std::optional<int32_t> block_size = std::nullopt,
                            std::optional<int32_t> print_level = std::nullopt,
                            krylov_result* result = nullptr);

}  // namespace quarnel
