// George and Liu's left-looking general sparse Cholesky with link lists of pending column
// updates, made tolerant of singular systems by rejecting small pivots; stored form and export.
#include "sparsepack/tornix_numeric.h"

#include <cmath>
#include <cstring>

#include "sparsepack/tornix_core.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

void PERMUTE_UPPER(int32_t n, const int32_t* ia_p, const int32_t* ja_p, const double* a_p,
                   int32_t* rowptr_p, int32_t* cols_p, double* vals_p, double* dval_p,
                   const int32_t* iperm_p, int32_t* count_p) {
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);
    auto rowptr = base1(rowptr_p);
    auto cols = base1(cols_p);
    auto vals = base1(vals_p);
    auto dval = base1(dval_p);
    auto iperm = base1(iperm_p);
    auto count = base1(count_p);
    if (n <= 0) return;
    for (int32_t k = 1; k <= n; ++k) {
        dval[k] = 0.0;
        count[k] = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t r = iperm[i], c = iperm[ja[p]];
            if (r == c) {
                dval[r] = a[p];
            } else {
                ++count[r < c ? r : c];
            }
        }
    }
    rowptr[1] = 1;
    for (int32_t k = 1; k <= n; ++k) {
        rowptr[k + 1] = rowptr[k] + count[k];
        count[k] = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t r = iperm[i], c = iperm[ja[p]];
            if (r == c) continue;
            const int32_t lo = r < c ? r : c, hi = r < c ? c : r;
            const int32_t q = rowptr[lo] + count[lo];
            cols[q] = hi;
            vals[q] = a[p];
            ++count[lo];
        }
    }
}

void LOAD_FACTOR(int32_t n, const int32_t* rowptr_p, const int32_t* cols_p, const double* vals_p,
                 const int32_t* lcol_start_p, const int32_t* lsub_p, const int32_t* lsub_start_p,
                 double* lval_p, double* acc_p) {
    auto rowptr = base1(rowptr_p);
    auto cols = base1(cols_p);
    auto vals = base1(vals_p);
    auto xlnz = base1(lcol_start_p);
    auto nzsub = base1(lsub_p);
    auto xnzsub = base1(lsub_start_p);
    auto lnz = base1(lval_p);
    auto acc = base1(acc_p);
    for (int32_t k = 1; k <= n; ++k) acc[k] = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
        for (int32_t q = rowptr[k]; q < rowptr[k + 1]; ++q) acc[cols[q]] = vals[q];
        int32_t i = xnzsub[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p, ++i) {
            const int32_t row = nzsub[i];
            lnz[p] = acc[row];
            acc[row] = 0.0;
        }
    }
}

