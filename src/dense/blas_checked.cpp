// Argument checks of the reference BLAS and LAPACK routines, done before the call so that an
// illegal argument stops the run whatever the linked library's error handler does.
#include "dense/blas_checked.h"

#include <algorithm>

#include "dense/blas_lapack.h"

namespace quarnel {

namespace {

// Wraps double-precision BLAS and LAPACK routines that take 32-bit sizes behind functions that
// accept 64-bit ones. Each wrapper tests its arguments in order through a first_failure, hands the
// result to report, which ends the run on a failure, then narrows the sizes and calls the Fortran
// symbol. The order matters: narrowing comes after the checks, so a negative size is reported by
// argument number and only an oversized one reaches the to_blas_int message. The LAPACK wrappers
// also pass the returned info through lapack_status, so their callers see only zero or positive
// values.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Only c is folded to upper case, so letter must be given as a capital: is('n', 'N') holds,
// is('N', 'n') does not.
bool is(char c, char letter) { return upper(c) == letter; }
bool is_trans(char c) { return is(c, 'N') || is(c, 'T') || is(c, 'C'); }
bool is_uplo(char c) { return is(c, 'U') || is(c, 'L'); }
// Leading dimensions must be at least 1 even for an empty matrix: with m = 0, an lda of 0 is still
// illegal.
int64_t at_least_one(int64_t v) { return std::max<int64_t>(1, v); }

// Argument number of the first failed check, 0 when all pass.
struct first_failure {
    int arg = 0;
    // Keeps the first failure and ignores later ones, so the calls must stay in argument order.
    // With m = -1 and ldc = 0 in DGEMM, 3 is recorded and 13 is dropped. The conditions are all
    // evaluated even after a failure, so each must be harmless for bad values.
    void check(bool ok, int argument) {
        if (arg == 0 && !ok) arg = argument;
    }
};

void report(const char* routine, const first_failure& f) {
    if (f.arg != 0) blas_illegal_argument(routine, f.arg);
}

// A status that the library returns below 0 names an argument we did not catch.
int32_t lapack_status(const char* routine, blas_int info) {
    // LAPACK returns -i for a bad argument i, so info = -4 is reported as argument 4. Positive
    // values pass through for the caller to interpret.
    if (info < 0) blas_illegal_argument(routine, -info);
    return info;
}

}  // namespace

void blas_dgemm(char transa, char transb, int64_t m, int64_t n, int64_t k, double alpha,
                const double* a, int64_t lda, const double* b, int64_t ldb, double beta, double* c,
                int64_t ldc) {
    // Rows of A as stored, before op is applied: with m = 100 and k = 20, 'N' needs lda >= 100 and
    // 'T' needs lda >= 20. An invalid transa takes the k branch, which does no harm because check
    // 1 has already failed by the time lda is tested.
    const int64_t nrowa = is(transa, 'N') ? m : k;
    const int64_t nrowb = is(transb, 'N') ? k : n;
    first_failure f;
    f.check(is_trans(transa), 1);
    f.check(is_trans(transb), 2);
    f.check(m >= 0, 3);
    f.check(n >= 0, 4);
    f.check(k >= 0, 5);
    // The numbers are positions in the Fortran argument list, where alpha (6) and a (7) also
    // count, hence the jump from 5 to 8.
    f.check(lda >= at_least_one(nrowa), 8);
    f.check(ldb >= at_least_one(nrowb), 10);
    f.check(ldc >= at_least_one(m), 13);
    report("DGEMM", f);
    // A size can pass the checks and still not fit: n = 3000000000 is above 2147483647, so the run
    // stops here naming "DGEMM N" instead of passing on a wrapped value.
    const blas_int bm = to_blas_int(m, "DGEMM M"), bn = to_blas_int(n, "DGEMM N"),
                   bk = to_blas_int(k, "DGEMM K"), blda = to_blas_int(lda, "DGEMM LDA"),
                   bldb = to_blas_int(ldb, "DGEMM LDB"), bldc = to_blas_int(ldc, "DGEMM LDC");
    // Fortran takes scalars by address, so the narrowed copies need names of their own. The
    // trailing 1s are the lengths of transa and transb, one per character argument.
    dgemm_(&transa, &transb, &bm, &bn, &bk, &alpha, a, &blda, b, &bldb, &beta, c, &bldc, 1, 1);
}

void blas_dsyrk(char uplo, char trans, int64_t n, int64_t k, double alpha, const double* a,
                int64_t lda, double beta, double* c, int64_t ldc) {
    // A is stored n x k for 'N' and k x n otherwise, while C is n x n in both cases.
    const int64_t nrowa = is(trans, 'N') ? n : k;
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(is_trans(trans), 2);
    f.check(n >= 0, 3);
    f.check(k >= 0, 4);
    f.check(lda >= at_least_one(nrowa), 7);
    f.check(ldc >= at_least_one(n), 10);
    report("DSYRK", f);
    const blas_int bn = to_blas_int(n, "DSYRK N"), bk = to_blas_int(k, "DSYRK K"),
                   blda = to_blas_int(lda, "DSYRK LDA"), bldc = to_blas_int(ldc, "DSYRK LDC");
    dsyrk_(&uplo, &trans, &bn, &bk, &alpha, a, &blda, &beta, c, &bldc, 1, 1);
}

void blas_dsymm(char side, char uplo, int64_t m, int64_t n, double alpha, const double* a,
                int64_t lda, const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    // A is square, of order m on the left and n on the right. For m = 5, n = 3 and side 'R', lda
    // may be 3 but ldb and ldc must be at least 5, since B and C are m x n for either side.
    const int64_t nrowa = is(side, 'L') ? m : n;
    first_failure f;
    f.check(is(side, 'L') || is(side, 'R'), 1);
    f.check(is_uplo(uplo), 2);
    f.check(m >= 0, 3);
    f.check(n >= 0, 4);
    f.check(lda >= at_least_one(nrowa), 7);
    f.check(ldb >= at_least_one(m), 9);
    f.check(ldc >= at_least_one(m), 12);
    report("DSYMM", f);
    const blas_int bm = to_blas_int(m, "DSYMM M"), bn = to_blas_int(n, "DSYMM N"),
                   blda = to_blas_int(lda, "DSYMM LDA"), bldb = to_blas_int(ldb, "DSYMM LDB"),
                   bldc = to_blas_int(ldc, "DSYMM LDC");
    dsymm_(&side, &uplo, &bm, &bn, &alpha, a, &blda, b, &bldb, &beta, c, &bldc, 1, 1);
}

void blas_dgemv(char trans, int64_t m, int64_t n, double alpha, const double* a, int64_t lda,
                const double* x, int64_t incx, double beta, double* y, int64_t incy) {
    first_failure f;
    f.check(is_trans(trans), 1);
    f.check(m >= 0, 2);
    f.check(n >= 0, 3);
    // The bound is m for every trans, because A is stored m x n and only the lengths of x and y
    // swap.
    f.check(lda >= at_least_one(m), 6);
    // Only a zero stride is illegal; a negative one is valid and makes BLAS walk the vector from
    // its far end.
    f.check(incx != 0, 8);
    f.check(incy != 0, 11);
    report("DGEMV", f);
    const blas_int bm = to_blas_int(m, "DGEMV M"), bn = to_blas_int(n, "DGEMV N"),
                   blda = to_blas_int(lda, "DGEMV LDA"), bincx = to_blas_int(incx, "DGEMV INCX"),
                   bincy = to_blas_int(incy, "DGEMV INCY");
    dgemv_(&trans, &bm, &bn, &alpha, a, &blda, x, &bincx, &beta, y, &bincy, 1);
}

void blas_dsymv(char uplo, int64_t n, double alpha, const double* a, int64_t lda, const double* x,
                int64_t incx, double beta, double* y, int64_t incy) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(n >= 0, 2);
    f.check(lda >= at_least_one(n), 5);
    f.check(incx != 0, 7);
    f.check(incy != 0, 10);
    report("DSYMV", f);
    const blas_int bn = to_blas_int(n, "DSYMV N"), blda = to_blas_int(lda, "DSYMV LDA"),
                   bincx = to_blas_int(incx, "DSYMV INCX"), bincy = to_blas_int(incy, "DSYMV INCY");
    dsymv_(&uplo, &bn, &alpha, a, &blda, x, &bincx, &beta, y, &bincy, 1);
}

