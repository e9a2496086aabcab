// Solves with an exported L D L' factor: forward passes scatter along the rows (columns of L),
// backward passes gather along the same rows (rows of L'); one template for both pointer widths.
#include "sparse/exported_factor_solve.h"

#include <cmath>
#include <vector>

namespace quarnel {

namespace {

// The factor's arrays read 1-based.
template <class P>
struct factor_rows {
    // A view that owns nothing: the arrays must outlive it. ia has n + 1 positions, the last one
    // past the final entry, so end(n) can be read.
    int32_t n;
    const P* ia;
    const int32_t* ja;
    const double* a;
    P first(int32_t i) const { return ia[i - 1]; }  // position of D(i)
    P end(int32_t i) const { return ia[i]; }        // one past the row's last entry
    // The pivot is the first entry of its row, which is why the loops over L start at first(i) +
    // 1.
    double D(int32_t i) const { return a[first(i) - 1]; }
    int32_t col(P k) const { return ja[k - 1]; }
    double val(P k) const { return a[k - 1]; }
};

template <class P>
factor_rows<P> rows_of(const sparse_ija_form<P>& f) {
    return {f.n, f.ia.data(), f.ja.data(), f.a.data()};
}

// Forward and backward passes on a contiguous vector y (y[i-1] is equation i), in place.
template <class P>
void full_solve(const factor_rows<P>& F, double* y) {
    // Row i is final once all earlier rows have scattered into it. The scatter uses t, the value
    // before division, because L^-1 comes before D^-1. For M = [4 2; 2 3], D = (4, 2), L(2,1) =
    // 0.5 and y = (8, 8): y(1) becomes 2, y(2) becomes 8 - 0.5 * 8 = 4 and then 2.
    for (int32_t i = 1; i <= F.n; ++i) {
        const double t = y[i - 1];
        // A zero would scatter only zeros, so a sparse right-hand side skips most of the work in
        // such rows.
        if (t == 0.0) continue;
        const double d = F.D(i);
        // With a zero pivot y(i) stays undivided, and the row's entries are still applied.
        if (d != 0.0) y[i - 1] = t / d;
        for (P k = F.first(i) + 1; k < F.end(i); ++k) y[F.col(k) - 1] -= F.val(k) * t;
    }
    // Descending order makes every y(j) with j > i final before row i reads it. D was already
    // applied on the way forward, so nothing is divided here: (2, 2) from the example gives y(1) =
    // 2 - 0.5 * 2 = 1, the solution (1, 2).
    for (int32_t i = F.n; i >= 1; --i) {
        double s = y[i - 1];
        for (P k = F.first(i) + 1; k < F.end(i); ++k) s -= F.val(k) * y[F.col(k) - 1];
        y[i - 1] = s;
    }
}

template <class P>
void solve_one(const factor_rows<P>& F, strided_ref<double> x, const int32_t* perm,
               const int32_t* iperm) {
    const int32_t n = F.n;
    if (n <= 0) return;
    // Only an unpermuted vector of stride 1 can be solved in the caller's memory, since full_solve
    // takes a plain contiguous pointer.
    if (!perm && !iperm && x.stride == 1) {
        full_solve(F, x.p);
        return;
    }
    std::vector<double> y(static_cast<size_t>(n));
    // Both branches build the same y. With perm = (3, 1, 2) y is x(3), x(1), x(2); its inverse
    // iperm = (2, 3, 1) sends x(1) to y(2), x(2) to y(3) and x(3) to y(1).
    if (perm) {
        for (int32_t k = 1; k <= n; ++k) y[k - 1] = x(perm[k - 1]);
    } else if (iperm) {
        for (int32_t j = 1; j <= n; ++j) y[iperm[j - 1] - 1] = x(j);
    } else {
        for (int32_t j = 1; j <= n; ++j) y[j - 1] = x(j);
    }
    full_solve(F, y.data());
    // The branch must be chosen as in the copy above, with source and target exchanged, so that
    // each value returns to the equation it came from.
    if (perm) {
        for (int32_t k = 1; k <= n; ++k) x(perm[k - 1]) = y[k - 1];
    } else if (iperm) {
        for (int32_t j = 1; j <= n; ++j) x(j) = y[iperm[j - 1] - 1];
    } else {
        for (int32_t j = 1; j <= n; ++j) x(j) = y[j - 1];
    }
}

// Block solve in factor order: X(r, i) for r = 1..nrhs, each equation's values contiguous.
template <class P>
void block_work(const factor_rows<P>& F, int32_t nrhs, MatRef<double> X) {
    if (nrhs <= 0 || F.n <= 0) return;
    const size_t m = static_cast<size_t>(nrhs);
    std::vector<double> w(m);
    for (int32_t i = 1; i <= F.n; ++i) {
        double* xi = X.col(i);
        // Saves the equation's values before division; the scatter below needs them unscaled, as t
        // is in full_solve.
        for (size_t r = 0; r < m; ++r) w[r] = xi[r];
        const double d = F.D(i);
        if (d != 0.0) {
            for (size_t r = 0; r < m; ++r) xi[r] /= d;
        }
        for (P k = F.first(i) + 1; k < F.end(i); ++k) {
            double* xj = X.col(F.col(k));
            const double l = F.val(k);
            for (size_t r = 0; r < m; ++r) xj[r] -= w[r] * l;
        }
    }
    // The sums build up in w and reach X only at the end of the row. Since ja(k) > i, the columns
    // read are finished ones and never column i itself.
    for (int32_t i = F.n; i >= 1; --i) {
        double* xi = X.col(i);
        for (size_t r = 0; r < m; ++r) w[r] = xi[r];
        for (P k = F.first(i) + 1; k < F.end(i); ++k) {
            const double* xj = X.col(F.col(k));
            const double l = F.val(k);
            for (size_t r = 0; r < m; ++r) w[r] -= xj[r] * l;
        }
        for (size_t r = 0; r < m; ++r) xi[r] = w[r];
    }
}

template <class P>
void solve_block(const factor_rows<P>& F, int32_t nrhs, MatRef<double> X, const int32_t* perm,
                 const int32_t* iperm) {
    const int32_t n = F.n;
    if (nrhs <= 0 || n <= 0) return;
    if (!perm && !iperm) {
        block_work(F, nrhs, X);
        return;
    }
    // Holds the block in factor order, so that block_work can run over it without looking up the
    // permutation.
    Mat<double> Y(nrhs, n);
    for (int32_t k = 1; k <= n; ++k) {
        // With perm, k counts factor positions and the source is looked up; with iperm, k counts
        // the caller's equations and the target is looked up. Either perm(1) = 3 or iperm(3) = 1
        // puts equation 3 into column 1.
        const int32_t from = perm ? perm[k - 1] : k;
        const int32_t to = perm ? k : iperm[k - 1];
        for (int32_t r = 1; r <= nrhs; ++r) Y(r, to) = X(r, from);
    }
    block_work(F, nrhs, Y.ref());
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t to = perm ? perm[k - 1] : k;
        const int32_t from = perm ? k : iperm[k - 1];
        for (int32_t r = 1; r <= nrhs; ++r) X(r, to) = Y(r, from);
    }
}

template <class P>
void forward_half(const factor_rows<P>& F, strided_ref<double> x, int32_t start) {
    // A start below 1 is taken as 1; a start above n leaves x unchanged.
    for (int32_t i = start < 1 ? 1 : start; i <= F.n; ++i) {
        const double t = x(i);
        if (t == 0.0) continue;
        const double d = F.D(i);
        // Dividing by the root splits D evenly between the two half solves, so pivots must not be
        // negative. With D = (4, 2), L(2,1) = 0.5 and x = (8, 8) this gives 4 and 4 / sqrt(2),
        // whose squares add up to 24, equal to b' M^-1 b.
        if (d != 0.0) x(i) = t / std::sqrt(d);
        for (P k = F.first(i) + 1; k < F.end(i); ++k) x(F.col(k)) -= F.val(k) * t;
    }
}

template <class P>
void forward_half_block(const factor_rows<P>& F, double* X, int32_t ldx, int32_t nrhs,
                        int32_t start) {
    if (nrhs <= 0) return;
    const size_t m = static_cast<size_t>(nrhs);
    // The offset is widened to 64 bits before the product, as (i - 1) * ldx can exceed 4 bytes for
    // a large block.
    auto col = [&](int32_t i) { return X + static_cast<int64_t>(i - 1) * ldx; };
    std::vector<double> w(m);
    for (int32_t i = start < 1 ? 1 : start; i <= F.n; ++i) {
        double* xi = col(i);
        const double d = F.D(i);
        // Unlike forward_half, a zero pivot clears the equation here, so it adds nothing to a sum
        // of squares.
        if (d == 0.0) {
            for (size_t r = 0; r < m; ++r) xi[r] = 0.0;
            continue;
        }
        for (size_t r = 0; r < m; ++r) w[r] = xi[r];
        // One reciprocal serves the whole row, so results can differ from forward_half's direct
        // division in the last bits.
        const double s = 1.0 / std::sqrt(d);
        for (size_t r = 0; r < m; ++r) xi[r] *= s;
        for (P k = F.first(i) + 1; k < F.end(i); ++k) {
            double* xj = col(F.col(k));
            const double l = F.val(k);
            for (size_t r = 0; r < m; ++r) xj[r] -= w[r] * l;
        }
    }
}

template <class P>
void backward_half(const factor_rows<P>& F, strided_ref<double> x) {
    // Row i of D^(1/2) L' is s * (1, L(j,i)), so each entry is scaled by s before it is subtracted
    // and the total is divided by s. Applied to the result of forward_half, this completes the
    // full solve for positive pivots: (4, 4 / sqrt(2)) gives x(2) = 2, then x(1) = (4 - 0.5 * 2 *
    // 2) / 2 = 1.
    for (int32_t i = F.n; i >= 1; --i) {
        const double d = F.D(i);
        // Setting x(i) to 0 also removes this equation from the gathers of the rows still to come.
        if (d == 0.0) {
            x(i) = 0.0;
            continue;
        }
        const double s = std::sqrt(d);
        double t = x(i);
        for (P k = F.first(i) + 1; k < F.end(i); ++k) t -= (F.val(k) * s) * x(F.col(k));
        x(i) = t / s;
    }
}

}  // namespace

