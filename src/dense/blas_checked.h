// BLAS and LAPACK calls with 64-bit sizes: each checks its arguments as the reference routine
// does (an illegal one is reported the BLAS way and stops the run), narrows, then calls.
#pragma once

#include <cstdint>

namespace quarnel {

// The checks follow the reference routines' own order, so the argument number reported is the
// one the routine itself would name. Option characters are read by their first letter, in either
// case. A size that does not fit the BLAS integer stops the run (to_blas_int).

// C := alpha op(A) op(B) + beta C; op(A) m x k, op(B) k x n.
void blas_dgemm(char transa, char transb, int64_t m, int64_t n, int64_t k, double alpha,
                const double* a, int64_t lda, const double* b, int64_t ldb, double beta, double* c,
                int64_t ldc);
// One triangle of C := alpha A A' + beta C (trans 'N', A n x k) or alpha A' A + beta C.
void blas_dsyrk(char uplo, char trans, int64_t n, int64_t k, double alpha, const double* a,
                int64_t lda, double beta, double* c, int64_t ldc);
// C := alpha A B + beta C (side 'L') or alpha B A + beta C; A symmetric, one triangle read.
void blas_dsymm(char side, char uplo, int64_t m, int64_t n, double alpha, const double* a,
                int64_t lda, const double* b, int64_t ldb, double beta, double* c, int64_t ldc);
// y := alpha op(A) x + beta y; A m x n.
void blas_dgemv(char trans, int64_t m, int64_t n, double alpha, const double* a, int64_t lda,
                const double* x, int64_t incx, double beta, double* y, int64_t incy);
// y := alpha A x + beta y; A symmetric, one triangle read.
void blas_dsymv(char uplo, int64_t n, double alpha, const double* a, int64_t lda, const double* x,
                int64_t incx, double beta, double* y, int64_t incy);

// B := alpha op(A)^-1 B (side 'L') or alpha B op(A)^-1; A triangular, B m x n.
void blas_dtrsm(char side, char uplo, char transa, char diag, int64_t m, int64_t n, double alpha,
                const double* a, int64_t lda, double* b, int64_t ldb);
// B := alpha op(A) B (side 'L') or alpha B op(A); A triangular, B m x n.
void blas_dtrmm(char side, char uplo, char transa, char diag, int64_t m, int64_t n, double alpha,
                const double* a, int64_t lda, double* b, int64_t ldb);

// LAPACK: the return value is the routine's status (0, or > 0 for a property of the matrix).
int32_t lapack_dpotrf(char uplo, int64_t n, double* a, int64_t lda);
int32_t lapack_dpotri(char uplo, int64_t n, double* a, int64_t lda);
int32_t lapack_dtrtri(char uplo, char diag, int64_t n, double* a, int64_t lda);
// One triangle of A := L' L (uplo 'L') or U U' from the triangle of A.
int32_t lapack_dlauum(char uplo, int64_t n, double* a, int64_t lda);
int32_t lapack_dgetrf(int64_t m, int64_t n, double* a, int64_t lda, int32_t* ipiv);
// lwork = -1: size query, the optimal size in work[0].
int32_t lapack_dgetri(int64_t n, double* a, int64_t lda, const int32_t* ipiv, double* work,
                      int64_t lwork);
int32_t lapack_dpptrf(char uplo, int64_t n, double* ap);
int32_t lapack_dpptri(char uplo, int64_t n, double* ap);
int32_t lapack_dsyev(char jobz, char uplo, int64_t n, double* a, int64_t lda, double* w,
                     double* work, int64_t lwork);
int32_t lapack_dgesvd(char jobu, char jobvt, int64_t m, int64_t n, double* a, int64_t lda,
                      double* s, double* u, int64_t ldu, double* vt, int64_t ldvt, double* work,
                      int64_t lwork);

}  // namespace quarnel
