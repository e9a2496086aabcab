// The inverse multifrontal sweep over the supernodes, on one thread or shared among several with
// the same result, and the sizing of its work storage.
#include "supernodal/solve/sx2_invmf.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "base/runtime.h"
#include "base/huge_pages.h"
#include "supernodal/factor/multifrontal.h"
#include "supernodal/solve/invmf_kernels.h"
#include "supernodal/solve/invmf_schedule.h"
#include "supernodal/solve/invmf_steps.h"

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

// One thread's work storage (store 0 also serves the tiles of the supernodes near the roots):
// TMP, the row list, the block positions of C on the panel-spd path, the work block of panel
// roots and the block of a chain.
struct invmf_store {
    std::vector<double> TMP, rootwork, chain;
    std::vector<int32_t> R;
    Vec<block_pos> cpos;
    void obtain(int64_t reals, int32_t rows, int64_t root_reals, bool positions,
                int64_t chain_reals) {
        // Huge pages: TMP may hold hundreds of MB, and first touches of 4 KB pages cost more
        // than the sweep's own work on them.
        resize_huge(TMP, std::max<int64_t>(reals, 1));
        if (chain_reals > 0) resize_huge(chain, chain_reals);
        rootwork.assign(static_cast<size_t>(std::max<int64_t>(root_reals, 1)), 0.0);
        R.assign(static_cast<size_t>(std::max(rows, 1)), 0);
        if (positions) cpos.assign(std::max(rows, 1), 0);
    }
};

struct invmf_settings {
    int64_t limC;
    int32_t blksz;
    int64_t spdopt;
    int32_t* const* where;    // where[t]: maxnc integers for the gathers of thread t
    double* const* column;    // column[t]: maxnc reals for the narrow products of thread t
    invmf_step_times* times;  // the timed form's step times (one thread), else null
    const invmf_chains* chains;
};

// The steps after Z2 = C T2 for a supernode of at most invmf_narrow columns, in plain loops:
// there the library's calls would cost more than their arithmetic. The same sums as the
// tiles below, in an order of their own; W and the pivot scales go to `work` (nt^2 + nt).
void narrow_diagonal_block(int32_t nt, int32_t nb, double* T, double* Z2, double* T2, double* work,
                           invmf_step_clock& clock) {
    const int64_t snt = nt, snb = nb;
    // Z2 := Z2 L11^-1 and T2 := T2 L11^-1: Y L11 = X from the last column.
    for (double* X : {Z2, T2}) {
        for (int64_t j = nt - 2; j >= 0; --j) {
            double* xj = X + j * snb;
            for (int64_t k = j + 1; k < nt; ++k) {
                const double l = T[j * snt + k];
                const double* xk = X + k * snb;
                for (int64_t q = 0; q < nb; ++q) xj[q] -= xk[q] * l;
            }
        }
    }
    clock.lap(invmf_step_times::adjust_z2);
    // W = D1^-1/2 L11^-1 (lower triangular).
    double* W = work;
    double* scale = W + snt * snt;
    for (int64_t k = 0; k < nt; ++k) {
        const double d = T[k * snt + k];
        scale[k] = d > 0 ? 1.0 / std::sqrt(d) : 0.0;
    }
    for (int64_t j = 0; j < nt; ++j) {
        double* wj = W + j * snt;
        for (int64_t k = 0; k < nt; ++k) wj[k] = k == j ? 1.0 : 0.0;
        for (int64_t k = j + 1; k < nt; ++k) {
            double sum = 0;
            for (int64_t m = j; m < k; ++m) sum += T[m * snt + k] * wj[m];
            wj[k] = -sum;
        }
    }
    for (int64_t j = 0; j < nt; ++j) {
        for (int64_t k = j; k < nt; ++k) W[j * snt + k] *= scale[k];
    }
    clock.lap(invmf_step_times::pivots);
    // Z1 = Z2' T2 + W' W, lower triangle, then the upper one from it.
    for (int64_t j = 0; j < nt; ++j) {
        for (int64_t i = j; i < nt; ++i) {
            const double* zi = Z2 + i * snb;
            const double* tj = T2 + j * snb;
            double sum = 0;
            for (int64_t q = 0; q < nb; ++q) sum += zi[q] * tj[q];
            double ww = 0;
            for (int64_t k = i; k < nt; ++k) ww += W[i * snt + k] * W[j * snt + k];
            T[j * snt + i] = sum + ww;
        }
    }
    clock.lap(invmf_step_times::z1_product);
    for (int64_t i = 1; i < nt; ++i) {
        for (int64_t j = 0; j < i; ++j) T[i * snt + j] = T[j * snt + i];
    }
    clock.lap(invmf_step_times::adjust_z1);
}