void SOLVE_FACTOR_IJA(const sparse_ija& factor, strided_ref<double> x, const int32_t* perm,
                      const int32_t* iperm) {
    solve_one(rows_of(factor), x, perm, iperm);
}
void SOLVE_FACTOR_IJA8(const sparse_ija8& factor, strided_ref<double> x, const int32_t* perm,
                       const int32_t* iperm) {
    solve_one(rows_of(factor), x, perm, iperm);
}

void SOLVE_FACTOR_IJA_MULTI(const sparse_ija& factor, int32_t nrhs, MatRef<double> X,
                            const int32_t* perm, const int32_t* iperm) {
    solve_block(rows_of(factor), nrhs, X, perm, iperm);
}
void SOLVE_FACTOR_IJA8_MULTI(const sparse_ija8& factor, int32_t nrhs, MatRef<double> X,
                             const int32_t* perm, const int32_t* iperm) {
    solve_block(rows_of(factor), nrhs, X, perm, iperm);
}

// The raw-array entry points wrap their pointers in the same view, so they share the templates
// with the forms above; ia must hold n + 1 positions.
void SOLVE_FACTOR_IJA_MULTI_WORK(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                                 int32_t nrhs, MatRef<double> X) {
    block_work(factor_rows<int32_t>{n, ia, ja, a}, nrhs, X);
}
void SOLVE_FACTOR_IJA8_MULTI_WORK(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                                  int32_t nrhs, MatRef<double> X) {
    block_work(factor_rows<int64_t>{n, ia, ja, a}, nrhs, X);
}

