// Products with the scaled supernodal factor and its inverses, for one vector (the products
// tasks) and for an equation-major block of right-hand sides.
#include "supernodal/solve/sx2_products.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/driver/kelpopak_console.h"

namespace quarnel {

// Multiplies by the scaled factor L~, or solves with it or its transpose, for one vector or for a
// block whose rows are right-hand sides. The kernels hand a per-column function to
// sx2_for_each_column, walking forward for the product and the forward solve and backward for the
// transposed solve. The kelpo_ entry points check the state and the shapes, permute into factor
// order, call one kernel and permute back. They read the factor from the shared module state,
// which must have reached STAT_NUMFAC. An inactive column that is worked ends as 0 and passes
// nothing on.
void mult_sx2_fact(const sx2_factor_view& v, int32_t nrhs, const double* w, double* y, bool ldl,
                   int32_t& status) {
    if (v.neq < 1 || nrhs != 1) {
        status = 1;
        return;
    }
    status = 0;
    std::fill(y, y + v.neq, 0.0);
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        if (!sx2_active(c, iszero(j))) {
            y[j - 1] = 0;  // every contribution to y(j) comes from columns up to j
            return;
        }
        // For LDL the diagonal entry is D and L has a unit diagonal, so column j of L~ is sqrt(d)
        // times column j of L. With d = 4 and w(j) = 3, LDL adds 6 to y(j) and spreads t = 6 down
        // the column; Cholesky, whose diagonal is L's own, adds 12 and spreads t = 3.
        const double d = *c.diag;
        const double scale = ldl ? std::sqrt(d) : 1.0;
        y[j - 1] += ldl ? w[j - 1] * std::sqrt(d) : w[j - 1] * d;
        const double t = scale * w[j - 1];
        for (int32_t i = 1; i <= c.nbelow; ++i) y[j - 1 + i] += c.diag[i] * t;
        for (int64_t r = 0; r < c.nb; ++r) y[c.rows[r] - 1] += t * c.off[r];
    });
}

void mult_sx2_inv_LN(const sx2_factor_view& v, int32_t nrhs, const double* w, double* y, bool ldl,
                     int32_t& status, std::optional<int32_t> start_opt) {
    if (v.neq < 1 || nrhs != 1) {
        status = 1;
        return;
    }
    status = 0;
    int32_t start = start_opt.value_or(1);
    if (start < 1 || start > v.neq) start = 1;
    std::copy(w, w + v.neq, y);
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        // Columns before start are passed over whole: their entries are neither solved nor
        // subtracted from later rows, so this equals the full solve only when those entries of w
        // are 0.
        if (j < start) return;
        double t = y[j - 1];
        if (t == 0 || !sx2_active(c, iszero(j))) {
            y[j - 1] = 0;
            return;
        }
        const double d = *c.diag;
        // L~^-1 is D^-1/2 L^-1, so LDL stores the scaled value but passes the unscaled t on. With
        // t = 6 and d = 4 it stores 3 and subtracts 6 l from a row below, the same as 3 times the
        // L~ entry 2 l. Cholesky stores 1.5 and subtracts 1.5 l.
        if (ldl) {
            y[j - 1] = t / std::sqrt(d);
        } else {
            t = t / d;
            y[j - 1] = t;
        }
        for (int32_t i = 1; i <= c.nbelow; ++i) y[j - 1 + i] -= t * c.diag[i];
        for (int64_t r = 0; r < c.nb; ++r) y[c.rows[r] - 1] -= t * c.off[r];
    });
}

// Solves by dot products: row j of the transpose is column j of L~, and the walk from the last
// column down means that the y values read below j are already final.
void mult_sx2_inv_LT(const sx2_factor_view& v, int32_t nrhs, const double* w, double* y, bool ldl,
                     int32_t& status, std::optional<int32_t> start_opt) {
    if (v.neq < 1 || nrhs != 1) {
        status = 1;
        return;
    }
    status = 0;
    int32_t start = start_opt.value_or(1);
    if (start < 1 || start > v.neq) start = 1;
    std::copy(w, w + v.neq, y);
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        if (j < start) return;
        if (!sx2_active(c, iszero(j))) {
            y[j - 1] = 0;
            return;
        }
        const double d = *c.diag;
        const double scale = ldl ? std::sqrt(d) : 1.0;
        double t = y[j - 1];
        // The stored entries are those of the unscaled L, hence the factor sqrt(d) for LDL. With d
        // = 4, t = 10, one entry 0.5 and y = 2 below, t becomes 10 - 0.5 * 2 * 2 = 8 and y(j) = 4.
        // Cholesky gives (10 - 1) / 4 = 2.25.
        for (int32_t i = 1; i <= c.nbelow; ++i) t -= c.diag[i] * scale * y[j - 1 + i];
        for (int64_t r = 0; r < c.nb; ++r) t -= c.off[r] * scale * y[c.rows[r] - 1];
        y[j - 1] = ldl ? t / std::sqrt(d) : t / d;
    });
}

