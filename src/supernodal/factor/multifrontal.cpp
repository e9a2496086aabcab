// The multifrontal factorization (two work-buffer schemes over one sweep), its relative
// indices, front assembly, update pushes and the work-space simulation.
#include "supernodal/factor/multifrontal.h"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/multifrontal_internal.h"

namespace quarnel {

namespace fb = factor_blas;

// The places depend only on n, np and P, so the sweep fills them before assembling a front;
// mf_push_values_p and the accessor of a held update then find each column without redoing the
// panel arithmetic.
void find_panel_diag_positions(int32_t n, int32_t np, int32_t P, block_pos* pos) {
    if (n <= 0 || np <= 0) return;
    for (int32_t i = 0; i < n; ++i) pos[i] = panel_diag_place(i, np, P);
}

// Both windows start just past their last hit, so rows must be strictly ascending: a repeated or
// descending row falls outside its window and stops the program. With f = 10, nc = 3 and prows =
// {15, 18}, row 11 is below 15 and gives 11 - 10 + 1 = 2, and row 18 is the second entry of prows
// and gives 3 + 2 = 5.
void set_relative_indices2(int32_t n, const int32_t* rows, int32_t f, int32_t nc, int32_t nr,
                           const int32_t* prows, int32_t* rel) {
    const int32_t L = f + nc;
    // Rows from L up to sp - 1 belong to neither set; they go to the column search, miss there and
    // reach the error below. With no rows below, sp = L, and anything from L on meets an empty
    // second window.
    const int32_t sp = nr <= 0 ? L : prows[0];
    int32_t lo = f, lo2 = 1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = rows[i];
        int32_t found = 0;
        if (v < sp) {
            int32_t a = lo, b = L - 1;
            while (a <= b) {
                const int32_t mid = a + (b - a) / 2;
                // The parent's columns are consecutive numbers, so the midpoint is itself the row
                // looked for and no array is read.
                if (mid == v) {
                    found = mid - f + 1;
                    lo = mid + 1;
                    break;
                }
                if (mid < v)
                    a = mid + 1;
                else
                    b = mid - 1;
            }
        } else {
            int32_t a = lo2, b = nr;
            while (a <= b) {
                const int32_t mid = a + (b - a) / 2;
                const int32_t w = prows[mid - 1];
                if (w == v) {
                    found = nc + mid;
                    lo2 = mid + 1;
                    break;
                }
                if (w < v)
                    a = mid + 1;
                else
                    b = mid - 1;
            }
        }
        // Positions in the front start at 1, which leaves 0 free to mean that neither search hit.
        if (found == 0) {
            console_line("ERROR: set_relative_indices2() ridx is not determined.");
            stop();
        }
        rel[i] = found;
    }
}

void set_relative_indices2_snode(const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                 const Vec<int32_t>& snode, int32_t p, int32_t ch, int32_t* rel) {
    const int32_t n = static_cast<int32_t>(XBSUB(ch + 1) - XBSUB(ch));
    const int32_t nr = static_cast<int32_t>(XBSUB(p + 1) - XBSUB(p));
    // Returning here keeps BSUB from being indexed at the start of an empty row list, which may
    // lie past its end; the nr > 0 test does the same for the parent's list.
    if (n < 1) return;
    set_relative_indices2(n, &BSUB(XBSUB(ch)), snode(p), snode(p + 1) - snode(p), nr,
                          nr > 0 ? &BSUB(XBSUB(p)) : nullptr, rel);
}

void mf_diag_norm(int32_t nc, const double* T, double* ref) {
    // Diagonal entries of a column-major block lie nc + 1 apart, for nc = 3 at offsets 0, 4 and 8.
    // The 64-bit k keeps the product from overflowing.
    for (int64_t k = 0; k < nc; ++k) ref[k] = T[k * (nc + 1)];
}

void mf_diag_panel(int32_t nc, const double* block, double* ref, int32_t nb, int32_t P) {
    // panel_diag_place takes a 0-based column and returns a 1-based place, hence the - 1.
    for (int32_t k = 0; k < nc; ++k) ref[k] = block[panel_diag_place(k, nb, P) - 1];
}