namespace {

// The checks that DTRSM and DTRMM share, in their order.
void check_triangular(const char* routine, char side, char uplo, char transa, char diag, int64_t m,
                      int64_t n, int64_t lda, int64_t ldb) {
    // The order of the triangular matrix follows the side it is applied from; B stays m x n.
    const int64_t nrowa = is(side, 'L') ? m : n;
    first_failure f;
    f.check(is(side, 'L') || is(side, 'R'), 1);
    f.check(is_uplo(uplo), 2);
    f.check(is_trans(transa), 3);
    // 'U' means a unit diagonal: the routine takes the diagonal as ones and does not read it.
    f.check(is(diag, 'N') || is(diag, 'U'), 4);
    f.check(m >= 0, 5);
    f.check(n >= 0, 6);
    f.check(lda >= at_least_one(nrowa), 9);
    f.check(ldb >= at_least_one(m), 11);
    report(routine, f);
}

}  // namespace

void blas_dtrsm(char side, char uplo, char transa, char diag, int64_t m, int64_t n, double alpha,
                const double* a, int64_t lda, double* b, int64_t ldb) {
    // Comes back only if every check passed, so the narrowing below sees no negative sizes. B is
    // both input and result.
    check_triangular("DTRSM", side, uplo, transa, diag, m, n, lda, ldb);
    const blas_int bm = to_blas_int(m, "DTRSM M"), bn = to_blas_int(n, "DTRSM N"),
                   blda = to_blas_int(lda, "DTRSM LDA"), bldb = to_blas_int(ldb, "DTRSM LDB");
    dtrsm_(&side, &uplo, &transa, &diag, &bm, &bn, &alpha, a, &blda, b, &bldb, 1, 1, 1, 1);
}

