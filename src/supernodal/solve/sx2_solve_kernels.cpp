// One-vector and many-right-hand-side solve kernels on the shared column walk, the blocked
// forward solve of panel supernodes, and the index copies of right-hand sides.
#include "supernodal/solve/sx2_solve_kernels.h"

#include <algorithm>

#include "dense/blas_lapack.h"
#include "supernodal/solve/sx2_products.h"

namespace quarnel {

// Solves with the factor and its transpose on the shared column walk, and copies right-hand sides
// by an index list. The solves check their counts, then hand the walk a per-column function:
// forward for L, backward for its transpose, while the diagonal may go either way. A full LDL
// solve runs lower, diagonal and upper in that order; for Cholesky the lower and upper steps
// divide by the diagonal themselves, so the diagonal step does nothing. Each gather is paired with
// a scatter that puts the indexed rows or columns back.
void sx2_lower_solve(const sx2_factor_view& v, int32_t nrhs, double* x, bool ldl, int32_t& status) {
    if (v.neq < 1 || nrhs != 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    // One vector is handled as a block of one right-hand side. Unlike solve_sx2_lower, the column
    // kernel does not skip a zero value.
    const sx2_rhs B{x, 1, 1, 1};
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        sx2_lower_column(c, j, iszero(j), B, ldl);
    });
}

void sx2_upper_solve(const sx2_factor_view& v, int32_t nrhs, double* x, bool ldl, int32_t& status) {
    if (v.neq < 1 || nrhs != 1) {
        status = 1;
        return;
    }
    solve_sx2_upper(v, x, ldl, status);
}

void sx2_diagonal_solve(const sx2_factor_view& v, int32_t nrhs, double* x, bool ldl,
                        int32_t& status) {
    status = 0;
    if (!ldl) return;
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        x[j - 1] = sx2_active(c, iszero(j)) ? x[j - 1] / *c.diag : 0.0;
    });
}

void sx2_diagonal_solve_exidiag(const sx2_factor_view& v, double* x, bool ldl, int32_t& status) {
    status = 0;
    if (!ldl) return;
    solve_sx2_diag(v, x, status);
}

void mult_sx2_inv_LN1(const sx2_factor_view& v, int32_t nrhs, const double* b, double* x, bool ldl,
                      int32_t& status, std::optional<int32_t> start) {
    mult_sx2_inv_LN(v, nrhs, b, x, ldl, status, start);
}

void mult_sx2_inv_LT1(const sx2_factor_view& v, int32_t nrhs, const double* b, double* x, bool ldl,
                      int32_t& status, std::optional<int32_t> start) {
    mult_sx2_inv_LT(v, nrhs, b, x, ldl, status, start);
}

void sx2_lower_msolve(const sx2_factor_view& v, bool trans, int32_t nrhs, double* B, int64_t s1,
                      int64_t s2, bool ldl, int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    // The layout turns trans, s1 and s2 into steps, so one column kernel serves both orientations.
    // With s1 = 1 and s2 = 4, equation 3 of right-hand side 2 is B[6]; with trans, s1 = 1 and s2 =
    // 2 it is B[5].
    const sx2_rhs R = sx2_rhs_layout(trans, nrhs, B, s1, s2);
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        sx2_lower_column(c, j, iszero(j), R, ldl);
    });
}

void sx2_upper_msolve(const sx2_factor_view& v, bool trans, int32_t nrhs, double* B, int64_t s1,
                      int64_t s2, bool ldl, int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    const sx2_rhs R = sx2_rhs_layout(trans, nrhs, B, s1, s2);
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        sx2_upper_column(c, j, iszero(j), R, ldl);
    });
}

