// The single-precision multivariate normal: a parameter vector (p, mean, upper Cholesky factor
// row by row) prepared once by SETGMN, draws from it, and the LINPACK-style factor and dot.
#include "distributions/sampler_mvn_single.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/console.h"
#include "base/listout.h"
#include "base/stop.h"
#include "distributions/random_deviates.h"

namespace quarnel {

// Draws single-precision normal vectors in two stages. SETGMN factors the covariance with
// cholesky_single, whose inner products come from dot_single, and packs dimension, mean and factor
// into parm; mvn_deviate then needs only parm and can be called repeatedly.
// mvn_deviate_from_covariance runs both stages for a single draw, and so also overwrites the upper
// triangle of the caller's cov.
float dot_single(int32_t n, const float* x, int32_t incx, const float* y, int32_t incy) {
    float s = 0.0f;
    if (n <= 0) return s;
    if (incx == 1 && incy == 1) {
        // The n mod 5 leading elements go first so that the rest divides into fives: n = 12 takes
        // 2 singly, then blocks starting at 2 and 7.
        const int32_t m = n % 5;
        for (int32_t i = 0; i < m; ++i) s += x[i] * y[i];
        for (int32_t i = m; i < n; i += 5) {
            s = s + x[i] * y[i] + x[i + 1] * y[i + 1] + x[i + 2] * y[i + 2] + x[i + 3] * y[i + 3] +
                x[i + 4] * y[i + 4];
        }
        return s;
    }
    // With n = 4 and incx = -2 the index starts at 6 and runs 6, 4, 2, 0.
    int64_t ix = incx < 0 ? static_cast<int64_t>(n - 1) * -incx : 0;
    int64_t iy = incy < 0 ? static_cast<int64_t>(n - 1) * -incy : 0;
    for (int32_t i = 0; i < n; ++i) {
        s += x[ix] * y[iy];
        ix += incx;
        iy += incy;
    }
    return s;
}

void cholesky_single(float* a, int32_t lda, int32_t n, int32_t& info) {
    auto A = [&](int32_t i, int32_t j) -> float& {
        return a[static_cast<int64_t>(j - 1) * lda + (i - 1)];
    };
    for (int32_t j = 1; j <= n; ++j) {
        // Set before the pivot test, so that the early return reports this column.
        info = j;
        float s = 0.0f;
        for (int32_t k = 1; k < j; ++k) {
            // Rows must go from the top down: the dot product uses the entries of column j above
            // k, already replaced by factor values.
            float t = A(k, j) - dot_single(k - 1, &A(1, k), 1, &A(1, j), 1);
            t = t / A(k, k);
            A(k, j) = t;
            s = s + t * t;
        }
        s = A(j, j) - s;
        if (s <= 0.0f) return;
        A(j, j) = std::sqrt(s);
    }
    info = 0;
}

void SETGMN(const float* mean, float* cov, int32_t p, float* parm) {
    if (p <= 0) {
        console_line("P nonpositive in SETGMN");
        list_write("Value of P: ", p);
        console_line("P nonpositive in SETGMN");
        stop(1);
    }
    parm[0] = static_cast<float>(p);
    for (int32_t i = 0; i < p; ++i) parm[i + 1] = mean[i];
    int32_t info = 0;
    cholesky_single(cov, p, p, info);
    if (info != 0) {
        console_line(" COVM not positive definite in SETGMN");
        console_line(" COVM not positive definite in SETGMN");
        stop(1);
    }
    // For p = 3 the factor starts at index 4 and its rows take 3 + 2 + 1 places, filling parm up
    // to index 9.
    int32_t icount = p + 1;
    for (int32_t i = 1; i <= p; ++i) {
        for (int32_t j = i; j <= p; ++j)
            parm[icount++] = cov[static_cast<int64_t>(j - 1) * p + i - 1];
    }
}

void mvn_deviate(const float* parm, float* x, float* work) {
    const int32_t p = static_cast<int32_t>(parm[0]);
    for (int32_t i = 0; i < p; ++i) work[i] = std_normal_deviate();
    // U(j, i) of row j sits at p + 2 + (j - 1) p - (j - 1)(j - 2)/2 + (i - j) (1-based).
    for (int32_t i = 1; i <= p; ++i) {
        float ae = 0.0f;
        int32_t icount = 0;
        for (int32_t j = 1; j <= i; ++j) {
            // icount grows to j(j - 1)/2, the places saved by rows that start at their diagonal.
            // For p = 3, i = 3, j = 2 it is 1, and the index 3 + 3 - 1 + 3 = 8 is U(2, 3).
            icount = icount + j - 1;
            ae = ae + parm[i + (j - 1) * p - icount + p] * work[j - 1];
        }
        x[i - 1] = ae + parm[i];
    }
}

void mvn_deviate_from_covariance(const float* mean, float* cov, int32_t p, float* x) {
    // At least one element is allocated, so that a p <= 0 reaches the stop in SETGMN.
    std::vector<float> parm(static_cast<size_t>(p > 0 ? p * (p + 3) / 2 + 1 : 1), 0.0f);
    std::vector<float> work(static_cast<size_t>(p > 0 ? p : 1));
    SETGMN(mean, cov, p, parm.data());
    mvn_deviate(parm.data(), x, work.data());
}

}  // namespace quarnel
