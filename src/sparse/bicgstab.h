// BiCGSTAB, the stabilised bi-conjugate gradient method, for a system that need not be
// symmetric, held in dense or hash-addressed storage, with the module's preconditioners.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/krylov_frame.h"

namespace quarnel {

// Solves lhs x = rhs from a zero start with rhs as the shadow residual. Reads conv_criterion
// and max_rounds of the module settings; block_size as for conjugate gradients (pcg.h). Round k:
// rho = rhs'r; p = r (round 1) or r + (rho / rho_prev)(alpha / omega)(p - omega v); y = M p;
// v = lhs y; alpha = rho / rhs'v; s = r - alpha v. When s's measure s's / rhs'rhs is below the
// criterion, x += alpha y and the rounds end ("round ", k, "   convergence by norms=", it).
// Otherwise z = M s, t = lhs z, omega = t's / t't, x += alpha y + omega z, r = s - omega t
// (every 50th round r = rhs - lhs x from scratch), and "round ", k, "   convergence=", the
// measure r'r / rhs'rhs. rho or omega exactly 0 is a breakdown: "BiCGSAB Fail ", the solution
// set to 0. Every solve prints first "Solving by SOLVE_DENSEM_BiCGSTAB" (or
// SOLVE_SPARSE_HASHM_BiCGSTAB) and last the count, " iterations,   convergence criterion=", the
// last measure (the half-step one when that ended the rounds or omega broke down), " sec/round=",
// the CPU seconds per round; all lines in free format. `result`, when given, receives the count,
// that measure and how the rounds ended. A full-stored hash matrix is used as stored.
// cost per round: two products with lhs (three every 50th round), two preconditionings, 14n
// flops of vector work. workspace: 7 vectors of n reals and the preconditioner.
void SOLVE_DENSEM_BiCGSTAB(const densem& lhs, const Vec<double>& rhs, Vec<double>& solution,
                           std::optional<int32_t> block_size = std::nullopt,
                           krylov_result* result = nullptr);
void SOLVE_SPARSE_HASHM_BiCGSTAB(const sparse_hashm& lhs, const Vec<double>& rhs,
                                 Vec<double>& solution,
                                 std::optional<int32_t> block_size = std::nullopt,
                                 krylov_result* result = nullptr);

}  // namespace quarnel
