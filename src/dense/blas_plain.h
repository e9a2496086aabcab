// Matrix products of the BLAS argument lists (DGEMM, DSYMM, DSYRK) computed by plain loops, and
// two fixed-parameter products, for use without a BLAS library.
#pragma once

#include <cstdint>

namespace quarnel {

// Column-major 8-byte reals; only the first letter of an option counts. Nothing is checked: a
// negative size acts as 0, an unrecognised option letter selects the other case. The loops are
// those of the reference routines (quick returns, alpha = 0, beta = 0 not reading C, the skip of
// exactly-zero multipliers in the column-update forms), so results match BLAS up to rounding.

// C := alpha op(A) op(B) + beta C; op(X) = X for 'N'/'n', X' otherwise. cost: 2mnk flops.
void plain_dgemm(char transa, char transb, int32_t m, int32_t n, int32_t k, double alpha,
                 const double* A, int32_t lda, const double* B, int32_t ldb, double beta, double* C,
                 int32_t ldc);
// C := alpha A B + beta C (side 'L'/'l') or alpha B A + beta C; A symmetric, its upper triangle
// read for uplo 'U'/'u', its lower triangle otherwise. C is m x n.
void plain_dsymm(char side, char uplo, int32_t m, int32_t n, double alpha, const double* A,
                 int32_t lda, const double* B, int32_t ldb, double beta, double* C, int32_t ldc);
// Lower triangle of C := alpha A A' + beta C (trans 'N'/'n', A n x k) or alpha A' A + beta C.
// uplo 'U'/'u' writes "This routine does not support "U" operations." and stops, before anything
// else is looked at.
void plain_dsyrk(char uplo, char trans, int32_t n, int32_t k, double alpha, const double* A,
                 int32_t lda, double beta, double* C, int32_t ldc);

// C := A B; A n x n symmetric (lower triangle read), B and C n x k; C's old content ignored.
void symm_lower_times_matrix(const double* A, const double* B, double* C, int32_t n, int32_t k);
// C(i,j) += sum over l of A(i,l) A(j,l) for i >= j; A n x k, C n x n; the strict upper triangle
// of C is not touched.
void syrk_lower_accumulate(const double* A, double* C, int32_t n, int32_t k);

}  // namespace quarnel
