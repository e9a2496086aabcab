// The reference loop orders of DGEMM, DSYMM (all four cases) and DSYRK (lower triangle) over
// 1-based column-major views.
#include "dense/blas_plain.h"

#include <algorithm>

#include "base/array.h"
#include "base/console.h"
#include "base/stop.h"

namespace quarnel {

namespace {

// Forms dense matrix products with plain nested loops over column-major arrays owned by the
// caller. The routines that take option letters clamp their sizes, wrap the raw pointers in
// 1-based views, return early when C would keep its value, and treat a zero alpha as pure scaling
// of C before reaching the main loops. The two fixed-parameter products at the end skip those
// steps and use n as the leading dimension throughout. No state is kept between calls, and C is
// the sole array written, so it must not overlap the inputs.
bool is_n(char c) { return c == 'N' || c == 'n'; }
// Clamps a negative size, so -3 becomes 0 and the loops over it do not run. Widening to 64 bits
// here keeps the index products in the views from overflowing 32 bits.
int64_t size(int32_t v) { return std::max(0, v); }

// A 1-based view that never asserts on its row count (leading dimensions are the caller's).
struct view {
    const double* p;
    int64_t ld;
    // With ld = 5, element (2, 3) is at offset 2 * 5 + 1 = 11.
    double operator()(int64_t i, int64_t j) const { return p[(j - 1) * ld + (i - 1)]; }
};
struct mview {
    double* p;
    int64_t ld;
    // Const, yet returns a writable reference: a const mview fixes the pointer, not the elements
    // behind it.
    double& operator()(int64_t i, int64_t j) const { return p[(j - 1) * ld + (i - 1)]; }
};

}  // namespace

void plain_dgemm(char transa, char transb, int32_t m32, int32_t n32, int32_t k32, double alpha,
                 const double* A, int32_t lda, const double* B, int32_t ldb, double beta, double* C,
                 int32_t ldc) {
    const int64_t m = size(m32), n = size(n32), k = size(k32);
    const view a{A, lda}, b{B, ldb};
    const mview c{C, ldc};
    // With k = 0 and beta other than 1 the call goes on, because C must still be scaled; the main
    // loops then add no terms.
    if (m == 0 || n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
    if (alpha == 0.0) {
        for (int64_t j = 1; j <= n; ++j) {
            // A zero beta assigns instead of multiplying, so a NaN or unset value in C does not
            // survive as it would through 0 * C.
            for (int64_t i = 1; i <= m; ++i) c(i, j) = beta == 0.0 ? 0.0 : beta * c(i, j);
        }
        return;
    }
    const bool nota = is_n(transa), notb = is_n(transb);
    for (int64_t j = 1; j <= n; ++j) {
        if (nota) {
            // Column updates: C(:,j) += (alpha op(B)(l,j)) A(:,l), zero multipliers skipped.
            if (beta == 0.0) {
                for (int64_t i = 1; i <= m; ++i) c(i, j) = 0.0;
            } else if (beta != 1.0) {
                for (int64_t i = 1; i <= m; ++i) c(i, j) = beta * c(i, j);
            }
            for (int64_t l = 1; l <= k; ++l) {
                const double blj = notb ? b(l, j) : b(j, l);
                // The skip also means that a NaN or infinity in column l of A does not reach C
                // when its multiplier is zero. The dot-product branch has no such skip.
                if (blj == 0.0) continue;
                const double temp = alpha * blj;
                for (int64_t i = 1; i <= m; ++i) c(i, j) += temp * a(i, l);
            }
        } else {
            // Dot products: C(i,j) = alpha sum A(l,i) op(B)(l,j) + beta C(i,j).
            for (int64_t i = 1; i <= m; ++i) {
                double temp = 0.0;
                for (int64_t l = 1; l <= k; ++l) temp += a(l, i) * (notb ? b(l, j) : b(j, l));
                c(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * c(i, j);
            }
        }
    }
}

void plain_dsymm(char side, char uplo, int32_t m32, int32_t n32, double alpha, const double* A,
                 int32_t lda, const double* B, int32_t ldb, double beta, double* C, int32_t ldc) {
    const int64_t m = size(m32), n = size(n32);
    const view a{A, lda}, b{B, ldb};
    const mview c{C, ldc};
    if (m == 0 || n == 0 || (alpha == 0.0 && beta == 1.0)) return;
    if (alpha == 0.0) {
        for (int64_t j = 1; j <= n; ++j) {
            for (int64_t i = 1; i <= m; ++i) c(i, j) = beta == 0.0 ? 0.0 : beta * c(i, j);
        }
        return;
    }
    const bool upper = uplo == 'U' || uplo == 'u';
    if (side == 'L' || side == 'l') {
        // C := alpha A B + beta C, A m x m.
        for (int64_t j = 1; j <= n; ++j) {
            // Uses each stored off-diagonal a(k, i) twice: as A(k,i) it adds to row k of C, and as
            // A(i,k) it gathers temp2 for row i. The range k0..k1 must cover just the rows whose
            // own call has already been made.
            const auto row = [&](int64_t i, int64_t k0, int64_t k1) {
                const double temp1 = alpha * b(i, j);
                double temp2 = 0.0;
                for (int64_t k = k0; k <= k1; ++k) {
                    c(k, j) += temp1 * a(k, i);
                    temp2 += b(k, j) * a(k, i);
                }
                // Beta is applied to row i once, at its own turn. Later calls only add to it.
                c(i, j) = beta == 0.0 ? temp1 * a(i, i) + alpha * temp2
                                      : beta * c(i, j) + temp1 * a(i, i) + alpha * temp2;
            };
            if (upper) {
                // Upward order for the upper triangle. With m = 2, row 1 is set to alpha b1 a11,
                // then the call for row 2 adds alpha b2 a12 to it. In the opposite order that
                // addition would be scaled by beta or overwritten.
                for (int64_t i = 1; i <= m; ++i) row(i, 1, i - 1);
            } else {
                // The lower triangle reaches rows below i, so those must be finished first.
                for (int64_t i = m; i >= 1; --i) row(i, i + 1, m);
            }
        }
    } else {
        // C := alpha B A + beta C, A n x n.
        for (int64_t j = 1; j <= n; ++j) {
            // The diagonal term goes first because its pass also applies beta; the passes for the
            // other k then only add.
            double temp1 = alpha * a(j, j);
            for (int64_t i = 1; i <= m; ++i) {
                c(i, j) = beta == 0.0 ? temp1 * b(i, j) : beta * c(i, j) + temp1 * b(i, j);
            }
            for (int64_t k = 1; k <= n; ++k) {
                if (k == j) continue;
                // A(k,j) of the symmetric matrix, from the stored triangle.
                const bool stored_kj = upper ? k < j : k > j;
                // For the upper triangle with j = 2, k = 3 reads a(2, 3) in place of the unstored
                // a(3, 2).
                temp1 = alpha * (stored_kj ? a(k, j) : a(j, k));
                for (int64_t i = 1; i <= m; ++i) c(i, j) += temp1 * b(i, k);
            }
        }
    }
}

void plain_dsyrk(char uplo, char trans, int32_t n32, int32_t k32, double alpha, const double* A,
                 int32_t lda, double beta, double* C, int32_t ldc) {
    if (uplo == 'U' || uplo == 'u') {
        console_line("This routine does not support \"U\" operations.");
        stop(1);
    }
    const int64_t n = size(n32), k = size(k32);
    const view a{A, lda};
    const mview c{C, ldc};
    if (n == 0 || ((alpha == 0.0 || k == 0) && beta == 1.0)) return;
    if (alpha == 0.0) {
        for (int64_t j = 1; j <= n; ++j) {
            // Starting at i = j leaves the strict upper triangle of C as it was.
            for (int64_t i = j; i <= n; ++i) c(i, j) = beta == 0.0 ? 0.0 : beta * c(i, j);
        }
        return;
    }
    for (int64_t j = 1; j <= n; ++j) {
        if (is_n(trans)) {
            if (beta == 0.0) {
                for (int64_t i = j; i <= n; ++i) c(i, j) = 0.0;
            } else if (beta != 1.0) {
                for (int64_t i = j; i <= n; ++i) c(i, j) = beta * c(i, j);
            }
            for (int64_t l = 1; l <= k; ++l) {
                if (a(j, l) == 0.0) continue;
                const double temp = alpha * a(j, l);
                for (int64_t i = j; i <= n; ++i) c(i, j) += temp * a(i, l);
            }
        } else {
            for (int64_t i = j; i <= n; ++i) {
                double temp = 0.0;
                // Columns i and j of A are both walked contiguously here.
                for (int64_t l = 1; l <= k; ++l) temp += a(l, i) * a(l, j);
                c(i, j) = beta == 0.0 ? alpha * temp : alpha * temp + beta * c(i, j);
            }
        }
    }
}

void symm_lower_times_matrix(const double* A, const double* B, double* C, int32_t n32,
                             int32_t k32) {
    const int64_t n = size(n32), k = size(k32);
    const view a{A, n}, b{B, n};
    const mview c{C, n};
    for (int64_t j = 1; j <= k; ++j) {
        // Must run downwards: row i is assigned below, and smaller i then add to it. With n = 2,
        // c2 = b2 a22 comes first, then b1 a21 is added to it and c1 = b1 a11 + b2 a21 is set. B
        // is still read after rows of C are written, so the two cannot share storage.
        for (int64_t i = n; i >= 1; --i) {
            const double t1 = b(i, j);
            double t2 = 0.0;
            for (int64_t r = i + 1; r <= n; ++r) {
                c(r, j) += t1 * a(r, i);
                t2 += b(r, j) * a(r, i);
            }
            c(i, j) = t1 * a(i, i) + t2;
        }
    }
}

void syrk_lower_accumulate(const double* A, double* C, int32_t n32, int32_t k32) {
    const int64_t n = size(n32), k = size(k32);
    const view a{A, n};
    const mview c{C, n};
    // C is neither cleared nor scaled, so the caller must set its lower triangle before the first
    // call.
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t l = 1; l <= k; ++l) {
            if (a(j, l) == 0.0) continue;
            for (int64_t i = j; i <= n; ++i) c(i, j) += a(j, l) * a(i, l);
        }
    }
}

}  // namespace quarnel
