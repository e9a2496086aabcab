// Log-determinant of the factor and its export into compressed rows.
#include "supernodal/driver/kelpo_results.h"

#include <cmath>
#include <limits>

#include "base/listout.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/numfac.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Reads results out of the module-wide factor: its log-determinant, and L copied column by column
// into compressed rows. The log-determinant needs the state to be exactly STAT_NUMFAC, while an
// export goes ahead from STAT_SYMFAC upwards. For an export, export_route picks the plain or the
// zeroed form, a thin wrapper fixes the pointer width and the flag array, and export_factor does
// the copying. sx2_factor_entries counts the entries beforehand, so that the 4-byte form can stop
// before it writes.
void kelpo_logdet(double& logdet, int32_t& status) {
    const kelpo_module_state& m = kelpo_module();
    if (m.kelpo_int_params(IP_STATE) != STAT_NUMFAC) {
        status = kelpo_status::invalid_step;
        return;
    }
    status = kelpo_status::ok;
    const sx2_factor& f = m.factor;
    int32_t ierr = 0;
    // The order is the length of perm here, whereas the exports read it from the IP_NEQ slot; an
    // absent perm gives order 0.
    const int32_t neq = f.perm.allocated() ? static_cast<int32_t>(f.perm.size()) : 0;
    logdet_sx2_factor(neq, f.EXTLNZ, f.XBSUB, f.ELNZ, f.panel_size,
                      m.kelpo_int_params(IP_FACTOR_TYPE) != type_LL,
                      low32(m.kelpo_int_params(IP_NS)), f.snode, logdet, ierr);
}

int64_t sx2_factor_entries(int32_t neq, const Vec<int64_t>& XBSUB, const Vec<int32_t>& sol2snode,
                           const Vec<int32_t>& snode) {
    if (neq < 1) return 0;
    const int32_t ns = sol2snode(neq);
    int64_t total = 0;
    for (int32_t s = 1; s <= ns; ++s) {
        const int64_t ncols = snode(s + 1) - snode(s);
        // A triangle with its diagonal plus a full rectangle: 3 columns with 2 rows below give 3 *
        // 4 / 2 + 3 * 2 = 12 entries. Stored zeros count too, so with nonzero_only this is an
        // upper bound.
        total += ncols * (ncols + 1) / 2 + ncols * (XBSUB(s + 1) - XBSUB(s));
    }
    return total;
}

namespace {

// The copy shared by the four exports; `iszero` null for the plain ones. With `nonzero_only`
// an entry whose stored value equals 0.0 is left out (the test looks at the stored value, so a
// flagged row keeps a nonzero entry, written as 0.0).
template <class IA>
void export_factor(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                   const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                   const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                   const Vec<int32_t>* iszero, Vec<IA>& ia, Vec<int32_t>& ja, Vec<double>& a,
                   bool nonzero_only) {
    // Set before the return for an empty order, so neq = 0 still leaves a valid pointer array that
    // holds no entries.
    ia(1) = 1;
    if (neq < 1) return;
    const int32_t ns = sol2snode(neq);
    // The running count has the caller's pointer type, so with 4-byte pointers the entries must be
    // known to fit beforehand. kelpo_export_fact checks that; the wrappers leave it to their
    // caller.
    IA pos = 0;
    auto put = [&](int32_t row, double value) {
        if (nonzero_only && value == 0.0) return;
        ++pos;
        ja(pos) = row;
        // The flag is looked up by the entry's row in L, not by the column being copied. A flagged
        // equation thus gets 0.0 on its diagonal and in earlier rows, while the later entries of
        // its own row stay unless their indices are flagged as well.
        a(pos) = (iszero && flag_set((*iszero)(row))) ? 0.0 : value;
    };
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, p);
        const int64_t e0 = EXTLNZ(s);
        for (int32_t k = 0; k < sh.ncols; ++k) {
            const int32_t j = sh.first + k;
            // Starting at the diagonal skips the upper part of the block: with sh.first = 4, ncols
            // = 3 and k = 1, export row 5 takes columns 5 and 6 from the triangle.
            for (int32_t r = k; r < sh.ncols; ++r) {
                const block_pos off = sh.panel ? panel_offset(r + 1, k + 1, sh.npanels, p)
                                               : column_offset(r + 1, k + 1, sh.ncols);
                put(sh.first + r, ELNZ(e0 + off));
            }
            // Rows below are copied only for a supernode not in panel form. Its columns share one
            // list in BSUB, so each k writes the same indices again: with XBSUB(s) = 7 and three
            // rows, those in BSUB(7) to BSUB(9).
            if (!sh.panel) {
                for (int64_t m = 1; m <= sh.nrows_below; ++m) {
                    put(BSUB(XBSUB(s) + m - 1),
                        ELNZ(e0 + below_offset(m, k + 1, sh.ncols, sh.nrows_below)));
                }
            }
            // Closes row j by pointing just past its last entry. A single supernode of 2 columns
            // with 1 row below has rows of 3 and 2 entries, giving ia = 1, 4, 6.
            ia(j + 1) = pos + 1;
        }
    }
}