// Writes n(n+1)/2 values in the column order that mf_add_packed indexes later; the two must change
// together. The strict upper triangle is neither read nor cleared.
void mf_push_values(int32_t n, double* buffer, double* dest) {
    const int64_t sn = n;
    for (int64_t i = 0; i < sn; ++i) {
        double* col = buffer + i * sn;
        for (int64_t k = i; k < sn; ++k) {
            *dest++ = col[k];
            // The sweep zeroes its buffer only once, at allocation, and mf_factor_front subtracts
            // into what is there, so a value left behind would be added to a later supernode's
            // update.
            col[k] = 0.0;
        }
    }
}

void mf_push_values_p(int32_t n, double* update, const block_pos* pos, double* dest) {
    for (int32_t i = 0; i < n; ++i) {
        // Below its diagonal a column is contiguous in the panel layout, so the 1-based diagonal
        // place is enough to reach its n - i entries.
        double* col = update + (pos[i] - 1);
        for (int32_t k = 0; k < n - i; ++k) {
            *dest++ = col[k];
            col[k] = 0.0;
        }
    }
}

// Works panel by panel over C, and for each panel over P-wide slices of B's columns, so that the
// BLAS calls handle blocks of at most P by P.
void mf_syrk_panel(int32_t n, int32_t k, double alpha, const double* B, int64_t ldb, double beta,
                   double* C, int32_t P, int32_t np, const kelpo_routines& r) {
    // The scaling is done once for the whole block, so each slice of B below can accumulate with
    // beta 1. It comes before the return for k = 0, where C := beta C is still due.
    if (beta != 1.0) fb::scal(r, panel_block_size(np, P), beta, C);
    const int64_t kc = (static_cast<int64_t>(k) + P - 1) / P;
    if (kc < 1) return;
    const int64_t sP = P;
    for (int64_t I = 1; I <= np; ++I) {
        // The last panel may be narrower: n = 10 and P = 4 give widths 4, 4, 2. The same cut on h
        // below keeps the products out of the padding rows.
        const int64_t wI = std::min<int64_t>(sP, n - (I - 1) * sP);
        double* CI = C + panel_start(I - 1, np, P);
        // A panel is stored from its diagonal block down, so its leading dimension shrinks: with
        // np = 3 and P = 4 it is 12, then 8, then 4.
        const int64_t ldI = sP * (np - I + 1);
        for (int64_t J = 1; J <= kc; ++J) {
            const int64_t kw = std::min<int64_t>(sP, k - (J - 1) * sP);
            const double* BJ = B + (J - 1) * sP * ldb;
            for (int64_t I2 = I; I2 <= np; ++I2) {
                const int64_t h = std::min<int64_t>(sP, n - (I2 - 1) * sP);
                double* Ct = CI + (I2 - I) * sP;
                if (I2 == I) {
                    // On the diagonal block only the lower triangle is updated; blocks further
                    // down are full and take the general product.
                    fb::syrk_ln(r, h, kw, alpha, BJ + (I - 1) * sP, ldb, 1.0, Ct, ldI);
                } else {
                    fb::gemm_nt(r, h, wI, kw, alpha, BJ + (I2 - 1) * sP, ldb, BJ + (I - 1) * sP,
                                ldb, 1.0, Ct, ldI);
                }
            }
        }
    }
}

void mf_factor_front(int32_t nc, int32_t nr, double* T, double* B, double* C, double* ref,
                     bool panel_update, int32_t P, int32_t nbu, double tol_abs, double tol_rel,
                     int32_t bs, int32_t* flags, int32_t& count, const kelpo_routines& r,
                     int32_t& info) {
    // The reference diagonal must be copied before the pivot step overwrites T with its factor,
    // since the pivot test compares against the assembled values.
    mf_diag_norm(nc, T, ref);
    count = 0;
    kachman_dense_block(nc, T, nc, tol_abs, tol_rel, count, ref, flags, bs, r, info);
    if (nr <= 0) return;
    // The solve needs the finished factor in T, and the update below needs the solved B, so these
    // three steps cannot be reordered. C already holds the children's contributions and is only
    // subtracted from.
    fb::trsm_rltn(r, nr, nc, T, nc, B, nr);
    if (panel_update) {
        mf_syrk_panel(nr, nc, -1.0, B, nr, 1.0, C, P, nbu, r);
    } else {
        fb::syrk_ln(r, nr, nc, -1.0, B, nr, 1.0, C, nr);
    }
}

