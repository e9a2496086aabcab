// The sparse inversion step of the solver, for 4- and 8-byte row pointers.
#include "supernodal/solve/kelpo_spinv.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/solve/kelpo_solve.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {

namespace {

// Is (n, ia, ja) a compressed-row structure with 1-based columns in 1 .. n?
template <class IA>
bool valid_structure(int32_t n, std::span<const IA> ia, std::span<const int32_t> ja) {
    // The length is tested first, because ia[0] here and ia[n] below may be read only if n + 1
    // entries exist.
    if (static_cast<int64_t>(ia.size()) < static_cast<int64_t>(n) + 1 || ia[0] != 1) return false;
    for (int32_t i = 1; i <= n; ++i) {
        // Pointers that never decrease give each row its own range of places, on which the
        // threaded copy in spinv relies; an empty row, with two equal pointers, is allowed.
        if (ia[i] < 1 || ia[i] < ia[i - 1]) return false;
    }
    const int64_t nnz = static_cast<int64_t>(ia[n]) - 1;
    if (static_cast<int64_t>(ja.size()) < nnz) return false;
    // Each column is used later as an index into iperm, so one outside 1 .. n must be caught here.
    // Order within a row and repeated columns are not checked.
    for (int64_t k = 0; k < nnz; ++k) {
        if (ja[k] < 1 || ja[k] > n) return false;
    }
    return true;
}

void stat_line(std::string_view label, const std::string& value) {
    console_line(std::string(label) + value);
}

// Place in ELNZ (1-based) of element (p, q), p >= q, of the factor's pattern; 0 when the
// pattern lacks it. The rows below a supernode ascend, so they are searched by bisection.
// cost: O(log nb).
int64_t inverse_place(const sx2_factor& f, int32_t p, int32_t q) {
    // The element is stored with the supernode that owns its column q; row and col below are
    // places within that supernode, counted from 1.
    const int32_t S = f.sol2snode(q);
    const snode_shape sh = supernode_shape(f.snode, f.XBSUB, S, f.panel_size);
    const int64_t row = p - sh.first + 1, col = q - sh.first + 1;
    if (sh.panel) {
        // In a panel supernode only rows among its own columns have a place, so a row beyond ncols
        // counts as absent.
        return row <= sh.ncols ? f.EXTLNZ(S) + panel_offset(row, col, sh.npanels, f.panel_size) : 0;
    }
    if (row <= sh.ncols) return f.EXTLNZ(S) + column_offset(row, col, sh.ncols);
    const int32_t* first = f.BSUB.data() + (f.XBSUB(S) - 1);
    const int32_t* last = first + sh.nrows_below;
    const int32_t* at = std::lower_bound(first, last, p);
    // The search stops at the first row not less than p, which need not be p. For rows 12, 15, 20,
    // p = 15 is found at position 2, while p = 16 stops at 20 and is absent.
    if (at == last || *at != p) return 0;
    return f.EXTLNZ(S) + below_offset(at - first + 1, col, sh.ncols, sh.nrows_below);
}

// The first k whose element (i, ja(k)) the factor's pattern lacks; ia(n+1) when none does.
template <class IA>
int64_t first_missing_element(int32_t n, std::span<const IA> ia, std::span<const int32_t> ja,
                              const sx2_factor& f) {
    // The start value is one past the last element, so it survives only when nothing is missing.
    int64_t missing = static_cast<int64_t>(ia[n]);
#pragma omp parallel for schedule(dynamic, 256) reduction(min : missing) if (ia[n] > 100000)
    for (int32_t i = 1; i <= n; ++i) {
        // Inside the loop missing is the thread's own smallest find, so the test only cuts off
        // places that could not lower it; the reduction then gives the same minimum for any number
        // of threads.
        for (int64_t k = ia[i - 1]; k < static_cast<int64_t>(ia[i]) && k < missing; ++k) {
            // The inverse is symmetric and one triangle is stored, so the larger factor index is
            // used as the row: r = 3, c = 7 looks up (7, 3).
            const int32_t r = f.iperm(i), c = f.iperm(ja[k - 1]);
            if (inverse_place(f, std::max(r, c), std::min(r, c)) == 0) missing = k;
        }
    }
    return missing;
}

// Both entries come here. The checks up to the size of a leave the factor as it was; the sweep
// then replaces the values in ELNZ by those of the inverse, from which the elements at the
// caller's pattern are copied into a. Since the solves need STAT_NUMFAC, they are refused once the
// state has moved to STAT_SPINV.
template <class IA>
void spinv(int32_t n, std::span<const IA> ia, std::span<const int32_t> ja, std::span<double> a,
           int32_t& status, std::optional<int32_t> level_opt) {
    const bool talk = std::abs(level_opt.value_or(0)) >= 3;
    kelpo_module_state& m = kelpo_module();
    Vec<int64_t>& ip = m.kelpo_int_params;
    if (ip(IP_STATE) != STAT_NUMFAC) {
        if (talk) console_line("   ERR_STEP: status<STAT_ORD" + fmt_I(ip(IP_STATE), 10));
        status = kelpo_status::invalid_step;
        return;
    }
    const int64_t neq = ip(IP_NEQ), nnz = ip(IP_NNZ);
    // An ia too short to hold ia[n] gives -1 instead of a read past its end, and the comparison
    // with nnz then rejects the call.
    const int64_t nnz_caller =
        static_cast<int64_t>(ia.size()) > n && n >= 0 ? static_cast<int64_t>(ia[n]) - 1 : -1;
    if (n != neq || nnz_caller != nnz) {
        if (talk) {
            console_line("   ERR_PARAM: n/=neq.or.nnz/=ia(n+1)-1" + fmt_I(n, 10) + fmt_I(neq, 10) +
                         fmt_I(nnz, 10) + fmt_I(nnz_caller, 10));
        }
        status = kelpo_status::bad_arguments;
        return;
    }
    if (ip(IP_FACTOR_TYPE) != type_LDL) {
        if (talk) {
            console_line("   ERR_FACTTYPE: type/=type_LDL" + fmt_I(ip(IP_FACTOR_TYPE), 10) +
                         fmt_I(type_LDL, 10));
        }
        status = kelpo_status::bad_factor_type;
        return;
    }
    // The caller's structure is checked before the sweep overwrites the factor, so that a
    // malformed matrix leaves the factor usable.
    if (!valid_structure(n, ia, ja)) {
        status = kelpo_status::bad_input;
        return;
    }
    if (static_cast<int64_t>(a.size()) < nnz) {
        status = kelpo_status::bad_arguments;
        return;
    }
    const double cpu0 = process_cpu_seconds();
    const int32_t tick0 = system_clock_count();
    status = kelpo_status::numfac_trouble;
    sx2_factor& f = m.factor;
    const int32_t ps = f.panel_size;
    const int32_t ns = low32(ip(IP_NS));
    const int64_t limC = ip(IP_LIMC), spdopt = ip(IP_SPDOPT);
    // A block size below 1 is raised to 1 before it is used for the work sizes and the sweep.
    const int32_t blksz = std::max(low32(ip(IP_BLKSZ)), 1);
    int32_t flag = 0;
    // The sizes found here are handed to the sweep, so both calls must get the same limC, blksz
    // and spdopt.
    const invmf_sizes z =
        invmf_work_sizes(f.XBSUB, ps, ns, f.snode, true, limC, blksz, spdopt, flag);
    if (talk) {
        const double mb = 1.0 / 131072.0;  // reals of 8 bytes in units of 2^20 bytes
        stat_line("   maxnd    =", fmt_I(z.maxnd, 11));
        stat_line("   maxnc    =", fmt_I(z.maxnc, 11));
        stat_line("   maxTMP   =", fmt_I(z.maxTMP, 11));
        stat_line("       MB   =", fmt_F(static_cast<float>(z.maxTMP * mb), 11, 3));
        stat_line("maxTMP/|Lx|=", fmt_F(static_cast<float>(static_cast<double>(z.maxTMP) /
                                                           static_cast<double>(ip(IP_NLNZ))),
                                        11, 3));
        stat_line("size: full, panel-spd, panel-mem",
                  fmt_I(z.full, 11) + fmt_I(z.panel_spd, 11) + fmt_I(z.panel_mem, 11));
        stat_line("MB  : full, panel-spd, panel-mem",
                  fmt_F(static_cast<float>(z.full * mb), 11, 3) +
                      fmt_F(static_cast<float>(z.panel_spd * mb), 11, 3) +
                      fmt_F(static_cast<float>(z.panel_mem * mb), 11, 3));
        stat_line("   limC     =", fmt_I(limC, 11));
        // This prints the stored parameter, which differs from the blksz in use when that was
        // raised to 1.
        stat_line("   blksz    =", fmt_I(ip(IP_BLKSZ), 11));
        stat_line("   spdopt   =", fmt_I(spdopt, 11));
        stat_line("nthreads  =", fmt_I(ip(IP_NTHREADS), 11));
    }
    supernodal_sx2_invmf(low32(neq), f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, ps, f.iszero, ns, f.snode,
                         true, f.sol2snode, limC, blksz, spdopt, z,
                         kelpo_routine_table(ip(IP_AXPY_CHOICE)), flag);
    if (flag == 2) return;  // nothing was touched: the factor stays
    // The state changes before the other flags are looked at, because after any result but 2 ELNZ
    // may no longer hold the factor, and a later solve must not take it for one.
    ip(IP_STATE) = STAT_SPINV;
    if (flag == 3) {
        status = kelpo_status::spinv_trouble;
        return;
    }
    if (flag != 0) return;
    // From here on the one failure left is an element of the caller's pattern that the factor
    // lacks.
    status = kelpo_status::size_mismatch;
    // The first element of the caller's pattern that the factor lacks (nnz + 1: none), then
    // the copy of every element before it; both passes share the rows out among threads.
    const int64_t missing = first_missing_element(n, ia, ja, f);
    const bool many = nnz > 100000;
#pragma omp parallel for schedule(dynamic, 256) if (many)
    for (int32_t i = 1; i <= n; ++i) {
        // The copy stops just before the missing element: with missing = 7, a row holding places 5
        // to 9 copies 5 and 6, and later rows copy nothing. Every place that is looked up is
        // therefore known to exist.
        const int64_t k1 = std::min<int64_t>(ia[i], missing);
        for (int64_t k = ia[i - 1]; k < k1; ++k) {
            const int32_t r = f.iperm(i), c = f.iperm(ja[k - 1]);
            a[k - 1] = f.ELNZ(inverse_place(f, std::max(r, c), std::min(r, c)));
        }
    }
    // The missing element is set to 0 and those after it keep what the caller had in a; the work
    // size and the times are not stored.
    if (missing <= nnz) {
        a[missing - 1] = 0.0;
        return;
    }
    ip(IP_MAXTMP) = z.maxTMP;
    Vec<double>& rp = m.kelpo_real_params;
    rp(RP_TIME_SPINV) = process_cpu_seconds() - cpu0;
    rp(RP_TIME_SPINV + 1) = kelpo_clock_seconds(tick0, system_clock_count());
    status = kelpo_status::ok;
}

}  // namespace

void kelpo_spinv(int32_t n, std::span<const int32_t> ia, std::span<const int32_t> ja,
                 std::span<double> a, int32_t& status, std::optional<int32_t> level) {
    spinv<int32_t>(n, ia, ja, a, status, level);
}

void kelpo_spinv_ia8(int32_t n, std::span<const int64_t> ia, std::span<const int32_t> ja,
                     std::span<double> a, int32_t& status, std::optional<int32_t> level) {
    spinv<int64_t>(n, ia, ja, a, status, level);
}

}  // namespace quarnel
