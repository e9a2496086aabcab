// Cyclic Jacobi eigen-decomposition with thresholds and the small helpers beside it.
#include "util/jacobi.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"

namespace quarnel {

// Diagonalises small symmetric matrices by plane rotations and offers dense helpers that work on
// 1-based matrix views. The Jacobi routine uses up the strict upper triangle but leaves the
// diagonal and lower triangle alone, and the removal of negative eigenvalues depends on this: it
// rebuilds the upper triangle by mirroring, then corrects the matrix with the eigenpairs. Column i
// of v belongs to d(i), and the eigenvalues are not sorted. The 2 x 2 rotation, the Gram-Schmidt
// factorisation and the printing stand alone.
void jacobi_eigen(MatRef<double> a, int32_t n, double* d0, MatRef<double> v, int32_t& nrot) {
    double* d = d0 - 1;
    std::vector<double> bw(n + 1), zw(n + 1);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) v(i, j) = i == j ? 1.0 : 0.0;
    for (int i = 1; i <= n; ++i) {
        // d follows every rotation, while bw keeps the diagonal from the start of the sweep and zw
        // sums the changes.
        bw[i] = d[i] = a(i, i);
        zw[i] = 0.0;
    }
    nrot = 0;
    auto rotate = [](double& x, double& y, double s, double tau) {
        // Both old values are needed for both results, so they are saved before x is overwritten.
        const double g = x, h = y;
        x = g - s * (h + g * tau);
        y = h + s * (g - h * tau);
    };
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0.0;
        for (int p = 1; p < n; ++p)
            for (int q = p + 1; q <= n; ++q) sm += std::fabs(a(p, q));
        // The normal way out. An exact zero can be reached because negligible elements are set to
        // zero below.
        if (sm == 0.0) return;
        // The first three sweeps skip small elements and spend rotations on the large ones: n = 3
        // and sm = 0.9 give a threshold of about 0.02. Later sweeps rotate every nonzero element
        // that is not negligible.
        const double tresh = sweep < 4 ? 0.20000000298023224 * sm / (n * n) : 0.0;
        for (int p = 1; p < n; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                const double g = 100.0 * std::fabs(a(p, q));
                // From the fifth sweep on, an element so small that a hundred times its size
                // changes neither diagonal value is dropped without a rotation.
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                    std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a(p, q) = 0.0;
                } else if (std::fabs(a(p, q)) > tresh) {
                    double h = d[q] - d[p];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        // For a very large h this replaces the formula below, whose theta squared
                        // could overflow.
                        t = a(p, q) / h;
                    } else {
                        const double theta = 0.5 * h / a(p, q);
                        // The smaller root of t * t + 2 * theta * t - 1 = 0, which keeps the angle
                        // within 45 degrees. Equal diagonals of 2 with an off-diagonal 1 give
                        // theta = 0 and t = 1, and the diagonals become 1 and 3.
                        t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                        if (theta < 0.0) t = -t;
                    }
                    const double c = 1.0 / std::sqrt(t * t + 1.0);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * a(p, q);
                    zw[p] -= h;
                    zw[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a(p, q) = 0.0;
                    // The three ranges of j reach the rows and columns p and q through elements
                    // above the diagonal only, which leaves the lower triangle intact.
                    for (int j = 1; j < p; ++j) rotate(a(j, p), a(j, q), s, tau);
                    for (int j = p + 1; j < q; ++j) rotate(a(p, j), a(j, q), s, tau);
                    for (int j = q + 1; j <= n; ++j) rotate(a(p, j), a(q, j), s, tau);
                    for (int j = 1; j <= n; ++j) rotate(v(j, p), v(j, q), s, tau);
                    ++nrot;
                }
            }
        }
        // Rebuilds d from the sweep's start values plus the summed changes, which limits the
        // rounding error gathered by many small updates.
        for (int i = 1; i <= n; ++i) {
            bw[i] += zw[i];
            d[i] = bw[i];
            zw[i] = 0.0;
        }
    }
    list_write("50 iterations should never happen");
}

