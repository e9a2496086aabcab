// Left-looking supernodal Cholesky: descendant lists, DAXPY updates into the factor or a packed
// accumulator, LAPACK diagonal blocks, panels, and the conversion to the LDL form.
#include "supernodal/factor/left_looking.h"

#include <algorithm>

#include "supernodal/factor/block_kernels.h"
#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/ll_blocked.h"

namespace quarnel {

namespace fb = factor_blas;

// Computes a sparse Cholesky factor in place, supernode by supernode from left to right. The sweep
// keeps linked lists of earlier supernodes that still have rows to apply; at supernode k it
// applies their pending rows, requeues them under their next target, then hands the block to a
// factorising callback and queues k itself. Panel targets are updated directly, column-layout ones
// through a packed accumulator in a work array that must be zero again before the next supernode.
// The kernel supplies the callback or takes the blocked level-3 route. Conversion to LDL comes
// last, because the updates multiply values of the unconverted L.
int32_t left_looking_sweep(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                           const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                           int32_t maxcolcnt, int32_t ns, const Vec<int32_t>& snode,
                           const Vec<int32_t>& sol2snode, int64_t maxMEM, const kelpo_routines& r,
                           const ll_block_step& factorise, const ll_sweep_hooks* hooks) {
    // link(j): before j is factorised the head of the list of supernodes still to update j,
    // afterwards j's successor on the list it was put on.
    Vec<int32_t> link(ns, 0), remaining(ns, 0), relpos(neq, 0);
    Vec<int32_t> relmap(std::max(maxcolcnt, 1), 0);
    // Holds k's packed accumulator followed by one temporary column, so maxMEM must cover the two
    // together for the largest case. Every step that writes here zeroes what it used, which lets
    // the next supernode start without a clear.
    Vec<double> work(std::max<int64_t>(maxMEM, 1), 0.0);
    double* const W = work.data();

    for (int32_t k = 1; k <= ns; ++k) {
        const snode_shape sh = supernode_shape(snode, XBSUB, k, P);
        const int32_t f = sh.first, l = sh.last, nc = sh.ncols;
        const int64_t nr = sh.nrows_below, w = nc + nr;
        // Relative positions in k's row list, counted from its bottom row.
        for (int32_t i = 0; i < nc; ++i) relpos(f + i) = static_cast<int32_t>(w - 1 - i);
        // With nc = 3 and nr = 2 the columns get 4, 3, 2 and the rows below 1, 0. Entries left by
        // earlier supernodes are not cleared, so relpos may be read just for rows in k's own list.
        for (int64_t j = 0; j < nr; ++j)
            relpos(BSUB(XBSUB(k) + j)) = static_cast<int32_t>(nr - 1 - j);
        double* const block = ELNZ.data() + (EXTLNZ(k) - 1);
        // Size of the packed trapezoid: for nc = 3 and nr = 2 it is 6 + 6 = 12, the column lengths
        // 5 + 4 + 3. A panel-layout block takes its updates directly, so its temporary column
        // starts at the front of W.
        const int64_t Dk = sh.panel ? 0 : nr * nc + int64_t{nc} * (nc + 1) / 2;
        double* const tmp = W + Dk;
        bool accumulated = false;
        if (hooks && hooks->before_updates) hooks->before_updates(k);

        for (int32_t F = link(k); F != 0;) {
            // Read the successor now: push_update_list below overwrites link(F) when F moves to
            // another list.
            const int32_t Fnext = link(F);
            const int32_t n = remaining(F);
            const int32_t ncF = snode(F + 1) - snode(F);
            const int64_t nrF = XBSUB(F + 1) - XBSUB(F);
            const int32_t* const rows = BSUB.data() + (XBSUB(F + 1) - n - 1);  // r(0 .. n-1)
            // Skips F's square diagonal block and the nrF - n rows already applied to earlier
            // targets. The product is taken in 64 bits because ncF squared may not fit in 32.
            const int64_t pos = EXTLNZ(F) + int64_t{ncF} * ncF + nrF - n;
            const double* const LF = ELNZ.data() + (pos - 1);  // LF(t, m) = LF[t + (m-1) nrF]
            int32_t V = 0;
            while (V < n && rows[V] <= l) ++V;
            for (int32_t t = 0; t < n; ++t) relmap(t + 1) = relpos(rows[t]);
            // The positions fall strictly, so their span equals n just when there is no gap: 4, 3,
            // 2 spans 3 and is contiguous, while 4, 3, 1 spans 4 for three rows and is not.
            const bool contiguous = relmap(1) - relmap(n) + 1 == n;

            if (contiguous && sh.panel) {
                // The rows are consecutive in k's columns: straight into the block.
                for (int32_t u = 0; u < V; ++u) {
                    const int32_t d = rows[u] - f + 1;
                    double* const dst = block + panel_offset(d, d, sh.npanels, P);
                    for (int64_t m = 0; m < ncF; ++m) {
                        const double* x = LF + u + m * nrF;
                        // The first value of the tail, x[0], is F's entry in the target column's
                        // own row, so it serves as the multiplier. Starting at the diagonal leaves
                        // the upper triangle untouched.
                        fb::axpy(r, n - u, -*x, x, dst);
                    }
                }
            } else if (sh.panel) {
                scatter_panel_update(n, ncF, V, pos, nc, nrF, ELNZ, block, sh.npanels, P, relmap,
                                     tmp, r);
            } else if (!contiguous) {
                test_scatter_packed_update(n, ncF, V, pos, nc, nr, nrF, ELNZ, W, relmap, tmp, r);
                accumulated = accumulated || V > 0;
            } else {
                for (int32_t u = 0; u < V; ++u) {
                    const int32_t len = n - u;
                    for (int64_t m = 0; m < ncF; ++m) {
                        const double* x = LF + u + m * nrF;
                        fb::axpy(r, len, *x, x, tmp);
                    }
                    const int64_t g = rows[u] - f;
                    // Column g starts after g columns of lengths w, w - 1, and so on: with w = 5
                    // and g = 2 the offset is 10 - 1 = 9 = 5 + 4. The sum is added here with a
                    // plus sign, since the whole accumulator is subtracted from the block later.
                    fb::axpy(r, len, 1.0, tmp, W + (g * w - g * (g - 1) / 2));
                    std::fill(tmp, tmp + len, 0.0);
                }
                accumulated = accumulated || V > 0;
            }
            // rows[V] lies beyond l, so F goes to a later supernode and never back onto the list
            // being walked.
            if (V < n) push_update_list(F, sol2snode(rows[V]), link);
            remaining(F) = std::max(n - V, 0);
            if (hooks && hooks->after_update) hooks->after_update(k, F);
            F = Fnext;
        }

        if (hooks && hooks->after_updates) hooks->after_updates(k);
        // Must come before factorise, which needs both the updated block and a zero work array.
        if (accumulated) subtract_packed_accumulator(nc, nr, block, W);

        const int32_t code = factorise(k, sh, block, W);
        if (code != 0) return code;

        if (nr > 0) {
            // From here link(k) changes meaning from list head to successor. That is sound because
            // k's own list has been used up and later pushes go to supernodes after k.
            push_update_list(k, sol2snode(BSUB(XBSUB(k))), link);
            remaining(k) = static_cast<int32_t>(nr);
        } else {
            remaining(k) = 0;
        }
    }
    return 0;
}

void collect_update_list(int32_t J, Vec<int32_t>& link, Vec<int32_t>& remaining, int32_t& count,
                         Vec<int32_t>& updaters, Vec<int32_t>& left, const Vec<int32_t>& /*spare*/,
                         const Vec<int32_t>& sol2snode, const Vec<int64_t>& XBSUB,
                         const Vec<int32_t>& BSUB, int32_t l) {
    count = 0;
    for (int32_t K = link(J); K != 0;) {
        updaters(++count) = K;
        const int32_t n = remaining(K);
        const int64_t first = XBSUB(K + 1) - n;  // K's first pending row in BSUB
        int32_t q = 0;
        while (q < n && BSUB(first + q) <= l) ++q;
        // The successor first: moving K on relinks it.
        const int32_t next = link(K);
        // Rows up to l belong to J, so the next pending row names a later supernode. The rows must
        // be ascending for the count q to be right.
        if (q < n) push_update_list(K, sol2snode(BSUB(first + q)), link);
        remaining(K) = std::max(n - q, 0);
        left(count) = remaining(K);
        K = next;
    }
}

void subtract_packed_accumulator(int32_t nc, int64_t nr, double* block, double* acc) {
    for (int64_t g = 0; g < nc; ++g) {
        double* diag = block + g * nc + g;
        for (int64_t i = 0; i < nc - g; ++i) {
            diag[i] -= acc[i];
            acc[i] = 0.0;
        }
        acc += nc - g;
        // The rows below are a separate nr-row rectangle after the nc x nc square, whereas the
        // accumulator keeps both parts of a column together; hence two loops per column.
        double* below = block + int64_t{nc} * nc + g * nr;
        for (int64_t i = 0; i < nr; ++i) {
            below[i] -= acc[i];
            acc[i] = 0.0;
        }
        acc += nr;
    }
}

void test_scatter_packed_update(int32_t n, int32_t ncK, int32_t q, int64_t start, int32_t nc,
                                int64_t nr, int64_t nrK, const Vec<double>& ELNZ, double* acc,
                                const Vec<int32_t>& relind, double* temp, const kelpo_routines& r) {
    const double* const LK = ELNZ.data() + (start - 1);
    const int64_t w = nc + nr;
    for (int32_t t = 1; t <= q; ++t) {
        const int32_t len = n - t + 1;
        for (int64_t c = 0; c < ncK; ++c) {
            const double* x = LK + (t - 1) + c * nrK;
            fb::axpy(r, len, *x, x, temp);
        }
        // Column k of the accumulator ends at e(k) = k nr + k (2 nc - k + 1) / 2 (1-based).
        const int64_t k = w - relind(t);
        // Positions count from the bottom, so they are subtracted from the column's last place.
        // With nc = 3, nr = 2 and relind(t) = 3, k is 2 and end is acc + 8; the diagonal falls at
        // 8 - 3 = 5, just after the first column's five values.
        double* const end = acc + (k * nr + k * (2 * nc - k + 1) / 2) - 1;
        for (int32_t j = 0; j < len; ++j) *(end - relind(t + j)) += temp[j];
        std::fill(temp, temp + len, 0.0);
    }
}

namespace {

// The non-contiguous update of a panel-layout target: for t = 1 .. q the sum over the source's
// columns goes to tmp, then leaves the target column's values from its diagonal place
// diag_place(d) (0-based, d the 1-based target column) down, rows picked by relind.
template <class DiagPlace>
void scatter_into_panels(int32_t n, int32_t ncK, int32_t q, int64_t start, int32_t nc, int64_t nrK,
                         const Vec<double>& ELNZ, double* block, const Vec<int32_t>& relind,
                         double* tmp, const kelpo_routines& r, DiagPlace diag_place) {
    const double* const LK = ELNZ.data() + (start - 1);
    for (int32_t t = 1; t <= q; ++t) {
        const int32_t len = n - t + 1;
        for (int64_t c = 0; c < ncK; ++c) {
            const double* x = LK + (t - 1) + c * nrK;
            fb::axpy(r, len, *x, x, tmp);
        }
        // The number of rows below does not enter, as a panel-layout target has none: position nc
        // - 1 gives column 1. Values of one column are adjacent within its panel, so a difference
        // of positions is the distance from the diagonal.
        double* const diag = block + diag_place(nc - relind(t));
        for (int32_t j = 0; j < len; ++j) {
            diag[relind(t) - relind(t + j)] -= tmp[j];
            tmp[j] = 0.0;
        }
    }
}

}  // namespace

void scatter_panel_update(int32_t n, int32_t ncF, int32_t V, int64_t pos, int32_t nc, int64_t nrF,
                          const Vec<double>& ELNZ, double* block, int32_t nb, int32_t P,
                          const Vec<int32_t>& relmap, double* tmp, const kelpo_routines& r) {
    scatter_into_panels(n, ncF, V, pos, nc, nrF, ELNZ, block, relmap, tmp, r,
                        [&](int64_t d) { return panel_offset(d, d, nb, P); });
}

// Shares the scatter loop with scatter_panel_update; the table's 1-based places are turned into
// the 0-based offsets that loop expects.
void test_scatter_panel_update(int32_t n, int32_t ncK, int32_t q, int64_t start, int32_t nc,
                               int64_t nrK, const block_pos* D, const Vec<double>& ELNZ,
                               double* block, int32_t /*np*/, int32_t /*P*/,
                               const Vec<int32_t>& relind, double* temp, const kelpo_routines& r) {
    scatter_into_panels(n, ncK, q, start, nc, nrK, ELNZ, block, relind, temp, r,
                        [&](int64_t d) { return D[d - 1] - 1; });
}

void panel_left_update(double* block, int32_t nc, int32_t nb, int32_t P, int32_t p,
                       const kelpo_routines& r) {
    double* const C = block + panel_start(p, nb, P);
    const int64_t ldp = int64_t{nb - p} * P;
    for (int32_t m = 0; m < p; ++m) {
        const int64_t ldm = int64_t{nb - m} * P;
        const double* X = block + panel_start(m, nb, P) + int64_t{p - m} * P;
        // X supplies both factors, its first P rows being the rows of panel p. With P = 4, nb = 3,
        // nc = 10 and p = 2, panel 0 has leading dimension 12 and is entered 8 rows down, and 2
        // rows of C are updated. Panels before p must already be final.
        fb::gemm_nt(r, nc - int64_t{p} * P, P, P, -1.0, X, ldm, X, ldm, 1.0, C, ldp);
    }
}

void supernodal_sx2_ll(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                       const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P, int32_t maxcolcnt,
                       int32_t ns, const Vec<int32_t>& snode, bool ldl,
                       const Vec<int32_t>& sol2snode, int64_t maxMEM, const kelpo_routines& r,
                       int32_t& rank, int32_t& flag, ll_update_form form) {
    rank = neq;
    flag = 0;
    if (form == ll_update_form::level3) {
        int32_t replaced = 0;
        flag = left_looking_blocked(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, maxcolcnt, ns, snode,
                                    sol2snode, r, ll_pivoting{}, replaced);
        // Done after the full sweep and only on success, since descendants' updates need L with
        // its original diagonal.
        if (flag == 0 && ldl) convert_sx2_ll_to_ldl_threads(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
        return;
    }
    auto factorise = [&](int32_t, const snode_shape& sh, double* block, double*) -> int32_t {
        const int32_t nc = sh.ncols;
        if (!sh.panel) {
            const int32_t info = fb::potrf_l(r, nc, block, nc);
            if (info != 0) return info;
            if (sh.nrows_below > 0) {
                // Solves against the triangle DPOTRF has just produced, so it must follow a
                // successful factorisation.
                fb::trsm_rltn(r, sh.nrows_below, nc, block, nc, block + int64_t{nc} * nc,
                              sh.nrows_below);
            }
            return 0;
        }
        int32_t info = 0;
        panel_block_potrf(nc, block, P, sh.npanels, info, r);
        return info;
    };
    const blas_on_caller_thread guard;
    flag = left_looking_sweep(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, maxcolcnt, ns, snode, sol2snode,
                              maxMEM, r, factorise);
    if (flag != 0) return;
    if (ldl) convert_sx2_ll_to_ldl(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
}

void convert_supernode_to_ldl(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              Vec<double>& ELNZ, int32_t P, int32_t s, const Vec<int32_t>& snode,
                              const kelpo_routines& r) {
    const snode_shape sh = supernode_shape(snode, XBSUB, s, P);
    double* const block = ELNZ.data() + (EXTLNZ(s) - 1);
    const int64_t nc = sh.ncols, nr = sh.nrows_below;
    for (int64_t c = 0; c < nc; ++c) {
        const block_pos dpos = sh.panel ? panel_diag_place(c, sh.npanels, P) - 1 : c * (nc + 1);
        const double d = block[dpos];
        // Written as a negated comparison so that a NaN diagonal is skipped too, along with zero
        // and negative ones.
        if (!(d > 0.0)) continue;
        // d was saved first, so the scaling still uses the old diagonal: a column 2, 4, 6 becomes
        // 4, 2, 3.
        block[dpos] = d * d;
        if (nc - c - 1 > 0) fb::scal(r, nc - c - 1, 1.0 / d, block + dpos + 1);
        if (!sh.panel && nr > 0) fb::scal(r, nr, 1.0 / d, block + nc * nc + c * nr);
    }
}

void convert_sx2_ll_to_ldl(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB, Vec<double>& ELNZ,
                           int32_t P, int32_t ns, const Vec<int32_t>& snode,
                           const kelpo_routines& r) {
    const blas_on_caller_thread guard;
    // Each conversion touches its own supernode's block alone, so the order of the loop does not
    // matter.
    for (int32_t s = 1; s <= ns; ++s) convert_supernode_to_ldl(EXTLNZ, XBSUB, ELNZ, P, s, snode, r);
}

}  // namespace quarnel
