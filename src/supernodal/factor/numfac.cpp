// The numerical factorization driver: checks, the load of the matrix through the permutation,
// the dry run that sizes the work array, the choice of kernel, rank, log-determinant, reports.
#include "supernodal/factor/numfac.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor/kachman.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/matrix_load.h"
#include "supernodal/ordering/etree.h"
#include "supernodal/ordering/graph_build.h"

namespace quarnel {

// Drives one numerical factorisation. Both public entry points forward to fac_snll, which differs
// only in the width of the row pointers and works on the parameter tables and factor held by
// kelpo_module(). It checks state and sizes, loads the values, lets simulate_supernodal_ll walk
// the structure for the work size, hands that size to one of two kernels, then sums the
// log-determinant if asked. The order matters: the dry run needs only the symbolic structure,
// while logdet_sx2_factor reads the diagonal the kernel left in ELNZ. The state slot advances only
// after the kernel reports no trouble.
void simulate_supernodal_ll(int32_t neq, const Vec<int64_t>& /*EXTLNZ*/, const Vec<int64_t>& XBSUB,
                            const Vec<int32_t>& BSUB, int32_t P, int32_t ns,
                            const Vec<int32_t>& snode, const Vec<int32_t>& sol2snode,
                            int64_t& maxMEM, int64_t& TMP, int64_t& LJ, int32_t& ierr) {
    maxMEM = 0;
    TMP = 0;
    LJ = 0;
    ierr = 0;
    if (ns <= 0) return;
    // link serves two purposes: link(k) heads the list of earlier supernodes that update k next,
    // and link(F) chains the members of such a list. remaining(F) counts the rows of F not yet
    // consumed.
    Vec<int32_t> remaining(ns, 0), link(ns, 0), relpos(neq, 0);
    for (int32_t k = 1; k <= ns; ++k) {
        const snode_shape sh = supernode_shape(snode, XBSUB, k, P);
        const int32_t f = sh.first, l = sh.last, nc = sh.ncols;
        const int64_t nr = sh.nrows_below, w = nc + nr;
        // Positions count from the bottom of the front. With nc = 2 and nr = 3 the columns get 4
        // and 3, and the rows below get 2, 1, 0. Values from earlier supernodes are not cleared,
        // so only rows belonging to k may be looked up.
        for (int32_t i = 0; i < nc; ++i) relpos(f + i) = static_cast<int32_t>(w - 1 - i);
        for (int64_t j = 0; j < nr; ++j)
            relpos(BSUB(XBSUB(k) + j)) = static_cast<int32_t>(nr - 1 - j);
        // Packed size of a column-layout supernode: a lower triangle plus the rectangle below it.
        // For nc = 3 and nr = 4 that is 12 + 6 = 18.
        const int64_t D = sh.panel ? 0 : nr * nc + int64_t{nc} * (nc + 1) / 2;
        for (int32_t F = link(k); F != 0;) {
            // Taken before push_update_list puts F on another list through the same link array.
            const int32_t Fnext = link(F);
            const int32_t n = remaining(F);
            const int64_t first = XBSUB(F + 1) - n;  // F's first pending row in BSUB
            // Counts the pending rows of F that fall on columns of k; these are used up here, the
            // others wait for later supernodes.
            int32_t I = 0;
            while (I < n && BSUB(first + I) <= l) ++I;
            // The rows are ascending, so they occupy neighbouring places exactly when the distance
            // between first and last fits their number: positions 5 and 3 with n = 3 give 5 - 3 +
            // 1 = 3.
            const bool contiguous = relpos(BSUB(first)) - relpos(BSUB(XBSUB(F + 1) - 1)) + 1 == n;
            // Only a panel-layout target hit by a contiguous update does without the temporary
            // vector of n values.
            const int64_t J = (contiguous && sh.panel) ? 0 : n;
            const int64_t K = sh.panel ? 0 : D;
            TMP = std::max(TMP, J);
            LJ = std::max(LJ, K);
            maxMEM = std::max(maxMEM, J + K);
            // F moves on to the supernode that owns its next unconsumed row, so it sits on one
            // list at a time.
            if (I < n) push_update_list(F, sol2snode(BSUB(first + I)), link);
            remaining(F) = std::max(n - I, 0);
            F = Fnext;
        }
        // Applies even when no update reaches k: a lone supernode of 5 columns gives TMP and
        // maxMEM 5.
        TMP = std::max<int64_t>(TMP, nc);
        maxMEM = std::max<int64_t>(maxMEM, nc);
        if (nr > 0) {
            push_update_list(k, sol2snode(BSUB(XBSUB(k))), link);
            remaining(k) = static_cast<int32_t>(nr);
        } else {
            remaining(k) = 0;
        }
    }
}

void logdet_sx2_factor(int32_t /*neq*/, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                       const Vec<double>& ELNZ, int32_t P, bool ldl, int32_t ns,
                       const Vec<int32_t>& snode, double& logdet, int32_t& ierr) {
    ierr = 0;
    double sum = 0.0;
    // Keep the direction of both loops: floating-point addition depends on the order, so reversing
    // it can change the last digits.
    for (int32_t s = ns; s >= 1; --s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, P);
        for (int64_t c = sh.ncols - 1; c >= 0; --c) {
            // Zero-based offset of the diagonal inside the supernode's storage. In the column
            // layout the diagonal square comes first with leading dimension ncols, so for ncols =
            // 3 the last diagonal (c = 2) is at offset 8.
            const block_pos place =
                sh.panel ? panel_diag_place(c, sh.npanels, P) - 1 : c * (sh.ncols + 1);
            const double d = ELNZ(EXTLNZ(s) + place);
            // Zero and negative diagonals contribute nothing. A Cholesky diagonal is the square
            // root of the pivot, hence the factor 2: d = 2 adds ln 4.
            if (d > 0.0) sum += ldl ? std::log(d) : 2.0 * std::log(d);
        }
    }
    logdet = sum;
}

