// The column steps of the left-looking sparse Cholesky shared by its serial sweep and its
// subtree-parallel sweep: the walk of a column's update list, the run update and the scaling.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sparsepack/tornix_core.h"
#include "sparsepack/tornix_numeric.h"

namespace quarnel::tornix_detail {

// Longest run of columns applied in one pass over their shared rows.
constexpr int tornix_max_run = 32;

// temp(sub(t)) += v_1(t) c_1, then += v_2(t) c_2, ... for t = 1..len, with the columns'
// products added one after the other to each element: the same operations in the same order
// as one pass per column, so the sums are the same to the last bit. sub is distinct within
// the run (rows of a column increase); one pass saves re-reading the subscripts and temp.
// Each element's sum is a chain of dependent additions, so groups of 4 lane vectors (16 rows
// for 8-byte reals) are updated together to keep several chains in flight; where the group's
// rows are consecutive, temp is read and written as whole vectors.
template <int N, class R>
inline void column_run_update(int32_t len, const int32_t* sub, R* temp1, const R* const* v,
                              const R* c) {
    // Lanes of W rows at a time: lane-wise products and sums are the scalar ones.
    constexpr int W = 32 / sizeof(R);
    constexpr int U = 4;
    typedef R lanes __attribute__((vector_size(32)));
    const R* col[N];
    R mult[N];
#pragma GCC unroll 16
    for (int q = 0; q < N; ++q) {
        col[q] = v[q];
        mult[q] = c[q];
    }
    int32_t t = 0;
    for (; t + U * W <= len; t += U * W) {
        lanes acc[U];
        R* const base = temp1 + (sub[t] - 1);
        const bool whole = sub[t + U * W - 1] - sub[t] == U * W - 1;
        if (whole) {
            std::memcpy(acc, base, sizeof acc);
        } else {
#pragma GCC unroll 4
            for (int h = 0; h < U; ++h) {
#pragma GCC unroll 16
                for (int u = 0; u < W; ++u) acc[h][u] = temp1[sub[t + h * W + u] - 1];
            }
        }
#pragma GCC unroll 16
        for (int q = 0; q < N; ++q) {
#pragma GCC unroll 4
            for (int h = 0; h < U; ++h) {
                lanes x;
                std::memcpy(&x, col[q] + t + h * W, sizeof x);
                acc[h] = acc[h] + x * mult[q];  // the scalar goes to every lane as it is
            }
        }
        if (whole) {
            std::memcpy(base, acc, sizeof acc);
        } else {
#pragma GCC unroll 4
            for (int h = 0; h < U; ++h) {
#pragma GCC unroll 16
                for (int u = 0; u < W; ++u) temp1[sub[t + h * W + u] - 1] = acc[h][u];
            }
        }
    }
    for (; t + W <= len; t += W) {
        lanes acc{};
#pragma GCC unroll 16
        for (int u = 0; u < W; ++u) acc[u] = temp1[sub[t + u] - 1];
#pragma GCC unroll 16
        for (int q = 0; q < N; ++q) {
            lanes x;
            std::memcpy(&x, col[q] + t, sizeof x);
            acc = acc + x * mult[q];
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

// The factor being computed and its link lists. link(j) heads the list of the columns that
// still have to update column j while j is not reached; afterwards link(k) chains k to the
// next column of the list k is on. first(k) is the position in lnz of k's next pending row.
template <class R>
struct left_looking_arrays {
    one_based<const int32_t> xlnz;    // (n+1) column starts in lnz
    one_based<R> lnz;                 // off-diagonal entries
    one_based<const int32_t> xnzsub;  // (n) column starts in nzsub
    one_based<const int32_t> nzsub;   // compressed row subscripts
    one_based<int32_t> link;          // (n) list heads and links
    one_based<int32_t> first;         // (n) next pending position of each reached column
};

// Walks the update list that starts at newk: every column k on it gives its entry in the
// current row to the pivot sum and moves, through push(row, k), to the list of its next row.
// Columns that follow each other on the list with the same remaining subscripts (the columns
// of one supernode share their subscript storage) are handed to apply(g, len, i, cols, mult,
// ks) as one run of g columns (numbers ks) of len rows at subscripts nzsub(i..), in list order.
// Returns the pivot sum, added in list order. cost: one step per list entry.   workspace: none.
template <class R, class Push, class Apply>
inline R walk_update_list(int32_t newk, const left_looking_arrays<R>& f, Push&& push,
                          Apply&& apply) {
    R s = R(0);
    const R* cols[tornix_max_run];
    R mult[tornix_max_run];
    int32_t ks[tornix_max_run];
    while (newk != 0) {
        const int32_t k = newk;
        newk = f.link[k];
        const int32_t kfirst = f.first[k];
        const R ljk = f.lnz[kfirst];
        s = s + ljk * ljk;
        const int32_t istrt = kfirst + 1;
        const int32_t istop = f.xlnz[k + 1] - 1;
        if (istop < istrt) continue;
        f.first[k] = istrt;
        const int32_t i = f.xnzsub[k] + (kfirst - f.xlnz[k]) + 1;
        const int32_t nextrow = f.nzsub[i];
        push(nextrow, k);
        const int32_t len = istop - istrt + 1;
        cols[0] = &f.lnz[istrt];
        mult[0] = ljk;
        ks[0] = k;
        int g = 1;
        // The columns right after k on the list whose rows below j are k's rows.
        while (g < tornix_max_run && newk != 0) {
            const int32_t k2 = newk;
            const int32_t k2first = f.first[k2];
            if (f.xlnz[k2 + 1] - 1 - k2first != len) break;
            if (f.xnzsub[k2] + (k2first - f.xlnz[k2]) + 1 != i) break;
            newk = f.link[k2];
            const R l2 = f.lnz[k2first];
            s = s + l2 * l2;
            f.first[k2] = k2first + 1;
            push(nextrow, k2);
            cols[g] = &f.lnz[k2first + 1];
            mult[g] = l2;
            ks[g] = k2;
            ++g;
        }
        apply(g, len, i, cols, mult, ks);
    }
    return s;
}

// Puts column j, just finished, on the list of its first row.
template <class R, class Push>
inline void enlist_column(int32_t j, const left_looking_arrays<R>& f, Push&& push) {
    const int32_t istrt = f.xlnz[j];
    if (f.xlnz[j + 1] - 1 < istrt) return;
    f.first[j] = istrt;
    push(f.nzsub[f.xnzsub[j]], j);
}

// Positions p0..p1-1 (0-based within column j) of column j: lnz := scaled(lnz - temp(row))
// and temp(row) := 0.
template <class R, class Finish>
inline void scale_column_rows(int32_t j, int32_t p0, int32_t p1, const left_looking_arrays<R>& f,
                              R* temp1, R scale, const Finish& finish) {
    R* v = &f.lnz[f.xlnz[j]];
    const int32_t* sub = &f.nzsub[f.xnzsub[j]];
    for (int32_t p = p0; p < p1; ++p) {
        R& t = temp1[sub[p] - 1];
        v[p] = finish.scaled(v[p] - t, scale);
        t = R(0);
    }
}

// The pivot rule of the 8-byte factorisation: kept when the permuted diagonal a is positive
// and the reduced pivot d >= tol*c, c the column's dependency scale: its own diagonal a, or
// scale[j] where the caller gave one per column (a covariable whose values lie far from 0
// against their spread is dependent when what the other columns leave of it is small against
// that spread, not against a diagonal that its origin inflates); then dval(j) = sqrt(d) and
// the column is scaled by 1/sqrt(d). Otherwise dval(j) = 0 and the column becomes 0. The test
// is relative to the column alone, so equations in any unit are treated alike: a trait
// recorded in grams has diagonals a million times smaller than in kilograms and must not be
// dropped for it. An empty equation (a = 0), a negative or a NaN diagonal is dropped. A dropped
// pivot is noted in `negative` when given (equation perm(j) when perm is given, else j);
// nothing else changes.
struct tolerant_pivot {
    one_based<double> dval;
    double tol;
    int32_t* rank;
    tornix_negative_pivots* negative = nullptr;
    const int32_t* perm = nullptr;  // (n) 1-based equations at the factor positions
    const double* scale = nullptr;  // (n) dependency scale at the factor positions, or none
    bool operator()(int32_t j, double s, double& e) const {
        const double a = dval[j];
        const double d = a - s;
        const double c = scale != nullptr ? scale[j - 1] : a;
        if (a > 0.0 && d >= tol * c) {
            const double r = std::sqrt(d);
            dval[j] = r;
            e = 1.0 / r;
            ++*rank;
        } else {
            dval[j] = 0.0;
            e = 0.0;
            if (negative != nullptr) negative->note(j, perm != nullptr ? perm[j - 1] : j, a, d);
        }
        return true;
    }
    static double scaled(double v, double e) { return v * e; }
};

}  // namespace quarnel::tornix_detail