// With P = 4 and t = 8, order 5 gives 0 panels and size 25, while order 10 gives 3 panels and 16 *
// 6 = 96. Unlike update_size it takes no account of the parent, and it gives 1 for an empty
// update, so the two are not interchangeable.
void mf_update_size(int32_t n, int32_t P, int32_t t, int32_t& panels, int64_t& size) {
    if (n <= 0) {
        panels = 0;
        size = 1;
    } else if (n < t) {
        panels = 0;
        size = static_cast<int64_t>(n) * n;
    } else {
        panels = panel_count(n, P);
        size = panel_block_size(panels, P);
    }
}

namespace {

// E(s) of the sizing rule.
int64_t update_size(int64_t nr, int32_t parent, int32_t P, int32_t t) {
    // A root has nobody to pass an update to, so below t it claims no room. From t on, the parent
    // is not looked at.
    if (nr < t) return parent > 0 ? nr * nr : 0;
    return panel_block_size(panel_count(nr, P), P);
}

}  // namespace

// Must mirror multifrontal_sweep step by step, because the sweep checks its capacities against
// these figures. Example with large t: supernodes 1 and 2 are non-panel children of root 3, with
// nr = 4, 3, 0. Supernode 1 is pushed (4 indices, 10 values), 2 hands over 9 values, and Lw =
// max(16, 9, 0 + 9) = 16.
void mf_simulate_workspace(const Vec<int64_t>& XBSUB, int32_t ns, const Vec<int32_t>& snode,
                           const Vec<int32_t>& snode_etree, int32_t P, int32_t t, mf_workspace& w,
                           int32_t& status) {
    status = 1;
    std::vector<mf_record> rec;
    try {
        // Slot 0 is an all-zero record under the stack: the first push reads its extents as 0 and
        // so starts at position 1.
        rec.assign(static_cast<size_t>(std::max(ns, 0)) + 1, mf_record{});
    } catch (const std::bad_alloc&) {
        return;
    }
    status = 0;
    mf_workspace z;
    int64_t top = 0, previous = 0;
    bool held = false;
    for (int32_t s = 1; s <= ns; ++s) {
        const int64_t nc = snode(s + 1) - snode(s), nr = XBSUB(s + 1) - XBSUB(s);
        const int32_t p = snode_etree(s);
        const bool panel = is_panel_supernode(nr, nc, P);
        const int64_t E = update_size(nr, p, P, t);
        z.largest_nc = std::max(z.largest_nc, nc);
        z.largest_update = std::max(z.largest_update, E);
        // Here held still describes supernode s - 1. If that one handed its update over, both
        // updates must fit in the buffer together while s is assembled.
        z.Lw = std::max(z.Lw, held ? E + previous : E);
        while (top > 0 && rec[static_cast<size_t>(top)].parent == s) --top;
        // Cleared before the panel test, since a panel supernode passes on no update.
        held = false;
        if (!panel) {
            if (p == s + 1) {
                held = true;
            } else if (p >= 1 && nr >= 1) {
                // The children's records are popped before this push, so their space is reused.
                // The new ranges start right after those of the record below, and the vector never
                // grows here, which keeps both references valid.
                const mf_record& below = rec[static_cast<size_t>(top)];
                mf_record& r = rec[static_cast<size_t>(++top)];
                r = {p, below.i1 + 1, below.i1 + nr, below.v1 + 1, below.v1 + nr * (nr + 1) / 2};
                z.stack_depth = std::max(z.stack_depth, top);
                z.index_extent = std::max(z.index_extent, r.i1);
                z.value_extent = std::max(z.value_extent, r.v1);
            }
        }
        previous = E;
    }
    // The result is copied out only at the end, so an early return leaves w as it was.
    w = z;
}

