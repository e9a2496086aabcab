// The separate-solution solver: checks, copies into and out of factor order, the three
// kernels, and the flagged triangular solve.
#include "supernodal/solve/kelpo_msolve_bx.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "dense/blas_lapack.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/solve/kelpo_solve.h"
#include "supernodal/solve/sx2_solve_kernels.h"

namespace quarnel {

// Solves for many right-hand sides at once and puts the solutions in an array of their own.
// kelpo_msolve_bx copies B into a work array in factor order, runs the forward, diagonal and
// backward kernels on it in that order, and scatters the result into X through the same
// permutation. The trans flag fixes the layout for the whole run: an equation is a row of the work
// array when it is false, a column when it is true. On panel supernodes the backward kernel calls
// dtrsm_flagged, so flagged unknowns come out as 0 and pass nothing on.
void dtrsm_flagged(char side, char uplo, char transa, char diag, int32_t m, int32_t n, double alpha,
                   const double* A, int64_t lda, double* B, int64_t ldb, const int32_t* flags) {
    side = static_cast<char>(std::toupper(side));
    uplo = static_cast<char>(std::toupper(uplo));
    transa = static_cast<char>(std::toupper(transa));
    diag = static_cast<char>(std::toupper(diag));
    const bool lside = side == 'L';
    const int64_t nrowa = lside ? m : n;
    const bool nounit = diag == 'N', upper = uplo == 'U';
    // info takes the position of the first bad argument in the parameter list; alpha, A and B, at
    // 7, 8 and 10, are not checked, so lda reports 9 and ldb 11.
    int info = 0;
    if (!lside && side != 'R') {
        info = 1;
    } else if (!upper && uplo != 'L') {
        info = 2;
    } else if (transa != 'N' && transa != 'T' && transa != 'C') {
        info = 3;
    } else if (diag != 'U' && diag != 'N') {
        info = 4;
    } else if (m < 0) {
        info = 5;
    } else if (n < 0) {
        info = 6;
    } else if (lda < std::max<int64_t>(1, nrowa)) {
        info = 9;
    } else if (ldb < std::max<int64_t>(1, m)) {
        info = 11;
    }
    if (info != 0) blas_illegal_argument("DTRSM ", info);
    if (m == 0 || n == 0) return;
    auto a = [&](int64_t i, int64_t j) { return A[(j - 1) * lda + (i - 1)]; };
    auto b = [&](int64_t i, int64_t j) -> double& { return B[(j - 1) * ldb + (i - 1)]; };
    // Only the lowest bit of a flag word counts, and flags needs one entry per unknown: m for side
    // L, n for side R.
    auto flagged = [&](int64_t i) { return (flags[i - 1] & 1) != 0; };
    auto scale_col = [&](int64_t j, double s) {
        for (int64_t i = 1; i <= m; ++i) b(i, j) = s * b(i, j);
    };
    // With alpha 0 the result is 0 whatever A and the flags hold, so neither is read.
    if (alpha == 0.0) {
        for (int64_t j = 1; j <= n; ++j)
            for (int64_t i = 1; i <= m; ++i) b(i, j) = 0.0;
        return;
    }
    if (lside) {
        if (transa == 'N') {
            // B := alpha inv(A) B, rows in the order of the substitution.
            for (int64_t j = 1; j <= n; ++j) {
                if (alpha != 1.0) scale_col(j, alpha);
                for (int64_t t = 1; t <= m; ++t) {
                    // The unknown that depends on no other comes first: with m = 4, k runs 4, 3,
                    // 2, 1 for an upper A and 1, 2, 3, 4 for a lower one.
                    const int64_t k = upper ? m + 1 - t : t;
                    // Leaving before the updates keeps a flagged unknown out of the rows still to
                    // be solved; whatever earlier unknowns subtracted from its own row is dropped.
                    if (flagged(k)) {
                        b(k, j) = 0.0;
                        continue;
                    }
                    // A zero changes no later row, so its updates are skipped and a(k, k) is not
                    // read.
                    if (b(k, j) == 0.0) continue;
                    if (nounit) b(k, j) = b(k, j) / a(k, k);
                    if (upper) {
                        for (int64_t i = 1; i < k; ++i) b(i, j) -= b(k, j) * a(i, k);
                    } else {
                        for (int64_t i = k + 1; i <= m; ++i) b(i, j) -= b(k, j) * a(i, k);
                    }
                }
            }
        } else {
            // B := alpha inv(A') B.
            for (int64_t j = 1; j <= n; ++j) {
                for (int64_t t = 1; t <= m; ++t) {
                    // Transposing turns the order round: a lower A is now solved from the last row
                    // up, so each b(k, j) in the sums below is already final.
                    const int64_t i = upper ? t : m + 1 - t;
                    if (flagged(i)) {
                        b(i, j) = 0.0;
                        continue;
                    }
                    // alpha goes on the right-hand side here; the unknowns subtracted next already
                    // carry it.
                    double temp = alpha * b(i, j);
                    if (upper) {
                        for (int64_t k = 1; k < i; ++k) temp -= a(k, i) * b(k, j);
                    } else {
                        for (int64_t k = i + 1; k <= m; ++k) temp -= a(k, i) * b(k, j);
                    }
                    if (nounit) temp = temp / a(i, i);
                    b(i, j) = temp;
                }
            }
        }
        return;
    }
    if (transa == 'N') {
        // B := alpha B inv(A), columns in the order of the substitution.
        for (int64_t t = 1; t <= n; ++t) {
            const int64_t j = upper ? t : n + 1 - t;
            if (flagged(j)) {
                for (int64_t i = 1; i <= m; ++i) b(i, j) = 0.0;
                continue;
            }
            if (alpha != 1.0) scale_col(j, alpha);
            // k0 .. k1 are the columns solved so far: for n = 3 and a lower A, j = 3 has an empty
            // range and j = 2 subtracts column 3 only.
            const int64_t k0 = upper ? 1 : j + 1, k1 = upper ? j - 1 : n;
            for (int64_t k = k0; k <= k1; ++k) {
                if (a(k, j) == 0.0) continue;
                for (int64_t i = 1; i <= m; ++i) b(i, j) -= a(k, j) * b(i, k);
            }
            if (nounit) scale_col(j, 1.0 / a(j, j));
        }
        return;
    }
    // B := alpha B inv(A').
    for (int64_t t = 1; t <= n; ++t) {
        const int64_t k = upper ? n + 1 - t : t;
        if (flagged(k)) {
            for (int64_t i = 1; i <= m; ++i) b(i, k) = 0.0;
            continue;
        }
        if (nounit) scale_col(k, 1.0 / a(k, k));
        const int64_t j0 = upper ? 1 : k + 1, j1 = upper ? k - 1 : n;
        for (int64_t j = j0; j <= j1; ++j) {
            if (a(j, k) == 0.0) continue;
            const double temp = a(j, k);
            for (int64_t i = 1; i <= m; ++i) b(i, j) -= temp * b(i, k);
        }
        // Scaling waits until column k has been spread: the open columns get alpha on their own
        // turn, and scaling first would apply it to them twice.
        if (alpha != 1.0) scale_col(k, alpha);
    }
}

void permute_rhs_bx_iszero(bool trans, int32_t neq, int32_t nrhs, const Vec<int32_t>& perm,
                           MatRef<const double> B, MatRef<double> W, const Vec<int32_t>* iszero) {
    for (int32_t k = 1; k <= neq; ++k) {
        // The flag belongs to the factor position k, not to the caller's equation perm(k), so it
        // is read with k itself.
        const bool zero = iszero != nullptr && flag_set((*iszero)(k));
        for (int32_t r = 1; r <= nrhs; ++r) {
            if (trans) {
                W(r, k) = zero ? 0.0 : B(r, perm(k));
            } else {
                W(k, r) = zero ? 0.0 : B(perm(k), r);
            }
        }
    }
}

void permute_rhs_bx(bool trans, int32_t neq, int32_t nrhs, const Vec<int32_t>& perm,
                    MatRef<const double> B, MatRef<double> W) {
    permute_rhs_bx_iszero(trans, neq, nrhs, perm, B, W, nullptr);
}

void solve_sx2_lower_bx(const sx2_factor_view& v, bool trans, int32_t nrhs, double* W, int64_t ld,
                        bool ldl, const kelpo_routines& routines, int32_t& status) {
    sx2_lower_msolve_blas(v, trans, nrhs, W, ld, ldl, routines, status);
}

void solve_sx2_diag_bx(const sx2_factor_view& v, bool trans, int32_t nrhs, double* W, int64_t ld,
                       bool ldl, int32_t& status) {
    status = 0;
    if (!ldl) return;
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    const Vec<int32_t>& iszero = *v.iszero;
    const sx2_rhs R = sx2_rhs_layout(trans, nrhs, W, 1, ld);
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        double* xj = R.row(j);
        const bool active = sx2_active(c, iszero(j));
        // The quotient is formed only for an active column, so a diagonal that sx2_active turns
        // down is never divided by.
        for (int64_t r = 0; r < nrhs; ++r) xj[r * R.rs] = active ? xj[r * R.rs] / *c.diag : 0.0;
    });
}

