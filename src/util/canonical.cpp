// Multiple diagonalisation: whitening by R's eigen-decomposition, joint rotations of the
// whitened G_i with a weight search, and the assembly of t, its inverse and the ratios.
#include "util/canonical.h"

#include <cmath>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"
#include "util/jacobi.h"
#include "util/simultaneous_diag.h"

namespace quarnel {

namespace {

// Finds one transformation that turns R into the identity and brings the G_i close to diagonal
// form together. prepare whitens the G_i with the eigenvalues and eigenvectors of R, joint
// rotations give B, and assemble combines both into t, its inverse and the ratios. canonical_work
// carries the data between these steps, so their order is fixed, and assemble uses whatever the
// latest rotation run left in y and b. The two entries differ in how they choose weights and treat
// faults; a single trait skips the matrix work.
constexpr int N = sd_order;

// Work matrices of one call, all 20 x 20 with leading dimension 20.
struct canonical_work {
    std::vector<double> rw = std::vector<double>(sd_stride);  // copy of R, then repaired
    std::vector<double> v = std::vector<double>(sd_stride);   // eigenvectors of R
    std::vector<double> d = std::vector<double>(N);           // eigenvalues of R
    std::vector<double> y = std::vector<double>(sd_stride * sd_matrices);
    std::vector<double> y_saved = std::vector<double>(sd_stride * sd_matrices);
    std::vector<double> b = std::vector<double>(sd_stride);
};

MatRef<double> ref20(double* p, int n) { return {p, n, n, N}; }

// Eigen-decomposition and repair of the n x n block of m; the number of removed eigenvalues.
int32_t decompose(double* m, int n, double* d, double* v) {
    int32_t nrot = 0, nneg = 0;
    jacobi_eigen(ref20(m, n), n, d, ref20(v, n), nrot);
    remove_negative_eigenvalues(ref20(m, n), n, d, MatRef<const double>{v, n, n, N}, nneg);
    return nneg;
}

// Root of the summed squared correlations above the diagonal, divided by the number of pairs; e
// keeps it above zero for an exactly diagonal y. With n = 2, diagonal 4 and 1 and off-diagonal 1,
// the sum is 1/4 and the result about 0.5. It needs n >= 2, since pairs is 0 for n = 1.
double relative_offdiagonal(const double* y, int n, double e) {
    const int pairs = n * (n - 1) / 2;
    double s = 0.0;
    for (int j = 1; j < n; ++j)
        for (int k = j + 1; k <= n; ++k) {
            const double yjk = y[(k - 1) * N + j - 1];
            s += std::fabs(yjk * yjk / y[(j - 1) * N + j - 1] / y[(k - 1) * N + k - 1]);
        }
    return std::sqrt(e + s) / pairs;
}

// Steps shared by both entries: limits, the checks of G_i and R, and the whitened Y_i.
void prepare(int32_t ld, int32_t n, int32_t nrand, const double* g, const double* r, double* t,
             double* t_inverse, canonical_work& w) {
    // Must come first: the loops below write into fixed 20 x 20 work arrays.
    if (n > N || nrand > sd_matrices) stop_with("nscr too low or too many random effects");
    for (int c = 1; c <= n; ++c)
        for (int x = 1; x <= n; ++x) {
            t[(c - 1) * ld + x - 1] = 0.0;
            t_inverse[(c - 1) * ld + x - 1] = 0.0;
            w.rw[(c - 1) * N + x - 1] = r[(c - 1) * ld + x - 1];
        }
    std::vector<double> gw(sd_stride), gd(N), gv(sd_stride);
    for (int i = 1; i <= nrand; ++i) {
        const double* gi = g + static_cast<std::ptrdiff_t>(i - 1) * ld * ld;
        for (int c = 1; c <= n; ++c)
            for (int x = 1; x <= n; ++x) gw[(c - 1) * N + x - 1] = gi[(c - 1) * ld + x - 1];
        // This decomposition serves the message alone: it runs on the copy gw, and the whitening
        // below reads g itself.
        if (decompose(gw.data(), n, gd.data(), gv.data()) > 0)
            list_write("g(", i, ") not positive definite");
    }
    if (decompose(w.rw.data(), n, w.d.data(), w.v.data()) > 0)
        list_write("r not positive definite");
    std::fill(w.y.begin(), w.y.end(), 0.0);
    auto V = [&](int a, int b) { return w.v[(b - 1) * N + a - 1]; };
    for (int i = 1; i <= nrand; ++i) {
        const double* gi = g + static_cast<std::ptrdiff_t>(i - 1) * ld * ld;
        double* yi = w.y.data() + (i - 1) * sd_stride;
        // Forms D^-1/2 V' G_i V D^-1/2 for k >= j and mirrors it, so Y_i is exactly symmetric. The
        // eigenvalues in w.d must be positive here because their roots are divisors.
        for (int j = 1; j <= n; ++j)
            for (int k = j; k <= n; ++k) {
                double s = 0.0;
                for (int m = 1; m <= n; ++m)
                    for (int x = 1; x <= n; ++x)
                        s += V(m, j) * gi[(x - 1) * ld + m - 1] * V(x, k) / std::sqrt(w.d[j - 1]) /
                             std::sqrt(w.d[k - 1]);
                yi[(k - 1) * N + j - 1] = s;
                yi[(j - 1) * N + k - 1] = s;
            }
        std::vector<double> yd(N), yv(sd_stride);
        // Unlike the check of G_i, this one works on yi in place, so the joint rotations start
        // from the repaired matrix.
        if (decompose(yi, n, yd.data(), yv.data()) > 0)
            list_write("y(", i, ") not positive definite");
    }
}

// t := B' D^-1/2 V', t_inverse := V D^1/2 B, ratios(j, i) := 1 / Y_i(j, j).
void assemble(int32_t ld, int32_t n, int32_t nrand, const canonical_work& w, double* t,
              double* t_inverse, double* ratios) {
    auto V = [&](int a, int b) { return w.v[(b - 1) * N + a - 1]; };
    auto B = [&](int a, int b) { return w.b[(b - 1) * N + a - 1]; };
    for (int x = 1; x <= n; ++x)
        for (int c = 1; c <= n; ++c) {
            double s = 0.0, si = 0.0;
            for (int m = 1; m <= n; ++m) {
                // With V and B orthogonal the two sums are inverse to each other: t t_inverse = B'
                // D^-1/2 V' V D^1/2 B = B' B = I.
                s += B(m, x) * V(c, m) / std::sqrt(w.d[m - 1]);
                si += V(x, m) * std::sqrt(w.d[m - 1]) * B(m, c);
            }
            t[(c - 1) * ld + x - 1] = s;
            t_inverse[(c - 1) * ld + x - 1] = si;
        }
    // On the new scale the R variance is 1, so the ratio is the reciprocal of the rotated
    // diagonal: 0.25 gives 4.
    for (int i = 1; i <= nrand; ++i)
        for (int j = 1; j <= n; ++j)
            ratios[(i - 1) * ld + j - 1] = 1.0 / w.y[(i - 1) * sd_stride + (j - 1) * N + j - 1];
}

// Handles ntrait = 1 in closed form and tells the caller whether it did. For R = 4 and G_1 = 2, t
// is 0.5, t_inverse 2 and the ratio 2.
bool one_trait(int32_t ld, int32_t ntrait, int32_t nrand, const double* g, const double* r,
               double* t, double* t_inverse, double* ratios) {
    if (ntrait != 1) return false;
    t_inverse[0] = std::sqrt(r[0]);
    t[0] = 1.0 / std::sqrt(r[0]);
    for (int i = 1; i <= nrand; ++i)
        ratios[(i - 1) * ld] = r[0] / g[static_cast<std::ptrdiff_t>(i - 1) * ld * ld];
    return true;
}

}  // namespace

void multiple_diagonalization(int32_t ld, int32_t ntrait, int32_t nrand, const double* g,
                              const double* r, double* t, double* t_inverse, double* ratios,
                              double* best_weights, double* best_offdiag) {
    if (one_trait(ld, ntrait, nrand, g, r, t, t_inverse, ratios)) return;
    canonical_work w;
    prepare(ld, ntrait, nrand, g, r, t, t_inverse, w);
    w.y_saved = w.y;
    // Start value and failure mark at once: a total must be below 100 to be accepted, so a NaN
    // total is not taken.
    double best = 100.0;
    double weights[sd_matrices], best_w[sd_matrices] = {1, 1, 1, 1, 1};
    double measures[20], best_m[20];
    std::fill(best_m, best_m + 20, 100.0);
    int32_t fault = 0, sweeps = 0;
    // The rotations overwrite y, so each trial starts again from the saved whitened matrices;
    // otherwise the runs would build on one another.
    auto run = [&](const double* wt) {
        w.y = w.y_saved;
        simultaneous_diagonalization(w.y.data(), wt, w.b.data(), ntrait, nrand, fault, sweeps);
    };
    auto score = [&](const double* wt) {
        if (fault != 0) return;
        double total = 0.0;
        std::fill(measures, measures + 20, 0.0);
        for (int i = 1; i <= nrand; ++i) {
            measures[i - 1] = relative_offdiagonal(w.y.data() + (i - 1) * sd_stride, ntrait, 1e-20);
            total += measures[i - 1];
        }
        if (total < best) {
            best = total;
            std::copy(wt, wt + sd_matrices, best_w);
            std::copy(measures, measures + 20, best_m);
        }
    };
    if (nrand == 1) {
        // One matrix has no relative weight to search: a single run with weight 1.
        std::fill(weights, weights + sd_matrices, 1.0);
        run(weights);
        score(weights);
    }
    // The reference keeps weight 1 while the others climb to 1000, one at a time, and each change
    // is scored. With three effects and ref = 1, step 2 tries (1,2,1) and (1,2,2), step 3 tries
    // (1,3,2) and (1,3,3).
    for (int ref = 1; ref <= nrand && nrand > 1; ++ref) {
        std::fill(weights, weights + sd_matrices, 1.0);
        for (int step = 1; step <= 1000; ++step)
            for (int q = 1; q <= nrand; ++q) {
                if (q == ref) continue;
                weights[q - 1] = step;
                run(weights);
                score(weights);
            }
    }
    if (best == 100.0) stop_with("multiple diagonalization was fault");
    // y and b hold the last trial, not the best one, so the winning weights are run again before
    // assemble reads them.
    run(best_w);
    for (int i = 1; i <= nrand; ++i) {
        if (best_weights) best_weights[i - 1] = best_w[i - 1];
        if (best_offdiag) best_offdiag[i - 1] = best_m[i - 1];
    }
    assemble(ld, ntrait, nrand, w, t, t_inverse, ratios);
}

void multiple_diagonalization_verbose(int32_t ld, int32_t ntrait, int32_t nrand, const double* g,
                                      const double* r, double* t, double* t_inverse,
                                      double* ratios) {
    if (one_trait(ld, ntrait, nrand, g, r, t, t_inverse, ratios)) return;
    canonical_work w;
    prepare(ld, ntrait, nrand, g, r, t, t_inverse, w);
    const double weights[sd_matrices] = {1, 1, 1, 1, 1};
    int32_t fault = 0, sweeps = 0;
    simultaneous_diagonalization(w.y.data(), weights, w.b.data(), ntrait, nrand, fault, sweeps);
    if (fault != 0) {
        list_write("flag=", fault, " in multiple diagonalization");
        // A code of 4 or above is reported and the result still used; other non-zero codes stop
        // before anything is assembled.
        if (fault < 4) stop();
    }
    list_write("relative off-diagonals in G after diagonalization:");
    fmt_list items;
    for (int i = 1; i <= nrand; ++i)
        items << relative_offdiagonal(w.y.data() + (i - 1) * sd_stride, ntrait,
                                      9.999999682655225e-21);
    write_format(console_unit, "(20G10.2)", items);
    assemble(ld, ntrait, nrand, w, t, t_inverse, ratios);
}

}  // namespace quarnel
