// Solutions of A x = b with the solver's factor: one right-hand side, and several held by
// columns or equation-major, with the permutation into factor order and back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace quarnel {

// x := A^-1 b in the caller's order, from the factor in module state (state 30 required).
// Flagged equations and equations with a diagonal value not above zero get x = 0 and pass
// nothing on. b and x may be the same array. Writes the solve's times (real slots 57, 58).
// status: 0; 3 not at state 30; 4 a length other than neq; 1 no memory; 13 a kernel refused.
// workspace: neq reals.
void kelpo_solve(std::span<const double> b, std::span<double> x, int32_t& status);

// Solves in place for nrhs right-hand sides: with trans false the block is neq x nrhs (a right
// hand side per column), with trans true nrhs x neq (the values of one equation adjacent).
// pre (default true): the block is in the caller's order and is permuted into factor order
// first; post (default true): the solutions are permuted back. Lines at |level| >= 3.
// status: 0; 3 not at state 30; 5 the block does not hold neq*nrhs values; 1 no memory;
// 13 a kernel refused (trans true and nrhs < 1).
// workspace: neq*nrhs reals when a permutation is asked for.
void kelpo_msolve(bool trans, int32_t nrhs, std::span<double> block, int32_t& status,
                  std::optional<bool> pre = std::nullopt, std::optional<bool> post = std::nullopt,
                  std::optional<int32_t> level = std::nullopt);

// The header lines of a several-right-hand-side solve (nrhs I5, trans L5, rows and cols I10).
void print_msolve_header(int32_t nrhs, bool trans, int64_t rows, int64_t cols);
// Stores the solve's CPU and elapsed seconds since cpu0 and tick0 (real slots 57 and 58).
void store_solve_times(double cpu0, int32_t tick0);

// Seconds between two readings of the 4-byte system clock, a wrap counted once.
double kelpo_clock_seconds(int32_t start, int32_t end);

}  // namespace quarnel
