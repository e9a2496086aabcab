// Load of a matrix into the factor storage and the exact check of a loaded factor.
#include "supernodal/diagnostics/factor_load.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "supernodal/diagnostics/factor_element.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Copies the values of a compressed-row matrix into the factor's storage and can confirm
// afterwards that the storage holds exactly those values. The array forms of the load share one
// template, which maps each element through the permutation, folds it into the lower triangle and
// hands it to the single-value placement here; the solver's own load checks its state first and
// then takes the same path. The check repeats the mapping but reads instead of writing. Both
// directions treat a place of 0 as "not stored", and both need index arrays that describe one and
// the same supernode partition.
int64_t place_sx2_factor_value(int64_t neq, int64_t I, int64_t J, double value,
                               const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                               const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                               const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode) {
    // The setter reports the place through this reference argument; the load reads 0 as a refusal.
    int64_t position = 0;
    set_sx2_factor_element(neq, I, J, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode, position,
                           value);
    return position;
}

namespace {

// The load shared by the three array forms; `flags` null where values are never replaced.
template <class IA, class JA, class P>
void load_factor(int64_t n, const Vec<IA>& ia, const Vec<JA>& ja, const Vec<double>& a,
                 const Vec<P>& p, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                 const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                 const Vec<int32_t>& sol2snode, int32_t ns, const Vec<int32_t>& snode,
                 const Vec<int32_t>* flags, int32_t& status, Vec<int64_t>* positions) {
    status = 0;
    // Row pointers are 1-based and ia(n + 1) lies one past the last element: pointers 1, 3, 5, 6
    // for n = 3 give 5 elements.
    const int64_t nnz = n >= 0 ? static_cast<int64_t>(ia(n + 1)) - 1 : 0;
    // Real places start at 1, so after an early return the elements that were not reached still
    // read 0.
    if (positions && nnz >= 1) std::fill_n(positions->data(), nnz, int64_t{0});
    const int64_t stored = ns >= 1 ? EXTLNZ(int64_t{ns} + 1) - 1 : 0;
    // Elements of the matrix need not cover every stored place, so anything left from an earlier
    // load has to be cleared first. With EXTLNZ(ns + 1) = 11 the first 10 values are zeroed, or
    // fewer if ELNZ is shorter.
    std::fill_n(ELNZ.data(), std::min<int64_t>(stored, ELNZ.size()), 0.0);
    for (int64_t r = 1; r <= n; ++r) {
        for (int64_t k = ia(r); k < ia(r + 1); ++k) {
            const int64_t col = ja(k);
            // A column index outside the matrix is refused like an element outside the
            // structure, before the permutation is read.
            if (col < 1 || col > n) {
                status = 1;
                return;
            }
            const int64_t pr = p(r), pc = p(col);
            // The larger permuted index becomes the row. With p(r) = 2 and p(col) = 5 the target
            // is L(5, 2), and the mirrored element gives the same place, where it overwrites and
            // does not add.
            const int64_t I = std::max(pr, pc), J = std::min(pr, pc);
            double value = a(k);
            // The range test has to come first: pr and pc are subscripts into the flags, and J >=
            // 1 with I <= n proves both valid.
            if (flags && (J >= 1 && I <= n) && (flag_set((*flags)(pr)) || flag_set((*flags)(pc)))) {
                // A flagged index 4 turns (4, 4) into 1.0 and (4, 2) into 0.0, which uncouples
                // that equation from the others.
                value = pr == pc ? 1.0 : 0.0;
            }
            // Catches a permutation entry outside 1 .. n before it can reach the placement.
            if (I > n || J < 1) {
                status = 1;
                return;
            }
            const int64_t q = place_sx2_factor_value(n, I, J, value, EXTLNZ, XBSUB, BSUB, ELNZ, ps,
                                                     sol2snode, snode);
            if (q == 0) {
                status = 1;
                return;
            }
            if (positions) (*positions)(k) = q;
        }
    }
}

}  // namespace

void load_sx2_factor_ija(int64_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<double>& a, const Vec<int32_t>& p, const Vec<int64_t>& EXTLNZ,
                         const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                         int32_t ps, const Vec<int32_t>& sol2snode, int32_t ns,
                         const Vec<int32_t>& snode, const Vec<int32_t>& flags, int32_t& status,
                         Vec<int64_t>* positions) {
    // Passing the address of the flags switches on the replacement by 1.0 and 0.0.
    load_factor(n, ia, ja, a, p, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, ns, snode, &flags,
                status, positions);
}