// Z of a supernode with nb >= 1 rows below it, in place in its T block (nt x nt) and B block:
//   Z2 = -C L21 L11^-1 with C = Z(R,R), and
//   Z1 = L11^-T (L21' C L21 + D1^-1) L11^-1 = Z2' (T2 L11^-1) + W' W, W = D1^-1/2 L11^-1,
// a pivot that is not positive adding nothing (the lower triangle of Z1 L11 then equals that of
// Z2' T2 + D1^-1). Every step is cut into tiles of rows of Z2 and T2 or of columns of Z1.
// TMP: T2 (nb x nt), then C (or its panels), then W (nt x nt) and the pivot scales (nt).
void invert_supernode_with_rows(const invmf_factor& F, int32_t s, int32_t nt, int32_t nb, double* T,
                                double* B, invmf_store& st, const invmf_settings& set,
                                const kelpo_blas& b, const invmf_team& team) {
    const int64_t snt = nt, snb = nb;
    double* T2 = st.TMP.data();
    double* C = T2 + snb * snt;
    int32_t* R = st.R.data();
    invmf_step_clock clock(set.times);
    const int64_t nrt = tile_count(nb, invmf_row_tile);
    auto rows_of = [&](int64_t t, int64_t& r0, int64_t& m) {
        r0 = t * invmf_row_tile;
        m = std::min<int64_t>(invmf_row_tile, snb - r0);
    };
    // R and T2 = -L21.
    team_for(team, nrt, [&](int64_t t) {
        int64_t r0, m;
        rows_of(t, r0, m);
        for (int64_t q = r0; q < r0 + m; ++q) R[q] = F.BSUB(F.XBSUB(s) + q);
        for (int64_t c = 0; c < nt; ++c) {
            for (int64_t q = r0; q < r0 + m; ++q) T2[c * snb + q] = -B[c * snb + q];
        }
    });
    clock.lap(invmf_step_times::prepare);
    // Z2 := C T2 = -Z(R,R) L21.
    if (nt <= invmf_narrow && nb < set.limC) {
        // Narrow: C is read from the ancestors once, never gathered; its room holds the sums.
        narrow_inverse_product(F, nt, nb, R, T2, B, C, set.where, set.column, team);
        if (set.times != nullptr) set.times->path = invmf_step_times::none;
        clock.lap(invmf_step_times::product_c);
        narrow_diagonal_block(nt, nb, T, B, T2, C, clock);
        return;
    }
    double gather = 0;
    if (nb < set.limC) {
        team_for(team, tile_count(nb, invmf_gather_tile), [&](int64_t t) {
            const int64_t i0 = t * invmf_gather_tile;
            gather_inverse_columns(F, nb, R, static_cast<int32_t>(i0),
                                   static_cast<int32_t>(std::min(snb, i0 + invmf_gather_tile)), C,
                                   set.where[omp_thread_num()]);
        });
        gather = clock.lap_seconds();
        if (set.times != nullptr) set.times->path = invmf_step_times::full;
        // Row block I of C T2 from the lower triangle of C: its diagonal block, the blocks left
        // of it and the transposed blocks below it.
        team_for(team, nrt, [&](int64_t t) {
            int64_t r0, m;
            rows_of(t, r0, m);
            const int64_t r1 = r0 + m;
            b.symm('L', 'L', m, nt, 1.0, C + r0 * snb + r0, nb, T2 + r0, nb, 0.0, B + r0, nb);
            if (r0 > 0) b.gemm('N', 'N', m, nt, r0, 1.0, C + r0, nb, T2, nb, 1.0, B + r0, nb);
            if (r1 < snb) {
                b.gemm('T', 'N', m, nt, snb - r1, 1.0, C + r0 * snb + r1, nb, T2 + r1, nb, 1.0,
                       B + r0, nb);
            }
        });
    } else if (set.spdopt <= 0) {
        const int32_t E = (nb + set.blksz - 1) / set.blksz;
        multiply_inverse_rows_by_panel(F, nt, nb, R, C, E, set.blksz, B, T2, b, team, set.where);
        if (set.times != nullptr) set.times->path = invmf_step_times::panel_mem;
    } else {
        const int32_t E = (nb + set.blksz - 1) / set.blksz;
        find_panel_diag_positions(nb, E, set.blksz, &st.cpos(1));
        gather_inverse_rows_panels(F, nb, R, C, st.cpos);
        gather = clock.lap_seconds();
        multiply_panel_symm(nb, nt, B, nb, C, st.cpos, E, set.blksz, T2, b);
        if (set.times != nullptr) set.times->path = invmf_step_times::panel_spd;
    }
    if (set.times != nullptr) {
        set.times->gather = gather;
        set.times->product = clock.lap_seconds();
        set.times->seconds[invmf_step_times::product_c] += gather + set.times->product;
    }
    if (nt <= invmf_narrow) {
        narrow_diagonal_block(nt, nb, T, B, T2, C, clock);
        return;
    }
    // The pivots' factors and W = D1^-1/2 L11^-1 into C's place; Z2 := Z2 L11^-1 and
    // T2 := T2 L11^-1; the lower part of Z1 = Z2' T2 + W' W by column blocks J: Z2(:, J0:)'
    // T2(:, J), then the products W(I0:, I)' W(I0:, J) of the lower triangular W; the mirror.
    double* W = C;
    double* scale = W + snt * snt;
    invmf_pivot_factors(nt, T, scale, W, b, team);
    clock.lap(invmf_step_times::pivots);
    invmf_adjust_z2(nb, nt, T, B, T2, b, team);
    clock.lap(invmf_step_times::adjust_z2);
    team_for(team, tile_count(nt, invmf_col_tile), [&](int64_t t) {
        const int64_t j0 = t * invmf_col_tile, jw = std::min(invmf_col_tile, snt - j0);
        b.gemm('T', 'N', snt - j0, jw, nb, 1.0, B + j0 * snb, nb, T2 + j0 * snb, nb, 0.0,
               T + j0 * snt + j0, nt);
    });
    clock.lap(invmf_step_times::z1_product);
    invmf_add_inv_d(nt, T, W, b, team);
    clock.lap(invmf_step_times::inverse_d);
    invmf_adjust_z1(nt, T, team);
    clock.lap(invmf_step_times::adjust_z1);
}