void sx2_lower_msolve_blas(const sx2_factor_view& v, bool trans, int32_t nrhs, double* B,
                           int64_t ldB, bool ldl, const kelpo_routines& r, int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    const sx2_rhs R = sx2_rhs_layout(trans, nrhs, B, 1, ldB);
    const int32_t P = v.ps;
    // For LDL the stored diagonal is D, not the 1 of L, so DTRSM must be told not to read it.
    const char* diag = ldl ? "U" : "N";
    const double one = 1.0, minus_one = -1.0;
    const blas_int m = nrhs, ld = to_blas_int(ldB, "ldB");
    const blas_on_caller_thread guard;
    auto column = [&](int32_t j, const sx2_column& c) {
        sx2_lower_column(c, j, iszero(j), R, ldl);
    };
    sx2_for_each_supernode(v, true, column, [&](const snode_shape& sh, const double* block) {
        const int32_t nb = sh.npanels, nc = sh.ncols;
        // Each panel is stored from its own diagonal down, so the leading dimension shrinks by P
        // from one to the next. With nc = 10, P = 4 and 3 panels, w is 4, 4, 2, lda is 12, 8, 4
        // and rows is 6, 2, -2. The negative value is not used, as the last panel has no update.
        for (int32_t p = 0; p < nb; ++p) {
            const blas_int w = std::min(P, nc - p * P),
                           lda = to_blas_int(int64_t{P} * (nb - p), "lda"), rows = nc - (p + 1) * P;
            const double* A = block + panel_start(p, nb, P);
            double* Bp = R.row(sh.first + p * P);
            double* Bn = p + 1 < nb ? R.row(sh.first + (p + 1) * P) : nullptr;
            if (!trans) {
                r.dtrsm("L", "L", "N", diag, &w, &m, &one, A, &lda, Bp, &ld, 1, 1, 1, 1);
                if (p + 1 < nb) {
                    r.dgemm("N", "N", &rows, &m, &w, &minus_one, A + P, &lda, Bp, &ld, &one, Bn,
                            &ld, 1, 1);
                }
            } else {
                // With trans each right-hand side is a row of B, so the solve becomes Y L^T = B
                // from the right, and the update multiplies by the transposed block below the
                // diagonal one.
                r.dtrsm("R", "L", "T", diag, &m, &w, &one, A, &lda, Bp, &ld, 1, 1, 1, 1);
                if (p + 1 < nb) {
                    r.dgemm("N", "T", &m, &rows, &w, &minus_one, Bp, &ld, A + P, &lda, &one, Bn,
                            &ld, 1, 1);
                }
            }
        }
    });
    // The panel calls make no pivot test, and a DGEMM writes into rows of later panels whether
    // flagged or not, so these zeros have to be set after the walk.
    for (int32_t j = 1; j <= v.neq; ++j) {
        if (!flag_set(iszero(j))) continue;
        double* xj = R.row(j);
        for (int64_t k = 0; k < nrhs; ++k) xj[k * R.rs] = 0.0;
    }
}

// B is packed with m values a column. With lda = 5, m = 2 and idx = (4, 1), B receives A[3], A[0],
// then A[8], A[5].
void gather_rows_by_index(int64_t lda, int32_t m, const Vec<int32_t>& idx, int32_t k,
                          const double* A, double* B) {
    for (int64_t c = 0; c < k; ++c)
        for (int32_t j = 1; j <= m; ++j) B[c * m + j - 1] = A[c * lda + idx(j) - 1];
}

// Rows of A not named in idx keep their values; if an index is repeated, the later entry wins.
void scatter_rows_by_index(int64_t lda, int32_t m, const Vec<int32_t>& idx, int32_t k, double* A,
                           const double* B) {
    for (int64_t c = 0; c < k; ++c)
        for (int32_t j = 1; j <= m; ++j) A[c * lda + idx(j) - 1] = B[c * m + j - 1];
}

void gather_columns_by_index(int32_t k, const Vec<int32_t>& idx, int32_t m, const double* A,
                             double* B) {
    // The offsets are widened to 64 bits before the product: column 50001 with m = 50000 starts at
    // 2500000000, beyond int32_t.
    for (int32_t i = 1; i <= k; ++i)
        std::copy(A + int64_t{idx(i) - 1} * m, A + int64_t{idx(i)} * m, B + int64_t{i - 1} * m);
}

void scatter_columns_by_index(int32_t k, const Vec<int32_t>& idx, int32_t m, double* A,
                              const double* B) {
    for (int32_t i = 1; i <= k; ++i)
        std::copy(B + int64_t{i - 1} * m, B + int64_t{i} * m, A + int64_t{idx(i) - 1} * m);
}

}  // namespace quarnel
