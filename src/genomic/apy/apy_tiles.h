// Level-3 products of the APY routines cut into fixed tiles: each tile is one single-threaded
// BLAS call on its own part of the output, so results do not depend on the thread count.
#pragma once

#include <cstdint>

namespace quarnel {

// Tile sizes are constants: they fix every sum's order whatever the number of threads.
constexpr int64_t apy_col_tile = 256;   // output columns per product tile
constexpr int64_t apy_syrk_tile = 256;  // rows and columns of a rank-k update tile

// C := alpha A B + beta C; A m x m symmetric, lower triangle read; B, C m x n. Tiles: columns of C.
// cost: 2 m^2 n flops; workspace: none.
void apy_tiled_dsymm(int64_t m, int64_t n, double alpha, const double* a, int64_t lda,
                     const double* b, int64_t ldb, double beta, double* c, int64_t ldc);

// C := alpha op(A) op(B) + beta C (DGEMM's arguments); tiles: columns of C.
// cost: 2 m n k flops; workspace: none.
void apy_tiled_dgemm(char transa, char transb, int64_t m, int64_t n, int64_t k, double alpha,
                     const double* a, int64_t lda, const double* b, int64_t ldb, double beta,
                     double* c, int64_t ldc);

// Lower triangle of C := C + A A' (A n x k); tiles of the lower triangle, diagonal tiles by
// DSYRK, the others by DGEMM, each over the whole k. The strict upper triangle is untouched.
// cost: n^2 k flops; workspace: none.
void apy_tiled_dsyrk(int64_t n, int64_t k, const double* a, int64_t lda, double* c, int64_t ldc);

// Lower triangle of C := alpha A' A + beta C (A k x n), the same tiles; with beta = 0 the old
// lower triangle is never read. The strict upper triangle is untouched.
// cost: n^2 k flops; workspace: none.
void apy_tiled_dsyrk_t(int64_t n, int64_t k, double alpha, const double* a, int64_t lda,
                       double beta, double* c, int64_t ldc);

}  // namespace quarnel
