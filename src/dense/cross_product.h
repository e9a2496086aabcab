// The symmetric cross-products C + X X' and C + X' X in fixed tiles of the lower triangle (DSYRK
// on the diagonal tiles, DGEMM below), computed by our own threads and mirrored to the upper.
#pragma once

#include <cstdint>

namespace quarnel {

// Order of the square tiles of an n x n cross-product: 512 from n = 4096 on, 256 from 1024,
// else 128. It depends on n alone, so the sums are the same at any thread count.
int64_t cross_product_tile(int64_t n);

// c := c + x x' (x n x m, leading dimension ldx >= n) or, with transposed, c := c + x' x
// (x m x n, ldx >= m); c n x n with leading dimension ldc >= n, both triangles updated.
// Each tile row of the lower triangle is cut into pieces of up to four tiles from the left;
// a piece is one single-threaded DGEMM over all m terms (and DSYRK for the diagonal tile,
// which ends the last piece of its row) into a buffer, then added to c below the diagonal
// and, transposed, above it: the same value goes to both places, so c stays exactly
// symmetric when it was. The pieces are tasks of our own parallel region; the result is the
// same bit for bit at any thread count.
// cost: n^2 m flops (half the general product) + 2 n^2 additions.
// workspace: one piece (4 cross_product_tile(n)^2 reals) per thread.
void symmetric_cross_product(double* c, int64_t ldc, const double* x, int64_t ldx, int64_t n,
                             int64_t m, bool transposed);

}  // namespace quarnel
