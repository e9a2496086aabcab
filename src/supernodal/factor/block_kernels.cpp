// Separate kernels for the steps of the left-looking factorization, each dense operation
// through the routine table.
#include "supernodal/factor/block_kernels.h"

#include <algorithm>

#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"

namespace quarnel {

namespace fb = factor_blas;

// Only the lowest bit counts, so a flag of 1 or -1 clears the diagonal and a flag of 2 leaves it.
// The place is 1-based: with lda = 3 the diagonals are A(1), A(5) and A(9).
void zero_flagged_diagonal(int32_t n, Vec<double>& A, int64_t lda, const Vec<int32_t>& flags) {
    for (int32_t i = 1; i <= n; ++i) {
        if (flags(i) & 1) A(int64_t{i} + (int64_t{i} - 1) * lda) = 0.0;
    }
}

void gather_relative_positions(int64_t k, int32_t n, const Vec<int32_t>& idx,
                               const Vec<int32_t>& map, Vec<int32_t>& out) {
    for (int32_t j = 1; j <= n; ++j) out(j) = map(idx(k + j - 1));
}

namespace {

// For i = 1 .. d and each source column: Y(place(o - R(i)) ..) -= x(i, c) * tail.
template <class Place>
void direct_update(int32_t h, int32_t cnt, int32_t d, int64_t k0, int32_t o, int64_t inc,
                   const Vec<double>& X, Vec<double>& Y, const Vec<int32_t>& R, Place place,
                   const kelpo_routines& r) {
    // Row i of the source picks the target column. Its tail lands on consecutive places from that
    // column's diagonal down, so the target rows must follow each other without gaps.
    for (int32_t i = 1; i <= d; ++i) {
        double* const dst = Y.data() + (place(o - R(i)) - 1);
        for (int32_t c = 1; c <= cnt; ++c) {
            // With k0 = 5, inc = 4, i = 2 and c = 2 the offset is 5 + 2 - 2 + 4 = 9, which is
            // X(10).
            const double* x = X.data() + (k0 + i - 2 + (int64_t{c} - 1) * inc);
            // The factor is also the first value of the tail, so the diagonal loses its square.
            fb::axpy(r, h - i + 1, -*x, x, dst);
        }
    }
}

}  // namespace

void ll_direct_update_panel(int32_t h, int32_t cnt, int32_t d, int64_t k0, int32_t o, int64_t inc,
                            const Vec<double>& X, Vec<double>& Y, int32_t np, int32_t b,
                            const Vec<int32_t>& R, const kelpo_routines& r) {
    // panel_diag_place counts columns from 0, hence t - 1; the table form below takes the 1-based
    // t.
    direct_update(
        h, cnt, d, k0, o, inc, X, Y, R, [&](int32_t t) { return panel_diag_place(t - 1, np, b); },
        r);
}

void ll_direct_update_diagpos(int32_t h, int32_t cnt, int32_t d, int64_t k0, int32_t o, int64_t inc,
                              const Vec<block_pos>& E, const Vec<double>& X, Vec<double>& Y,
                              const Vec<int32_t>& R, const kelpo_routines& r) {
    direct_update(
        h, cnt, d, k0, o, inc, X, Y, R, [&](int32_t t) { return E(t); }, r);
}

void ll_update_packed_via_temp(int32_t h, int32_t cnt, int32_t d, int64_t k0, int64_t inc,
                               double alpha, const Vec<double>& X, Vec<double>& Y, int64_t ldY,
                               Vec<double>& T, const kelpo_routines& r) {
    int64_t s = 1;
    for (int32_t i = 1; i <= d; ++i) {
        const int32_t len = h - i + 1;
        for (int32_t c = 1; c <= cnt; ++c) {
            const double* x = X.data() + (k0 + i - 2 + (int64_t{c} - 1) * inc);
            // The sum builds on what T holds, so T must be zero when a column starts.
            fb::axpy(r, len, *x, x, T.data());
        }
        fb::axpy(r, len, alpha, T.data(), Y.data() + (s - 1));
        // Column i wrote only these len values; left in place they would be added into the next
        // column.
        std::fill(T.data(), T.data() + len, 0.0);
        // Packed columns shorten by one each time: for ldY = 4 the diagonals are at 1, 5, 8 and
        // 10.
        s += ldY - i + 1;
    }
}

void ll_direct_update_columns(int32_t a, int32_t f, int32_t len0, int32_t n, int32_t count,
                              const Vec<int64_t>& P, Vec<double>& W, const Vec<int64_t>& Q,
                              const kelpo_routines& r) {
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t t = a + i - 1, len = len0 - i + 1;
        for (int32_t j = f; j < f + n; ++j) {
            // With P(j) = 10, Q(j) = 5 and len = 3 the offset is 11, so x covers W(12) to W(14),
            // the end of column j.
            const double* x = W.data() + (P(j) + Q(j) - len - 1);
            fb::axpy(r, len, -*x, x, W.data() + (P(t) - 1));
        }
    }
}

void kachman_dense_unblocked(int32_t n, double* A, int64_t lda, double tol_abs, double tol_rel,
                             int32_t& lost, const double* ref, int32_t* flags,
                             const kelpo_routines& r, int32_t& status) {
    status = 0;
    // A failed pivot is replaced, not reported, so status stays 0 and lost carries the outcome.
    // Flags of kept pivots are not written.
    lost = n < 1 ? 0 : kachman_test_columns(n, A, lda, tol_abs, tol_rel, ref, flags, r);
}

void panel_block_potrf(int32_t n, double* A, int32_t b, int32_t np, int32_t& status,
                       const kelpo_routines& r) {
    status = 0;
    for (int32_t p = 0; p < np; ++p) {
        // The last panel may be narrower: n = 10, b = 4, np = 3 gives widths 4, 4, 2 with leading
        // dimensions 12, 8, 4.
        const int32_t q = std::min(b, n - p * b);
        const int64_t ldp = int64_t{np - p} * b;
        double* const C = A + panel_start(p, np, b);
        panel_left_update(A, n, np, b, p, r);
        status = fb::potrf_l(r, q, C, ldp);
        if (status != 0) return;
        // The solve runs over the padded height: in that example the first panel has 8 rows below,
        // of which 6 belong to the matrix.
        if (p < np - 1) fb::trsm_rltn(r, ldp - b, q, C, ldp, C + b, ldp);
    }
}

}  // namespace quarnel
