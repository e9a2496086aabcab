// The timed LAPACK wrappers of the genomic code: positive-definite, general and packed inverses,
// eigen and singular value decompositions, and the triangular factor steps.
#pragma once

#include <cstdint>

#include "dense/timed_call.h"

namespace quarnel {

// Matrices are column-major 8-byte reals; the full-matrix wrappers without a leading dimension
// argument use n (at least 1). An illegal argument is reported the BLAS way and stops the run.

// Counter, report flag and first-call counts shared by GETINVERSE and BLASINVERSESYM: the first
// three calls of the two together report.
limited_report_state& inverse_wrapper_state();
void reset_inverse_wrappers();

// a := a^-1 (both triangles) from the lower triangle, the work of DPOTRF and DPOTRI done by the
// tiled task graph of tiled_cholesky.h (the same bits at any thread count); the strict upper
// triangle of the input is not read. logdet, when given, := ln det a. A status other than 0
// writes "Matrix not positive-definte - info" and the status, and stops (a partly overwritten).
// Reports (shared counter) "    Inverse LAPACK MKL dpotrf/i  #threads=". cost: n^3 flops.
void BLASINVERSESYM(double* a, int32_t n, double* logdet = nullptr);
// The same; status := 0.
void GETINVERSE(double* a, int32_t n, int32_t& status, double* logdet = nullptr);

// a := a^-1 of a general matrix by DGETRF and DGETRI. An exactly singular matrix writes
// "wrong inverse from blas" and stops. Writes "   Inverse LAPACK MKL #threads=" and the library's
// and the region's counts first.
void BLASINVERSE(double* a, int32_t n);

// ap := the inverse of the positive definite matrix packed by columns of its lower triangle
// (the same vector as a half_matrix) by DPPTRF and DPPTRI. Writes "Inverse LAPACK MKL #threads="
// with the region's then the library's count. A failure of either step writes
// "error in inverse" and stops.
void BLASINVERSESYMP(double* ap, int32_t n);

// w := the eigenvalues in ascending order and a := the orthonormal eigenvectors as columns of the
// symmetric a (upper triangle read). DSYEV's status is not looked at. Reports every call
// (" Eigenvalue Decomposition DSYEV LAPACK MKL #threads=").
void MYEIGEN(double* a, double* w, int32_t n);

// DSYEV and DGESVD with their own arguments less the workspace, which is sized by a query. A
// non-zero status writes its line and is returned in info; the run goes on. Report every call.
void INTERFACE_LAPACK_DSYEV(char jobz, char uplo, int32_t n, double* a, int32_t lda, double* w,
                            int32_t& info);
void INTERFACE_LAPACK_DGESVD(char jobu, char jobvt, int32_t m, int32_t n, double* a, int32_t lda,
                             double* s, double* u, int32_t ldu, double* vt, int32_t ldvt,
                             int32_t& info);

// DPOTRF and DTRTRI with their own arguments, timed, no report; the caller tests info.
void INTERFACE_BLAS_DPOTRF(char uplo, int32_t n, double* a, int32_t lda, int32_t& info);
void INTERFACE_BLAS_DTRTRI(char uplo, char diag, int32_t n, double* a, int32_t lda, int32_t& info);

}  // namespace quarnel
