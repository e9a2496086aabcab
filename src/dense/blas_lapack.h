// The one place where BLAS and LAPACK are declared: their Fortran symbols (LP64 integers, hidden
// character lengths last), the narrowing of our 64-bit sizes to the BLAS integer, and info checks.
// Also the BLAS-style report of an illegal argument, and our xerbla_, which ends the run with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnel {

// The integer of the linked BLAS/LAPACK (OpenBLAS built with 32-bit integers).
using blas_int = int32_t;

// Address space the BLAS library maps for each thread that calls it: the OpenBLAS build takes a
// 128 MiB work buffer per thread on its first call, and retries without end when it cannot map
// one. Memory checks count it against an address-space limit (it is mostly never touched).
constexpr double blas_thread_buffer_bytes = 130.0 * 1048576.0;

// `value` as a BLAS integer; stops the run naming `what` when it does not fit.
blas_int to_blas_int(int64_t value, const char* what);

// A LAPACK status below 0 names an argument that we passed wrongly: a fault of this program, not
// of the user's data. Stops the run with the routine's name and the argument number.
void check_lapack_arguments(const char* routine, blas_int info);

// Writes " ** On entry to <routine> parameter number <argument> had an illegal value" as the
// reference BLAS error handler does, and stops the run. Our argument checks before every call and
// our xerbla_ (which takes precedence over the library's when the program is linked) both end here.
[[noreturn]] void blas_illegal_argument(const char* routine, int argument);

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

// The library's thread count for the calls made outside a parallel region. The OpenMP build
// sets the OpenMP count of the calling thread with it and follows that count on every call;
// the pthreads build keeps a count of its own that the OpenMP count does not touch.
void openblas_set_num_threads(int num_threads);
int openblas_get_num_threads(void);

// Error handler called by BLAS and LAPACK on an illegal argument; ours stops the run.
void xerbla_(const char* routine, const quarnel::blas_int* argument, std::size_t routine_len);

// --- BLAS level 1 ---
void dscal_(const quarnel::blas_int* n, const double* alpha, double* x,
            const quarnel::blas_int* incx);
void sscal_(const quarnel::blas_int* n, const float* alpha, float* x,
            const quarnel::blas_int* incx);
void dcopy_(const quarnel::blas_int* n, const double* x, const quarnel::blas_int* incx, double* y,
            const quarnel::blas_int* incy);
void scopy_(const quarnel::blas_int* n, const float* x, const quarnel::blas_int* incx, float* y,
            const quarnel::blas_int* incy);
double ddot_(const quarnel::blas_int* n, const double* x, const quarnel::blas_int* incx,
             const double* y, const quarnel::blas_int* incy);
float sdot_(const quarnel::blas_int* n, const float* x, const quarnel::blas_int* incx,
            const float* y, const quarnel::blas_int* incy);
void daxpy_(const quarnel::blas_int* n, const double* alpha, const double* x,
            const quarnel::blas_int* incx, double* y, const quarnel::blas_int* incy);
void saxpy_(const quarnel::blas_int* n, const float* alpha, const float* x,
            const quarnel::blas_int* incx, float* y, const quarnel::blas_int* incy);

// --- BLAS level 2 ---
// y := alpha op(A) x + beta y
void dgemv_(const char* trans, const quarnel::blas_int* m, const quarnel::blas_int* n,
            const double* alpha, const double* a, const quarnel::blas_int* lda, const double* x,
            const quarnel::blas_int* incx, const double* beta, double* y,
            const quarnel::blas_int* incy, std::size_t trans_len);
void sgemv_(const char* trans, const quarnel::blas_int* m, const quarnel::blas_int* n,
            const float* alpha, const float* a, const quarnel::blas_int* lda, const float* x,
            const quarnel::blas_int* incx, const float* beta, float* y,
            const quarnel::blas_int* incy, std::size_t trans_len);
// y := alpha A x + beta y, A symmetric, one triangle read
void dsymv_(const char* uplo, const quarnel::blas_int* n, const double* alpha, const double* a,
            const quarnel::blas_int* lda, const double* x, const quarnel::blas_int* incx,
            const double* beta, double* y, const quarnel::blas_int* incy, std::size_t uplo_len);
void ssymv_(const char* uplo, const quarnel::blas_int* n, const float* alpha, const float* a,
            const quarnel::blas_int* lda, const float* x, const quarnel::blas_int* incx,
            const float* beta, float* y, const quarnel::blas_int* incy, std::size_t uplo_len);
// A := alpha x y' + A
void dger_(const quarnel::blas_int* m, const quarnel::blas_int* n, const double* alpha,
           const double* x, const quarnel::blas_int* incx, const double* y,
           const quarnel::blas_int* incy, double* a, const quarnel::blas_int* lda);
void sger_(const quarnel::blas_int* m, const quarnel::blas_int* n, const float* alpha,
           const float* x, const quarnel::blas_int* incx, const float* y,
           const quarnel::blas_int* incy, float* a, const quarnel::blas_int* lda);
