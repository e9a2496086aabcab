// The cache-blocked matrix product that the dense Cholesky-type kernels are built on: packed
// panels and a register-tiled micro-kernel in plain C++, serial, for 4- and 8-byte reals.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnel {

// Packing buffers of one kernel call; sized on first use and reused by every product of the call.
template <class T>
struct block_workspace {
    std::vector<T> apack;  // op(A) block, row panels
    std::vector<T> bpack;  // op(B) block, column panels
};

// C(m x n) += alpha op(A) op(B), with op(A) m x k and op(B) k x n; op is the matrix itself for
// 'N' and its transpose for 'T'. All arrays are column-major, 0-based pointers with leading
// dimensions. C must not overlap A or B. Sums are formed in T; the grouping of the terms is
// fixed by the blocking, so results do not depend on the machine's vector width or threads.
// cost: 2mnk flops. workspace: ws, grown to about (MC + NC) * KC reals.
template <class T>
void block_product(char transa, char transb, int64_t m, int64_t n, int64_t k, T alpha, const T* a,
                   int64_t lda, const T* b, int64_t ldb, T* c, int64_t ldc, block_workspace<T>& ws);

}  // namespace quarnel