// (L11 D1 L11')^-1 of a root in place; the lower triangle is written. Returns LAPACK's info.
int32_t invert_root(double* T, int32_t nt, int32_t ps, double* work, const kelpo_blas& b,
                    const invmf_team& team, invmf_step_times* times) {
    invmf_step_clock clock(times);
    if (is_panel_supernode(0, nt, ps)) {
        const int32_t np = panel_count(nt, ps);
        invmf_root_panel_scale(nt, np, ps, T, b, team);
        int32_t info = 0;
        panel_trtri(nt, T, np, ps, work, b, info, team);
        if (info == 0) panel_lauum(nt, T, np, ps, work, b, info, team);
        clock.lap(invmf_step_times::root_panel);
        return info;
    }
    if (nt == 1) {
        if (T[0] != 0) T[0] = 1.0 / T[0];
        return 0;
    }
    invmf_root_scale(nt, T, b);
    const int32_t info = b.potri('L', nt, T, nt);
    clock.lap(invmf_step_times::root_normal);
    return info;
}

// Reals of TMP and of a chain's block that the sweep needs for supernode s: none for a chain's
// member below its top; for a chain's top, those of the chain, which gathers C by panels of
// blksz columns whatever limC says (as fast here, and the chains' many rows would otherwise
// make TMP the square of the longest); else those of s alone.
struct sweep_needs {
    int64_t tmp = 0, block = 0;
    void widen(const sweep_needs& o) {
        tmp = std::max(tmp, o.tmp);
        block = std::max(block, o.block);
    }
};
sweep_needs needs_of(const invmf_chains& chains, const Vec<int32_t>& snode,
                     const Vec<int64_t>& XBSUB, int32_t s, int32_t ps, int64_t limC, int64_t blksz,
                     int64_t spdopt) {
    if (chains.top[s] != s) return {};
    const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
    if (chains.bottom[s] == s) {
        return {invmf_supernode_reals(sh.ncols, sh.nrows_below, sh.panel, limC, blksz, spdopt), 0};
    }
    const int64_t nt = snode(s + 1) - snode(chains.bottom[s]), nb = sh.nrows_below;
    return {invmf_supernode_reals(nt, nb, false, 0, blksz, 0), nt * (nt + nb)};
}