void FSOLVE_FACTOR_IJA(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                       strided_ref<double> x, int32_t start) {
    forward_half(factor_rows<int32_t>{n, ia, ja, a}, x, start);
}
void FSOLVE_FACTOR_IJA8(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                        strided_ref<double> x, int32_t start) {
    forward_half(factor_rows<int64_t>{n, ia, ja, a}, x, start);
}

// ldx is the distance between the starts of neighbouring equations and must be at least nrhs, or
// their values would overlap.
void FSOLVE_FACTOR_IJA_MULTI(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                             double* X, int32_t ldx, int32_t nrhs, int32_t start) {
    forward_half_block(factor_rows<int32_t>{n, ia, ja, a}, X, ldx, nrhs, start);
}
void FSOLVE_FACTOR_IJA8_MULTI(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                              double* X, int32_t ldx, int32_t nrhs, int32_t start) {
    forward_half_block(factor_rows<int64_t>{n, ia, ja, a}, X, ldx, nrhs, start);
}

void BSOLVE_FACTOR_IJA(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                       strided_ref<double> x) {
    backward_half(factor_rows<int32_t>{n, ia, ja, a}, x);
}
void BSOLVE_FACTOR_IJA8(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                        strided_ref<double> x) {
    backward_half(factor_rows<int64_t>{n, ia, ja, a}, x);
}

}  // namespace quarnel
