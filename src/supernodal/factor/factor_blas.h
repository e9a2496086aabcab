// Calls of the dense routines that the factorization kernels receive in their routine table,
// with our 64-bit sizes narrowed to the BLAS integer at one place and the character arguments.
#pragma once

#include <cstdint>

#include "dense/blas_lapack.h"
#include "supernodal/driver/kelpo_routines.h"

namespace quarnel::factor_blas {

// Sizes of update columns are bounded by the largest column count (a 4-byte value), so the hot
// level-1 calls narrow without a check; the level-2 and level-3 calls check.
inline blas_int bi(int64_t v, const char* what) { return to_blas_int(v, what); }

// y := alpha x + y, unit strides
inline void axpy(const kelpo_routines& r, int64_t n, double alpha, const double* x, double* y) {
    const blas_int nn = static_cast<blas_int>(n), one = 1;
    r.daxpy(&nn, &alpha, x, &one, y, &one);
}
// x'y with strides
inline double dot(const kelpo_routines& r, int64_t n, const double* x, int64_t incx,
                  const double* y, int64_t incy) {
    const blas_int nn = bi(n, "DDOT n"), ix = bi(incx, "DDOT incx"), iy = bi(incy, "DDOT incy");
    return r.ddot(&nn, x, &ix, y, &iy);
}
// x := alpha x, unit stride
inline void scal(const kelpo_routines& r, int64_t n, double alpha, double* x) {
    const blas_int nn = bi(n, "DSCAL n"), one = 1;
    r.dscal(&nn, &alpha, x, &one);
}
// y := alpha A x + beta y; A m x n with leading dimension lda, x with stride incx
inline void gemv_n(const kelpo_routines& r, int64_t m, int64_t n, double alpha, const double* a,
                   int64_t lda, const double* x, int64_t incx, double beta, double* y) {
    const blas_int mm = bi(m, "DGEMV m"), nn = bi(n, "DGEMV n"), ld = bi(lda, "DGEMV lda"),
                   ix = bi(incx, "DGEMV incx"), one = 1;
    r.dgemv("N", &mm, &nn, &alpha, a, &ld, x, &ix, &beta, y, &one, 1);
}
// C := alpha A B' + beta C; C m x n, A m x k, B n x k
inline void gemm_nt(const kelpo_routines& r, int64_t m, int64_t n, int64_t k, double alpha,
                    const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                    double* c, int64_t ldc) {
    const blas_int mm = bi(m, "DGEMM m"), nn = bi(n, "DGEMM n"), kk = bi(k, "DGEMM k"),
                   la = bi(lda, "DGEMM lda"), lb = bi(ldb, "DGEMM ldb"), lc = bi(ldc, "DGEMM ldc");
    r.dgemm("N", "T", &mm, &nn, &kk, &alpha, a, &la, b, &lb, &beta, c, &lc, 1, 1);
}
// Lower triangle of C := alpha A A' + beta C; C n x n, A n x k
inline void syrk_ln(const kelpo_routines& r, int64_t n, int64_t k, double alpha, const double* a,
                    int64_t lda, double beta, double* c, int64_t ldc) {
    const blas_int nn = bi(n, "DSYRK n"), kk = bi(k, "DSYRK k"), la = bi(lda, "DSYRK lda"),
                   lc = bi(ldc, "DSYRK ldc");
    r.dsyrk("L", "N", &nn, &kk, &alpha, a, &la, &beta, c, &lc, 1, 1);
}
// B := B L^-T, B m x n, L the n x n lower triangle of a (non-unit diagonal)
inline void trsm_rltn(const kelpo_routines& r, int64_t m, int64_t n, const double* a, int64_t lda,
                      double* b, int64_t ldb) {
    const blas_int mm = bi(m, "DTRSM m"), nn = bi(n, "DTRSM n"), la = bi(lda, "DTRSM lda"),
                   lb = bi(ldb, "DTRSM ldb");
    const double one = 1.0;
    r.dtrsm("R", "L", "T", "N", &mm, &nn, &one, a, &la, b, &lb, 1, 1, 1, 1);
}
// Cholesky factor of the n x n lower triangle of a in place; LAPACK's info (> 0: the leading
// minor of that order is not positive definite).
inline blas_int potrf_l(const kelpo_routines& r, int64_t n, double* a, int64_t lda) {
    const blas_int nn = bi(n, "DPOTRF n"), la = bi(lda, "DPOTRF lda");
    blas_int info = 0;
    r.dpotrf("L", &nn, a, &la, &info, 1);
    check_lapack_arguments("DPOTRF", info);
    return info;
}

}  // namespace quarnel::factor_blas
