// Successive over-relaxation (Gauss-Seidel at relaxation 1) for A x = b in every storage type:
// front ends that take the matrix record, and kernels that take the plain arrays.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Every kernel runs rounds of, for j = 1..n,
//   x(j) := x(j) + w (b(j) - sum over k of A(j, k) x(k)) / A(j, j)
// with the rows before j already updated, skipping a row whose diagonal is exactly 0. A round
// ends with the measure sum (x_old - x_new)^2 / sum x_new^2; the rounds stop when the criterion
// of the module settings is strictly above it, or after max_rounds rounds (at least one round
// is run). The relaxation w, the criterion and max_rounds are read once before the first
// round; with verbosity >= 2 the kernel then prints "solutions computed in ", the rounds,
// " rounds of iteration" and "reached convergence criterion " with the last measure.
// The sparse kernels hold a symmetric matrix by its upper triangle (diagonal included) and
// carry the lower triangle's work in a working right-hand side; they need no transpose.
// b and x hold at least n values; row and column numbers are trusted to lie in 1..n.
// cost per round: n^2 (dense), two passes over the stored elements (sparse).
// workspace: the diagonal and the working right-hand side (sparse), row starts (hash).

// Front ends: b or x shorter than the order stops ("<front end>: right-hand side or solution
// shorter than the order"); with zero_start set, x is set to 0 (all of it); then the kernel.
void SOLVE_DENSEM(const densem& a, const Vec<double>& b, Vec<double>& x);
void SOLVE_DENSE_SYMM(const dense_symm& a, const Vec<double>& b, Vec<double>& x);
// Upper storage only ("SOLVE_SPARSE_HASHM: not yet implemented for full-stored matrix" stops).
// A matrix open for insertion (status 1) is compacted and sorted into row order and left in
// status 2, so a later solve reuses the order; another status prints "Unknown status of hash
// matrix" and goes on. A matrix of order 0 solves nothing.
void SOLVE_SPARSE_HASHM(sparse_hashm& a, const Vec<double>& b, Vec<double>& x);
// Upper triangle by rows, columns of a row in any order; a twice-stored diagonal: the later one
// is the pivot, both enter the sums.
void SOLVE_SPARSE_IJA(const sparse_ija& a, const Vec<double>& b, Vec<double>& x);
void SOLVE_SPARSE_IJA8(const sparse_ija8& a, const Vec<double>& b, Vec<double>& x);

// Kernels: start from the x they are given.
void SOLVE_DENSEM_WORK(int32_t n, MatRef<const double> a, const Vec<double>& b, Vec<double>& x);
// `packed`: the upper triangle by rows, n(n+1)/2 values.
void SOLVE_DENSE_SYMM_WORK(int32_t n, const Vec<double>& packed, const Vec<double>& b,
                           Vec<double>& x);
// `table`: 3 x capacity slots (row, column, value), slots 1..filled in ascending order of row
// and column. Prints " round ", the round (I6), "  convergence=" and the measure (G12.4) after
// every round that does not end the iteration.
void SOLVE_SPARSE_HASHM_WORK(int32_t n, MatRef<const double> table, const Vec<double>& b,
                             Vec<double>& x, int64_t filled);
void SOLVE_SPARSE_IJA_WORK(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                           const Vec<double>& a, const Vec<double>& b, Vec<double>& x);
void SOLVE_SPARSE_IJA8_WORK(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                            const Vec<double>& a, const Vec<double>& b, Vec<double>& x);

}  // namespace quarnel
