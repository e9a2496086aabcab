// The cache-blocked matrix product behind the dense Cholesky-type kernels: op(A) and op(B) are
// copied into contiguous panels, and a register-tiled micro-kernel accumulates MR x NR tiles.
#include "dense/block_product.h"

#include <algorithm>
#include <cstring>

namespace quarnel {

namespace {

// Vectors as wide as the machine's registers (64 bytes with AVX-512, else 32). Every element of
// a tile is still summed on its own in the order of k, so the width never changes a result.
#ifdef __AVX512F__
constexpr int vector_bytes = 64;
#else
constexpr int vector_bytes = 32;
#endif
template <class T>
struct simd {
    typedef T vec __attribute__((vector_size(vector_bytes)));
    static constexpr int lanes = vector_bytes / static_cast<int>(sizeof(T));
};

constexpr int64_t KC = 256;                     // depth of one packed block
constexpr int64_t MC = 128;                     // rows of one packed block of op(A)
constexpr int64_t NC = 2048;                    // columns of one packed block of op(B)
constexpr int NR = vector_bytes == 64 ? 8 : 6;  // columns of a register tile

template <class T>
constexpr int MR = 2 * simd<T>::lanes;  // rows of a register tile

// Copies op(A)(i0.., p0..) (mc x kc) into row panels of MR: panel q holds, for each p, the MR
// values of rows q*MR .. q*MR+MR-1, zero-padded below mc. alpha is applied here.
template <class T>
void pack_a(char trans, const T* a, int64_t lda, int64_t i0, int64_t p0, int64_t mc, int64_t kc,
            T alpha, T* out) {
    constexpr int mr = MR<T>;
    for (int64_t q = 0; q < mc; q += mr) {
        const int64_t rows = std::min<int64_t>(mr, mc - q);
        for (int64_t p = 0; p < kc; ++p) {
            T* dst = out + p * mr;
            if (trans == 'N') {
                const T* src = a + (p0 + p) * lda + i0 + q;
                for (int64_t r = 0; r < rows; ++r) dst[r] = alpha * src[r];
            } else {
                const T* src = a + (i0 + q) * lda + p0 + p;
                for (int64_t r = 0; r < rows; ++r) dst[r] = alpha * src[r * lda];
            }
            for (int64_t r = rows; r < mr; ++r) dst[r] = T(0);
        }
        out += kc * mr;
    }
}

// Copies op(B)(p0.., j0..) (kc x nc) into column panels of NR: panel q holds, for each p, the NR
// values of columns q*NR .. q*NR+NR-1, zero-padded beyond nc.
template <class T>
void pack_b(char trans, const T* b, int64_t ldb, int64_t p0, int64_t j0, int64_t kc, int64_t nc,
            T* out) {
    for (int64_t q = 0; q < nc; q += NR) {
        const int64_t cols = std::min<int64_t>(NR, nc - q);
        for (int64_t p = 0; p < kc; ++p) {
            T* dst = out + p * NR;
            for (int64_t c = 0; c < cols; ++c) {
                dst[c] =
                    trans == 'N' ? b[(j0 + q + c) * ldb + p0 + p] : b[(p0 + p) * ldb + j0 + q + c];
            }
            for (int64_t c = cols; c < NR; ++c) dst[c] = T(0);
        }
        out += kc * NR;
    }
}

// C(0:mr_eff, 0:nr_eff) += the MR x NR tile of the packed panels ap and bp over kc steps.
template <class T>
void micro_kernel(int64_t kc, const T* ap, const T* bp, T* c, int64_t ldc, int64_t mr_eff,
                  int64_t nr_eff) {
    using V = typename simd<T>::vec;
    constexpr int L = simd<T>::lanes;
    constexpr int mr = MR<T>;
    V acc0[NR], acc1[NR];
    for (int j = 0; j < NR; ++j) acc0[j] = acc1[j] = V{};
    for (int64_t p = 0; p < kc; ++p) {
        V a0, a1;
        std::memcpy(&a0, ap, sizeof(V));
        std::memcpy(&a1, ap + L, sizeof(V));
#pragma GCC unroll 8
        for (int j = 0; j < NR; ++j) {
            const T bj = bp[j];
            acc0[j] += a0 * bj;
            acc1[j] += a1 * bj;
        }
        ap += mr;
        bp += NR;
    }
    T tile[NR][mr];
    for (int j = 0; j < NR; ++j) {
        std::memcpy(&tile[j][0], &acc0[j], sizeof(V));
        std::memcpy(&tile[j][L], &acc1[j], sizeof(V));
    }
    for (int64_t j = 0; j < nr_eff; ++j) {
        T* cj = c + j * ldc;
        for (int64_t i = 0; i < mr_eff; ++i) cj[i] += tile[j][i];
    }
}

}  // namespace

template <class T>
void block_product(char transa, char transb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                   int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc,
                   block_workspace<T>& ws) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    constexpr int mr = MR<T>;
    const int64_t mc_max = std::min(MC, (m + mr - 1) / mr * mr);
    const int64_t nc_max = std::min(NC, (n + NR - 1) / NR * NR);
    const int64_t kc_max = std::min(KC, k);
    if (static_cast<int64_t>(ws.apack.size()) < mc_max * kc_max) {
        ws.apack.resize(static_cast<size_t>(mc_max * kc_max));
    }
    if (static_cast<int64_t>(ws.bpack.size()) < nc_max * kc_max) {
        ws.bpack.resize(static_cast<size_t>(nc_max * kc_max));
    }
    T* ap = ws.apack.data();
    T* bp = ws.bpack.data();
    for (int64_t j0 = 0; j0 < n; j0 += NC) {
        const int64_t nc = std::min(NC, n - j0);
        for (int64_t p0 = 0; p0 < k; p0 += KC) {
            const int64_t kc = std::min(KC, k - p0);
            pack_b(transb, b, ldb, p0, j0, kc, nc, bp);
            for (int64_t i0 = 0; i0 < m; i0 += MC) {
                const int64_t mc = std::min(MC, m - i0);
                pack_a(transa, a, lda, i0, p0, mc, kc, alpha, ap);
                for (int64_t jr = 0; jr < nc; jr += NR) {
                    const T* bpanel = bp + (jr / NR) * kc * NR;
                    for (int64_t ir = 0; ir < mc; ir += mr) {
                        micro_kernel(
                            kc, ap + (ir / mr) * kc * mr, bpanel, c + (j0 + jr) * ldc + i0 + ir,
                            ldc, std::min<int64_t>(mr, mc - ir), std::min<int64_t>(NR, nc - jr));
                    }
                }
            }
        }
    }
}

template void block_product<float>(char, char, int64_t, int64_t, int64_t, float, const float*,
                                   int64_t, const float*, int64_t, float*, int64_t,
                                   block_workspace<float>&);
template void block_product<double>(char, char, int64_t, int64_t, int64_t, double, const double*,
                                    int64_t, const double*, int64_t, double*, int64_t,
                                    block_workspace<double>&);

}  // namespace quarnel