// Which export the solver's state asks for; false when nothing is to be exported.
bool export_route(const bool* zeroed, bool& use_zeroed) {
    kelpo_lazy_init();
    const int64_t state = kelpo_module().kelpo_int_params(IP_STATE);
    if (state < STAT_SYMFAC) return false;
    use_zeroed = state >= STAT_NUMFAC && (!zeroed || *zeroed);
    return true;
}

}  // namespace

void export_sx2_factor(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                       const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                       const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, Vec<int32_t>& ia,
                       Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only) {
    export_factor(neq, EXTLNZ, XBSUB, BSUB, ELNZ, p, sol2snode, snode, nullptr, ia, ja, a,
                  nonzero_only);
}

void export_sx2_factor_zeroed(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                              const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                              const Vec<int32_t>& iszero, Vec<int32_t>& ia, Vec<int32_t>& ja,
                              Vec<double>& a, bool nonzero_only) {
    export_factor(neq, EXTLNZ, XBSUB, BSUB, ELNZ, p, sol2snode, snode, &iszero, ia, ja, a,
                  nonzero_only);
}

void export_sx2_factor_ia8(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                           const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                           const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                           Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only) {
    export_factor(neq, EXTLNZ, XBSUB, BSUB, ELNZ, p, sol2snode, snode, nullptr, ia, ja, a,
                  nonzero_only);
}

void export_sx2_factor_zeroed_ia8(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                  const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                  const Vec<double>& ELNZ, int32_t p, const Vec<int32_t>& sol2snode,
                                  const Vec<int32_t>& snode, const Vec<int32_t>& iszero,
                                  Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                                  bool nonzero_only) {
    export_factor(neq, EXTLNZ, XBSUB, BSUB, ELNZ, p, sol2snode, snode, &iszero, ia, ja, a,
                  nonzero_only);
}

void kelpo_export_fact(Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a, const bool* zeroed) {
    bool use_zeroed = false;
    if (!export_route(zeroed, use_zeroed)) return;
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    const int32_t neq = low32(m.kelpo_int_params(IP_NEQ));
    // The last row pointer is the number of entries plus one; 4-byte pointers would wrap.
    const int64_t total = sx2_factor_entries(neq, f.XBSUB, f.sol2snode, f.snode);
    // Equality is refused too: 2147483647 entries would need a last pointer of 2147483648, while
    // 2147483646 still fit.
    if (total >= std::numeric_limits<int32_t>::max()) {
        stop_with("ERROR: kelpo_export_fact() the factor has", total,
                  "entries, too many for 4-byte row pointers; use kelpo_export_fact_ia8");
    }
    if (use_zeroed) {
        export_sx2_factor_zeroed(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode,
                                 f.snode, f.iszero, ia, ja, a);
    } else {
        export_sx2_factor(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode,
                          f.snode, ia, ja, a);
    }
}

// No entry count is needed here because the pointers and the running count are 8-byte; ja stays
// 4-byte, since it holds equation numbers and not positions.
void kelpo_export_fact_ia8(Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a, const bool* zeroed) {
    bool use_zeroed = false;
    if (!export_route(zeroed, use_zeroed)) return;
    const kelpo_module_state& m = kelpo_module();
    const sx2_factor& f = m.factor;
    const int32_t neq = low32(m.kelpo_int_params(IP_NEQ));
    if (use_zeroed) {
        export_sx2_factor_zeroed_ia8(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                                     f.sol2snode, f.snode, f.iszero, ia, ja, a);
    } else {
        export_sx2_factor_ia8(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode,
                              f.snode, ia, ja, a);
    }
}

}  // namespace quarnel
