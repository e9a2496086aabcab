// The timed BLAS product wrappers of the genomic code: each fixes one kind of product, measures
// the thread counts, times the call and, for most, prints the report line of timed_call.h.
#pragma once

#include <cstdint>

#include "dense/timed_call.h"

namespace quarnel {

// Matrices are column-major 8-byte reals; a wrapper that fixes its leading dimensions uses the
// row counts it names. Sizes of 0 are legal: the leading dimension handed to BLAS is then 1.
// An illegal argument (a negative size, a bad option letter or leading dimension in the
// INTERFACE_ forms) is reported the BLAS way and stops the run.

// Module state of the wrappers: the region size of the last MMP-style call, and the counters of
// the four matrix-vector wrappers that report only on their first calls.
struct product_wrapper_state {
    int32_t last_region_threads = 0;  // MMP, EDM, OPTDIST
    limited_report_state mymult;
    limited_report_state mymultsymm;
    limited_report_state mymult_mv;
    limited_report_state mymultsymm_mv;
};
product_wrapper_state& product_wrappers();
void reset_product_wrappers();

// c := c + x x'; c n x n, x n x m. Reports on every call ("    Dgemm MKL #threads= "). The
// product is the symmetric tiled one of cross_product.h (the same bits at any thread count);
// a negative size stops the run as the DGEMM of the same sizes would.
// cost: n^2 m flops.   workspace: one tile per thread.
void MMP(double* c, const double* x, int32_t n, int32_t m);
// c := c + x' x; c n x n, x m x n, the same way. No report.
void MMP_MP(double* c, const double* x, int32_t n, int32_t m);

// BLAS's own argument lists, timed, no report.
void INTERFACE_BLAS_DGEMM(char transa, char transb, int32_t m, int32_t n, int32_t k, double alpha,
                          const double* a, int32_t lda, const double* b, int32_t ldb, double beta,
                          double* c, int32_t ldc);
void INTERFACE_BLAS_DSYRK(char uplo, char trans, int32_t n, int32_t k, double alpha,
                          const double* a, int32_t lda, double beta, double* c, int32_t ldc);
void INTERFACE_BLAS_DSYMM(char side, char uplo, int32_t m, int32_t n, double alpha, const double* a,
                          int32_t lda, const double* b, int32_t ldb, double beta, double* c,
                          int32_t ldc);

// c := a b; a m x m symmetric (lower triangle read), b and c m x n; c's old content ignored.
// Reports on every call (" Multiplication DSYMM LAPACK MKL #threads=").
void MYDSYMMLL(const double* a, const double* b, double* c, int32_t m, int32_t n);
void MULTDSYMMATBLAS(const double* a, const double* b, double* c, int32_t m, int32_t n);
// Lower triangle of c := c + a a'; a n x k, c n x n; the strict upper triangle is untouched.
// Reports on every call (" Rank-k Update DSYRK LAPACK MKL #threads=").
void MYDSYRKLN(const double* a, double* c, int32_t n, int32_t k);
void MULTDSYRKBLAS(const double* a, double* c, int32_t n, int32_t k);

// y := a x for a n x n (MYMULTSYMM, MYMULTSYMM_MV: symmetric, upper triangle read). They report
// on at most their first 51 calls and on none after the first call whose report_switch is 0;
// the counts printed are those of each wrapper's first call. MYMULT and MYMULTSYMM clear y
// before reading x, so x and y must be distinct there; the _MV forms work on copies and allow
// x == y.
void MYMULT(const double* a, const double* x, int32_t n, double* y, int32_t report_switch);
void MYMULTSYMM(const double* a, const double* x, int32_t n, double* y, int32_t report_switch);
void MYMULT_MV(const double* a, const double* x, int32_t n, double* y, int32_t report_switch);
void MYMULTSYMM_MV(const double* a, const double* x, int32_t n, double* y, int32_t report_switch);

// c := a b; a m x k, b k x n, c m x n. Not timed, no report.
void dgemm_product(int32_t m, int32_t n, int32_t k, const double* a, const double* b, double* c);

}  // namespace quarnel