// Calls fn(q, place, below) for the q-th row r below supernode k: place is r's row in the
// chain's T block when r is one of the chain's columns (below false), else r's place among the
// rows below the chain's top t (below true).
template <class Fn>
void chain_member_rows(const invmf_factor& F, int32_t k, int32_t t, int32_t first, int32_t last,
                       Fn&& fn) {
    int64_t p = F.XBSUB(t);
    const int64_t q0 = F.XBSUB(k), p0 = p;
    for (int64_t q = q0; q < F.XBSUB(k + 1); ++q) {
        const int32_t r = F.BSUB(q);
        if (r <= last) {
            fn(q - q0, r - first, false);
            continue;
        }
        while (F.BSUB(p) < r) ++p;  // present: the chain's rule checked it
        fn(q - q0, p - p0, true);
    }
}

// Z of the chain bottom .. t (plan_inverse_chains) as one supernode of the members' columns J
// and t's rows below R: the members' blocks copied into the store's chain block (zeros where a
// member has no entry), Z of that block, then each member's part copied back. The members'
// copies are tiles of their own. cost: that of a supernode of |J| columns and |R| rows, plus
// O(|J| (|J| + |R|)) for the copies; workspace: needs_of the chain, in the store.
void invert_chain(const invmf_factor& F, int32_t t, int32_t bottom, Vec<double>& ELNZ,
                  invmf_store& st, const invmf_settings& set, const kelpo_blas& b,
                  const invmf_team& team) {
    const int32_t first = F.snode(bottom), last = F.snode(t + 1) - 1;
    const int32_t nt = last - first + 1;
    const int32_t nb = static_cast<int32_t>(F.XBSUB(t + 1) - F.XBSUB(t));
    const int64_t snt = nt, snb = nb;
    double* T = st.chain.data();
    double* B = T + snt * snt;
    auto member = [&](int64_t m, double*& Tk, int64_t& ntk, int64_t& nbk, int64_t& j0) {
        const int32_t k = bottom + static_cast<int32_t>(m);
        const snode_shape sh = supernode_shape(F.snode, F.XBSUB, k, F.ps);
        Tk = ELNZ.data() + (F.EXTLNZ(k) - 1);
        ntk = sh.ncols;
        nbk = sh.nrows_below;
        j0 = sh.first - first;
        return k;
    };
    const int64_t members = t - bottom + 1;
    team_for(team, members, [&](int64_t m) {
        double* Tk;
        int64_t ntk, nbk, j0;
        const int32_t k = member(m, Tk, ntk, nbk, j0);
        const double* Bk = Tk + ntk * ntk;
        for (int64_t c = 0; c < ntk; ++c) {
            double* tc = T + (j0 + c) * snt;
            double* bc = B + (j0 + c) * snb;
            std::fill(tc, tc + snt, 0.0);
            std::fill(bc, bc + snb, 0.0);
            for (int64_t i = c; i < ntk; ++i) tc[j0 + i] = Tk[c * ntk + i];
        }
        chain_member_rows(F, k, t, first, last, [&](int64_t q, int64_t place, bool below) {
            double* to = below ? B + j0 * snb + place : T + j0 * snt + place;
            const int64_t ld = below ? snb : snt;
            for (int64_t c = 0; c < ntk; ++c) to[c * ld] = Bk[c * nbk + q];
        });
    });
    invmf_settings by_panels = set;  // see needs_of
    by_panels.limC = 0;
    by_panels.spdopt = 0;
    invert_supernode_with_rows(F, t, nt, nb, T, B, st, by_panels, b, team);
    team_for(team, members, [&](int64_t m) {
        double* Tk;
        int64_t ntk, nbk, j0;
        const int32_t k = member(m, Tk, ntk, nbk, j0);
        double* Bk = Tk + ntk * ntk;
        for (int64_t c = 0; c < ntk; ++c) {
            const double* tc = T + (j0 + c) * snt + j0;
            std::copy(tc, tc + ntk, Tk + c * ntk);
        }
        chain_member_rows(F, k, t, first, last, [&](int64_t q, int64_t place, bool below) {
            const double* from = below ? B + j0 * snb + place : T + j0 * snt + place;
            const int64_t ld = below ? snb : snt;
            for (int64_t c = 0; c < ntk; ++c) Bk[c * nbk + q] = from[c * ld];
        });
    });
}

