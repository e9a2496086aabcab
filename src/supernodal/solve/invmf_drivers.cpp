// The LDL' and Cholesky drivers of the inverse multifrontal inversion on the serial sweep, and
// the panel-layout inverse and products they offer beside it.
#include "supernodal/solve/invmf_drivers.h"

#include <algorithm>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/solve/invmf_steps.h"

namespace quarnel {

// Overwrites a factor with entries of its inverse by handing it to one shared sweep, and works on
// dense symmetric matrices kept as panels. The two drivers check the factor's form first, then
// differ in what they pass on: the LDL' one gives the sweep no hook, the Cholesky one a hook that
// converts supernodes as the sweep reaches them. In the panel layout a panel starts at its
// diagonal block, so panels shorten to the right and each has its own leading dimension. The
// inversions work in place on that layout, and the products read just its lower part, using a
// block below the diagonal twice.
void supernodal_sx2_invmf_ldl_direct(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                     const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                     Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& iszero,
                                     int32_t ns, const Vec<int32_t>& snode, bool ldl,
                                     const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                                     int64_t spdopt, const invmf_sizes& sizes,
                                     const kelpo_routines& r, int32_t& status) {
    if (!ldl) {
        status = 1;
        return;
    }
    supernodal_sx2_invmf_serial(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, ns, snode, true,
                                sol2snode, limC, blksz, spdopt, sizes, r, nullptr, nullptr, status,
                                true);
}

void supernodal_sx2_invmf_llt(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                              const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                              bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                              int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& r,
                              int32_t& status) {
    if (ldl) {
        status = 1;
        return;
    }
    // Each supernode goes to LDL' form just before its step; a root so converted is turned back
    // into its Cholesky factor by the sweep, so its L11 L11' is what gets inverted.
    const invmf_supernode_hook before = [&](int32_t s) {
        sx2_llt_to_ldl_supernode(s, EXTLNZ, XBSUB, ELNZ, ps, ns, snode, r);
    };
    // The hook is passed by address and captures the factor arrays by reference, so it must live
    // until the sweep returns. ELNZ holds a mix of both forms while the sweep runs.
    supernodal_sx2_invmf_serial(neq, EXTLNZ, XBSUB, BSUB, ELNZ, ps, iszero, ns, snode, true,
                                sol2snode, limC, blksz, spdopt, sizes, r, &before, nullptr, status);
}

void sx2_llt_to_ldl_supernode(int32_t s, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              Vec<double>& ELNZ, int32_t ps, int32_t /*ns*/,
                              const Vec<int32_t>& snode, const kelpo_routines& r) {
    // A supernode without columns has nothing to convert.
    if (snode(s + 1) - snode(s) < 1) return;
    convert_supernode_to_ldl(EXTLNZ, XBSUB, ELNZ, ps, s, snode, r);
}

void panel_block_position(int32_t npanel, int32_t ps, int32_t I, int32_t J, block_pos& place,
                          int64_t& ld) {
    if (I < J) {
        place = 0;
        ld = 0;
        return;
    }
    const int64_t x = npanel, p = ps;
    // Panels 1 to J-1 hold x, x-1, ... blocks of p * p values, which sum to (J-1)(2x-J+2)/2; one
    // of the two factors is even, so the division is exact. With x = 3, p = 2, block (3, 2): 4 * 3
    // + 2 + 1 = 15, and ld = 4. The 64-bit x and p keep the products from overflowing 32 bits.
    place = p * p * ((J - 1) * (2 * x - J + 2) / 2) + (I - J) * p + 1;
    ld = (x - J + 1) * p;
}

void panel_potri_trmm(int32_t n, int32_t npanel, int32_t ps, double* A, const kelpo_blas& b,
                      int32_t& info) {
    info = 0;
    const int32_t x = npanel;
    // Needs I >= J: above the diagonal the place is 0 and the pointer would fall before A.
    auto blk = [&](int32_t I, int32_t J) {
        block_pos place = 0;
        int64_t ld = 0;
        panel_block_position(x, ps, I, J, place, ld);
        return A + (place - 1);
    };
    auto ld = [&](int32_t J) { return static_cast<int64_t>(x - J + 1) * ps; };
    for (int32_t J = 1; J <= x; ++J) {
        // The last block may be short: n = 5, ps = 2 gives order 1 for J = 3. Only the real order
        // is inverted, because the zero padding on the diagonal would count as singular. The later
        // steps run on full ps blocks and rely on that padding staying zero.
        const int64_t order = std::min<int64_t>(int64_t{n} - int64_t{J - 1} * ps, ps);
        info = b.trtri('L', 'N', order, blk(J, J), ld(J));
        if (info != 0) {
            console_line("ERROR: TRTRI");
            stop();
        }
    }
    // X = L^-1 by blocks: X(I,J) = -X(I,I) (sum over K in J..I-1 of L(I,K) X(K,J)).
    for (int32_t J = 1; J < x; ++J) {
        for (int32_t I = J + 1; I <= x; ++I) {
            b.trmm('R', 'L', 'N', 'N', ps, ps, -1.0, blk(J, J), ld(J), blk(I, J), ld(J));
            for (int32_t K = J + 1; K < I; ++K) {
                b.gemm('N', 'N', ps, ps, ps, -1.0, blk(I, K), ld(K), blk(K, J), ld(J), 1.0,
                       blk(I, J), ld(J));
            }
            b.trmm('L', 'L', 'N', 'N', ps, ps, 1.0, blk(I, I), ld(I), blk(I, J), ld(J));
        }
    }
    // X' X: block (I, J) = sum over K >= I of X(K,I)' X(K,J); the diagonal blocks' own term
    // X(J,J)' X(J,J) by DLAUUM.
    for (int32_t J = 1; J <= x; ++J) {
        for (int32_t I = J; I <= x; ++I) {
            if (I == J) {
                b.lauum('L', ps, blk(J, J), ld(J));
            } else {
                b.trmm('L', 'L', 'T', 'N', ps, ps, 1.0, blk(I, I), ld(I), blk(I, J), ld(J));
            }
            // For I = J this updates the full square while DLAUUM wrote the lower triangle alone,
            // so the strict upper triangle of a diagonal block is not part of the result.
            for (int32_t K = I + 1; K <= x; ++K) {
                b.gemm('T', 'N', ps, ps, ps, 1.0, blk(K, I), ld(I), blk(K, J), ld(J), 1.0,
                       blk(I, J), ld(J));
            }
        }
    }
}

void panel_potri(int32_t n, double* A, int32_t npanel, int32_t ps, double* work,
                 const kelpo_blas& b, int32_t& info) {
    panel_trtri(n, A, npanel, ps, work, b, info);
    // After a failed inversion the product is skipped, so A does not hold the inverse; the caller
    // must check info, as the program is not stopped here.
    if (info == 0) panel_lauum(n, A, npanel, ps, work, b, info);
}

void gather_inverse_rows_full_direct(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                     const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                                     const Vec<int32_t>& snode, const Vec<int32_t>& sol2snode,
                                     int32_t nb, const int32_t* R, double* C) {
    // The table of diagonal places stays empty, so places come from the panel formula.
    const Vec<block_pos> by_formula;
    const invmf_factor F{EXTLNZ, XBSUB, BSUB, ELNZ, by_formula, ps, snode, sol2snode};
    gather_inverse_rows_full(F, nb, R, C);
}

void gather_inverse_rows_panels_direct(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                       const Vec<int32_t>& BSUB, const Vec<double>& ELNZ,
                                       int32_t ps, const Vec<int32_t>& snode,
                                       const Vec<int32_t>& sol2snode, int32_t nb, const int32_t* R,
                                       double* C, int32_t nblk, int32_t blksz) {
    const Vec<block_pos> by_formula;
    const invmf_factor F{EXTLNZ, XBSUB, BSUB, ELNZ, by_formula, ps, snode, sol2snode};
    gather_inverse_rows_panels(F, nb, R, C, nblk, blksz);
}

void multiply_panel_symm_direct(int32_t nb, int32_t nt, double* Z2, int64_t ldc, const double* C,
                                int32_t nblk, int32_t blksz, const double* T2,
                                const kelpo_blas& b) {
    // The calls below all add to Z2 (beta 1), so it starts at zero; Z2 must not overlap T2, which
    // is read afterwards.
    for (int64_t c = 0; c < nt; ++c) std::fill_n(Z2 + c * ldc, nb, 0.0);
    const int64_t snb = nb, bs = blksz;
    for (int64_t J = 0; J < nblk; ++J) {
        // With nb = 5, blksz = 2, nblk = 3 the panels have mJ = 2, 2, 1 and ldJ = 6, 4, 2. Only
        // the last panel can be narrow, so the products below the diagonal use the full width bs.
        const int64_t mJ = std::min(snb - J * bs, bs), ldJ = (nblk - J) * bs;
        const double* CJ = C + panel_start(J, nblk, blksz);
        b.symm('L', 'L', mJ, nt, 1.0, CJ, ldJ, T2 + J * bs, nb, 1.0, Z2 + J * bs, ldc);
        if (J < nblk - 1) {
            const int64_t rest = snb - (J + 1) * bs;
            // The stored part below the diagonal block also stands for its mirror image:
            // transposed it adds to the rows of block J, and as stored it adds to the rows
            // beneath.
            b.gemm('T', 'N', bs, nt, rest, 1.0, CJ + bs, ldJ, T2 + (J + 1) * bs, nb, 1.0,
                   Z2 + J * bs, ldc);
            b.gemm('N', 'N', rest, nt, bs, 1.0, CJ + bs, ldJ, T2 + J * bs, nb, 1.0,
                   Z2 + (J + 1) * bs, ldc);
        }
    }
}

void multiply_panel_symm_alpha(int32_t m, int32_t n, double alpha, const double* C,
                               const double* T2, int64_t ldb, double* Z2, int64_t ldc, int32_t nblk,
                               int32_t blksz, const kelpo_blas& b) {
    for (int64_t c = 0; c < n; ++c) std::fill_n(Z2 + c * ldc, m, 0.0);
    const int64_t sm = m, bs = blksz;
    // The panel order does not change which terms are summed, only the order of the additions and
    // so the rounding.
    for (int64_t J = nblk - 1; J >= 0; --J) {
        const int64_t wJ = std::min(sm - J * bs, bs), ldJ = (nblk - J) * bs;
        const double* CJ = C + panel_start(J, nblk, blksz);
        // For the last panel this can be negative (m = 5, blksz = 2, J = 2 gives -1), so it is
        // used only under the test below.
        const int64_t rest = sm - (J + 1) * bs;
        if (J < nblk - 1) {
            b.gemm('N', 'N', rest, n, wJ, alpha, CJ + bs, ldJ, T2 + J * bs, ldb, 1.0,
                   Z2 + (J + 1) * bs, ldc);
            b.gemm('T', 'N', wJ, n, rest, alpha, CJ + bs, ldJ, T2 + (J + 1) * bs, ldb, 1.0,
                   Z2 + J * bs, ldc);
        }
        b.symm('L', 'L', wJ, n, alpha, CJ, ldJ, T2 + J * bs, ldb, 1.0, Z2 + J * bs, ldc);
    }
}

}  // namespace quarnel
