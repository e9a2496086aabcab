// Addressing of a random group's genomic term for solvers that iterate on data: the group's
// combinations (effect, trait), their columns, and the column gather and weighted scatter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/array.h"
#include "model/model.h"
#include "sparse/dense.h"

namespace quarnel {

// One random group: first effect e0, s effects, ntrait traits. Combination (k, t), k = 1..s,
// t = 1..ntrait, is row and column (k - 1) ntrait + t of the group's inverse (co)variances,
// held in the model's array at e0 (after the main program inverted it).
struct group_layout {
    int32_t e0 = 0;
    int32_t s = 0;
    int32_t ntrait = 0;
    const Mat<double>* ginv = nullptr;  // the model's (maxcorr x maxcorr) block of effect e0
    double g(int32_t p, int32_t q) const { return (*ginv)(p, q); }
    int32_t comb(int32_t k, int32_t t) const { return (k - 1) * ntrait + t; }
};
// The group at e0 in the model's (co)variance array `G` (indexed by effect).
group_layout make_group_layout(int32_t e0, int32_t s, int32_t ntrait, const Vec<Mat<double>>& G);

// `count_nonzero_group_diagonal`: the combinations whose diagonal Ginv(c, c) is not 0.0 (a NaN
// counts); 0 when s < 1 or ntrait < 1. cost: s ntrait reads.
int32_t count_nonzero_group_diagonal(int32_t e0, int32_t s, int32_t ntrait,
                                     const Vec<Mat<double>>& G);

// The same count for a layout.
int32_t count_nonzero_diagonal(const group_layout& g);

// Equations of the genotyped animals at their own levels: eq(i) = (offset(e) + genId(i) - 1)
// ntrait + t for i = 1..n_genotyped, written from eq(first).
void genotyped_equations(int32_t e, int32_t t, int32_t ntrait, const Vec<int32_t>& offsets,
                         Vec<int32_t>& eq, int64_t first = 1);

// Column gather: for each combination with a nonzero diagonal, in order effect by effect, trait
// by trait, the next column of X (rows 1..rows) takes x at the equations that `eqs(k, t, eq)`
// lists in eq(1..rows); map(comb) is that column, 0 for the others. X is sized here (rows x
// count); returns the number of columns. cost: rows per column. workspace: eq.
template <class Eqs>
int32_t gather_group_columns(const group_layout& g, const Vec<double>& x, int64_t rows, Eqs eqs,
                             Mat<double>& X, Vec<int32_t>& map, Vec<int32_t>& eq) {
    X.resize(rows, count_nonzero_diagonal(g), 0.0);
    map.assign(std::max(g.s * g.ntrait, 0), 0);
    eq.resize(rows);
    int32_t col = 0;
    for (int32_t k = 1; k <= g.s; ++k) {
        for (int32_t t = 1; t <= g.ntrait; ++t) {
            const int32_t p = g.comb(k, t);
            if (g.g(p, p) == 0.0) continue;
            map(p) = ++col;
            eqs(k, t, eq);
            double* xc = X.col(col);
            for (int64_t i = 1; i <= rows; ++i) xc[i - 1] = x(eq(i));
        }
    }
    return col;
}

// Weighted scatter: for each target combination (k2, t2), effect outer, w = sum over source
// combinations (k1, t1) in order of (Ginv(target, source) scale) X(:, map(source)), taken where
// the element is not 0.0 and the source has a column; then y at eqs(k2, t2) += w (also when w
// is zero). cost: rows per (target, source) pair with a column. workspace: eq, w.
template <class Eqs>
void scatter_group_columns(const group_layout& g, const Mat<double>& X, const Vec<int32_t>& map,
                           double scale, Eqs eqs, Vec<double>& y, Vec<int32_t>& eq,
                           Vec<double>& w) {
    const int64_t rows = X.rows();
    eq.resize(rows);
    w.resize(rows);
    for (int32_t k2 = 1; k2 <= g.s; ++k2) {
        for (int32_t t2 = 1; t2 <= g.ntrait; ++t2) {
            const int32_t q = g.comb(k2, t2);
            eqs(k2, t2, eq);
            std::fill(w.data(), w.data() + rows, 0.0);
            for (int32_t k1 = 1; k1 <= g.s; ++k1) {
                for (int32_t t1 = 1; t1 <= g.ntrait; ++t1) {
                    const int32_t p = g.comb(k1, t1);
                    const double a = g.g(q, p);
                    const int32_t col = map(p);
                    if (a == 0.0 || col <= 0) continue;
                    const double f = a * scale;
                    const double* xc = X.col(col);
                    for (int64_t i = 0; i < rows; ++i) w.data()[i] += f * xc[i];
                }
            }
            for (int64_t i = 1; i <= rows; ++i) y(eq(i)) += w(i);
        }
    }
}

// w := A v by the kernel that whichMatVecMult selects (1 MULT_DENSEM_VECTOR, 2 MYMULTSYMM,
// 3 MYMULT, 4 MYMULTSYMM_MV, 5 MYMULT_MV); another value prints "Matrix- Vector multiplication
// option not available (1-5)" with it and stops. v and w hold A.n values and are distinct.
// cost: one dense product of order A.n.
void genomic_mat_vec(const densem& A, const double* v, double* w);
// Stops, as genomic_mat_vec does, when whichMatVecMult is outside 1..5.
void check_mat_vec_option();

// w := A^-1 v by SOLVE_DENSEM_PCG at `print_level` (w starts at zero); a solve that stops short of
// the solver's criterion prints a warning line and its result is used. cost: the PCG rounds.
void genomic_pcg_solve(const densem& A, const Vec<double>& v, Vec<double>& w,
                       int32_t print_level = 1);

// Stores a given message level as the module's for the rest of the run.
void set_module_msg(std::optional<int32_t> msg);

}  // namespace quarnel
