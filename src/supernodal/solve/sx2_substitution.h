// Forward, diagonal and backward substitution with the supernodal factor, for one vector and
// for a group of right-hand sides held side by side per equation (equation-major block).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// The factor arrays that every substitution and product kernel reads, by reference. The
// kernels read no module state, so calls on one factor from several threads are safe.
struct sx2_factor_view {
    int32_t neq = 0;
    int32_t ns = 0;
    int32_t ps = 0;  // panel size with which the blocks were laid out
    const Vec<int64_t>* EXTLNZ = nullptr;
    const Vec<int64_t>* XBSUB = nullptr;
    const Vec<int32_t>* BSUB = nullptr;
    const Vec<block_pos>* EXIDIAG = nullptr;
    const Vec<double>* ELNZ = nullptr;
    const Vec<int32_t>* snode = nullptr;
    const Vec<int32_t>* iszero = nullptr;
};
// The view of the solver's factor with the layout panel size it was built with.
sx2_factor_view sx2_view(const sx2_factor& f, int32_t neq, int32_t ns);

// One column's values: the diagonal d, the values L(j+1 .. last, j) below it inside the
// supernode (contiguous in both layouts) and, in the column layout, the values of the
// supernode's off-diagonal rows (rows[0 .. nb-1]) for this column.
struct sx2_column {
    const double* diag;   // &d(j); diag[i] = L(j+i, j) for i = 1 .. last-j
    int32_t nbelow;       // last - j
    const double* off;    // off[r] = L(rows[r], j), r < nb (nullptr when nb = 0)
    const int32_t* rows;  // the off-diagonal rows (BSUB of the supernode)
    int64_t nb;
};

// An equation takes part when its iszero flag is clear and its diagonal value is greater than
// zero (a NaN is not).
inline bool sx2_active(const sx2_column& c, int32_t flag) { return !flag_set(flag) && *c.diag > 0; }

// Calls fn(j, column) for every column of supernodes in the given order (ascending when
// `forward`, else from the last column of the last supernode down); _of: supernode s alone.
template <class Fn>
void sx2_for_each_column(const sx2_factor_view& v, bool forward, Fn&& fn);
template <class Fn>
void sx2_for_each_column_of(const sx2_factor_view& v, int32_t s, bool forward, Fn&& fn);

// Supernodes in order (ascending when `forward`): the columns of a column-layout supernode go
// to column_fn(j, column) one by one, a panel-layout supernode whole to panel_fn(shape, block).
template <class ColumnFn, class PanelFn>
void sx2_for_each_supernode(const sx2_factor_view& v, bool forward, ColumnFn&& column_fn,
                            PanelFn&& panel_fn) {
    for (int32_t t = 1; t <= v.ns; ++t) {
        const int32_t s = forward ? t : v.ns + 1 - t;
        const snode_shape sh = supernode_shape(*v.snode, *v.XBSUB, s, v.ps);
        if (sh.panel) {
            panel_fn(sh, v.ELNZ->data() + ((*v.EXTLNZ)(s)-1));
        } else {
            sx2_for_each_column_of(v, s, forward, column_fn);
        }
    }
}

// Right-hand sides with any spacing: the value of equation j in right-hand side r (1-based) at
// X[(j-1) es + (r-1) rs]. Equation-major blocks have es = nrhs, rs = 1; columns of an array
// with leading dimension ld have es = 1, rs = ld; its rows es = ld, rs = 1.
struct sx2_rhs {
    double* X;
    int64_t es;
    int64_t rs;
    int32_t nrhs;
    double* row(int32_t j) const { return X + (j - 1) * es; }
};
// The right-hand sides of an array whose first index steps by s1 and second by s2: equation j of
// right-hand side k at (j, k), or at (k, j) with trans.
inline sx2_rhs sx2_rhs_layout(bool trans, int32_t nrhs, double* B, int64_t s1, int64_t s2) {
    return trans ? sx2_rhs{B, s2, s1, nrhs} : sx2_rhs{B, s1, s2, nrhs};
}
// One column of the forward (lower) and backward (upper) substitution on every right-hand
// side: an inactive equation's values become 0 and pass nothing on.
void sx2_lower_column(const sx2_column& c, int32_t j, int32_t flag, const sx2_rhs& B, bool ldl);
void sx2_upper_column(const sx2_column& c, int32_t j, int32_t flag, const sx2_rhs& B, bool ldl);

// w := L^-1 w (LDL: unit L; Cholesky: divided by the diagonal), in place, factor order.
// Inactive equations end as zero and pass nothing on; a zero w(j) is skipped.
// status 0, or 1 when neq < 1. cost: O(|L|) at most.
void solve_sx2_lower(const sx2_factor_view& v, double* w, bool ldl, int32_t& status);
// w := L^-T w, in place, with the same rules.
void solve_sx2_upper(const sx2_factor_view& v, double* w, bool ldl, int32_t& status);
// w := D^-1 w for an LDL factor; inactive or zero components become 0. status 1 when neq < 1.
void solve_sx2_diag(const sx2_factor_view& v, double* w, int32_t& status);

// The same three steps for nrhs right-hand sides held equation-major (the nrhs values of
// equation j at X[(j-1)*nrhs ..]). status 0, or 1 when neq < 1 or nrhs < 1. The diagonal step
// does nothing for a Cholesky factor.
void solve_sx2_lower_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                           int32_t& status);
void solve_sx2_diag_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                          int32_t& status);
void solve_sx2_upper_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                           int32_t& status);

// ---- implementation of the column walk --------------------------------------------------
template <class Fn>
void sx2_for_each_column(const sx2_factor_view& v, bool forward, Fn&& fn) {
    for (int32_t t = 1; t <= v.ns; ++t) {
        sx2_for_each_column_of(v, forward ? t : v.ns + 1 - t, forward, fn);
    }
}

template <class Fn>
void sx2_for_each_column_of(const sx2_factor_view& v, int32_t s, bool forward, Fn&& fn) {
    const Vec<int32_t>& snode = *v.snode;
    const Vec<int64_t>& XBSUB = *v.XBSUB;
    const double* elnz = v.ELNZ->data();
    const int32_t* bsub = v.BSUB->data();
    {
        const int32_t f = snode(s);
        const int32_t l = snode(s + 1) - 1;
        const int64_t nt = l - f + 1;
        const int64_t nb = XBSUB(s + 1) - XBSUB(s);
        const double* block = elnz + ((*v.EXTLNZ)(s)-1);
        for (int64_t u = 0; u < nt; ++u) {
            const int64_t k = forward ? u : nt - 1 - u;
            const int32_t j = f + static_cast<int32_t>(k);
            sx2_column c;
            c.diag = block + ((*v.EXIDIAG)(j)-1);
            c.nbelow = l - j;
            c.nb = is_panel_supernode(nb, nt, v.ps) ? 0 : nb;
            c.off = c.nb > 0 ? block + nt * nt + k * nb : nullptr;
            c.rows = c.nb > 0 ? bsub + (XBSUB(s) - 1) : nullptr;
            fn(j, c);
        }
    }
}

}  // namespace quarnel
