// Fixed-tile level-3 products of the APY routines, run by the threads of our own region.
#include "genomic/apy/apy_tiles.h"

#include <algorithm>

#include "base/region_exception.h"
#include "base/runtime.h"
#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace quarnel {

namespace {

// f(t) for t = 0..n-1 by a team of threads (one thread for small work). Inside the team the
// library runs each call on its own thread; on the caller's thread it is held to one thread, so
// every tile is computed the same way whoever computes it.
template <class F>
void for_tiles(int64_t n, double flops, F&& f) {
    const int want = threads_for_work(flops, 2.0e7);
    const int threads = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(want, n)));
    blas_one_thread one_thread;
    region_exception failure;  // a checked call's stop
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (int64_t t = 0; t < n; ++t) failure.run([&] { f(t); });
    failure.rethrow_if_any();
}

int64_t tiles(int64_t n, int64_t tile) { return n > 0 ? (n + tile - 1) / tile : 0; }

// Tile t of the lower triangle of nb x nb tiles, numbered by columns: (bi, bj) with bi >= bj.
void lower_tile(int64_t t, int64_t nb, int64_t& bi, int64_t& bj) {
    int64_t first = 0;
    bj = 0;
    while (first + (nb - bj) <= t) {
        first += nb - bj;
        ++bj;
    }
    bi = bj + (t - first);
}

}  // namespace

void apy_tiled_dsymm(int64_t m, int64_t n, double alpha, const double* a, int64_t lda,
                     const double* b, int64_t ldb, double beta, double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    const int64_t nt = tiles(n, apy_col_tile);
    for_tiles(nt, 2.0 * double(m) * double(m) * double(n), [&](int64_t t) {
        const int64_t j0 = t * apy_col_tile;
        const int64_t w = std::min(apy_col_tile, n - j0);
        // M, N: a is m x m, the tile of b and c is m x w
        blas_dsymm('L', 'L', m, w, alpha, a, lda, b + j0 * ldb, ldb, beta, c + j0 * ldc, ldc);
    });
}

void apy_tiled_dgemm(char transa, char transb, int64_t m, int64_t n, int64_t k, double alpha,
                     const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                     double* c, int64_t ldc) {
    if (m <= 0 || n <= 0) return;
    const bool bt = transb == 'T' || transb == 't';
    const int64_t nt = tiles(n, apy_col_tile);
    for_tiles(nt, 2.0 * double(m) * double(n) * double(k), [&](int64_t t) {
        const int64_t j0 = t * apy_col_tile;
        const int64_t w = std::min(apy_col_tile, n - j0);
        // Columns j0.. of op(B): columns of B, or rows of B when it is transposed.
        const double* bt0 = bt ? b + j0 : b + j0 * ldb;
        // M, N, K: op(a) is m x k, the tile of op(b) is k x w
        blas_dgemm(transa, transb, m, w, k, alpha, a, lda, bt0, ldb, beta, c + j0 * ldc, ldc);
    });
}

void apy_tiled_dsyrk(int64_t n, int64_t k, const double* a, int64_t lda, double* c, int64_t ldc) {
    if (n <= 0 || k <= 0) return;
    const int64_t nb = tiles(n, apy_syrk_tile);
    const int64_t count = nb * (nb + 1) / 2;
    for_tiles(count, double(n) * double(n) * double(k), [&](int64_t t) {
        int64_t bi = 0, bj = 0;
        lower_tile(t, nb, bi, bj);
        const int64_t i0 = bi * apy_syrk_tile, j0 = bj * apy_syrk_tile;
        const int64_t mi = std::min(apy_syrk_tile, n - i0), mj = std::min(apy_syrk_tile, n - j0);
        if (bi == bj) {
            // N, K: the rows i0.. of a are mi x k
            blas_dsyrk('L', 'N', mi, k, 1.0, a + i0, lda, 1.0, c + i0 + j0 * ldc, ldc);
        } else {
            // M, N, K: rows i0.. of a (mi x k) times rows j0.. of a transposed (k x mj)
            blas_dgemm('N', 'T', mi, mj, k, 1.0, a + i0, lda, a + j0, lda, 1.0, c + i0 + j0 * ldc,
                       ldc);
        }
    });
}

void apy_tiled_dsyrk_t(int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                       double beta, double* c, int64_t ldc) {
    if (n <= 0) return;
    const int64_t nb = tiles(n, apy_syrk_tile);
    const int64_t count = nb * (nb + 1) / 2;
    for_tiles(count, double(n) * double(n) * double(k), [&](int64_t t) {
        int64_t bi = 0, bj = 0;
        lower_tile(t, nb, bi, bj);
        const int64_t i0 = bi * apy_syrk_tile, j0 = bj * apy_syrk_tile;
        const int64_t mi = std::min(apy_syrk_tile, n - i0), mj = std::min(apy_syrk_tile, n - j0);
        if (bi == bj) {
            // N, K: columns i0.. of a are k x mi
            blas_dsyrk('L', 'T', mi, k, alpha, a + i0 * lda, lda, beta, c + i0 + j0 * ldc, ldc);
        } else {
            // M, N, K: columns i0.. of a transposed (mi x k) times columns j0.. of a (k x mj)
            blas_dgemm('T', 'N', mi, mj, k, alpha, a + i0 * lda, lda, a + j0 * lda, lda, beta,
                       c + i0 + j0 * ldc, ldc);
        }
    });
}

}  // namespace quarnel