void mult_sx2_inv_LN_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                           int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const int64_t m = nrhs;
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        double* xj = X + (j - 1) * m;
        if (!sx2_active(c, iszero(j))) {
            std::fill(xj, xj + m, 0.0);
            return;
        }
        const double d = *c.diag;
        const double rs = 1.0 / std::sqrt(d);
        for (int64_t r = 0; r < m; ++r) {
            double t = xj[r];
            // Zero is tested for each right-hand side separately, so a sparse one skips the column
            // while its neighbours are worked.
            if (t == 0) continue;
            if (ldl) {
                xj[r] = t * rs;
            } else {
                t = t / d;
                xj[r] = t;
            }
            // Equation j + i lies i * m values past xj: with m = 3 and j = 2, xj is X + 3 and
            // equation 3 starts at X + 6.
            for (int32_t i = 1; i <= c.nbelow; ++i) xj[i * m + r] -= t * c.diag[i];
            for (int64_t q = 0; q < c.nb; ++q) X[(c.rows[q] - 1) * m + r] -= t * c.off[q];
        }
    });
}

// X and W must not overlap, since a column overwritten at place j may still be needed for a later
// place. With perm = (3, 1, 2) and m = 2, the first copy takes X[4] and X[5] to W[0] and W[1].
void permute_rhs_columns(int32_t neq, int32_t nrhs, const Vec<int32_t>& perm, const double* X,
                         double* W) {
    const int64_t m = nrhs;
    for (int32_t j = 1; j <= neq; ++j) {
        std::copy(X + (perm(j) - 1) * m, X + perm(j) * m, W + (j - 1) * m);
    }
}

