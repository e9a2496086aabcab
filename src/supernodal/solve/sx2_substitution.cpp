// Substitution kernels of the supernodal solves: one vector, and a block of right-hand sides
// with the values of one equation side by side.
#include "supernodal/solve/sx2_substitution.h"

namespace quarnel {

// Carries out the triangular and diagonal solves with the factor, for one vector or for a block
// with the values of one equation side by side. sx2_view copies the sizes but only points at the
// factor's arrays, so the factor must outlive the view. The order of a full solve is lower,
// diagonal, upper: the forward sweep passes each solved value on to later rows, the backward sweep
// gathers from them. Cholesky divides by the diagonal in both sweeps, LDL only in the diagonal
// step. An inactive column gives 0 throughout.
sx2_factor_view sx2_view(const sx2_factor& f, int32_t neq, int32_t ns) {
    sx2_factor_view v;
    v.neq = neq;
    v.ns = ns;
    v.ps = f.panel_size;
    v.EXTLNZ = &f.EXTLNZ;
    v.XBSUB = &f.XBSUB;
    v.BSUB = &f.BSUB;
    v.EXIDIAG = &f.EXIDIAG;
    v.ELNZ = &f.ELNZ;
    v.snode = &f.snode;
    v.iszero = &f.iszero;
    return v;
}

void solve_sx2_lower(const sx2_factor_view& v, double* w, bool ldl, int32_t& status) {
    if (v.neq < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        double& wj = w[j - 1];
        // A sparse right-hand side leaves many columns with nothing to pass on.
        if (wj == 0 || !sx2_active(c, iszero(j))) {
            wj = 0;
            return;
        }
        // Cholesky must divide before the value is passed on. With diagonal 2, entry 3 below it
        // and w = (4, 7), this column leaves w = (2, 7 - 6 = 1); with unit L it leaves (4, 7 - 12
        // = -5).
        if (!ldl) wj /= *c.diag;
        const double t = wj;
        for (int32_t i = 1; i <= c.nbelow; ++i) w[j - 1 + i] -= t * c.diag[i];
        for (int64_t r = 0; r < c.nb; ++r) w[c.rows[r] - 1] -= t * c.off[r];
    });
}

// Column j of L is row j of its transpose, and the backward walk has already finished the rows
// below that are read here.
void solve_sx2_upper(const sx2_factor_view& v, double* w, bool ldl, int32_t& status) {
    if (v.neq < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        double& wj = w[j - 1];
        if (!sx2_active(c, iszero(j))) {
            wj = 0;
            return;
        }
        double t = wj;
        for (int32_t i = 1; i <= c.nbelow; ++i) t -= c.diag[i] * w[j - 1 + i];
        for (int64_t r = 0; r < c.nb; ++r) t -= c.off[r] * w[c.rows[r] - 1];
        wj = ldl ? t : t / *c.diag;
    });
}

// There is no ldl argument: a caller with a Cholesky factor must leave this step out, as its two
// sweeps already divide by the diagonal.
void solve_sx2_diag(const sx2_factor_view& v, double* w, int32_t& status) {
    if (v.neq < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        double& wj = w[j - 1];
        wj = (wj != 0 && sx2_active(c, iszero(j))) ? wj / *c.diag : 0.0;
    });
}

// Works one column for all right-hand sides together, rs being the step between two of them within
// an equation. A zero value is worked like the others. The caller must walk forward, so that row j
// has received its updates from earlier columns.
void sx2_lower_column(const sx2_column& c, int32_t j, int32_t flag, const sx2_rhs& B, bool ldl) {
    double* const xj = B.row(j);
    const int64_t m = B.nrhs, rs = B.rs;
    if (!sx2_active(c, flag)) {
        for (int64_t r = 0; r < m; ++r) xj[r * rs] = 0;
        return;
    }
    if (!ldl) {
        for (int64_t r = 0; r < m; ++r) xj[r * rs] /= *c.diag;
    }
    for (int32_t i = 1; i <= c.nbelow; ++i) {
        double* xi = B.row(j + i);
        const double l = c.diag[i];
        for (int64_t r = 0; r < m; ++r) xi[r * rs] -= l * xj[r * rs];
    }
    for (int64_t q = 0; q < c.nb; ++q) {
        double* xi = B.row(c.rows[q]);
        const double l = c.off[q];
        for (int64_t r = 0; r < m; ++r) xi[r * rs] -= l * xj[r * rs];
    }
}

void sx2_upper_column(const sx2_column& c, int32_t j, int32_t flag, const sx2_rhs& B, bool ldl) {
    double* const xj = B.row(j);
    const int64_t m = B.nrhs, rs = B.rs;
    if (!sx2_active(c, flag)) {
        for (int64_t r = 0; r < m; ++r) xj[r * rs] = 0;
        return;
    }
    for (int32_t i = 1; i <= c.nbelow; ++i) {
        const double* xi = B.row(j + i);
        const double l = c.diag[i];
        for (int64_t r = 0; r < m; ++r) xj[r * rs] -= l * xi[r * rs];
    }
    for (int64_t q = 0; q < c.nb; ++q) {
        const double* xi = B.row(c.rows[q]);
        const double l = c.off[q];
        for (int64_t r = 0; r < m; ++r) xj[r * rs] -= l * xi[r * rs];
    }
    // The division comes last, once the known terms have been taken off. In sx2_lower_column it
    // comes first, because the quotient is what later rows need.
    if (!ldl) {
        for (int64_t r = 0; r < m; ++r) xj[r * rs] /= *c.diag;
    }
}

void solve_sx2_lower_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                           int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    // Equation j starts at X + (j - 1) * nrhs with its right-hand sides adjacent, so for nrhs = 3
    // equation 2 is X[3] to X[5].
    const sx2_rhs B{X, nrhs, 1, nrhs};
    sx2_for_each_column(v, true, [&](int32_t j, const sx2_column& c) {
        sx2_lower_column(c, j, iszero(j), B, ldl);
    });
}

void solve_sx2_diag_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                          int32_t& status) {
    // Tested before the counts, so a Cholesky factor gives status 0 even with neq or nrhs below 1.
    if (!ldl) {
        status = 0;
        return;
    }
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    const int64_t m = nrhs;
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        double* xj = X + (j - 1) * m;
        const bool active = sx2_active(c, iszero(j));
        for (int64_t r = 0; r < m; ++r) xj[r] = active ? xj[r] / *c.diag : 0.0;
    });
}

void solve_sx2_upper_multi(const sx2_factor_view& v, int32_t nrhs, double* X, bool ldl,
                           int32_t& status) {
    if (v.neq < 1 || nrhs < 1) {
        status = 1;
        return;
    }
    status = 0;
    const Vec<int32_t>& iszero = *v.iszero;
    const sx2_rhs B{X, nrhs, 1, nrhs};
    // The backward walk is required: sx2_upper_column reads the rows below j as finished
    // solutions.
    sx2_for_each_column(v, false, [&](int32_t j, const sx2_column& c) {
        sx2_upper_column(c, j, iszero(j), B, ldl);
    });
}

}  // namespace quarnel