namespace {

// temp(sub(t)) += v_1(t) c_1, then += v_2(t) c_2, ... for t = 1..len, with the columns'
// products added one after the other to each element: the same operations in the same order
// as one pass per column, so the sums are the same to the last bit. sub is distinct within
// the run (rows of a column increase); one pass saves re-reading the subscripts and temp.
template <int N, class R>
inline void column_run_update(int32_t len, const int32_t* sub, R* temp1, const R* const* v,
                              const R* c) {
    // Lanes of W rows at a time: lane-wise products and sums are the scalar ones.
    constexpr int W = 32 / sizeof(R);
    typedef R lanes __attribute__((vector_size(32)));
    const R* col[N];
    R mult[N];
#pragma GCC unroll 16
    for (int q = 0; q < N; ++q) {
        col[q] = v[q];
        mult[q] = c[q];
    }
    int32_t t = 0;
    for (; t + W <= len; t += W) {
        lanes acc{};
#pragma GCC unroll 16
        for (int u = 0; u < W; ++u) acc[u] = temp1[sub[t + u] - 1];
#pragma GCC unroll 16
        for (int q = 0; q < N; ++q) {
            lanes x;
            std::memcpy(&x, col[q] + t, sizeof x);
            acc = acc + x * mult[q];  // the scalar goes to every lane as it is
        }
#pragma GCC unroll 16
        for (int u = 0; u < W; ++u) temp1[sub[t + u] - 1] = acc[u];
    }
    for (; t < len; ++t) {
        R* slot = temp1 + (sub[t] - 1);
        R acc = *slot;
#pragma GCC unroll 16
        for (int q = 0; q < N; ++q) acc = acc + col[q][t] * mult[q];
        *slot = acc;
    }
}

// Runs longer than eight columns go in passes of sixteen or eight, which keeps each element's
// order.
template <class R>
inline void column_run_update(int g, int32_t len, const int32_t* sub, R* temp1, const R* const* v,
                              const R* c) {
    switch (g) {
        case 1:
            return column_run_update<1>(len, sub, temp1, v, c);
        case 2:
            return column_run_update<2>(len, sub, temp1, v, c);
        case 3:
            return column_run_update<3>(len, sub, temp1, v, c);
        case 4:
            return column_run_update<4>(len, sub, temp1, v, c);
        case 5:
            return column_run_update<5>(len, sub, temp1, v, c);
        case 6:
            return column_run_update<6>(len, sub, temp1, v, c);
        case 7:
            return column_run_update<7>(len, sub, temp1, v, c);
        case 8:
            return column_run_update<8>(len, sub, temp1, v, c);
        default:
            if (g >= 16) {
                column_run_update<16>(len, sub, temp1, v, c);
                if (g == 16) return;
                return column_run_update(g - 16, len, sub, temp1, v + 16, c + 16);
            }
            column_run_update<8>(len, sub, temp1, v, c);
            return column_run_update(g - 8, len, sub, temp1, v + 8, c + 8);
    }
}

// The left-looking loop shared by the 8-byte and 4-byte factorisations. For column j, every
// column k on j's link list contributes its entry in row j (next(k) points at it) to the
// pivot and its later entries to acc; k then moves to the list of its next row. `finish`
// decides on the pivot and returns the factor by which column j is scaled, or false to stop.
// Columns that follow each other on the list with the same remaining subscripts (the columns
// of one supernode share their subscript storage) are applied in one pass over the rows, in
// list order; the pivot sum and the list moves keep their order too.
template <class R, class Finish>
void left_looking(int32_t n, one_based<const int32_t> xlnz, one_based<R> lnz,
                  one_based<const int32_t> xnzsub, one_based<const int32_t> nzsub,
                  one_based<int32_t> link, one_based<int32_t> first, one_based<R> temp,
                  Finish finish) {
    constexpr int max_run = 32;
    for (int32_t i = 1; i <= n; ++i) {
        link[i] = 0;
        temp[i] = R(0);
    }
    R* const temp1 = &temp[1];
    const R* cols[max_run];
    R mult[max_run];
    for (int32_t j = 1; j <= n; ++j) {
        R s = R(0);
        int32_t newk = link[j];
        while (newk != 0) {
            const int32_t k = newk;
            newk = link[k];
            const int32_t kfirst = first[k];
            const R ljk = lnz[kfirst];
            s = s + ljk * ljk;
            const int32_t istrt = kfirst + 1;
            const int32_t istop = xlnz[k + 1] - 1;
            if (istop < istrt) continue;
            first[k] = istrt;
            const int32_t i = xnzsub[k] + (kfirst - xlnz[k]) + 1;
            const int32_t nextrow = nzsub[i];
            link[k] = link[nextrow];
            link[nextrow] = k;
            const int32_t len = istop - istrt + 1;
            cols[0] = &lnz[istrt];
            mult[0] = ljk;
            int g = 1;
            // The columns right after k on the list whose rows below j are k's rows.
            while (g < max_run && newk != 0) {
                const int32_t k2 = newk;
                const int32_t k2first = first[k2];
                if (xlnz[k2 + 1] - 1 - k2first != len) break;
                if (xnzsub[k2] + (k2first - xlnz[k2]) + 1 != i) break;
                newk = link[k2];
                const R l2 = lnz[k2first];
                s = s + l2 * l2;
                first[k2] = k2first + 1;
                link[k2] = link[nextrow];
                link[nextrow] = k2;
                cols[g] = &lnz[k2first + 1];
                mult[g] = l2;
                ++g;
            }
            column_run_update(g, len, &nzsub[i], temp1, cols, mult);
        }
        R scale;
        if (!finish(j, s, scale)) return;
        const int32_t istrt = xlnz[j];
        const int32_t istop = xlnz[j + 1] - 1;
        if (istop < istrt) continue;
        first[j] = istrt;
        int32_t i = xnzsub[j];
        const int32_t row = nzsub[i];
        link[j] = link[row];
        link[row] = j;
        for (int32_t ii = istrt; ii <= istop; ++ii, ++i) {
            const int32_t isub = nzsub[i];
            lnz[ii] = finish.scaled(lnz[ii] - temp[isub], scale);
            temp[isub] = R(0);
        }
    }
}

struct tolerant_pivot {
    one_based<double> dval;
    double tol;
    int32_t* rank;
    bool operator()(int32_t j, double s, double& e) const {
        const double a = dval[j];
        const double d = a - s;
        if (a >= tornix_pivot_floor && d >= tol * a) {
            const double r = std::sqrt(d);
            dval[j] = r;
            e = 1.0 / r;
            ++*rank;
        } else {
            dval[j] = 0.0;
            e = 0.0;
        }
        return true;
    }
    static double scaled(double v, double e) { return v * e; }
};

struct classical_pivot {
    one_based<float> dval;
    int32_t* flag;
    bool operator()(int32_t j, float s, float& root) const {
        const float d = dval[j] - s;
        if (d <= 0.0f) {
            *flag = 1;
            return false;
        }
        root = std::sqrt(d);
        dval[j] = root;
        return true;
    }
    static float scaled(float v, float root) { return v / root; }
};

}  // namespace