void solve_sx2_upper_bx(const sx2_factor_view& v, bool trans, int32_t nrhs, double* W, int64_t ld,
                        bool ldl, const kelpo_routines& r, int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    const sx2_rhs R = sx2_rhs_layout(trans, nrhs, W, 1, ld);
    const int32_t P = v.ps;
    // An LDL factor has a unit L whose D the diagonal kernel has already divided out, so the
    // triangular solve must not divide again; a Cholesky factor divides by its stored diagonal.
    const char dg = ldl ? 'U' : 'N';
    const double one = 1.0, minus_one = -1.0;
    const blas_int m = nrhs, ldw = to_blas_int(ld, "ld"), p = P;
    const blas_on_caller_thread guard;
    auto column = [&](int32_t j, const sx2_column& c) {
        sx2_upper_column(c, j, iszero(j), R, ldl);
    };
    sx2_for_each_supernode(v, false, column, [&](const snode_shape& sh, const double* block) {
        const int32_t np = sh.npanels, nc = sh.ncols;
        // Unknowns of a panel depend on those of later panels, so the last panel is solved first
        // and then subtracted from every earlier one.
        for (int32_t q = np - 1; q >= 0; --q) {
            const blas_int pc = std::min(P, nc - q * P);
            // Panel q stores only the rows from its own diagonal block down, so its leading
            // dimension shrinks with q. With P = 4, nc = 10 and np = 3, panel 0 has pc = 4 and ldq
            // = 12, panel 2 has pc = 2 and ldq = 4.
            const int64_t ldq = int64_t{P} * (np - q);
            const double* A = block + panel_start(q, np, P);
            const int32_t j0 = sh.first + q * P;
            double* Wq = R.row(j0);
            // iszero counts from 1, so this pointer makes flags[0] the flag of equation j0, the
            // first unknown of the panel.
            const int32_t* flags = iszero.data() + (j0 - 1);
            if (!trans) {
                // With equations as rows, L' is applied from the left; with equations as columns
                // the same system is transposed, which puts L untransposed on the right.
                dtrsm_flagged('L', 'L', 'T', dg, pc, m, 1.0, A, ldq, Wq, ld, flags);
            } else {
                dtrsm_flagged('R', 'L', 'N', dg, m, pc, 1.0, A, ldq, Wq, ld, flags);
            }
            for (int32_t t = q - 1; t >= 0; --t) {
                const blas_int lds = to_blas_int(int64_t{P} * (np - t), "lda");
                // The block coupling panels q and t lies (q - t) * P rows down in panel t: 8 rows
                // for q = 2, t = 0, P = 4. Panel t is never the last one, so it has the full P
                // columns, and only q can be narrower.
                const double* Lqt = block + panel_start(t, np, P) + int64_t{q - t} * P;
                double* Wt = R.row(sh.first + t * P);
                if (!trans) {
                    r.dgemm("T", "N", &p, &m, &pc, &minus_one, Lqt, &lds, Wq, &ldw, &one, Wt, &ldw,
                            1, 1);
                } else {
                    r.dgemm("N", "N", &m, &p, &pc, &minus_one, Wq, &ldw, Lqt, &lds, &one, Wt, &ldw,
                            1, 1);
                }
            }
        }
    });
}

