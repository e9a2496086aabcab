// Column sweeps over the stored factor: full solves, path solves along the elimination tree,
// and products with C = L D^(1/2) and its inverse, for one vector or a block of vectors.
#include "sparsepack/tornix_solve.h"

#include <cmath>
#include <vector>

#include "sparsepack/tornix_core.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

namespace {

// Column k of the factor: positions p = begin .. end-1 of lval, rows lsub(sub + p - begin).
struct factor_view {
    one_based<const int32_t> xlnz, nzsub, xnzsub;
    one_based<const double> lval, dval;
};

factor_view view(const int32_t* lcol_start, const int32_t* lsub, const int32_t* lsub_start,
                 const double* lval, const double* dval) {
    return {base1(lcol_start), base1(lsub), base1(lsub_start), base1(lval), base1(dval)};
}

// x(row of p) += lval(p) * v over column k.
inline void scatter_column(const factor_view& f, int32_t k, double v, one_based<double> x) {
    int32_t i = f.xnzsub[k];
    for (int32_t p = f.xlnz[k]; p < f.xlnz[k + 1]; ++p, ++i) x[f.nzsub[i]] += f.lval[p] * v;
}

// The sum over column k of lval(p) * x(row of p).
inline double gather_column(const factor_view& f, int32_t k, one_based<const double> x) {
    double s = 0.0;
    int32_t i = f.xnzsub[k];
    for (int32_t p = f.xlnz[k]; p < f.xlnz[k + 1]; ++p, ++i) s += f.lval[p] * x[f.nzsub[i]];
    return s;
}

}  // namespace

void FACTOR_SOLVE(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                  const int32_t* lsub_start, const double* lval, const double* dval, double* x_p) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    for (int32_t k = 1; k <= n; ++k) scatter_column(f, k, x[k], x);
    for (int32_t k = 1; k <= n; ++k) x[k] = x[k] * f.dval[k];
    for (int32_t k = n; k >= 1; --k) x[k] += gather_column(f, k, base1<const double>(x_p));
}

void ETREE_PATHS(int32_t, const int32_t* starts_p, int32_t n_s, int32_t* ptr_p, int32_t* list_p,
                 const int32_t* parent_p, int32_t* mark_p) {
    auto starts = base1(starts_p);
    auto ptr = base1(ptr_p);
    auto list = base1(list_p);
    auto parent = base1(parent_p);
    auto mark = base1(mark_p);
    int32_t len = 0;
    for (int32_t j = 1; j <= n_s; ++j) {
        ptr[j] = len + 1;
        for (int32_t v = starts[j]; v != 0 && mark[v] == 0; v = parent[v]) {
            mark[v] = 1;
            list[++len] = v;
        }
    }
    if (n_s >= 0) ptr[n_s + 1] = len + 1;
    for (int32_t p = 1; p <= len; ++p) mark[list[p]] = 0;
}

void PATH_SOLVE(const int32_t* flist_p, const int32_t* fptr_p, int32_t n_f, const int32_t* blist_p,
                const int32_t* bptr_p, int32_t n_b, const int32_t* lcol_start, const int32_t* lsub,
                const int32_t* lsub_start, const double* lval, const double* dval, double* x_p) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto flist = base1(flist_p);
    auto fptr = base1(fptr_p);
    auto blist = base1(blist_p);
    auto bptr = base1(bptr_p);
    auto x = base1(x_p);
    // Later segments first: a segment only joins earlier ones, so every node's descendants on
    // the lists are done before it.
    for (int32_t j = n_f; j >= 1; --j) {
        for (int32_t q = fptr[j]; q < fptr[j + 1]; ++q) {
            const int32_t v = flist[q];
            scatter_column(f, v, x[v], x);
        }
        for (int32_t q = fptr[j]; q < fptr[j + 1]; ++q) {
            const int32_t v = flist[q];
            x[v] = x[v] * f.dval[v];
        }
    }
    for (int32_t j = 1; j <= n_b; ++j) {
        for (int32_t q = bptr[j + 1] - 1; q >= bptr[j]; --q) {
            const int32_t v = blist[q];
            x[v] += gather_column(f, v, base1<const double>(x_p));
        }
    }
}

void MULT_INV_FACTOR_T(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                       const int32_t* lsub_start, const double* lval, const double* dval,
                       double* x_p) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    for (int32_t k = n; k >= 1; --k) {
        x[k] = std::sqrt(f.dval[k]) * x[k] + gather_column(f, k, base1<const double>(x_p));
    }
}

void MULT_INV_FACTOR(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                     const int32_t* lsub_start, const double* lval, const double* dval, double* x_p,
                     double tol) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    for (int32_t k = 1; k <= n; ++k) {
        const double v = x[k];
        if (v == 0.0) continue;
        if (f.dval[k] <= tol) {
            x[k] = 0.0;
            continue;
        }
        x[k] = std::sqrt(f.dval[k]) * v;
        scatter_column(f, k, v, x);
    }
}

void MULT_FACTOR(int32_t n, const int32_t* lcol_start, const int32_t* lsub,
                 const int32_t* lsub_start, const double* lval, const double* dval,
                 const double* x_p, double* y_p, double tol) {
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    auto x = base1(x_p);
    auto y = base1(y_p);
    auto s = [&](int32_t k) { return f.dval[k] > tol ? 1.0 / std::sqrt(f.dval[k]) : 0.0; };
    for (int32_t k = 1; k <= n; ++k) y[k] = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
        const double sk = s(k);
        int32_t i = f.xnzsub[k];
        for (int32_t p = f.xlnz[k]; p < f.xlnz[k + 1]; ++p, ++i) {
            y[f.nzsub[i]] += -f.lval[p] * sk * x[k];
        }
    }
    for (int32_t k = 1; k <= n; ++k) y[k] += s(k) * x[k];
}

void MULT_INV_FACTOR_ROWS(int32_t k, int32_t n, int32_t start, const int32_t* lcol_start,
                          const int32_t* lsub, const int32_t* lsub_start, const double* lval,
                          const double* dval, double* X, double tol) {
    if (k <= 0) return;
    const factor_view f = view(lcol_start, lsub, lsub_start, lval, dval);
    const int64_t kk = k;
    std::vector<double> u(static_cast<size_t>(k));
    auto row = [&](int32_t i) { return X + (i - 1) * kk; };
    for (int32_t i = start < 1 ? 1 : start; i <= n; ++i) {
        double* xi = row(i);
        if (!(f.dval[i] > tol)) {
            for (int64_t r = 0; r < kk; ++r) xi[r] = 0.0;
            continue;
        }
        for (int64_t r = 0; r < kk; ++r) u[r] = xi[r];
        const double d = std::sqrt(f.dval[i]);
        for (int64_t r = 0; r < kk; ++r) xi[r] = d * u[r];
        int32_t q = f.xnzsub[i];
        for (int32_t p = f.xlnz[i]; p < f.xlnz[i + 1]; ++p, ++q) {
            double* xr = row(f.nzsub[q]);
            const double l = f.lval[p];
            for (int64_t r = 0; r < kk; ++r) xr[r] += l * u[r];
        }
    }
}

}  // namespace quarnel
