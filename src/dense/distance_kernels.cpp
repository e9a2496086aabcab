// Distances from X X' and the squared norms, the two Gaussian kernels, and the slow
// explicit-difference distances.
#include "dense/distance_kernels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/listout.h"
#include "dense/timed_blas.h"

namespace quarnel {

namespace {

// D holds X X' (or X' X); s the squared norms of the n animals. D := s(i) + s(j) - 2 D(i,j),
// in the order -2 D, + s(j), + s(i).
void to_squared_distances(double* D, const std::vector<double>& s, int64_t n) {
    // Example: rows (1, 2) and (3, 5) have norms 5 and 34 and product 13, so -26 + 34 + 5 = 13 =
    // 2^2 + 3^2. The order of the additions fixes the rounding; since s(j) comes before s(i), the
    // two triangles may differ in the last bits.
    for (int64_t j = 0; j < n; ++j) {
        double* dj = D + j * n;
        for (int64_t i = 0; i < n; ++i) {
            dj[i] = -2.0 * dj[i];
            dj[i] = dj[i] + s[static_cast<size_t>(j)];
            dj[i] = dj[i] + s[static_cast<size_t>(i)];
        }
    }
}

// Squared norms of the rows of X (n x m).
std::vector<double> row_norms(const double* X, int64_t n, int64_t m) {
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    // The outer loop runs over markers so that X is read along its columns; each s(i) still gets
    // its terms in increasing k.
    for (int64_t k = 0; k < m; ++k) {
        const double* xk = X + k * n;
        for (int64_t i = 0; i < n; ++i) s[static_cast<size_t>(i)] += xk[i] * xk[i];
    }
    return s;
}

// Squared norms of the columns of X (m x n).
std::vector<double> column_norms(const double* X, int64_t n, int64_t m) {
    std::vector<double> s(static_cast<size_t>(n), 0.0);
    for (int64_t i = 0; i < n; ++i) {
        const double* xi = X + i * m;
        double v = 0.0;
        for (int64_t k = 0; k < m; ++k) v += xi[k] * xi[k];
        s[static_cast<size_t>(i)] = v;
    }
    return s;
}

// Turns squared distances into kernel values in place, so it must run after to_squared_distances
// and just once.
void kernel_step(double* D, int64_t n, int32_t m, double h, int32_t which) {
    const int64_t nn = n * n;
    if (which == 1) {
        // A 4-byte real holds integers exactly up to 2^24 = 16777216; an m of 16777217 would be
        // used as 16777216. Example: D = 16, m = 4, h = 1 gives t = 0.5*4/2 = 1 and exp(-1).
        const double root_m = std::sqrt(static_cast<double>(static_cast<float>(m)));
        for (int64_t e = 0; e < nn; ++e) {
            const double t = ((0.5 * std::sqrt(D[e])) / root_m) / h;
            D[e] = std::exp(-(t * t));
        }
    } else if (which == 2) {
        // The mean must be complete before any element is overwritten. It includes the diagonal:
        // for n = 2 with 0 on the diagonal and 13 off it, mu = 26/4 = 6.5, and the off-diagonal
        // elements become exp(-2/h).
        double sum = 0.0;
        for (int64_t e = 0; e < nn; ++e) sum += D[e];
        const double mu = sum / static_cast<double>(nn);
        for (int64_t e = 0; e < nn; ++e) D[e] = std::exp(-((D[e] / mu) / h));
    } else {
        list_write("Error. EDM which not valid", which);
    }
}

}  // namespace

// The norms are combined with the product MMP leaves in D. n and m are clamped at 0 because a
// negative n would turn into a huge vector length.
void OPTDIST(double* D, const double* X, int32_t n, int32_t m) {
    MMP(D, X, n, m);
    const int64_t nn = std::max(0, n);
    to_squared_distances(D, row_norms(X, nn, std::max(0, m)), nn);
}

void EDM(double* D, const double* X, int32_t n, int32_t m, double h, int32_t which) {
    OPTDIST(D, X, n, m);
    kernel_step(D, std::max(0, n), m, h, which);
}

// Here an animal is a column of X, so the norms come from column_norms; the argument order stays
// n, then m, although X is m x n.
void OPTDIST_MP(double* D, const double* X, int32_t n, int32_t m) {
    MMP_MP(D, X, n, m);
    const int64_t nn = std::max(0, n);
    to_squared_distances(D, column_norms(X, nn, std::max(0, m)), nn);
}

void EDM_MP(double* D, const double* X, int32_t n, int32_t m, double h, int32_t which) {
    OPTDIST_MP(D, X, n, m);
    kernel_step(D, std::max(0, n), m, h, which);
}

// Only elements with i <= j are computed, then copied across the diagonal. D is cleared first, so
// its contents on entry do not matter. The 8-byte n and m keep index products such as k * n from
// overflowing 32 bits.
void euclidean_distance_matrix(double* D, const double* X, int32_t n32, int32_t m32) {
    const int64_t n = std::max(0, n32), m = std::max(0, m32);
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i <= j; ++i) D[j * n + i] = 0.0;
    }
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i <= j; ++i) {
            double sum = 0.0;
            for (int64_t k = 0; k < m; ++k) {
                const double diff = X[k * n + i] - X[k * n + j];
                sum += diff * diff;
            }
            D[j * n + i] = std::sqrt(D[j * n + i] + sum);
        }
    }
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i < j; ++i) D[i * n + j] = D[j * n + i];
    }
}

// i and j are not checked and must lie in 1..n. The 8-byte k makes k * n an 8-byte product.
double row_pair_distance(const double* X, int32_t n, int32_t m, int32_t i, int32_t j) {
    double sum = 0.0;
    for (int64_t k = 0; k < m; ++k) {
        const double diff = X[k * n + (i - 1)] - X[k * n + (j - 1)];
        sum += diff * diff;
    }
    return std::sqrt(sum);
}

}  // namespace quarnel