void mirror_lower_triangle(MatRef<double> a, int32_t n) {
    for (int j = 1; j <= n; ++j)
        for (int i = j + 1; i <= n; ++i) a(j, i) = a(i, j);
}

void remove_negative_eigenvalues(MatRef<double> a, int32_t n, double* d0, MatRef<const double> v,
                                 int32_t& nneg) {
    double* d = d0 - 1;
    // Needed first, because the decomposition has left zeros above the diagonal.
    mirror_lower_triangle(a, n);
    nneg = 0;
    for (int i = 1; i <= n; ++i) {
        if (!(d[i] < 0.0)) continue;
        // Must run before d[i] is replaced. For d = -0.5 and v = (0.6, 0.8), a(1, 1) rises by 0.18
        // and a(1, 2) by 0.24.
        for (int j = 1; j <= n; ++j)
            for (int k = 1; k <= n; ++k) a(k, j) -= d[i] * v(k, i) * v(j, i);
        d[i] = removed_eigenvalue;
        ++nneg;
    }
}

void print_matrix_rows(MatRef<const double> a, int32_t n, int32_t unit,
                       std::string_view descriptor) {
    std::string d(descriptor);
    // A descriptor of blanks only is erased whole here, which leads to the default format; "F8.3"
    // becomes "(100F8.3)".
    d.erase(0, d.find_first_not_of(' ') == std::string::npos ? d.size() : d.find_first_not_of(' '));
    d.erase(d.find_last_not_of(' ') + 1);
    const std::string format = d.empty() ? "(100F10.5)" : "(100" + d + ")";
    for (int i = 1; i <= n; ++i) {
        fmt_list items;
        for (int j = 1; j <= n; ++j) items << a(i, j);
        write_format(unit, format, items);
    }
    write_line(unit, "");
}

double dominant_rotation_2x2(MatRef<const double> t, MatRef<double> q) {
    const double t11 = t(1, 1), t12 = t(1, 2), t22 = t(2, 2);
    double r = (t11 - t22) / 2.0;
    // Half the trace plus the radius is the larger eigenvalue; less t11 it makes (t12, r) its
    // eigenvector. For t11 = t22 = 2 and t12 = 1, r is 1 and the first column is (0.707, 0.707).
    r = std::sqrt(r * r + t12 * t12) + (t11 + t22) / 2.0 - t11;
    const double m = std::sqrt(r * r + t12 * t12);
    // Here t is diagonal with t11 at least as large as t22, up to rounding: the vector has no
    // usable length, and the identity is the answer.
    if (m < 1e-10) {
        q(1, 1) = 1.0;
        q(2, 1) = 0.0;
        q(1, 2) = -0.0;
        q(2, 2) = 1.0;
    } else {
        q(1, 1) = t12 / m;
        q(2, 1) = r / m;
        q(1, 2) = -r / m;
        q(2, 2) = t12 / m;
    }
    return r;
}

void gram_schmidt_qr(MatRef<double> a, MatRef<double> q, MatRef<double> r, int32_t n) {
    for (int b = 1; b <= n; ++b) {
        double ss = 0.0;
        for (int i = 1; i <= n; ++i) ss += a(i, b) * a(i, b);
        r(b, b) = std::sqrt(ss);
        // The columns must be linearly independent, since r(b, b) is the divisor.
        for (int i = 1; i <= n; ++i) q(i, b) = a(i, b) / r(b, b);
        for (int j = b + 1; j <= n; ++j) {
            double s = 0.0;
            for (int i = 1; i <= n; ++i) s += q(i, b) * a(i, j);
            r(b, j) = s;
            // Later columns lose their part along q(., b) at once, so the next projection uses
            // reduced columns. Columns (3, 4) and (1, 2) give r(1, 2) = 2.2 and leave (-0.32,
            // 0.24).
            for (int i = 1; i <= n; ++i) a(i, j) -= q(i, b) * r(b, j);
        }
    }
}

}  // namespace quarnel
