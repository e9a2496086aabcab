// Products and solves of a matrix X (rows: the genotyped animals) with the genomic factors: dense
// G and G-inverse factors, and the APY factors with their row reorderings, in vector and matrix
// forms. Every BLAS call runs the library's one-thread code, so results do not depend on the
// thread count.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "genomic/state/apy_record.h"
#include "sparse/dense.h"

namespace quarnel {

// A := its lower Cholesky factor, strict upper triangle zeroed; info is DPOTRF's status.
// cost: n^3/3 flops; workspace: none.
void cholesky_densem(densem& A, int32_t& info);
// X := L X, L the lower triangle of the factor (order taken as X's rows). cost: r^2 c flops.
void dense_L_times_matrix(const densem& L, Mat<double>& X);
void dense_L_times_matrix_2(const densem& L, Mat<double>& X);
// X := L^-T X, L the lower triangle of a dense G-inverse factor. cost: r^2 c flops.
void dense_Lt_solve_matrix(const densem& L, Mat<double>& X);
void dense_Lt_solve_matrix_2(const densem& L, Mat<double>& X);

// Row reorderings (one temporary column): into the core-first order (row j := old row iperm(j)),
// back (row iperm(j) := old row j), and the swaps of the core and non-core parts.
void apy_permute_rows(const apy_record& apy, Mat<double>& X);
void apy_unpermute_rows(const apy_record& apy, Mat<double>& X);
void apy_core_first_to_noncore_first(const apy_record& apy, Mat<double>& X);
void apy_noncore_first_to_core_first(const apy_record& apy, Mat<double>& X);
// The same four on a vector (one temporary copy of it).
void apy_permute_vector(const apy_record& apy, Vec<double>& x);
void apy_unpermute_vector(const apy_record& apy, Vec<double>& x);
void apy_core_first_to_noncore_first_vector(const apy_record& apy, Vec<double>& x);
void apy_noncore_first_to_core_first_vector(const apy_record& apy, Vec<double>& x);

// With the APY G factor, operand in the core-first order: X := L X (the non-core rows first, from
// the core rows on entry) and X := L' X (the core rows first). The `_2` entry is the same routine.
// cost: nc^2 c + 2 nc nn c flops; workspace: none.
void ApyG_L_times_matrix_core_first(const apy_record& apy, Mat<double>& X);
void ApyG_L_times_matrix_core_first_2(const apy_record& apy, Mat<double>& X);
void ApyG_L_times_vector_core_first(const apy_record& apy, Vec<double>& x);
void ApyG_Lt_times_matrix_core_first(const apy_record& apy, Mat<double>& X);
void ApyG_Lt_times_vector_core_first(const apy_record& apy, Vec<double>& x);
// With the APY G-inverse factor, operand in the non-core-first order: X := L^-T X (back
// substitution) and X := L^-1 X (forward substitution). The `_2` entries are the same routines.
// cost: nc^2 c + 2 nc nn c flops; workspace: none.
void apy_Lt_solve_noncore_first(const apy_record& apy, Mat<double>& X);
void apy_Lt_solve_noncore_first_2(const apy_record& apy, Mat<double>& X);
void apy_Lt_solve_noncore_first_vector(const apy_record& apy, Vec<double>& x);
void apy_L_solve_noncore_first(const apy_record& apy, Mat<double>& X);
void apy_L_solve_noncore_first_2(const apy_record& apy, Mat<double>& X);
void apy_L_solve_noncore_first_vector(const apy_record& apy, Vec<double>& x);
// The same in the caller's order (rows reordered by iperm there and back).
void ApyG_L_times_matrix(const apy_record& apy, Mat<double>& X);
void ApyGi_Lt_solve_matrix(const apy_record& apy, Mat<double>& X);

}  // namespace quarnel