void NUMERIC_FACTOR(int32_t n, const int32_t* lcol_start, double* lval, const int32_t* lsub_start,
                    const int32_t* lsub, double* dval, int32_t* link, int32_t* next, double* acc,
                    double tol, int32_t& rank) {
    rank = 0;
    left_looking<double>(n, base1(lcol_start), base1(lval), base1(lsub_start), base1(lsub),
                         base1(link), base1(next), base1(acc),
                         tolerant_pivot{base1(dval), tol, &rank});
}

void NUMERIC_FACTOR_R4(int32_t n, const int32_t* lcol_start, float* lval, const int32_t* lsub_start,
                       const int32_t* lsub, float* dval, int32_t* link, int32_t* next, float* acc,
                       int32_t& flag) {
    left_looking<float>(n, base1(lcol_start), base1(lval), base1(lsub_start), base1(lsub),
                        base1(link), base1(next), base1(acc), classical_pivot{base1(dval), &flag});
}

void FACTOR_TO_LDL(int32_t n, const int32_t* lcol_start_p, double* lval_p, double* dval_p) {
    auto xlnz = base1(lcol_start_p);
    auto lval = base1(lval_p);
    auto dval = base1(dval_p);
    for (int32_t k = 1; k <= n; ++k) {
        const double dk = dval[k];
        if (!(dk > 0.0)) continue;
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) lval[p] = -lval[p] / dk;
        dval[k] = 1.0 / (dk * dk);
    }
}

void EXPORT_FACTOR_ARRAYS(int32_t n, const int32_t* lcol_start_p, const int32_t* lsub_start_p,
                          const int32_t* lsub_p, const double* dval_p, const double* lval_p,
                          int32_t* ia_out_p, int32_t* ja_out_p, double* a_out_p) {
    auto xlnz = base1(lcol_start_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto dval = base1(dval_p);
    auto lval = base1(lval_p);
    auto ia = base1(ia_out_p);
    auto ja = base1(ja_out_p);
    auto a = base1(a_out_p);
    if (n <= 0) return;
    int32_t q = 1;
    ia[1] = 1;
    for (int32_t k = 1; k <= n; ++k) {
        const bool kept = dval[k] != 0.0;
        ja[q] = k;
        a[q] = kept ? 1.0 / dval[k] : 0.0;
        ++q;
        int32_t i = xnzsub[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p, ++i) {
            const int32_t r = nzsub[i];
            ja[q] = r;
            a[q] = (kept && dval[r] != 0.0) ? -lval[p] : 0.0;
            ++q;
        }
        ia[k + 1] = q;
    }
}

void EXPORT_FACTOR(int32_t n, const int32_t* work, int64_t at_lcol_start, int64_t at_lsub_start,
                   int64_t at_lsub, int64_t at_dval, int64_t at_lval, int32_t* ia_out,
                   int32_t* ja_out, double* a_out) {
    const auto* dval = reinterpret_cast<const double*>(work + (at_dval - 1));
    const auto* lval = reinterpret_cast<const double*>(work + (at_lval - 1));
    EXPORT_FACTOR_ARRAYS(n, work + (at_lcol_start - 1), work + (at_lsub_start - 1),
                         work + (at_lsub - 1), dval, lval, ia_out, ja_out, a_out);
}

}  // namespace quarnel