void blas_dtrmm(char side, char uplo, char transa, char diag, int64_t m, int64_t n, double alpha,
                const double* a, int64_t lda, double* b, int64_t ldb) {
    check_triangular("DTRMM", side, uplo, transa, diag, m, n, lda, ldb);
    const blas_int bm = to_blas_int(m, "DTRMM M"), bn = to_blas_int(n, "DTRMM N"),
                   blda = to_blas_int(lda, "DTRMM LDA"), bldb = to_blas_int(ldb, "DTRMM LDB");
    dtrmm_(&side, &uplo, &transa, &diag, &bm, &bn, &alpha, a, &blda, b, &bldb, 1, 1, 1, 1);
}

int32_t lapack_dlauum(char uplo, int64_t n, double* a, int64_t lda) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(n >= 0, 2);
    f.check(lda >= at_least_one(n), 4);
    report("DLAUUM", f);
    const blas_int bn = to_blas_int(n, "DLAUUM N"), blda = to_blas_int(lda, "DLAUUM LDA");
    blas_int info = 0;
    dlauum_(&uplo, &bn, a, &blda, &info, 1);
    return lapack_status("DLAUUM", info);
}

// A positive result k means that the leading minor of order k is not positive definite and the
// factorization stopped, so callers must test it before using the factor.
int32_t lapack_dpotrf(char uplo, int64_t n, double* a, int64_t lda) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(n >= 0, 2);
    f.check(lda >= at_least_one(n), 4);
    report("DPOTRF", f);
    const blas_int bn = to_blas_int(n, "DPOTRF N"), blda = to_blas_int(lda, "DPOTRF LDA");
    blas_int info = 0;
    dpotrf_(&uplo, &bn, a, &blda, &info, 1);
    return lapack_status("DPOTRF", info);
}

// Expects in a the factor left by lapack_dpotrf with the same uplo, not the original matrix.
int32_t lapack_dpotri(char uplo, int64_t n, double* a, int64_t lda) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(n >= 0, 2);
    f.check(lda >= at_least_one(n), 4);
    report("DPOTRI", f);
    const blas_int bn = to_blas_int(n, "DPOTRI N"), blda = to_blas_int(lda, "DPOTRI LDA");
    blas_int info = 0;
    dpotri_(&uplo, &bn, a, &blda, &info, 1);
    return lapack_status("DPOTRI", info);
}

// A positive result i means that diagonal element i is exactly zero, so the matrix has no inverse.
int32_t lapack_dtrtri(char uplo, char diag, int64_t n, double* a, int64_t lda) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(is(diag, 'N') || is(diag, 'U'), 2);
    f.check(n >= 0, 3);
    f.check(lda >= at_least_one(n), 5);
    report("DTRTRI", f);
    const blas_int bn = to_blas_int(n, "DTRTRI N"), blda = to_blas_int(lda, "DTRTRI LDA");
    blas_int info = 0;
    dtrtri_(&uplo, &diag, &bn, a, &blda, &info, 1, 1);
    return lapack_status("DTRTRI", info);
}

int32_t lapack_dgetrf(int64_t m, int64_t n, double* a, int64_t lda, int32_t* ipiv) {
    first_failure f;
    f.check(m >= 0, 1);
    f.check(n >= 0, 2);
    f.check(lda >= at_least_one(m), 4);
    report("DGETRF", f);
    const blas_int bm = to_blas_int(m, "DGETRF M"), bn = to_blas_int(n, "DGETRF N"),
                   blda = to_blas_int(lda, "DGETRF LDA");
    blas_int info = 0;
    // ipiv is passed without conversion because blas_int is int32_t; a wider blas_int would need a
    // converted copy here. The pivots are 1-based, as in Fortran.
    dgetrf_(&bm, &bn, a, &blda, ipiv, &info);
    return lapack_status("DGETRF", info);
}