// AP := alpha x x' + AP, AP packed by columns of one triangle
void dspr_(const char* uplo, const quarnel::blas_int* n, const double* alpha, const double* x,
           const quarnel::blas_int* incx, double* ap, std::size_t uplo_len);
void sspr_(const char* uplo, const quarnel::blas_int* n, const float* alpha, const float* x,
           const quarnel::blas_int* incx, float* ap, std::size_t uplo_len);

// --- BLAS level 3 ---
// C := alpha A B + beta C (side 'L') or alpha B A + beta C (side 'R'), A symmetric
void dsymm_(const char* side, const char* uplo, const quarnel::blas_int* m,
            const quarnel::blas_int* n, const double* alpha, const double* a,
            const quarnel::blas_int* lda, const double* b, const quarnel::blas_int* ldb,
            const double* beta, double* c, const quarnel::blas_int* ldc, std::size_t side_len,
            std::size_t uplo_len);
void ssymm_(const char* side, const char* uplo, const quarnel::blas_int* m,
            const quarnel::blas_int* n, const float* alpha, const float* a,
            const quarnel::blas_int* lda, const float* b, const quarnel::blas_int* ldb,
            const float* beta, float* c, const quarnel::blas_int* ldc, std::size_t side_len,
            std::size_t uplo_len);
void ssyrk_(const char* uplo, const char* trans, const quarnel::blas_int* n,
            const quarnel::blas_int* k, const float* alpha, const float* a,
            const quarnel::blas_int* lda, const float* beta, float* c, const quarnel::blas_int* ldc,
            std::size_t uplo_len, std::size_t trans_len);
// B := alpha op(A) B or alpha B op(A), A triangular
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const quarnel::blas_int* m, const quarnel::blas_int* n, const double* alpha,
            const double* a, const quarnel::blas_int* lda, double* b, const quarnel::blas_int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
void strmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const quarnel::blas_int* m, const quarnel::blas_int* n, const float* alpha,
            const float* a, const quarnel::blas_int* lda, float* b, const quarnel::blas_int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
// B := alpha op(A)^-1 B or alpha B op(A)^-1, A triangular
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const quarnel::blas_int* m, const quarnel::blas_int* n, const double* alpha,
            const double* a, const quarnel::blas_int* lda, double* b, const quarnel::blas_int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);
void strsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const quarnel::blas_int* m, const quarnel::blas_int* n, const float* alpha,
            const float* a, const quarnel::blas_int* lda, float* b, const quarnel::blas_int* ldb,
            std::size_t side_len, std::size_t uplo_len, std::size_t transa_len,
            std::size_t diag_len);

// --- LAPACK ---
// Solve A X = B by LU with partial pivoting; A and B overwritten by the factors and X
void dgesv_(const quarnel::blas_int* n, const quarnel::blas_int* nrhs, double* a,
            const quarnel::blas_int* lda, quarnel::blas_int* ipiv, double* b,
            const quarnel::blas_int* ldb, quarnel::blas_int* info);
// LU factors with partial pivoting, and the inverse from them (lwork = -1: size query)
void dgetrf_(const quarnel::blas_int* m, const quarnel::blas_int* n, double* a,
             const quarnel::blas_int* lda, quarnel::blas_int* ipiv, quarnel::blas_int* info);
void dgetri_(const quarnel::blas_int* n, double* a, const quarnel::blas_int* lda,
             const quarnel::blas_int* ipiv, double* work, const quarnel::blas_int* lwork,
             quarnel::blas_int* info);
// Singular value decomposition A = U S V' (lwork = -1: size query)
void dgesvd_(const char* jobu, const char* jobvt, const quarnel::blas_int* m,
             const quarnel::blas_int* n, double* a, const quarnel::blas_int* lda, double* s,
             double* u, const quarnel::blas_int* ldu, double* vt, const quarnel::blas_int* ldvt,
             double* work, const quarnel::blas_int* lwork, quarnel::blas_int* info,
             std::size_t jobu_len, std::size_t jobvt_len);
// U'U or LL' from a triangular factor, in place
void dlauum_(const char* uplo, const quarnel::blas_int* n, double* a, const quarnel::blas_int* lda,
             quarnel::blas_int* info, std::size_t uplo_len);
// Inverse of a triangular matrix, in place
void dtrtri_(const char* uplo, const char* diag, const quarnel::blas_int* n, double* a,
             const quarnel::blas_int* lda, quarnel::blas_int* info, std::size_t uplo_len,
             std::size_t diag_len);
// Cholesky factor and inverse of a positive definite matrix packed by columns of one triangle
void dpptrf_(const char* uplo, const quarnel::blas_int* n, double* ap, quarnel::blas_int* info,
             std::size_t uplo_len);
void dpptri_(const char* uplo, const quarnel::blas_int* n, double* ap, quarnel::blas_int* info,
             std::size_t uplo_len);

}  // extern "C"
