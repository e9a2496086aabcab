// Tiled symmetric cross-product on our own threads with single-threaded BLAS per tile.
#include "dense/cross_product.h"

#include <omp.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "dense/blas_checked.h"
#include "dense/tile_team.h"

namespace quarnel {

int64_t cross_product_tile(int64_t n) {
    // The library's single-threaded product runs best on tiles of 512 and more; smaller
    // matrices take smaller tiles so that there are enough of them for the threads.
    if (n >= 4096) return 512;
    return n >= 1024 ? 256 : 128;
}

namespace {

// P = the product tile of rows r0 .. r0+nr-1 by columns c0 .. c0+nc-1 into buf (leading
// dimension nr); on the diagonal (r0 = c0) only its lower triangle.
void product_tile(const double* x, int64_t ldx, int64_t m, bool transposed, int64_t r0, int64_t nr,
                  int64_t c0, int64_t nc, double* buf) {
    if (transposed) {
        const double* xr = x + r0 * ldx;  // columns r0 .. of x
        if (r0 == c0) {
            blas_dsyrk('L', 'T', nr, m, 1.0, xr, ldx, 0.0, buf, nr);
        } else {
            // M, N, K: the tile is nr x nc, the sums run over the m rows of x
            blas_dgemm('T', 'N', nr, nc, m, 1.0, xr, ldx, x + c0 * ldx, ldx, 0.0, buf, nr);
        }
    } else if (r0 == c0) {
        blas_dsyrk('L', 'N', nr, m, 1.0, x + r0, ldx, 0.0, buf, nr);
    } else {
        // M, N, K: the tile is nr x nc, the sums run over the m columns of x
        blas_dgemm('N', 'T', nr, nc, m, 1.0, x + r0, ldx, x + c0, ldx, 0.0, buf, nr);
    }
}

// c(r0.., c0..) += P and c(c0.., r0..) += P' (on the diagonal: the lower triangle of P to
// both triangles of c, its diagonal once).
void add_tile(const double* buf, int64_t r0, int64_t nr, int64_t c0, int64_t nc, double* c,
              int64_t ldc) {
    const bool diagonal = r0 == c0;
    for (int64_t j = 0; j < nc; ++j) {
        const int64_t i0 = diagonal ? j : 0;
        const double* src = buf + j * nr;
        double* lower = c + (c0 + j) * ldc + r0;
        for (int64_t i = i0; i < nr; ++i) lower[i] += src[i];
        double* upper = c + r0 * ldc + (c0 + j);  // c(c0 + j, r0 + i), stride ldc
        for (int64_t i = diagonal ? j + 1 : 0; i < nr; ++i) upper[i * ldc] += src[i];
    }
}

}  // namespace

void symmetric_cross_product(double* c, int64_t ldc, const double* x, int64_t ldx, int64_t n,
                             int64_t m, bool transposed) {
    if (n <= 0 || m <= 0) return;  // nothing is added
    const int64_t T = cross_product_tile(n);
    const int64_t nt = (n + T - 1) / T;
    // The lower tiles (I, J): those below the diagonal row after row, then the diagonal ones,
    // which cost half as much and so fill the threads' last gaps.
    std::vector<std::pair<int64_t, int64_t>> tiles;
    tiles.reserve(static_cast<size_t>(nt * (nt + 1) / 2));
    for (int64_t i = 1; i < nt; ++i) {
        for (int64_t j = 0; j < i; ++j) tiles.emplace_back(i, j);
    }
    for (int64_t i = 0; i < nt; ++i) tiles.emplace_back(i, i);
    const int32_t threads =
        tile_team_threads(static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(m));
    std::vector<std::vector<double>> buffers(static_cast<size_t>(threads),
                                             std::vector<double>(static_cast<size_t>(T * T)));
    run_tile_team(threads, [&] {
        tile_for(static_cast<int64_t>(tiles.size()), [&](int64_t t) {
            const auto [I, J] = tiles[static_cast<size_t>(t)];
            const int64_t r0 = I * T, c0 = J * T;
            const int64_t nr = std::min(T, n - r0), nc = std::min(T, n - c0);
            std::vector<double>& buf = buffers[static_cast<size_t>(omp_get_thread_num())];
            product_tile(x, ldx, m, transposed, r0, nr, c0, nc, buf.data());
            add_tile(buf.data(), r0, nr, c0, nc, c, ldc);
        });
    });
}

}  // namespace quarnel