void load_sx2_factor_ija8(int64_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, const Vec<int32_t>& p, const Vec<int64_t>& EXTLNZ,
                          const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                          int32_t ps, const Vec<int32_t>& sol2snode, int32_t ns,
                          const Vec<int32_t>& snode, const Vec<int32_t>& flags, int32_t& status,
                          Vec<int64_t>* positions) {
    load_factor(n, ia, ja, a, p, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, ns, snode, &flags,
                status, positions);
}

void load_sx2_factor_int8(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                          const Vec<double>& a, const Vec<int64_t>& p, const Vec<int64_t>& EXTLNZ,
                          const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                          int32_t ps, const Vec<int32_t>& sol2snode, int32_t ns,
                          const Vec<int32_t>& snode, int32_t& status, Vec<int64_t>* positions) {
    // With a null flags pointer each value is stored as given.
    load_factor(n, ia, ja, a, p, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, ns, snode,
                static_cast<const Vec<int32_t>*>(nullptr), status, positions);
}

void load_matrix_to_sx2_factor(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                               const Vec<double>& a, int32_t& status) {
    kelpo_lazy_init();
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    const Vec<int64_t>& ip = m.kelpo_int_params;
    // Tested before any array is touched, because the load writes ELNZ and reads iszero.
    if (low32(ip(IP_STATE)) < STAT_SYMFAC || !f.ELNZ.allocated() || !f.iszero.allocated()) {
        status = kelpo_status::invalid_step;
        return;
    }
    // The comparison with the solver's own size stands before ia(n + 1), so the subscript is
    // evaluated only for a matching, non-negative n.
    if (n != low32(ip(IP_NEQ)) || n < 0 || ip(IP_NNZ) != static_cast<int64_t>(ia(n + 1)) - 1) {
        status = kelpo_status::bad_arguments;
        return;
    }
    // Set in advance and cleared only after a complete load, so the inner status 1 reaches the
    // caller as 5.
    status = 5;
    int32_t e = 0;
    load_sx2_factor_ija(n, ia, ja, a, f.iperm, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, f.panel_size,
                        f.sol2snode, low32(ip(IP_NS)), f.snode, f.iszero, e);
    if (e == 0) status = 0;
}

void check_sx2_factor_values(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                             const Vec<double>& a, const Vec<int64_t>& p,
                             const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                             const Vec<int32_t>& sol2snode, int32_t /*ns*/,
                             const Vec<int32_t>& snode, int32_t& status, Vec<int64_t>* positions) {
    status = 0;
    const int64_t nnz = n >= 0 ? ia(n + 1) - 1 : 0;
    if (positions && nnz >= 1) std::fill_n(positions->data(), nnz, int64_t{0});
    for (int64_t r = 1; r <= n; ++r) {
        for (int64_t k = ia(r); k < ia(r + 1); ++k) {
            const int64_t col = ja(k);
            // A column outside 1 .. n gets pc = 0, which keeps p from being read out of range.
            const int64_t pr = p(r), pc = col >= 1 && col <= n ? p(col) : 0;
            const int64_t I = std::max(pr, pc), J = std::min(pr, pc);
            int64_t q = 0;
            const double v =
                get_sx2_factor_element(n, I, J, EXTLNZ, XBSUB, BSUB, ELNZ, ps, sol2snode, snode, q);
            // Written as a negated equality so that a NaN on either side counts as a difference.
            // There is no tolerance: values that differ in the last bit stop the run.
            if (!(v == a(k))) {
                for (const std::string& line : format_lines(
                         "(A,2ES24.14)", fmt_list("different values between L and A:", v, a(k)))) {
                    console_line(line);
                }
                for (const std::string& line : format_lines(
                         "(A,I10,A,2I9,A,2I9)",
                         fmt_list("k=", k, "; ii,jj(IJA)=", col, r, ";  i,j(FACT)=", pc, pr))) {
                    console_line(line);
                }
                stop(1);
            }
            // Reached only when the values agree, so the element has no place of its own yet
            // compares equal to what the look-up returned.
            if (q == 0) {
                status = 1;
                return;
            }
            if (positions) (*positions)(k) = q;
        }
    }
    // Printed only after the last element has passed; the return with status 1 skips it.
    console_line("check: done.");
}

}  // namespace quarnel
