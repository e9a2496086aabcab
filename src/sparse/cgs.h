// Conjugate gradients squared for a system that need not be symmetric, held in dense or
// hash-addressed storage, with the inverse-diagonal or block-inverse preconditioner.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/krylov_frame.h"

namespace quarnel {

// Solves lhs x = rhs from a zero start (whatever the solution holds on entry), with rhs as the
// shadow residual. Reads conv_criterion and max_rounds of the module settings; block_size as
// for conjugate gradients (pcg.h). Prints, in free format, "Solving by SOLVE_DENSEM_CGS" (or
// SOLVE_SPARSE_HASHM_CGS), "round ", k, "   convergence=", the measure r'r / rhs'rhs after
// every round, and at the end the count, " iterations,   convergence criterion=", the last
// measure, " sec/round=", the CPU seconds per round. A round whose rho = rhs'r is exactly 0
// (a zero rhs included) is a breakdown: "CGS Fail ", the solution set to 0, the count that
// round's number; `result`, when given, also says so. A full-stored hash matrix is used as
// stored; its preconditioner takes the upper triangles of the diagonal blocks.
// cost per round: two products with lhs, two preconditionings, 12n flops of vector work.
// workspace: 6 vectors of n reals and the preconditioner.
void SOLVE_DENSEM_CGS(const densem& lhs, const Vec<double>& rhs, Vec<double>& solution,
                      std::optional<int32_t> block_size = std::nullopt,
                      krylov_result* result = nullptr);
void SOLVE_SPARSE_HASHM_CGS(const sparse_hashm& lhs, const Vec<double>& rhs, Vec<double>& solution,
                            std::optional<int32_t> block_size = std::nullopt,
                            krylov_result* result = nullptr);

}  // namespace quarnel