void kelpo_mult_factor_vector(std::span<const double> x, std::span<double> y, int32_t& status,
                              std::optional<bool> inverse_opt, std::optional<bool> trans_opt,
                              std::optional<bool> pre_opt, std::optional<bool> post_opt,
                              std::optional<int32_t> start_opt, std::optional<int32_t> level_opt) {
    const kelpo_module_state& m = kelpo_module();
    const Vec<int64_t>& ip = m.kelpo_int_params;
    if (ip(IP_STATE) != STAT_NUMFAC) {
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    if (static_cast<int64_t>(x.size()) != neq || static_cast<int64_t>(y.size()) != neq) {
        status = kelpo_status::bad_arguments;
        return;
    }
    const bool inverse = inverse_opt.value_or(false);
    const bool transposed = trans_opt.value_or(false);
    const bool pre = pre_opt.value_or(true);
    const bool post = post_opt.value_or(true);
    int32_t start = start_opt.value_or(1);
    if (start < 1 || start > neq) start = 1;
    const int32_t level = std::abs(level_opt.value_or(0));
    // status is set ahead to the error an early return would mean, first no_memory, then
    // solve_trouble, and becomes ok only at the end.
    status = kelpo_status::no_memory;
    // x is read completely into w before y is written, which is what lets both be the same array.
    std::vector<double> w;
    try {
        w.resize(static_cast<size_t>(neq));
    } catch (const std::bad_alloc&) {
        return;
    }
    const sx2_factor& f = m.factor;
    const bool ldl = ip(IP_FACTOR_TYPE) != type_LL;
    status = kelpo_status::solve_trouble;
    if (pre) {
        if (level >= 2) kelpo_console_line("* pre-permutation of the right hand side");
        for (int32_t j = 1; j <= neq; ++j) w[j - 1] = x[f.perm(j) - 1];
        // After the permutation the entries before start may be nonzero, and skipping them would
        // leave part of the solve undone.
        start = 1;
        if (level >= 3) kelpo_console_line("* reset starting position");
    } else {
        if (level >= 2) kelpo_console_line("* NO pre-permutation");
        std::copy(x.begin(), x.end(), w.begin());
    }
    // The kernels clear the inactive columns they work, but mult_sx2_inv_LN leaves the rows before
    // start as they are, so a flagged entry there is cleared only here. By now w is in factor
    // order, as iszero is.
    if (ip(IP_CONSTRAINTS) > 0) {
        for (int32_t j = 1; j <= neq; ++j) {
            if (flag_set(f.iszero(j))) w[j - 1] = 0;
        }
    }
    if (level >= 3) kelpo_console_line("* startj=" + fmt_I(start, 10));
    std::fill(y.begin(), y.end(), 0.0);
    const sx2_factor_view v = sx2_view(f, neq, low32(ip(IP_NS)));
    int32_t st = 0;
    if (!inverse) {
        if (level >= 2) kelpo_console_line("* mult_sx2_fact (TRMM_LN) non-transposed");
        mult_sx2_fact(v, 1, w.data(), y.data(), ldl, st);
    } else if (!transposed) {
        if (level >= 2) kelpo_console_line("* mult_sx2_inv_LT (TRSM_LN) non-transposed");
        mult_sx2_inv_LN(v, 1, w.data(), y.data(), ldl, st, start);
    } else {
        if (level >= 2) kelpo_console_line("* mult_sx2_inv_LT (TRSM_LT) transposed");
        mult_sx2_inv_LT(v, 1, w.data(), y.data(), ldl, st);
    }
    if (st != 0) return;
    if (post) {
        if (level >= 2) kelpo_console_line("* post-permutation of solutions");
        // The inverse of the gather above: with perm(1) = 3, x(3) was worked as entry 1 and its
        // result goes back to entry 3. The kernel has finished reading w, so it can serve as
        // scratch.
        for (int32_t j = 1; j <= neq; ++j) w[f.perm(j) - 1] = y[j - 1];
        std::copy(w.begin(), w.end(), y.begin());
    } else if (level >= 2) {
        kelpo_console_line("* NO post-permutation");
    }
    status = kelpo_status::ok;
}

// Works in place on B, which is X itself when its columns lie one after another and otherwise the
// packed copy. W takes the result of each permutation, so a strided X costs a second array of nrhs
// * neq reals.
void kelpo_mult_factor_matrix(int32_t nrhs, MatRef<double> X, int32_t& status,
                              std::optional<bool> inverse_opt, std::optional<bool> trans_opt,
                              std::optional<bool> pre_opt, std::optional<bool> post_opt,
                              std::optional<int32_t> level_opt) {
    const kelpo_module_state& m = kelpo_module();
    const Vec<int64_t>& ip = m.kelpo_int_params;
    if (ip(IP_STATE) != STAT_NUMFAC) {
        status = kelpo_status::invalid_step;
        return;
    }
    const int32_t neq = low32(ip(IP_NEQ));
    // An X of another shape would be read and written beyond its end.
    if (X.nrow != std::max<int64_t>(nrhs, 0) || X.ncol != neq) {
        status = kelpo_status::bad_arguments;
        return;
    }
    const bool inverse = inverse_opt.value_or(false);
    const bool transposed = trans_opt.value_or(false);
    const bool pre = pre_opt.value_or(true);
    const bool post = post_opt.value_or(true);
    const int32_t level = std::abs(level_opt.value_or(0));
    const int64_t size = X.nrow * X.ncol;
    status = kelpo_status::no_memory;
    std::vector<double> W, copy;
    try {
        W.resize(static_cast<size_t>(size));
        if (X.ld != X.nrow) copy.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return;
    }
    // A strided X is worked on as a contiguous copy and copied back.
    double* B = X.data();
    if (X.ld != X.nrow) {
        for (int64_t j = 1; j <= X.ncol; ++j)
            std::copy(X.col(j), X.col(j) + X.nrow, &copy[(j - 1) * X.nrow]);
        B = copy.data();
    }
    // Needed on each way out once B may have changed, the refused kernel and the stop included, or
    // a strided X would keep its old values.
    auto copy_back = [&] {
        if (X.ld == X.nrow) return;
        for (int64_t j = 1; j <= X.ncol; ++j) {
            std::copy(&copy[(j - 1) * X.nrow], &copy[(j - 1) * X.nrow] + X.nrow, X.col(j));
        }
    };
    const sx2_factor& f = m.factor;
    const bool ldl = ip(IP_FACTOR_TYPE) != type_LL;
    status = kelpo_status::solve_trouble;
    if (pre) {
        if (level >= 2) kelpo_console_line("* pre-permutation of the right hand side");
        permute_rhs_columns(neq, nrhs, f.perm, B, W.data());
        std::copy(W.begin(), W.end(), B);
    } else if (level >= 2) {
        kelpo_console_line("* NO pre-permutation");
    }
    // Only the forward solve has a block kernel here. For the other products X is brought back,
    // already pre-permuted if that was asked for, before the run stops.
    if (inverse && !transposed) {
        if (level >= 2) kelpo_console_line("* mult_sx2_inv_LT (TRSM_LN) non-transposed");
        int32_t st = 0;
        mult_sx2_inv_LN_multi(sx2_view(f, neq, low32(ip(IP_NS))), nrhs, B, ldl, st);
        if (st != 0) {
            copy_back();
            return;
        }
    } else {
        if (level >= 2) {
            kelpo_console_line(inverse ? "* mult_sx2_inv_LT (TRSM_LT) transposed"
                                       : "* mult_sx2_fact (TRMM_LN) non-transposed");
        }
        copy_back();
        kelpo_console_line("Not implemented yet.");
        stop(1);
    }
    if (post) {
        if (level >= 2) kelpo_console_line("* post-permutation of solutions");
        const int64_t mm = nrhs;
        for (int32_t j = 1; j <= neq; ++j) {
            // Column j goes to place perm(j), undoing permute_rhs_columns; moving directly inside
            // B would overwrite columns not yet moved.
            std::copy(B + (j - 1) * mm, B + j * mm, W.data() + (f.perm(j) - 1) * mm);
        }
        std::copy(W.begin(), W.end(), B);
    } else if (level >= 2) {
        kelpo_console_line("* NO post-permutation");
    }
    copy_back();
    status = kelpo_status::ok;
}

}  // namespace quarnel
