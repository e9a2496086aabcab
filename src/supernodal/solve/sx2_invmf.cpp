// The inverse multifrontal sweep over the supernodes and the sizing of its work storage.
#include "supernodal/solve/sx2_invmf.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "supernodal/solve/invmf_kernels.h"

namespace quarnel {

invmf_sizes invmf_work_sizes(const Vec<int64_t>& XBSUB, int32_t ps, int32_t ns,
                             const Vec<int32_t>& snode, bool ldl, int64_t limC, int64_t blksz,
                             int64_t spdopt, int32_t& flag) {
    invmf_sizes z;
    if (!ldl) {
        flag = 1;
        return z;
    }
    flag = 0;
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        const int64_t nt = sh.ncols, nb = sh.nrows_below;
        z.maxnd = std::max<int32_t>(z.maxnd, sh.ncols);
        z.maxnc = std::max<int32_t>(z.maxnc, static_cast<int32_t>(nb));
        if (sh.panel) continue;
        const int64_t base = nt * (nt + nb);
        const int64_t E = nb > 0 ? (nb + blksz - 1) / blksz : 0;
        const int64_t full_s = base + std::max(nb * nb, nt);
        const int64_t spd_s = base + std::max(blksz * blksz * (E * (E + 1) / 2), nt);
        const int64_t mem_s = base + std::max(blksz * blksz * E, nt);
        z.full = std::max(z.full, full_s);
        z.panel_spd = std::max(z.panel_spd, spd_s);
        z.panel_mem = std::max(z.panel_mem, mem_s);
        const int64_t need = nb == 0 ? base + nt : nb < limC ? full_s : spdopt <= 0 ? mem_s : spd_s;
        z.maxTMP = std::max(z.maxTMP, need);
    }
    return z;
}

namespace {

// Z of a supernode with nb >= 1 rows below it, in place in its T block (nt x nt) and B block.
void invert_supernode_with_rows(const invmf_factor& F, int32_t s, int32_t nt, int32_t nb, double* T,
                                double* B, double* TMP, int32_t* R, Vec<block_pos>& cpos,
                                int64_t limC, int32_t blksz, int64_t spdopt, const kelpo_blas& b) {
    const int64_t snt = nt, snb = nb;
    for (int32_t q = 0; q < nb; ++q) R[q] = F.BSUB(F.XBSUB(s) + q);
    double* T2 = TMP;
    b.copy(snb * snt, B, T2);
    b.scal(snb * snt, -1.0, T2);
    double* C = TMP + snb * snt;
    // Z2 := C T2 = -Z(R,R) L21.
    if (nb < limC) {
        gather_inverse_rows_full(F, nb, R, C);
        b.symm('L', 'L', nb, nt, 1.0, C, nb, T2, nb, 0.0, B, nb);
    } else {
        const int32_t E = (nb + blksz - 1) / blksz;
        if (spdopt <= 0) {
            multiply_inverse_rows_by_panel(F, nt, nb, R, C, E, blksz, B, T2, b);
        } else {
            for (int32_t q = 0; q < nb; ++q) cpos(q + 1) = panel_diag_place(q, E, blksz);
            gather_inverse_rows_panels(F, nb, R, C, cpos);
            multiply_panel_symm(nb, nt, B, nb, C, cpos, E, blksz, T2, b);
        }
    }
    // W = L11 (unit lower triangular) and the pivots d, before Z1 overwrites T.
    double* W = C;
    b.copy(snt * snt, T, W);
    double* d = W + snt * snt;
    for (int64_t j = 0; j < nt; ++j) d[j] = T[j * snt + j];
    // Z2 := Z2 L11^-1.
    b.trsm('R', 'L', 'N', 'U', nb, nt, 1.0, W, nt, B, nb);
    // Z1 = L11^-T (L21' C L21 + D1^-1) L11^-1 = Z2' (T2 L11^-1) + U' U with U = D1^-1/2 L11^-1,
    // a pivot that is not positive adding nothing; the lower triangle of Z1 L11 then equals
    // that of Z2' T2 + D1^-1. All of it in level-3 calls.
    b.trsm('R', 'L', 'N', 'U', nb, nt, 1.0, W, nt, T2, nb);
    b.gemm('T', 'N', nt, nt, nb, 1.0, B, nb, T2, nb, 0.0, T, nt);
    b.trtri('L', 'U', nt, W, nt);  // unit diagonal: cannot fail
    for (int64_t j = 0; j < nt; ++j) {
        double* wj = W + j * snt;
        std::fill(wj, wj + j, 0.0);
        wj[j] = 1.0;
        for (int64_t k = j; k < nt; ++k) wj[k] *= d[k] > 0 ? 1.0 / std::sqrt(d[k]) : 0.0;
    }
    b.syrk('L', 'T', nt, nt, 1.0, W, nt, 1.0, T, nt);
    for (int64_t j = 0; j < nt; ++j) {
        for (int64_t i = j + 1; i < nt; ++i) T[i * snt + j] = T[j * snt + i];
    }
}

// (L11 D1 L11')^-1 of a root in place; the lower triangle is written. Returns LAPACK's info.
int32_t invert_root(double* T, int32_t nt, int32_t ps, double* work, const kelpo_blas& b) {
    if (is_panel_supernode(0, nt, ps)) {
        const int32_t np = panel_count(nt, ps);
        for (int32_t j = 0; j < nt; ++j) {
            double* dj = T + (panel_diag_place(j, np, ps) - 1);
            if (*dj > 0) {
                const double r = std::sqrt(*dj);
                *dj = r;
                if (j < nt - 1) b.scal(nt - j - 1, r, dj + 1);
            }
        }
        int32_t info = 0;
        panel_trtri(nt, T, np, ps, work, b, info);
        if (info == 0) panel_lauum(nt, T, np, ps, b, info);
        return info;
    }
    if (nt == 1) {
        if (T[0] != 0) T[0] = 1.0 / T[0];
        return 0;
    }
    const int64_t snt = nt;
    for (int64_t j = 0; j < nt; ++j) {
        double* dj = T + j * snt + j;
        if (*dj > 0) {
            const double r = std::sqrt(*dj);
            *dj = r;
            if (j < nt - 1) b.scal(nt - j - 1, r, dj + 1);
        }
    }
    return b.potri('L', nt, T, nt);
}

}  // namespace

