// The one place where BLAS and LAPACK are declared: their Fortran symbols (LP64 integers, hidden
// character lengths last), the narrowing of our 64-bit sizes to the BLAS integer, and info checks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// The integer of the linked BLAS/LAPACK (OpenBLAS built with 32-bit integers).
using blas_int = int32_t;

// `value` as a BLAS integer; stops the run naming `what` when it does not fit.
blas_int to_blas_int(int64_t value, const char* what);

// A LAPACK status below 0 names an argument that we passed wrongly: a fault of this program, not
// of the user's data. Stops the run with the routine's name and the argument number.
void check_lapack_arguments(const char* routine, blas_int info);

}  // namespace quarnel

// Fortran interfaces. Inputs are const; character arguments carry their length (always 1) as a
// trailing size_t, as gfortran-compiled libraries expect.
extern "C" {

// C := alpha op(A) op(B) + beta C
void dgemm_(const char* transa, const char* transb, const quarnel::blas_int* m,
            const quarnel::blas_int* n, const quarnel::blas_int* k, const double* alpha,
            const double* a, const quarnel::blas_int* lda, const double* b,
            const quarnel::blas_int* ldb, const double* beta, double* c,
            const quarnel::blas_int* ldc, std::size_t transa_len, std::size_t transb_len);
void sgemm_(const char* transa, const char* transb, const quarnel::blas_int* m,
            const quarnel::blas_int* n, const quarnel::blas_int* k, const float* alpha,
            const float* a, const quarnel::blas_int* lda, const float* b,
            const quarnel::blas_int* ldb, const float* beta, float* c, const quarnel::blas_int* ldc,
            std::size_t transa_len, std::size_t transb_len);
// C := alpha A A' + beta C (trans 'N') or alpha A' A + beta C (trans 'T'), one triangle of C
void dsyrk_(const char* uplo, const char* trans, const quarnel::blas_int* n,
            const quarnel::blas_int* k, const double* alpha, const double* a,
            const quarnel::blas_int* lda, const double* beta, double* c,
            const quarnel::blas_int* ldc, std::size_t uplo_len, std::size_t trans_len);

// Cholesky factor of a positive definite matrix, one triangle
void dpotrf_(const char* uplo, const quarnel::blas_int* n, double* a, const quarnel::blas_int* lda,
             quarnel::blas_int* info, std::size_t uplo_len);
// Inverse from the Cholesky factor, one triangle
void dpotri_(const char* uplo, const quarnel::blas_int* n, double* a, const quarnel::blas_int* lda,
             quarnel::blas_int* info, std::size_t uplo_len);
// Solve with the Cholesky factor
void dpotrs_(const char* uplo, const quarnel::blas_int* n, const quarnel::blas_int* nrhs,
             const double* a, const quarnel::blas_int* lda, double* b, const quarnel::blas_int* ldb,
             quarnel::blas_int* info, std::size_t uplo_len);

// Eigenvalues (ascending) and, with jobz 'V', orthonormal eigenvectors of a symmetric matrix.
// lwork = -1 asks for the optimal workspace size in work[0].
void dsyev_(const char* jobz, const char* uplo, const quarnel::blas_int* n, double* a,
            const quarnel::blas_int* lda, double* w, double* work, const quarnel::blas_int* lwork,
            quarnel::blas_int* info, std::size_t jobz_len, std::size_t uplo_len);
void ssyev_(const char* jobz, const char* uplo, const quarnel::blas_int* n, float* a,
            const quarnel::blas_int* lda, float* w, float* work, const quarnel::blas_int* lwork,
            quarnel::blas_int* info, std::size_t jobz_len, std::size_t uplo_len);

// Level 1: x'y; y := alpha x + y; x := alpha x; y := x
double ddot_(const quarnel::blas_int* n, const double* x, const quarnel::blas_int* incx,
             const double* y, const quarnel::blas_int* incy);
void daxpy_(const quarnel::blas_int* n, const double* alpha, const double* x,
            const quarnel::blas_int* incx, double* y, const quarnel::blas_int* incy);
void dscal_(const quarnel::blas_int* n, const double* alpha, double* x,
            const quarnel::blas_int* incx);
void dcopy_(const quarnel::blas_int* n, const double* x, const quarnel::blas_int* incx, double* y,
            const quarnel::blas_int* incy);
// Level 2: A := alpha x y' + A; packed A := alpha x x' + A; y := alpha op(A) x + beta y
void dger_(const quarnel::blas_int* m, const quarnel::blas_int* n, const double* alpha,
           const double* x, const quarnel::blas_int* incx, const double* y,
           const quarnel::blas_int* incy, double* a, const quarnel::blas_int* lda);
void dspr_(const char* uplo, const quarnel::blas_int* n, const double* alpha, const double* x,
           const quarnel::blas_int* incx, double* ap, std::size_t uplo_len);
void dgemv_(const char* trans, const quarnel::blas_int* m, const quarnel::blas_int* n,
            const double* alpha, const double* a, const quarnel::blas_int* lda, const double* x,
            const quarnel::blas_int* incx, const double* beta, double* y,
            const quarnel::blas_int* incy, std::size_t trans_len);
// Level 3: B := alpha op(A)^-1 B or B op(A)^-1 (dtrsm), alpha op(A) B or B op(A) (dtrmm), A
// triangular; C := alpha A B + beta C or alpha B A + beta C, A symmetric (dsymm)
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const quarnel::blas_int* m, const quarnel::blas_int* n, const double* alpha,
            const double* a, const quarnel::blas_int* lda, double* b, const quarnel::blas_int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const quarnel::blas_int* m, const quarnel::blas_int* n, const double* alpha,
            const double* a, const quarnel::blas_int* lda, double* b, const quarnel::blas_int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
void dsymm_(const char* side, const char* uplo, const quarnel::blas_int* m,
            const quarnel::blas_int* n, const double* alpha, const double* a,
            const quarnel::blas_int* lda, const double* b, const quarnel::blas_int* ldb,
            const double* beta, double* c, const quarnel::blas_int* ldc, std::size_t side_len,
            std::size_t uplo_len);
// Inverse of a triangular matrix in place; L' L (uplo 'L') or U U' (uplo 'U') in place
void dtrtri_(const char* uplo, const char* diag, const quarnel::blas_int* n, double* a,
             const quarnel::blas_int* lda, quarnel::blas_int* info, std::size_t uplo_len,
             std::size_t diag_len);
void dlauum_(const char* uplo, const quarnel::blas_int* n, double* a, const quarnel::blas_int* lda,
             quarnel::blas_int* info, std::size_t uplo_len);

}  // extern "C"