// Z of supernode s in place in its block; the info of a root's dense inversion (else 0). The
// top of a chain does the whole chain; its other members are then done already.
int32_t invert_supernode(const invmf_factor& F, int32_t s, Vec<double>& ELNZ, invmf_store& st,
                         const invmf_settings& set, const kelpo_blas& b, const invmf_team& team) {
    if (set.chains->top[s] != s) return 0;
    if (set.chains->bottom[s] < s) {
        invert_chain(F, s, set.chains->bottom[s], ELNZ, st, set, b, team);
        return 0;
    }
    const snode_shape sh = supernode_shape(F.snode, F.XBSUB, s, F.ps);
    double* T = ELNZ.data() + (F.EXTLNZ(s) - 1);
    if (sh.nrows_below < 1) {
        return invert_root(T, sh.ncols, F.ps, st.rootwork.data(), b, team, set.times);
    }
    invert_supernode_with_rows(F, s, sh.ncols, static_cast<int32_t>(sh.nrows_below), T,
                               T + static_cast<int64_t>(sh.ncols) * sh.ncols, st, set, b, team);
    return 0;
}

// The sweep; with `report` on the caller's thread alone, each supernode's steps timed and
// handed to it.
void invmf_sweep(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                 const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                 const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode, bool ldl,
                 const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz, int64_t spdopt,
                 const invmf_sizes& sizes, const kelpo_routines& rt, int32_t& flag, double grain,
                 const invmf_supernode_hook* before, const invmf_supernode_report* report,
                 bool places_by_formula = false) {
    if (!ldl) {
        flag = 1;
        return;
    }
    flag = 2;
    // Threads from the caller's OpenMP setting, fewer when the work is small: a parallel
    // region costs more than it saves below some `grain` flops a thread.
    double work = 0;
    int64_t root_cols = 0;  // widest panel-layout root
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
        work += invmf_supernode_work(sh.ncols, sh.nrows_below);
        if (sh.panel) root_cols = std::max<int64_t>(root_cols, sh.ncols);
    }
    const int64_t sps = ps;
    int threads = std::max(grain > 0 ? threads_for_work(work, grain) : omp_max_threads(), 1);
    if (report != nullptr || before != nullptr) threads = 1;
    // The work storage that the supernodes and chains need (see needs_of): less than the
    // caller's sizes (which count every supernode alone, gathers of C by limC) where long
    // chains hold the supernodes of most rows.
    const invmf_chains chains = plan_inverse_chains(snode, XBSUB, BSUB, sol2snode, ns, ps);
    sweep_needs most{1, 0};
    for (int32_t s = 1; s <= ns; ++s) {
        most.widen(needs_of(chains, snode, XBSUB, s, ps, limC, blksz, spdopt));
    }
    std::vector<invmf_store> store(1);
    std::vector<std::vector<int32_t>> where(1);
    std::vector<std::vector<double>> column(1);
    Vec<block_pos> diag;
    const size_t rows = static_cast<size_t>(std::max(sizes.maxnc, 1));
    try {
        store[0].obtain(most.tmp, sizes.maxnc, std::max(sps, root_cols) * sps, spdopt > 0,
                        most.block);
        where[0].assign(rows, 0);
        column[0].assign(rows, 0.0);
        if (!places_by_formula) diag.assign(std::max(neq, 0), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    std::vector<int32_t*> where_of(1, where[0].data());
    // The threads' own buffers hold at most max(maxTMP / threads, 2^20) reals each, so the
    // sweep takes at most about twice TMP whatever the thread count.
    invmf_plan plan;
    if (threads > 1 && ns > 1) {
        const int64_t cap = std::max<int64_t>(sizes.maxTMP / threads, int64_t{1} << 20);
        plan = plan_inverse_sweep(snode, XBSUB, BSUB, sol2snode, ns, ps, limC, blksz, spdopt,
                                  threads, cap, 0.25 * grain, &chains);
        try {
            store.resize(static_cast<size_t>(threads));
            where.resize(static_cast<size_t>(threads));
            column.resize(static_cast<size_t>(threads));
            sweep_needs mine{1, 0};  // the subtrees' supernodes and chains
            for (int32_t s : plan.nodes) {
                mine.widen(needs_of(chains, snode, XBSUB, s, ps, limC, blksz, spdopt));
            }
            for (size_t t = 1; t < store.size(); ++t) {
                where[t].assign(rows, 0);
                column[t].assign(rows, 0.0);
                store[t].obtain(mine.tmp, plan.buffer_rows, plan.panel_root_cols * sps, spdopt > 0,
                                mine.block);
            }
        } catch (const std::bad_alloc&) {
            store.resize(1);  // one thread does it all, with the same result
            where.resize(1);
            column.resize(1);
            threads = 1;
        }
    } else {
        threads = 1;
    }
    where_of.resize(where.size());
    std::vector<double*> column_of(column.size());
    for (size_t t = 0; t < where.size(); ++t) {
        where_of[t] = where[t].data();
        column_of[t] = column[t].data();
    }
    invmf_step_times times;
    const invmf_settings set{limC,
                             blksz,
                             spdopt,
                             where_of.data(),
                             column_of.data(),
                             report != nullptr ? &times : nullptr,
                             &chains};
    const kelpo_blas b{rt};
    sx2_isolate_zero_pivots(ns, snode, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, 1.0);
    if (!places_by_formula) find_exidiag(neq, EXTLNZ, XBSUB, ps, ns, snode, diag);
    const invmf_factor F{EXTLNZ, XBSUB, BSUB, ELNZ, diag, ps, snode, sol2snode};
    int32_t failed = 0;
    // With one thread every BLAS call runs on the caller's thread, under the one-thread guard;
    // with more, every call runs inside the region, where the library does not thread it.
    if (threads == 1) {
        const blas_on_caller_thread guard;
        for (int32_t s = ns; s >= 1; --s) {
            times = invmf_step_times{};
            // A chain's members get the hook when its top comes, before any of them is done.
            if (before != nullptr && chains.top[s] == s) {
                for (int32_t k = s; k >= chains.bottom[s]; --k) (*before)(k);
            }
            if (invert_supernode(F, s, ELNZ, store[0], set, b, invmf_team{}) != 0) failed = 1;
            if (report != nullptr) (*report)(s, times);
        }
    } else {
        // One thread walks the supernodes near the roots, parents first, and hands the tiles
        // of each large one out as tasks; then every subtree becomes a task of its own, the
        // heaviest first, done by one thread with its own buffers. Every BLAS call runs inside
        // the region, where the library does not thread it.
        int32_t failed_any = 0;
#pragma omp parallel num_threads(threads)
#pragma omp single
        {
            for (size_t k = 0; k < plan.top.size(); ++k) {
                const invmf_team team{plan.top_small[k] == 0};
                if (invert_supernode(F, plan.top[k], ELNZ, store[0], set, b, team) != 0) {
                    failed_any = 1;
                }
            }
            const int64_t subtrees = static_cast<int64_t>(plan.subtree_start.size()) - 1;
            for (int64_t k = 0; k < subtrees; ++k) {
#pragma omp task firstprivate(k) shared(failed_any)
                {
                    invmf_store& mine = store[static_cast<size_t>(omp_thread_num())];
                    for (int64_t q = plan.subtree_start[k]; q < plan.subtree_start[k + 1]; ++q) {
                        const int32_t s = plan.nodes[static_cast<size_t>(q)];
                        if (invert_supernode(F, s, ELNZ, mine, set, b, invmf_team{}) != 0) {
#pragma omp atomic write
                            failed_any = 1;
                        }
                    }
                }
            }
        }
        if (failed_any != 0) failed = 1;
    }
    sx2_clear_zero_pivot_diagonals(ns, snode, EXTLNZ, XBSUB, ELNZ, ps, iszero, 0.0);
    // A root that could not be inverted leaves a wrong block: say so instead of succeeding.
    flag = failed != 0 ? 3 : 0;
}

}  // namespace

void supernodal_sx2_invmf(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                          const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                          int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& rt,
                          int32_t& flag, double grain) {
    invmf_sweep(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, ns, snode, ldl, sol2snode, limC, blksz,
                spdopt, sizes, rt, flag, grain, nullptr, nullptr);
}

void supernodal_sx2_invmf_serial(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                 const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                                 const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                                 bool ldl, const Vec<int32_t>& sol2snode, int64_t limC,
                                 int32_t blksz, int64_t spdopt, const invmf_sizes& sizes,
                                 const kelpo_routines& rt, const invmf_supernode_hook* before,
                                 const invmf_supernode_report* report, int32_t& flag,
                                 bool places_by_formula) {
    invmf_sweep(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, ns, snode, ldl, sol2snode, limC, blksz,
                spdopt, sizes, rt, flag, 0.0, before, report, places_by_formula);
}

}  // namespace quarnel
