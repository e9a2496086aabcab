// Solutions with the supernodal factor: permutation into factor order, the substitutions and
// the permutation back, for one vector or a block of right-hand sides.
#include "supernodal/solve/kelpo_solve.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/solve/sx2_substitution.h"

namespace quarnel {

// Solves with the finished numeric factor, for one vector or for a block in place. Both entries
// refuse to run unless the module state is STAT_NUMFAC, then permute into factor order, run the
// lower, diagonal and upper kernels in that order, and permute back. They read the factor and its
// parameters from the shared module state and write only the solve times there, after a solve that
// succeeded. status is preset to the failure of the stage ahead, so a kernel that refuses ends the
// call at once with solve_trouble.
double kelpo_clock_seconds(int32_t start, int32_t end) {
    double diff = static_cast<double>(end) - static_cast<double>(start);
    // An end below the start means that the counter wrapped. With the maximum written M, start = M
    // - 5 and end = 10 give 10 - (M - 5) + M = 15 ticks; a second wrap would go unseen.
    if (end < start) diff += system_clock_max;
    return diff / system_clock_rate;
}

namespace {}  // namespace

void store_solve_times(double cpu0, int32_t tick0) {
    Vec<double>& rp = kelpo_module().kelpo_real_params;
    // cpu0 and tick0 must have been read before the work began; the values of an earlier solve are
    // overwritten.
    rp(RP_TIME_SOLVE) = process_cpu_seconds() - cpu0;
    rp(RP_TIME_SOLVE + 1) = kelpo_clock_seconds(tick0, system_clock_count());
}

void print_msolve_header(int32_t nrhs, bool trans, int64_t rows, int64_t cols) {
    console_line(" multiple-solution -----");
    console_line("   nrhs       = " + fmt_I(nrhs, 5));
    console_line(std::string("   trans      = ") + "    " + (trans ? "T" : "F"));
    console_line("   rows order = " + fmt_I(rows, 10));
    console_line("   cols order = " + fmt_I(cols, 10));
}

void kelpo_solve(std::span<const double> b, std::span<double> x, int32_t& status) {
    const kelpo_module_state& m = kelpo_module();
    const Vec<int64_t>& ip = m.kelpo_int_params;
    if (ip(IP_STATE) != STAT_NUMFAC) {
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    if (static_cast<int64_t>(b.size()) != neq || static_cast<int64_t>(x.size()) != neq) {
        status = kelpo_status::bad_arguments;
        return;
    }
    const double cpu0 = process_cpu_seconds();
    const int32_t tick0 = system_clock_count();
    status = kelpo_status::no_memory;
    std::vector<double> w;
    try {
        w.resize(static_cast<size_t>(neq));
    } catch (const std::bad_alloc&) {
        return;
    }
    const sx2_factor& f = m.factor;
    const bool ldl = ip(IP_FACTOR_TYPE) != type_LL;
    status = kelpo_status::solve_trouble;
    // w takes the right-hand side by factor position: with perm(1) = 3, w[0] is b[2]. The flags
    // tested next are in factor order too, so they apply to w and not to b.
    for (int32_t j = 1; j <= neq; ++j) w[j - 1] = b[f.perm(j) - 1];
    if (ip(IP_CONSTRAINTS) > 0) {
        for (int32_t j = 1; j <= neq; ++j) {
            if (flag_set(f.iszero(j))) w[j - 1] = 0;
        }
    }
    // x is cleared only after b has been copied, since the two may be one array; if a kernel
    // refuses, x stays all 0.
    for (double& v : x) v = 0;
    const sx2_factor_view v = sx2_view(f, neq, low32(ip(IP_NS)));
    int32_t st = 0;
    solve_sx2_lower(v, w.data(), ldl, st);
    if (st != 0) return;
    // A Cholesky factor has no separate D, so the diagonal step is left out; the ldl argument
    // tells both substitutions which kind they have.
    if (ldl) {
        solve_sx2_diag(v, w.data(), st);
        if (st != 0) return;
    }
    solve_sx2_upper(v, w.data(), ldl, st);
    if (st != 0) return;
    for (int32_t j = 1; j <= neq; ++j) x[f.perm(j) - 1] = w[j - 1];
    store_solve_times(cpu0, tick0);
    status = kelpo_status::ok;
}

namespace {

// target's equation j (row j with trans false, column j with trans true) := source's
// equation perm(j) (to factor order) or the reverse (back to the caller's order); with
// `iszero`, flagged equations of the factor order get zeros.
void permute_block(bool trans, int32_t neq, int32_t nrhs, const Vec<int32_t>& perm,
                   const double* src, double* dst, bool to_factor, const Vec<int32_t>* iszero) {
    const int64_t m = nrhs;
    for (int32_t j = 1; j <= neq; ++j) {
        const int64_t from = to_factor ? perm(j) : j;
        const int64_t to = to_factor ? j : perm(j);
        // j is the factor position in both directions, so the flag is looked up the same way
        // whether j is the target or the source.
        const bool zero = iszero && flag_set((*iszero)(j));
        for (int64_t c = 0; c < m; ++c) {
            // Offsets count from 0, equations from 1. With neq = 4, two right-hand sides, from = 3
            // and c = 1, the value lies at 2 * 2 + 1 = 5 when trans is true and at 1 * 4 + 2 = 6
            // when it is false.
            const int64_t s = trans ? (from - 1) * m + c : c * neq + (from - 1);
            const int64_t d = trans ? (to - 1) * m + c : c * neq + (to - 1);
            dst[d] = zero ? 0.0 : src[s];
        }
    }
}

}  // namespace

void kelpo_msolve(bool trans, int32_t nrhs, std::span<double> block, int32_t& status,
                  std::optional<bool> pre_opt, std::optional<bool> post_opt,
                  std::optional<int32_t> level_opt) {
    const kelpo_module_state& m = kelpo_module();
    const Vec<int64_t>& ip = m.kelpo_int_params;
    if (ip(IP_STATE) != STAT_NUMFAC) {
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    const int64_t rows = trans ? nrhs : neq;
    const int64_t cols = trans ? neq : nrhs;
    // A block that does not hold the values it is said to hold would be read and written
    // beyond its end.
    if (nrhs < 0 || static_cast<int64_t>(block.size()) != rows * cols) {
        status = kelpo_status::size_mismatch;
        return;
    }
    const int32_t level = std::abs(level_opt.value_or(0));
    const bool talk = level >= 3;
    if (talk) print_msolve_header(nrhs, trans, rows, cols);
    const double cpu0 = process_cpu_seconds();
    const int32_t tick0 = system_clock_count();
    const bool pre = pre_opt.value_or(true);
    const bool post = post_opt.value_or(true);
    std::vector<double> W;
    // The work array serves the permutations alone; with both turned off the kernels run on the
    // caller's block and nothing is allocated.
    if (pre || post) {
        status = kelpo_status::no_memory;
        try {
            W.resize(block.size());
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    const sx2_factor& f = m.factor;
    const bool ldl = ip(IP_FACTOR_TYPE) != type_LL;
    status = kelpo_status::solve_trouble;
    double* X = block.data();
    // With pre false the block is taken to be in factor order already, and its flagged equations
    // are not cleared here.
    if (pre) {
        const bool with_flags = ip(IP_CONSTRAINTS) > 0 && f.iszero.allocated();
        if (trans && !with_flags) list_write(rows, cols, neq);
        permute_block(trans, neq, nrhs, f.perm, X, W.data(), true,
                      with_flags ? &f.iszero : nullptr);
        // The permutation cannot run within one array, because it would overwrite values still to
        // be read; it goes through W and is copied back, as the kernels work on the block itself.
        std::copy(W.begin(), W.end(), X);
    }
    const sx2_factor_view v = sx2_view(f, neq, low32(ip(IP_NS)));
    int32_t st = 0;
    // When the values of one equation are adjacent, a single sweep over the factor handles all
    // right-hand sides; when each right-hand side is a contiguous column, the one-vector kernels
    // run once per column.
    if (trans) {
        if (talk) console_line(" - lower solution; multiple rhs");
        solve_sx2_lower_multi(v, nrhs, X, ldl, st);
        if (st != 0) return;
        if (talk) console_line(" - diagonal solution; multiple rhs");
        solve_sx2_diag_multi(v, nrhs, X, ldl, st);
        if (st != 0) return;
        if (talk) console_line(" - upper solution; multiple rhs");
        solve_sx2_upper_multi(v, nrhs, X, ldl, st);
        if (st != 0) return;
    } else {
        // With nrhs = 0 this loop does nothing and the call succeeds. A refusal at column c
        // returns before the permutation back, leaving columns 1 .. c-1 solved but in factor
        // order.
        for (int32_t c = 1; c <= nrhs; ++c) {
            double* w = X + static_cast<int64_t>(c - 1) * neq;
            if (talk) console_line(" - lower solution;    rhs=" + fmt_I(c, 5));
            solve_sx2_lower(v, w, ldl, st);
            if (st != 0) return;
            if (talk) console_line(" - diagonal solution; rhs=" + fmt_I(c, 5));
            if (ldl) {
                solve_sx2_diag(v, w, st);
                if (st != 0) return;
            }
            if (talk) console_line(" - upper solution;    rhs=" + fmt_I(c, 5));
            solve_sx2_upper(v, w, ldl, st);
            if (st != 0) return;
        }
    }
    if (post) {
        // No flags are passed on the way back, so flagged equations return with the values the
        // kernels left.
        permute_block(trans, neq, nrhs, f.perm, X, W.data(), false, nullptr);
        std::copy(W.begin(), W.end(), X);
    }
    store_solve_times(cpu0, tick0);
    status = kelpo_status::ok;
}

}  // namespace quarnel
