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

// Tiles per piece: a task computes up to this many tiles of one tile row with one call, so the
// rows of x that the row block needs are packed once for them all.
constexpr int64_t tiles_per_piece = 4;

// One piece of tile row I: columns c0 .. c0+nc-1 of rows r0 .. r0+nr-1 of the product into buf
// (leading dimension nr). When the piece ends with the diagonal tile (c0 + nc = r0 + nr), the
// columns left of it by one DGEMM and the diagonal tile's lower triangle by DSYRK.
void product_piece(const double* x, int64_t ldx, int64_t m, bool transposed, int64_t r0, int64_t nr,
                   int64_t c0, int64_t nc, double* buf) {
    const bool diagonal = c0 + nc == r0 + nr;
    const int64_t left = diagonal ? r0 - c0 : nc;  // columns before the diagonal tile
    if (transposed) {
        const double* xr = x + r0 * ldx;  // columns r0 .. of x
        // M, N, K: the piece is nr x left, the sums run over the m rows of x
        if (left > 0)
            blas_dgemm('T', 'N', nr, left, m, 1.0, xr, ldx, x + c0 * ldx, ldx, 0.0, buf, nr);
        if (diagonal) blas_dsyrk('L', 'T', nr, m, 1.0, xr, ldx, 0.0, buf + left * nr, nr);
    } else {
        // M, N, K: the piece is nr x left, the sums run over the m columns of x
        if (left > 0)
            blas_dgemm('N', 'T', nr, left, m, 1.0, x + r0, ldx, x + c0, ldx, 0.0, buf, nr);
        if (diagonal) blas_dsyrk('L', 'N', nr, m, 1.0, x + r0, ldx, 0.0, buf + left * nr, nr);
    }
}

// c(r0.., c0..) += P and c(c0.., r0..) += P' for the piece P in buf; of the diagonal tile only
// the lower triangle of P counts, its diagonal added once.
void add_piece(const double* buf, int64_t r0, int64_t nr, int64_t c0, int64_t nc, double* c,
               int64_t ldc) {
    for (int64_t j = 0; j < nc; ++j) {
        const int64_t col = c0 + j;
        const int64_t i0 = col >= r0 ? col - r0 : 0;  // first row at or below the diagonal
        const double* src = buf + j * nr;
        double* lower = c + col * ldc + r0;
        for (int64_t i = i0; i < nr; ++i) lower[i] += src[i];
        double* upper = c + r0 * ldc + col;  // c(col, r0 + i), stride ldc
        for (int64_t i = col >= r0 ? i0 + 1 : 0; i < nr; ++i) upper[i * ldc] += src[i];
    }
}

struct piece {
    int64_t row, first, tiles;  // tile row, its first tile column, tiles in the piece
};

}  // namespace

void symmetric_cross_product(double* c, int64_t ldc, const double* x, int64_t ldx, int64_t n,
                             int64_t m, bool transposed) {
    if (n <= 0 || m <= 0) return;  // nothing is added
    const int64_t T = cross_product_tile(n);
    const int64_t nt = (n + T - 1) / T;
    // Tile row I in pieces of tiles_per_piece tiles from the left (the last one ends with the
    // diagonal tile), handed out the longest first so that the short ones fill the last gaps.
    std::vector<piece> pieces;
    for (int64_t i = 0; i < nt; ++i) {
        for (int64_t j = 0; j <= i; j += tiles_per_piece) {
            pieces.push_back({i, j, std::min(tiles_per_piece, i + 1 - j)});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const piece& a, const piece& b) { return a.tiles > b.tiles; });
    const int32_t threads =
        tile_team_threads(static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(m));
    std::vector<std::vector<double>> buffers(
        static_cast<size_t>(threads),
        std::vector<double>(static_cast<size_t>(T * T * tiles_per_piece)));
    run_tile_team(threads, [&] {
        tile_for(static_cast<int64_t>(pieces.size()), [&](int64_t t) {
            const piece& p = pieces[static_cast<size_t>(t)];
            const int64_t r0 = p.row * T, c0 = p.first * T;
            const int64_t nr = std::min(T, n - r0), nc = std::min(p.tiles * T, n - c0);
            std::vector<double>& buf = buffers[static_cast<size_t>(omp_get_thread_num())];
            product_piece(x, ldx, m, transposed, r0, nr, c0, nc, buf.data());
            add_piece(buf.data(), r0, nr, c0, nc, c, ldc);
        });
    });
}

}  // namespace quarnel
