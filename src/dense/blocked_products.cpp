// The blocked loops of the cross-products. Built, as everything, without floating-point
// contraction: weighted_zzt_blocked and OPTML must equal their plain loop bit for bit.
#include "dense/blocked_products.h"

#include <algorithm>
#include <cstddef>

#include "base/listout.h"

namespace quarnel {

namespace {

// Forms the full n x n cross-product G of a marker matrix, with or without a weight per marker, in
// cache-sized blocks. Two storage layouts are served: one column per marker, through zzt_blocked
// and block_update, and one column per animal, through tiles of dot products. Both paths clear G
// first and then add partial results block by block. The first adds each term to G singly in
// marker order, which keeps the rounding of a plain loop; the second sums a chunk of markers
// separately before adding it, so its last bits can differ.
constexpr int64_t marker_block = 125;
// Also the row blocking of weighted_zzt_blocked_t. As 125 = 31 * 4 + 1, a full block leaves one
// column for the loops that follow the groups of four.
constexpr int64_t column_block = 125;
// Counts rows in block_update but markers in weighted_zzt_blocked_t. In the former, 128 rows by
// 125 markers of Z is 16000 reals, or 128000 bytes.
constexpr int64_t row_chunk = 128;

// The four terms of markers k..k+3 for one row, in increasing marker order, added one by one.
// With Weighted false the weights are all 1 and the multiplication by them is left out (exact).
template <bool Weighted>
inline double add4(double g, double zj0, double zj1, double zj2, double zj3, double zi0, double zi1,
                   double zi2, double zi3, const double* wk) {
    // Summing the four products before adding them to g would round differently, and so would
    // another grouping than (zj * zi) * wk. The unweighted branch must not touch wk, which is null
    // there.
    if constexpr (Weighted) {
        g = g + (zj0 * zi0) * wk[0];
        g = g + (zj1 * zi1) * wk[1];
        g = g + (zj2 * zi2) * wk[2];
        g = g + (zj3 * zi3) * wk[3];
    } else {
        g = g + zj0 * zi0;
        g = g + zj1 * zi1;
        g = g + zj2 * zi2;
        g = g + zj3 * zi3;
    }
    return g;
}

// G(i,j) for i in [i0, i1), j in [j0, j1) receives the terms of markers [k0, k1), in order.
template <bool Weighted>
void block_update(double* G, const double* Z, const double* w, int64_t n, int64_t i0, int64_t i1,
                  int64_t j0, int64_t j1, int64_t k0, int64_t k1) {
    const int64_t rows = i1 - i0;
    int64_t k = k0;
    // Four markers per pass mean each element of G is loaded and stored once for four terms.
    // Markers 0..124 give 31 such passes, and marker 124 is left to the last loop.
    for (; k + 4 <= k1; k += 4) {
        const double* z0 = Z + k * n + i0;  // column k of Z from row i0
        const double* z1 = z0 + n;
        const double* z2 = z1 + n;
        const double* z3 = z2 + n;
        const double* wk = Weighted ? w + k : nullptr;
        int64_t j = j0;
        for (; j + 4 <= j1; j += 4) {
            double* g[4];
            double a[4][4];  // a[c][l] = Z(j + c, k + l)
            for (int c = 0; c < 4; ++c) {
                g[c] = G + (j + c) * n + i0;
                // The multipliers are copied to locals before the row loop, so nothing in it has
                // to be read again from Z after a store to G.
                for (int l = 0; l < 4; ++l) a[c][l] = Z[(k + l) * n + j + c];
            }
            double* g0 = g[0];
            double* g1 = g[1];
            double* g2 = g[2];
            double* g3 = g[3];
#pragma omp simd
            // Each r updates its own elements of G, so vectorising over rows does not reorder the
            // terms of any one sum.
            for (int64_t r = 0; r < rows; ++r) {
                const double x0 = z0[r], x1 = z1[r], x2 = z2[r], x3 = z3[r];
                g0[r] =
                    add4<Weighted>(g0[r], a[0][0], a[0][1], a[0][2], a[0][3], x0, x1, x2, x3, wk);
                g1[r] =
                    add4<Weighted>(g1[r], a[1][0], a[1][1], a[1][2], a[1][3], x0, x1, x2, x3, wk);
                g2[r] =
                    add4<Weighted>(g2[r], a[2][0], a[2][1], a[2][2], a[2][3], x0, x1, x2, x3, wk);
                g3[r] =
                    add4<Weighted>(g3[r], a[3][0], a[3][1], a[3][2], a[3][3], x0, x1, x2, x3, wk);
            }
        }
        // Columns left over from the groups of four take the same four markers, before k moves on.
        for (; j < j1; ++j) {
            double* gj = G + j * n + i0;
            const double a0 = Z[k * n + j], a1 = Z[(k + 1) * n + j], a2 = Z[(k + 2) * n + j],
                         a3 = Z[(k + 3) * n + j];
#pragma omp simd
            for (int64_t r = 0; r < rows; ++r) {
                gj[r] = add4<Weighted>(gj[r], a0, a1, a2, a3, z0[r], z1[r], z2[r], z3[r], wk);
            }
        }
    }
    // The remaining markers come last, so each element still receives its terms in increasing
    // marker order.
    for (; k < k1; ++k) {
        const double* zk = Z + k * n + i0;
        const double wk = Weighted ? w[k] : 1.0;
        for (int64_t j = j0; j < j1; ++j) {
            double* gj = G + j * n + i0;
            const double a = Z[k * n + j];
            if constexpr (Weighted) {
#pragma omp simd
                // Keeps the grouping used by add4; a * (zk[r] * wk) could round differently.
                for (int64_t r = 0; r < rows; ++r) gj[r] = gj[r] + (a * zk[r]) * wk;
            } else {
#pragma omp simd
                for (int64_t r = 0; r < rows; ++r) gj[r] = gj[r] + a * zk[r];
            }
        }
    }
}

// Both triangles are computed, without use of symmetry. The sizes are 64-bit because n * n passes
// the 32-bit range early: n = 50000 gives 2500000000.
template <bool Weighted>
void zzt_blocked(double* G, const double* Z, const double* w, int64_t n, int64_t m) {
    // Has to precede the fill: n = -2 would otherwise clear 4 elements.
    if (n < 1) return;
    // block_update only adds, so G must start at zero. With m of 0 or less, this is also the final
    // result.
    std::fill(G, G + n * n, 0.0);
    // The marker loop has to stay outermost, or at least ascending for each element, since the
    // order of the terms decides the rounding.
    for (int64_t k0 = 0; k0 < m; k0 += marker_block) {
        const int64_t k1 = std::min(m, k0 + marker_block);
        for (int64_t j0 = 0; j0 < n; j0 += column_block) {
            const int64_t j1 = std::min(n, j0 + column_block);
            for (int64_t i0 = 0; i0 < n; i0 += row_chunk) {
                const int64_t i1 = std::min(n, i0 + row_chunk);
                block_update<Weighted>(G, Z, w, n, i0, i1, j0, j1, k0, k1);
            }
        }
    }
}

// Partial sum over markers [k0, k1) of (Z(k,j) Z(k,i)) w(k), for column animals j.. and row
// animals i.. given by the pointers to their marker columns. Four-by-four register tile.
void tile_4x4(const double* const zj[4], const double* const zi[4], const double* w, int64_t k0,
              int64_t k1, double s[4][4]) {
    // Sixteen separate scalars can be held in registers through the loop, where sums kept in s
    // would go through memory.
    double s00 = 0, s01 = 0, s02 = 0, s03 = 0, s10 = 0, s11 = 0, s12 = 0, s13 = 0;
    double s20 = 0, s21 = 0, s22 = 0, s23 = 0, s30 = 0, s31 = 0, s32 = 0, s33 = 0;
    const double *j0 = zj[0], *j1 = zj[1], *j2 = zj[2], *j3 = zj[3];
    const double *i0 = zi[0], *i1 = zi[1], *i2 = zi[2], *i3 = zi[3];
#pragma omp simd reduction(+ : s00, s01, s02, s03, s10, s11, s12, s13, s20, s21, s22, s23, s30, \
                               s31, s32, s33)
    // The reduction lets the compiler split each sum over vector lanes and combine them at the
    // end, so the terms are not necessarily added in marker order.
    for (int64_t k = k0; k < k1; ++k) {
        const double wk = w[k];
        const double a0 = j0[k], a1 = j1[k], a2 = j2[k], a3 = j3[k];
        const double b0 = i0[k], b1 = i1[k], b2 = i2[k], b3 = i3[k];
        s00 += (a0 * b0) * wk;
        s01 += (a0 * b1) * wk;
        s02 += (a0 * b2) * wk;
        s03 += (a0 * b3) * wk;
        s10 += (a1 * b0) * wk;
        s11 += (a1 * b1) * wk;
        s12 += (a1 * b2) * wk;
        s13 += (a1 * b3) * wk;
        s20 += (a2 * b0) * wk;
        s21 += (a2 * b1) * wk;
        s22 += (a2 * b2) * wk;
        s23 += (a2 * b3) * wk;
        s30 += (a3 * b0) * wk;
        s31 += (a3 * b1) * wk;
        s32 += (a3 * b2) * wk;
        s33 += (a3 * b3) * wk;
    }
    // s[c][r]: column animal c, row animal r
    s[0][0] = s00, s[0][1] = s01, s[0][2] = s02, s[0][3] = s03;
    s[1][0] = s10, s[1][1] = s11, s[1][2] = s12, s[1][3] = s13;
    s[2][0] = s20, s[2][1] = s21, s[2][2] = s22, s[2][3] = s23;
    s[3][0] = s30, s[3][1] = s31, s[3][2] = s32, s[3][3] = s33;
}

// Partial sum over markers [k0, k1) of (a(k) b(k)) w(k).
double dot_chunk(const double* a, const double* b, const double* w, int64_t k0, int64_t k1) {
    // Starts from zero for each chunk; the caller adds the result to G. An empty range gives 0.
    double s = 0.0;
#pragma omp simd reduction(+ : s)
    for (int64_t k = k0; k < k1; ++k) s += (a[k] * b[k]) * w[k];
    return s;
}

}  // namespace

