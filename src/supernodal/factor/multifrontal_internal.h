// Pieces the multifrontal sweep shares with its assembly helpers: the update-stack record, an
// update held full or in the panel layout, a front as assembly target, and the extend-add.
#pragma once

#include <cstdint>

#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// One update on the stack: the supernode that consumes it and its 1-based extents on the index
// and value stacks. Record 0 is all zero and ends every pop.
struct mf_record {
    int64_t parent = 0;
    int64_t i0 = 0, i1 = 0;  // first and last relative index
    int64_t v0 = 0, v1 = 0;  // first and last packed value
};

// An update of order n: full (leading dimension n) when pos is null, else in the panel layout
// with pos[i-1] the 1-based place of column i's diagonal. at(k, i), k >= i, 1-based.
struct mf_update {
    double* base;
    int32_t n;
    const block_pos* pos;
    double& at(int64_t k, int64_t i) const {
        return pos == nullptr ? base[(i - 1) * n + (k - 1)] : base[pos[i - 1] - 1 + (k - i)];
    }
};

// Where an update's entries go. A column-layout front: T (nc x nc), B (nr x nc) and the
// trailing update U; a panel-layout block (D set): entry (r, c) at block[D[c-1] - 1 + r - c].
struct mf_target {
    int32_t nc;
    int64_t nr;
    double* T;
    double* B;
    const block_pos* D;
    mf_update U;
};

// Extend-add: for i = 1 .. n and k = i .. n, the source entry src(k, i) is added at front row
// rel[k-1], column rel[i-1], and set to 0. m = the leading relative indices <= nc: rows k <= m
// go to T, columns i <= m with k > m to B, the rest to U.
template <class Src>
void mf_assemble(int32_t n, const int32_t* rel, const mf_target& g, Src&& src) {
    if (g.D != nullptr) {
        for (int64_t i = 1; i <= n; ++i) {
            const int64_t ci = rel[i - 1];
            double* col = g.T + (g.D[ci - 1] - 1 - ci);
            for (int64_t k = i; k <= n; ++k) {
                double& v = src(k, i);
                col[rel[k - 1]] += v;
                v = 0.0;
            }
        }
        return;
    }
    int64_t m = 0;
    while (m < n && rel[m] <= g.nc) ++m;
    const int64_t nc = g.nc, nr = g.nr;
    for (int64_t i = 1; i <= n; ++i) {
        const int64_t ci = rel[i - 1];
        if (i <= m) {
            double* tc = g.T + (ci - 1) * nc - 1;
            double* bc = g.B + (ci - 1) * nr - 1 - nc;
            for (int64_t k = i; k <= n; ++k) {
                double& v = src(k, i);
                if (k <= m) {
                    tc[rel[k - 1]] += v;
                } else {
                    bc[rel[k - 1]] += v;
                }
                v = 0.0;
            }
        } else {
            for (int64_t k = i; k <= n; ++k) {
                double& v = src(k, i);
                g.U.at(rel[k - 1] - nc, ci - nc) += v;
                v = 0.0;
            }
        }
    }
}

// The held update (full or panel) and a stacked packed update into a target.
void mf_add_update(const mf_update& u, const int32_t* rel, const mf_target& target);
void mf_add_packed(int32_t n, double* packed, const int32_t* rel, const mf_target& target);

}  // namespace quarnel
