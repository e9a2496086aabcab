// Products with the APY block matrix and its columns in file order.
#include "genomic/apy/apy_products.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "genomic/apy/apy_tiles.h"

namespace quarnel {

namespace {

// T := alpha B S + beta T in block order; S and T are m x ncol with leading dimension m.
// Rows nc+1.. of T are written by the third step before the diagonal pass reads them.
void block_product(const apy_record& apy, int64_t m, int64_t ncol, double alpha, const double* S,
                   double beta, double* T) {
    const int64_t nc = apy.nCore, ny = apy.nNoncore;
    if (m == 0 || ncol == 0) return;
    // M, N: Gpp is nc x nc, rows 1..nc of S and T are nc x ncol
    apy_tiled_dsymm(nc, ncol, alpha, apy.Gpp.data(), nc, S, m, beta, T, m);
    // M, N, K: Gpy is nc x ny, rows nc+1.. of S are ny x ncol
    apy_tiled_dgemm('N', 'N', nc, ncol, ny, alpha, apy.Gpy.data(), nc, S + nc, m, 1.0, T, m);
    // M, N, K: Gpy' is ny x nc, rows 1..nc of S are nc x ncol
    apy_tiled_dgemm('T', 'N', ny, ncol, nc, alpha, apy.Gpy.data(), nc, S, m, beta, T + nc, m);
    for (int64_t j = 0; j < ncol; ++j)
        for (int64_t r = 0; r < m - nc; ++r)
            T[j * m + nc + r] = (S[j * m + nc + r] * alpha) * apy.gyy.data()[r] + T[j * m + nc + r];
}

void product(double alpha, const apy_record& apy, const double* X, int64_t m, int64_t ncol,
             double beta, double* Y, bool permute) {
    if (!permute) {
        block_product(apy, m, ncol, alpha, X, beta, Y);
        return;
    }
    std::vector<double> W(static_cast<size_t>(m * ncol));
    const auto gather = [&](const double* from, double* to) {
        for (int64_t j = 0; j < ncol; ++j)
            for (int64_t p = 0; p < m; ++p) to[j * m + p] = from[j * m + apy.iperm(p + 1) - 1];
    };
    const auto scatter = [&](const double* from, double* to) {
        for (int64_t j = 0; j < ncol; ++j)
            for (int64_t p = 0; p < m; ++p) to[j * m + apy.iperm(p + 1) - 1] = from[j * m + p];
    };
    gather(X, W.data());
    if (beta != 0.0) {
        std::vector<double> V(W.size());
        gather(Y, V.data());
        block_product(apy, m, ncol, alpha, W.data(), beta, V.data());
        scatter(V.data(), Y);
    } else {
        block_product(apy, m, ncol, alpha, W.data(), 0.0, Y);
        std::copy(Y, Y + m * ncol, W.data());
        scatter(W.data(), Y);
    }
}

}  // namespace

void apy_g_times_matrix(double alpha, const apy_record& apy, const Mat<double>& X, double beta,
                        Mat<double>& Y, std::optional<bool> permute) {
    product(alpha, apy, X.data(), X.rows(), X.cols(), beta, Y.data(), permute.value_or(true));
}

void apy_g_times_vector(double alpha, const apy_record& apy, const Vec<double>& x, double beta,
                        Vec<double>& y, std::optional<bool> permute) {
    product(alpha, apy, x.data(), x.size(), 1, beta, y.data(), permute.value_or(true));
}

void get_apy_g_column_blocks(int32_t i, int32_t nc, int32_t ny, const Vec<uint8_t>& is_proven,
                             const Vec<int32_t>& perm, const Mat<double>& Gpp,
                             const Mat<double>& Gpy, const Vec<double>& gyy, Vec<double>& column) {
    const int32_t n = nc + ny;
    const int32_t a = perm(i);
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t b = perm(k);
        if (is_proven(i)) {
            column(k) = is_proven(k) ? Gpp(std::max(a, b), std::min(a, b)) : Gpy(a, b - nc);
        } else {
            column(k) = is_proven(k) ? Gpy(b, a - nc) : (k == i ? gyy(a - nc) : 0.0);
        }
    }
}

void get_apy_g_column(const apy_record& apy, int32_t i, Vec<double>& column) {
    if (i < 1 || i > apy.nGen) {
        console_line("index " + fmt_I(i, 0) + ": out of range");
        stop(1);
    }
    get_apy_g_column_blocks(i, apy.nCore, apy.nNoncore, apy.is_proven, apy.perm, apy.Gpp, apy.Gpy,
                            apy.gyy, column);
}

}  // namespace quarnel