void supernodal_sx2_invmf(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                          const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                          int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& rt,
                          int32_t& flag) {
    if (!ldl) {
        flag = 1;
        return;
    }
    flag = 2;
    std::vector<double> TMP, rootwork;
    std::vector<int32_t> R;
    Vec<block_pos> diag, cpos;
    try {
        TMP.assign(static_cast<size_t>(std::max<int64_t>(sizes.maxTMP, 1)), 0.0);
        rootwork.assign(static_cast<size_t>(static_cast<int64_t>(ps) * ps), 0.0);
        R.assign(static_cast<size_t>(std::max(sizes.maxnc, 1)), 0);
        diag.assign(std::max(neq, 0), 0);
        if (spdopt > 0) cpos.assign(sizes.maxnc, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    const kelpo_blas b{rt};
    sx2_isolate_zero_pivots(ns, snode, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, 1.0);
    find_exidiag(neq, EXTLNZ, XBSUB, ps, ns, snode, diag);
    const invmf_factor F{EXTLNZ, XBSUB, BSUB, ELNZ, diag, ps, snode, sol2snode};
    int32_t root_info = 0;
    for (int32_t s = ns; s >= 1; --s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        double* T = ELNZ.data() + (EXTLNZ(s) - 1);
        if (sh.nrows_below >= 1) {
            const int32_t nb = static_cast<int32_t>(sh.nrows_below);
            invert_supernode_with_rows(F, s, sh.ncols, nb, T,
                                       T + static_cast<int64_t>(sh.ncols) * sh.ncols, TMP.data(),
                                       R.data(), cpos, limC, blksz, spdopt, b);
        } else {
            const int32_t info = invert_root(T, sh.ncols, ps, rootwork.data(), b);
            if (info != 0 && root_info == 0) root_info = info;
        }
    }
    sx2_clear_zero_pivot_diagonals(ns, snode, EXTLNZ, XBSUB, ELNZ, ps, iszero, 0.0);
    // A root that could not be inverted leaves a wrong block: say so instead of succeeding.
    flag = root_info != 0 ? 3 : 0;
}

}  // namespace quarnel