namespace {

template <class IA>
void check_pattern(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, int32_t& e) {
    // The branch not taken is discarded at compile time, so each checker is only handed pointers
    // of its own width.
    if constexpr (sizeof(IA) == 4) {
        check_ija4(n, ia, ja, e);
    } else {
        check_ija8(n, ia, ja, e);
    }
}

// Checks the pattern, then loads the values into the zeroed storage; false (status 91) for a
// bad pattern or an entry whose row the structure does not hold. The first bad entry in input
// order decides between status 91 and the stop for an entry below a panel-layout block.
template <class IA>
bool load_matrix(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                 sx2_factor& f, int32_t ns) {
    int32_t e = 0;
    check_pattern(n, ia, ja, e);
    // Returns before the loader uses any index from a malformed pattern.
    if (e != 0) return false;
    const matrix_load_result r = load_sx2_factor(n, ia, ja, a, f, ns);
    if (r == matrix_load_result::outside_panel) {
        console_line("ERROR: set_sx2_factor_element() Element not allocated");
        stop(1);
    }
    return r == matrix_load_result::loaded;
}

// Converts a count of 8-byte values to binary megabytes: 131072 values print as 1.000.
std::string mb(int64_t count) {
    return fmt_F(static_cast<float>(count) * 8.0f / 1048576.0f, 11, 3);
}

template <class IA>
void fac_snll(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
              int32_t& rank, int32_t& status, double* logdet, int32_t level) {
    kelpo_module_state& m = kelpo_module();
    Vec<int64_t>& ip = m.kelpo_int_params;
    Vec<double>& rp = m.kelpo_real_params;
    sx2_factor& f = m.factor;
    // The sign of level has no effect on what is printed here.
    const int32_t L = std::abs(level);

    if (ip(IP_STATE) < STAT_SYMFAC) {
        if (L >= 3) console_line("   ERR_STEP: status<STAT_ORD" + fmt_I(ip(IP_STATE), 10));
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    const int64_t nnz = ip(IP_NNZ);
    // The size test keeps ia(n + 1) from being read when ia is too short or n is negative; the -1
    // used instead is rejected just below. For n = 3 and ia(4) = 8 the last entry is 7, which must
    // equal nnz.
    const IA last = (n >= 0 && ia.size() >= int64_t{n} + 1) ? ia(n + 1) - 1 : IA{-1};
    if (n != neq || static_cast<int64_t>(last) != nnz || last < 0) {
        if (L >= 3) {
            console_line("   ERR_PARAM: n/=neq.or.nnz/=ia(n+1)-1" + fmt_I(n, 10) + fmt_I(neq, 10) +
                         fmt_I(nnz, 10) + fmt_I(last, 10));
        }
        status = kelpo_status::bad_arguments;
        return;
    }
    // Both clocks start after the argument checks, so the reported times cover the load, the dry
    // run, the kernel and the log-determinant.
    const double cpu0 = process_cpu_seconds();
    const int32_t clock0 = system_clock_count();
    const int32_t ns = low32(ip(IP_NS));
    const int64_t nLNZ = ip(IP_NLNZ);
    const int32_t maxcolcnt = low32(ip(IP_MAXCOLCNT));
    const int32_t P = f.panel_size;  // the layout's panel size, whatever the slot says now

    // Must precede the load, which treats flagged equations specially; flags left by an earlier
    // factorisation would otherwise alter the new matrix.
    if (ip(IP_CONSTRAINTS) <= 0) f.iszero.fill(flag_false);
    if (ip(IP_MATRIX_LOADED) <= 0) {
        bool loaded = false;
        try {
            loaded = load_matrix(n, ia, ja, a, f, ns);
        } catch (const std::bad_alloc&) {  // the load's work storage
            status = kelpo_status::no_memory;
            return;
        }
        if (!loaded) {
            status = kelpo_status::bad_input;
            return;
        }
    } else if (L >= 2) {
        console_line("NOTE: The sparse matrix is not loaded to the internal storage.");
    }
    if (L >= 3) console_line("KELPO_FAC_SNLL");

    int64_t maxMEM = 0, TMP = 0, LJ = 0;
    int32_t ierr = 0;
    simulate_supernodal_ll(neq, f.EXTLNZ, f.XBSUB, f.BSUB, P, ns, f.snode, f.sol2snode, maxMEM, TMP,
                           LJ, ierr);
    if (L >= 3) {
        console_line("simulation supernodal left-looking");
        console_line("size: maxMEM, TMP, LJ" + fmt_I(maxMEM, 11) + fmt_I(TMP, 11) + fmt_I(LJ, 11));
        console_line("MB  : maxMEM, TMP, LJ" + mb(maxMEM) + mb(TMP) + mb(LJ));
        console_line("maxMEM/|Lx|=" +
                     fmt_F(static_cast<float>(maxMEM) / static_cast<float>(nLNZ), 11, 3));
    }

    // Set ahead of the kernel so that the early return on a nonzero flag already carries the right
    // status.
    status = kelpo_status::numfac_trouble;
    rank = 0;
    const bool kachman = ip(IP_KACHMAN) > 0 && ip(IP_CONSTRAINTS) <= 0;
    const bool ldl = ip(IP_FACTOR_TYPE) == type_LDL;
    const kelpo_routines routines = kelpo_routine_table(ip(IP_AXPY_CHOICE));
    int32_t flag = 0;
    // Cleared on both paths, so after a plain factorisation no replacements from an earlier
    // Kachman run remain.
    m.replaced_pivots.clear();
    // Pivot floors per column serve this factorisation alone.
    const Vec<double> column_tol = std::move(m.column_pivot_floor);
    // Leaves the module with a definite empty Vec after the move, so the next factorisation starts
    // without floors even if this one fails.
    m.column_pivot_floor = Vec<double>();
    try {
        if (kachman) {
            // Inside the try block because this allocation can also throw bad_alloc.
            m.replaced_pivots.assign(neq, 0.0);
            // Floors of any length other than neq are ignored, and the kernel gets a null pointer.
            const double* tol_at = column_tol.size() == neq ? column_tol.data() : nullptr;
            supernodal_sx2_ll_kachman(
                neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, P, f.iszero, maxcolcnt, ns, f.snode, ldl,
                rp(RP_TOL_ABS), rp(RP_TOL_REL), f.sol2snode, low32(ip(IP_KACHMAN_BLOCK)), maxMEM,
                routines, rank, flag, ll_update_form::level3, m.replaced_pivots.data(), tol_at);
        } else {
            supernodal_sx2_ll(neq, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, P, maxcolcnt, ns, f.snode,
                              ldl, f.sol2snode, maxMEM, routines, rank, flag);
        }
    } catch (const std::bad_alloc&) {
        status = kelpo_status::no_memory;
        return;
    }
    // The state, rank and timing slots of the table keep their former contents on this exit.
    if (flag != 0) return;

    ip(IP_STATE) = STAT_NUMFAC;
    if (L >= 3) {
        console_line("   rank     =" + fmt_I(rank, 11));
        console_line("   lost     =" + fmt_I(neq - rank, 11));
    }
    if (ip(IP_WANT_LOGDET) > 0) {
        status = kelpo_status::logdet_trouble;
        double ld = 0.0;
        logdet_sx2_factor(neq, f.EXTLNZ, f.XBSUB, f.ELNZ, P, ldl, ns, f.snode, ld, ierr);
        rp(RP_LOGDET) = ld;
        if (logdet) *logdet = ld;
    }
    const double cpu1 = process_cpu_seconds();
    const int32_t clock1 = system_clock_count();
    int64_t flagged = 0;
    // Counted after the kernel, which is handed iszero in the Kachman case, so flags set there are
    // included.
    for (int32_t j = 1; j <= neq; ++j) flagged += flag_set(f.iszero(j)) ? 1 : 0;
    ip(IP_MAXMEM) = maxMEM;
    ip(IP_RANK) = rank;
    ip(IP_NFLAGGED) = flagged;
    rp(RP_TIME_NUMFAC) = cpu1 - cpu0;
    rp(RP_TIME_NUMFAC + 1) = elapsed_clock_seconds(clock0, clock1);
    status = kelpo_status::ok;
}

}  // namespace

void KELPO_FAC_SNLL(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                    int32_t& rank, int32_t& status, double* logdet, int32_t level) {
    fac_snll(n, ia, ja, a, rank, status, logdet, level);
}

void KELPO_FAC_SNLL_IA8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                        const Vec<double>& a, int32_t& rank, int32_t& status, double* logdet,
                        int32_t level) {
    fac_snll(n, ia, ja, a, rank, status, logdet, level);
}

}  // namespace quarnel