void kelpo_msolve_bx(bool trans, int32_t nrhs, MatRef<const double> B, MatRef<double> X,
                     int32_t& status, std::optional<int32_t> msglevel) {
    const kelpo_module_state& m = kelpo_module();
    const Vec<int64_t>& ip = m.kelpo_int_params;
    if (ip(IP_STATE) != STAT_NUMFAC) {
        status = kelpo_status::invalid_step;
        return;
    }
    const int64_t rows = std::max<int64_t>(B.nrow, 0), cols = std::max<int64_t>(B.ncol, 0);
    const int32_t neq = low32(ip(IP_NEQ));
    const bool fits = trans ? (rows >= nrhs && cols >= neq) : (cols >= nrhs && rows >= neq);
    if (X.nrow != B.nrow || X.ncol != B.ncol || !fits) {
        status = kelpo_status::size_mismatch;
        return;
    }
    const bool talk = std::abs(msglevel.value_or(0)) >= 3;
    if (talk) print_msolve_header(nrhs, trans, rows, cols);
    const double cpu0 = process_cpu_seconds();
    const int32_t tick0 = system_clock_count();
    // status is set to the failure that the next stage could meet, so the early returns below need
    // not set it; only the last line turns it into ok.
    status = kelpo_status::no_memory;
    std::vector<double> work;
    try {
        work.assign(static_cast<size_t>(rows * cols), 0.0);
    } catch (const std::bad_alloc&) {
        return;
    }
    const int64_t ld = rows;
    // The leading dimension is kept at 1 or more even when the array has no rows.
    const MatRef<double> W{work.data(), rows, cols, std::max<int64_t>(ld, 1)};
    const sx2_factor& f = m.factor;
    const bool ldl = ip(IP_FACTOR_TYPE) != type_LL;
    status = kelpo_status::solve_trouble;
    if (ip(IP_CONSTRAINTS) < 1) {
        permute_rhs_bx(trans, neq, nrhs, f.perm, B, W);
    } else {
        // Without an allocated flag array the null pointer makes this a plain permutation, even
        // with constraints present.
        permute_rhs_bx_iszero(trans, neq, nrhs, f.perm, B, W,
                              f.iszero.allocated() ? &f.iszero : nullptr);
    }
    // B has been copied by now, which is what lets X share its storage; clearing any earlier would
    // destroy the right-hand sides.
    for (int64_t j = 1; j <= X.ncol; ++j)
        for (int64_t i = 1; i <= X.nrow; ++i) X(i, j) = 0.0;
    const sx2_factor_view v = sx2_view(f, neq, low32(ip(IP_NS)));
    const kelpo_routines rt = kelpo_routine_table(ip(IP_AXPY_CHOICE));
    int32_t st = 0;
    if (talk) console_line(" - lower solution");
    solve_sx2_lower_bx(v, trans, nrhs, work.data(), W.ld, ldl, rt, st);
    if (st != 0) return;
    if (talk) console_line(" - diagonal solution");
    solve_sx2_diag_bx(v, trans, nrhs, work.data(), W.ld, ldl, st);
    if (st != 0) return;
    if (talk) console_line(" - upper solution");
    solve_sx2_upper_bx(v, trans, nrhs, work.data(), W.ld, ldl, rt, st);
    if (st != 0) return;
    // This undoes the copy into factor order: if perm(1) is 3, position 1 was filled from equation
    // 3 and now goes back to it.
    for (int32_t k = 1; k <= neq; ++k) {
        for (int32_t r = 1; r <= nrhs; ++r) {
            if (trans) {
                X(r, f.perm(k)) = W(r, k);
            } else {
                X(f.perm(k), r) = W(k, r);
            }
        }
    }
    store_solve_times(cpu0, tick0);
    status = kelpo_status::ok;
}

}  // namespace quarnel