namespace {

// Seconds between two clock counts, the difference and the rate in single precision.
double stage_seconds(int32_t c0, int32_t c1) {
    return static_cast<double>(static_cast<float>(c1 - c0) / static_cast<float>(system_clock_rate));
}

// The sweep shared by both variants. v1: two halves of Lh, every update full; v2: one buffer of
// Lw used from both ends, updates of order >= t in the panel layout.
void multifrontal_sweep(int variant, int32_t neq, const Vec<int64_t>& EXTLNZ,
                        const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                        int32_t P, Vec<int32_t>& iszero, int32_t Nrel, int32_t ns,
                        const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                        const Vec<int32_t>& snode_etree, int32_t bs, int32_t t, int64_t L,
                        int64_t Nrec, int64_t Nidx, int64_t Nval, int64_t Ncopy,
                        const kelpo_routines& r, int32_t& rank, int32_t& status) {
    status = 1;
    // No update order reaches this limit in practice, so variant 1 keeps each update full and the
    // simulation sizes it as nr squared.
    if (variant == 1) t = std::numeric_limits<int32_t>::max();
    // The capacities against the structure's needs: too small a one would write past its array.
    mf_workspace need;
    int32_t sim = 0;
    mf_simulate_workspace(XBSUB, ns, snode, snode_etree, P, t, need, sim);
    if (sim != 0) return;
    // The simulation does not report the largest nr, which rel and the position arrays need, so it
    // is found here.
    int64_t largest_nr = 0;
    for (int32_t s = 1; s <= ns; ++s) largest_nr = std::max(largest_nr, XBSUB(s + 1) - XBSUB(s));
    // Variant 1 gives held and current update a half each, so one half must hold the largest;
    // variant 2 shares one buffer, so the pair must fit.
    const int64_t L_need = variant == 1 ? need.largest_update : need.Lw;
    if (L < L_need || Nrec < need.stack_depth || Nidx < need.index_extent ||
        Nval < need.value_extent || Ncopy < need.largest_nc || Nrel < largest_nr) {
        return;
    }
    std::vector<mf_record> rec;
    std::vector<double> buffer, values, ref;
    std::vector<int32_t> indices, rel;
    Vec<block_pos> diag;
    std::vector<block_pos> positions;
    try {
        rec.assign(static_cast<size_t>(Nrec) + 1, mf_record{});
        buffer.assign(static_cast<size_t>(variant == 1 ? 2 * L : L), 0.0);
        indices.assign(static_cast<size_t>(Nidx), 0);
        values.assign(static_cast<size_t>(Nval), 0.0);
        ref.assign(static_cast<size_t>(Ncopy), 0.0);
        rel.assign(static_cast<size_t>(Nrel), 0);
        diag.assign(std::max(neq, 0), 0);
        // Two sets of Nrel places: one for the update being built, one for the update held from
        // the previous supernode.
        if (variant == 2) positions.assign(2 * static_cast<size_t>(Nrel), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    status = 0;
    rank = neq;
    find_exidiag(neq, EXTLNZ, XBSUB, P, ns, snode, diag);
    const blas_on_caller_thread guard;
    // The order must match the labels printed at the end, which are indexed by the same numbers.
    enum { pop_norm, mod_norm, push_norm, push_index, push_value, pop_panel, mod_panel };
    double seconds[7] = {};
    int32_t handovers = 0;
    int64_t top = 0;
    // The held update and the current one.
    bool held = false;
    mf_update held_u{nullptr, 0, nullptr};
    int64_t cur_half = 0, held_start = 0;  // v1: offset of the current half; v2: held start
    block_pos* cur_pos = positions.empty() ? nullptr : positions.data();
    block_pos* held_pos = positions.empty() ? nullptr : positions.data() + Nrel;
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, P);
        const int32_t nc = sh.ncols, nr = static_cast<int32_t>(sh.nrows_below);
        const int32_t parent = snode_etree(s);
        double* block = ELNZ.data() + (EXTLNZ(s) - 1);
        // Place and layout of s's update.
        const bool cur_panel = variant == 2 && nr >= t;
        const int32_t nbu = cur_panel ? panel_count(nr, P) : 0;
        int64_t start = 0;
        if (variant == 1) {
            start = cur_half;
        } else {
            const int64_t size = update_size(nr, parent, P, t);
            // The current update takes the end opposite the held one. With L = 25 and 9 values
            // held at 0, an update of 16 starts at 9; if that is then held, the next starts at 0
            // and has 9 places before it. The check on Lw rules out overlap.
            if (held && held_start == 0 && size > 0) start = L - size;
            if (cur_panel) find_panel_diag_positions(nr, nbu, P, cur_pos);
        }
        mf_update cur{buffer.data() + start, nr, cur_panel ? cur_pos : nullptr};
        auto pop = [&](const mf_target& target) {
            // rel was filled when the previous supernode handed over, so this must run before the
            // current one overwrites it further down.
            if (held && held_u.n > 0) mf_add_update(held_u, rel.data(), target);
            int64_t k = top;
            // Postorder numbering puts the records of s on top of the stack, so the walk ends at
            // the first record of another parent, or at slot 0.
            while (k > 0 && rec[static_cast<size_t>(k)].parent == s) {
                const mf_record& q = rec[static_cast<size_t>(k)];
                mf_add_packed(static_cast<int32_t>(q.i1 - q.i0 + 1), &values[q.v0 - 1],
                              &indices[q.i0 - 1], target);
                --k;
            }
            top = k;
        };
        if (sh.panel) {
            int32_t c0 = system_clock_count();
            // A panel supernode is assembled as a diagonal part alone, with no rows below and no
            // update, and its columns are found through the diagonal places from find_exidiag.
            pop(mf_target{nc, 0, block, nullptr, &diag(sh.first), {}});
            int32_t c1 = system_clock_count();
            seconds[pop_panel] += stage_seconds(c0, c1);
            c0 = system_clock_count();
            // Taken after the children are added and before the factorization overwrites the
            // block, as in mf_factor_front.
            mf_diag_panel(nc, block, ref.data(), sh.npanels, P);
            int32_t count = 0, info = 0;
            kachman_panel_block(nc, block, P, sh.npanels, info, tol_abs, tol_rel, count, ref.data(),
                                &iszero(sh.first), r);
            rank -= count;
            c1 = system_clock_count();
            seconds[mod_panel] += stage_seconds(c0, c1);
            held = false;
            continue;
        }
        double* T = block;
        double* B = block + static_cast<int64_t>(nc) * nc;
        int32_t c0 = system_clock_count();
        // Contributions go three ways: into the pivot block T, the rows below B, and the current
        // update, which passes on what belongs to later ancestors.
        pop(mf_target{nc, nr, T, B, nullptr, cur});
        int32_t c1 = system_clock_count();
        seconds[pop_norm] += stage_seconds(c0, c1);
        c0 = system_clock_count();
        int32_t count = 0, info = 0;
        mf_factor_front(nc, nr, T, B, cur.base, ref.data(), cur_panel, P, nbu, tol_abs, tol_rel, bs,
                        &iszero(sh.first), count, r, info);
        rank -= count;
        c1 = system_clock_count();
        seconds[mod_norm] += stage_seconds(c0, c1);
        c0 = system_clock_count();
        held = false;
        if (parent == s + 1) {
            set_relative_indices2_snode(XBSUB, BSUB, snode, parent, s, rel.data());
            held = true;
            // The copy keeps pointers into buffer and cur_pos, so neither may be reused until the
            // next supernode has assembled it.
            held_u = cur;
            if (variant == 1) {
                // The half changes only on a hand-over. After a push the same half can serve
                // again, as the push has cleared it.
                cur_half = cur_half == 0 ? L : 0;
            } else {
                held_start = start;
            }
            ++handovers;
        } else if (parent > 0 && nr > 0) {
            const mf_record& below = rec[static_cast<size_t>(top)];
            mf_record& q = rec[static_cast<size_t>(++top)];
            q = {parent, below.i1 + 1, below.i1 + nr, below.v1 + 1,
                 below.v1 + static_cast<int64_t>(nr) * (nr + 1) / 2};
            const int32_t ci = system_clock_count();
            // The indices are written straight into the record's place on the stack, so rel stays
            // free for hand-overs. i0 is 1-based.
            set_relative_indices2_snode(XBSUB, BSUB, snode, parent, s, &indices[q.i0 - 1]);
            const int32_t cv = system_clock_count();
            if (cur_panel) {
                mf_push_values_p(nr, cur.base, cur_pos, &values[q.v0 - 1]);
            } else {
                mf_push_values(nr, cur.base, &values[q.v0 - 1]);
            }
            const int32_t ce = system_clock_count();
            // These two parts are also contained in push_norm, so the printed times must not be
            // summed.
            seconds[push_index] += stage_seconds(ci, cv);
            seconds[push_value] += stage_seconds(cv, ce);
        }
        // Gives the next supernode the other set of places, so that filling it does not destroy
        // those of a held update. When nothing is held the swap is harmless.
        if (variant == 2) std::swap(cur_pos, held_pos);
        c1 = system_clock_count();
        seconds[push_norm] += stage_seconds(c0, c1);
    }
    // Runs after the last front and is not included in the stage times.
    if (ldl) convert_sx2_ll_to_ldl(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
    static const char* const labels[7] = {"pop  norm ", "mod  norm ", "push norm ", " - index  ",
                                          " - U value", "pop  panel", "mod  panel"};
    console_line(variant == 1 ? "VARIANT 1 ********************"
                              : "VARIANT 2 ********************");
    for (int k = 0; k < 7; ++k) console_line(labels[k] + fmt_F(seconds[k], 7, 2));
    console_line("next/full" + fmt_I(handovers, 7) + fmt_I(ns, 7));
}

}  // namespace

void mf_add_update(const mf_update& u, const int32_t* rel, const mf_target& target) {
    // The accessor hides whether the update is full or in panels, and returns a reference so that
    // the source can be written as well as read.
    mf_assemble(u.n, rel, target, [&](int64_t k, int64_t i) -> double& { return u.at(k, i); });
}

void mf_add_packed(int32_t n, double* packed, const int32_t* rel, const mf_target& target) {
    const int64_t sn = n;
    mf_assemble(n, rel, target, [&](int64_t k, int64_t i) -> double& {
        // For n = 3, entry (3, 2) is at 1 * (6 - 2) / 2 + 3 - 1 = 4, the fifth value: column 1
        // takes offsets 0 to 2 and column 2 starts at 3.
        return packed[(i - 1) * (2 * sn - i) / 2 + k - 1];
    });
}

void supernodal_sx2_mf_v1(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                          Vec<int32_t>& iszero, int32_t Nrel, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, double tol_abs, double tol_rel, const Vec<int32_t>& snode_etree,
                          int32_t bs, int64_t Lh, int64_t Nrec, int64_t Nidx, int64_t Nval,
                          int64_t Ncopy, const kelpo_routines& r, int32_t& rank, int32_t& status) {
    // The 0 passed for t is a placeholder that the sweep replaces for variant 1. Lh is the size of
    // one half; the sweep allocates twice that.
    multifrontal_sweep(1, neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, iszero, Nrel, ns, snode, ldl, tol_abs,
                       tol_rel, snode_etree, bs, 0, Lh, Nrec, Nidx, Nval, Ncopy, r, rank, status);
}

void supernodal_sx2_mf_v2(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                          Vec<int32_t>& iszero, int32_t Nrel, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, double tol_abs, double tol_rel, const Vec<int32_t>& snode_etree,
                          int32_t bs, int32_t t, int64_t Lw, int64_t Nrec, int64_t Nidx,
                          int64_t Nval, int64_t Ncopy, const kelpo_routines& r, int32_t& rank,
                          int32_t& status) {
    // Here Lw is the length of the whole buffer, not of a half, and t reaches both the simulation
    // and the choice of layout.
    multifrontal_sweep(2, neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, iszero, Nrel, ns, snode, ldl, tol_abs,
                       tol_rel, snode_etree, bs, t, Lw, Nrec, Nidx, Nval, Ncopy, r, rank, status);
}

}  // namespace quarnel