// Takes the factors and the pivots of lapack_dgetrf for the same matrix, so both must be kept
// unchanged between the two calls.
int32_t lapack_dgetri(int64_t n, double* a, int64_t lda, const int32_t* ipiv, double* work,
                      int64_t lwork) {
    first_failure f;
    f.check(n >= 0, 1);
    f.check(lda >= at_least_one(n), 3);
    // The size query value -1 is exempt from the minimum; otherwise n = 100 needs lwork >= 100.
    f.check(lwork == -1 || lwork >= at_least_one(n), 6);
    report("DGETRI", f);
    const blas_int bn = to_blas_int(n, "DGETRI N"), blda = to_blas_int(lda, "DGETRI LDA"),
                   blwork = to_blas_int(lwork, "DGETRI LWORK");
    blas_int info = 0;
    dgetri_(&bn, a, &blda, ipiv, work, &blwork, &info);
    return lapack_status("DGETRI", info);
}

// Packed storage has no leading dimension to check: ap must hold n(n+1)/2 elements, 10 for n = 4,
// and nothing here can verify that.
int32_t lapack_dpptrf(char uplo, int64_t n, double* ap) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(n >= 0, 2);
    report("DPPTRF", f);
    const blas_int bn = to_blas_int(n, "DPPTRF N");
    blas_int info = 0;
    dpptrf_(&uplo, &bn, ap, &info, 1);
    return lapack_status("DPPTRF", info);
}

// Works on the packed factor from lapack_dpptrf, with the same uplo.
int32_t lapack_dpptri(char uplo, int64_t n, double* ap) {
    first_failure f;
    f.check(is_uplo(uplo), 1);
    f.check(n >= 0, 2);
    report("DPPTRI", f);
    const blas_int bn = to_blas_int(n, "DPPTRI N");
    blas_int info = 0;
    dpptri_(&uplo, &bn, ap, &info, 1);
    return lapack_status("DPPTRI", info);
}

int32_t lapack_dsyev(char jobz, char uplo, int64_t n, double* a, int64_t lda, double* w,
                     double* work, int64_t lwork) {
    first_failure f;
    f.check(is(jobz, 'V') || is(jobz, 'N'), 1);
    f.check(is_uplo(uplo), 2);
    f.check(n >= 0, 3);
    f.check(lda >= at_least_one(n), 5);
    // For n = 4 the minimum is 11. For n = 0 the formula gives -1, which at_least_one raises to 1.
    f.check(lwork == -1 || lwork >= at_least_one(3 * n - 1), 8);
    report("DSYEV", f);
    const blas_int bn = to_blas_int(n, "DSYEV N"), blda = to_blas_int(lda, "DSYEV LDA"),
                   blwork = to_blas_int(lwork, "DSYEV LWORK");
    blas_int info = 0;
    dsyev_(&jobz, &uplo, &bn, a, &blda, w, work, &blwork, &info, 1, 1);
    // A positive status means that the eigenvalue iteration did not converge, so w must not be
    // used unless the result is 0.
    return lapack_status("DSYEV", info);
}

int32_t lapack_dgesvd(char jobu, char jobvt, int64_t m, int64_t n, double* a, int64_t lda,
                      double* s, double* u, int64_t ldu, double* vt, int64_t ldvt, double* work,
                      int64_t lwork) {
    const bool u_all = is(jobu, 'A'), u_some = is(jobu, 'S'), u_over = is(jobu, 'O');
    const bool v_all = is(jobvt, 'A'), v_some = is(jobvt, 'S'), v_over = is(jobvt, 'O');
    const int64_t minmn = std::min(m, n);
    first_failure f;
    f.check(u_all || u_some || u_over || is(jobu, 'N'), 1);
    // 'O' writes singular vectors over a, which has room for only one set, so asking for it on
    // both sides is illegal and is charged to jobvt.
    f.check((v_all || v_some || v_over || is(jobvt, 'N')) && !(v_over && u_over), 2);
    f.check(m >= 0, 3);
    f.check(n >= 0, 4);
    f.check(lda >= at_least_one(m), 6);
    // ldu must be at least 1 even when U is not wanted. Both 'A' and 'S' store columns of length
    // m, so they share one bound.
    f.check(ldu >= 1 && !((u_all || u_some) && ldu < m), 9);
    // VT has n rows for 'A' but only min(m, n) for 'S': with m = 3 and n = 5, ldvt must be at
    // least 5 or 3 respectively.
    f.check(ldvt >= 1 && !(v_all && ldvt < n) && !(v_some && ldvt < minmn), 11);
    report("DGESVD", f);
    const blas_int bm = to_blas_int(m, "DGESVD M"), bn = to_blas_int(n, "DGESVD N"),
                   blda = to_blas_int(lda, "DGESVD LDA"), bldu = to_blas_int(ldu, "DGESVD LDU"),
                   bldvt = to_blas_int(ldvt, "DGESVD LDVT"),
                   blwork = to_blas_int(lwork, "DGESVD LWORK");
    blas_int info = 0;
    dgesvd_(&jobu, &jobvt, &bm, &bn, a, &blda, s, u, &bldu, vt, &bldvt, work, &blwork, &info, 1, 1);
    return lapack_status("DGESVD", info);
}

}  // namespace quarnel