void weighted_zzt_blocked(double* G, const double* Z, const double* w, int32_t n, int32_t m) {
    zzt_blocked<true>(G, Z, w, n, m);
}

void OPTML(double* G, const double* X, int32_t n, int32_t m) {
    // Written before the size check, so the line appears even when n is below 1 and G is left
    // alone.
    list_write("MMP - OPTML");
    zzt_blocked<false>(G, X, nullptr, n, m);
}

void OPTMLP(double* G, const double* X, int32_t n, int32_t m) {
    list_write("MMP - OPTMLP");
    // The listed text is the one difference from OPTML; the computation is the same.
    zzt_blocked<false>(G, X, nullptr, n, m);
}

void weighted_zzt_blocked_t(double* G, const double* Z, const double* w, int32_t n32, int32_t m32) {
    const int64_t n = n32, m = m32;
    if (n < 1) return;
    std::fill(G, G + n * n, 0.0);
    // Animal a owns the m consecutive values from a * m, so its markers are contiguous for the dot
    // products.
    const auto animal = [&](int64_t a) { return Z + a * std::max<int64_t>(m, 0); };
    for (int64_t j0 = 0; j0 < n; j0 += column_block) {
        const int64_t j1 = std::min(n, j0 + column_block);
        for (int64_t i0 = 0; i0 < n; i0 += column_block) {
            const int64_t i1 = std::min(n, i0 + column_block);
            // Markers are cut innermost, so one chunk of up to 125 column animals and 125 row
            // animals, 128 markers each, is reused across all the tiles: 250 * 128 = 32000 reals.
            for (int64_t k0 = 0; k0 < m; k0 += row_chunk) {
                const int64_t k1 = std::min(m, k0 + row_chunk);
                int64_t j = j0;
                for (; j + 4 <= j1; j += 4) {
                    const double* zj[4] = {animal(j), animal(j + 1), animal(j + 2), animal(j + 3)};
                    int64_t i = i0;
                    for (; i + 4 <= i1; i += 4) {
                        const double* zi[4] = {animal(i), animal(i + 1), animal(i + 2),
                                               animal(i + 3)};
                        double s[4][4];
                        tile_4x4(zj, zi, w, k0, k1, s);
                        for (int c = 0; c < 4; ++c) {
                            // Adds, because each chunk of markers supplies only part of the sum.
                            // The tile is indexed column first, matching column j + c and row i +
                            // r of G.
                            for (int r = 0; r < 4; ++r) G[(j + c) * n + i + r] += s[c][r];
                        }
                    }
                    // Row animals beyond the last group of four, paired with the same four
                    // columns.
                    for (; i < i1; ++i) {
                        for (int c = 0; c < 4; ++c) {
                            G[(j + c) * n + i] += dot_chunk(zj[c], animal(i), w, k0, k1);
                        }
                    }
                }
                // Leftover columns go through all rows of the block one pair at a time.
                for (; j < j1; ++j) {
                    for (int64_t i = i0; i < i1; ++i) {
                        G[j * n + i] += dot_chunk(animal(j), animal(i), w, k0, k1);
                    }
                }
            }
        }
    }
}

}  // namespace quarnel
