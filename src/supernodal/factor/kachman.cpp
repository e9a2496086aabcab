// The Kachman modification: column-by-column pivot tests inside dense and panel-layout
// diagonal blocks, and the left-looking kernel that uses them.
#include "supernodal/factor/kachman.h"

#include <algorithm>
#include <cmath>

#include "supernodal/factor/factor_blas.h"
#include "supernodal/factor/left_looking.h"
#include "supernodal/factor/ll_blocked.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace fb = factor_blas;

// Works left-looking inside the b x b block: each column is updated from the columns before it
// only when its turn comes. The return value counts replaced pivots; entries of flags and pivots
// for kept columns are not touched, so the caller must have set them beforehand.
int32_t kachman_test_columns(int32_t b, double* A, int64_t lda, double tol_abs, double tol_rel,
                             const double* ref, int32_t* flags, const kelpo_routines& r,
                             double* pivots, const double* pivot_floor_at) {
    int32_t replaced = 0;
    for (int32_t j = 0; j < b; ++j) {
        double* const row = A + j;             // A(j, 0), stride lda
        double* const diag = A + j + j * lda;  // A(j, j)
        const int32_t below = b - j - 1;
        // The stored diagonal has not yet lost the squares of row j's earlier entries. Replaced
        // columns hold zeros in this block and so take nothing away.
        const double p = *diag - fb::dot(r, j, row, lda, row, lda);
        // With a floor per column, the one test of both roads: the pivot against a multiple
        // of the equation's own dependency scale.
        const bool keep = pivot_floor_at != nullptr ? ref[j] > 0.0 && p >= pivot_floor_at[j]
                                                    : ref[j] > tol_abs && p > tol_rel * ref[j];
        // Without floors, ref[j] = 100, tol_abs = 0 and tol_rel = 1e-10 ask for a pivot above
        // 1e-8, so p = 1e-9 is replaced. With floors the two tolerances play no part. A pivot that
        // is not a number fails either comparison and is replaced too.
        if (keep) {
            const double root = std::sqrt(p);
            *diag = root;
            if (below > 0) {
                // The column must be updated before it is scaled, since the product uses entries
                // of already finished columns.
                fb::gemv_n(r, below, j, -1.0, row + 1, lda, row, lda, 1.0, diag + 1);
                fb::scal(r, below, 1.0 / root, diag + 1);
            }
        } else {
            // A dependent equation: unit pivot, nothing below it in this block. Zeros are
            // written rather than scaled in, so that values that are not numbers go too.
            *diag = 1.0;
            std::fill(diag + 1, diag + 1 + below, 0.0);
            flags[j] = flag_true;
            // This records the pivot as computed, before the 1 took its place.
            if (pivots != nullptr) pivots[j] = p;
            ++replaced;
        }
    }
    return replaced;
}

void kachman_dense_block(int32_t n, double* A, int64_t lda, double tol_abs, double tol_rel,
                         int32_t& count, const double* ref, int32_t* flags, int32_t bs,
                         const kelpo_routines& r, int32_t& info, double* pivots,
                         const double* pivot_floor_at) {
    count = 0;
    info = 0;
    // A block size of at most 1, or one that covers the whole matrix, leaves nothing to block, so
    // the columns are tested in one pass.
    if (bs <= 1 || bs >= n) {
        count = kachman_test_columns(n, A, lda, tol_abs, tol_rel, ref, flags, r, pivots,
                                     pivot_floor_at);
        return;
    }
    for (int32_t l = 0; l < n; l += bs) {  // block of columns l .. l+b-1 (from 0)
        // For n = 10 and bs = 4 the blocks have 4, 4 and 2 columns, with 6, 2 and 0 rows left
        // below.
        const int32_t b = std::min(bs, n - l);
        double* const Al1 = A + l;            // A(l, 0)
        double* const All = A + l + l * lda;  // A(l, l)
        fb::syrk_ln(r, b, l, -1.0, Al1, lda, 1.0, All, lda);
        // ref, flags and the optional arrays move on with the block, because the column test
        // counts from 0. ref is still the diagonal from before this factorization, not the one
        // just reduced by the earlier blocks.
        count += kachman_test_columns(b, All, lda, tol_abs, tol_rel, ref + l, flags + l, r,
                                      pivots != nullptr ? pivots + l : nullptr,
                                      pivot_floor_at != nullptr ? pivot_floor_at + l : nullptr);
        const int32_t rest = n - l - b;
        if (rest > 0) {
            // The rows below need the earlier blocks' products before the solve, which uses the
            // diagonal block just finished. For the first block l is 0 and the product changes
            // nothing.
            fb::gemm_nt(r, rest, b, l, -1.0, Al1 + b, lda, Al1, lda, 1.0, All + b, lda);
            fb::trsm_rltn(r, rest, b, All, lda, All + b, lda);
        }
    }
}

// Same order as the dense form, panel by panel. count is added to and not reset, so the caller
// must set it first.
void kachman_panel_block(int32_t nc, double* block, int32_t P, int32_t nb, int32_t& info,
                         double tol_abs, double tol_rel, int32_t& count, const double* ref,
                         int32_t* flags, const kelpo_routines& r, double* pivots,
                         const double* pivot_floor_at) {
    info = 0;
    for (int32_t p = 0; p < nb; ++p) {
        const int32_t q = std::min(P, nc - p * P);
        // Each panel is stored from its own diagonal down, so the leading dimension shrinks by P
        // per panel: nb = 3 and P = 4 give 12, 8, 4.
        const int64_t ldp = int64_t{nb - p} * P;
        double* const C = block + panel_start(p, nb, P);
        panel_left_update(block, nc, nb, P, p, r);
        const int64_t c0 = int64_t{p} * P;
        count += kachman_test_columns(q, C, ldp, tol_abs, tol_rel, ref + c0, flags + c0, r,
                                      pivots != nullptr ? pivots + c0 : nullptr,
                                      pivot_floor_at != nullptr ? pivot_floor_at + c0 : nullptr);
        // The last panel has no rows below. Before it every panel is full, so C + P is the first
        // row under the diagonal block.
        if (p < nb - 1) fb::trsm_rltn(r, ldp - P, q, C, ldp, C + P, ldp);
    }
}

int32_t kachman_factorise_block(const snode_shape& sh, double* block, double* work, int32_t P,
                                Vec<int32_t>& iszero, double tol_abs, double tol_rel, int32_t bs,
                                const kelpo_routines& r, double* pivots,
                                const double* pivot_floor_at) {
    const int32_t nc = sh.ncols;
    // Reference diagonal: the diagonal after every update from earlier supernodes.
    for (int32_t c = 0; c < nc; ++c) {
        // panel_diag_place is 1-based, hence the - 1. In the dense square the diagonals are nc + 1
        // apart: 0, 4, 8 for nc = 3. The copy must precede the factorization, which overwrites
        // them.
        work[c] = block[sh.panel ? panel_diag_place(c, sh.npanels, P) - 1 : int64_t{c} * (nc + 1)];
    }
    // sh.first is a 1-based column, so the slice starts at the supernode's own equations and the
    // kernels can count from 0.
    int32_t* const flags = iszero.data() + (sh.first - 1);
    double* const replaced = pivots != nullptr ? pivots + (sh.first - 1) : nullptr;
    const double* const floors =
        pivot_floor_at != nullptr ? pivot_floor_at + (sh.first - 1) : nullptr;
    int32_t count = 0, info = 0;
    if (sh.panel) {
        kachman_panel_block(nc, block, P, sh.npanels, info, tol_abs, tol_rel, count, work, flags, r,
                            replaced, floors);
    } else {
        kachman_dense_block(nc, block, nc, tol_abs, tol_rel, count, work, flags, bs, r, info,
                            replaced, floors);
        if (sh.nrows_below > 0) {
            // The rows below the square lie after its nc * nc values as a separate array with its
            // own leading dimension, and are solved once the whole square is factored.
            fb::trsm_rltn(r, sh.nrows_below, nc, block, nc, block + int64_t{nc} * nc,
                          sh.nrows_below);
        }
    }
    // Only the first nc entries were used, so clearing them removes every reference value from the
    // workspace.
    std::fill(work, work + nc, 0.0);
    return count;
}

void supernodal_sx2_ll_kachman(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                               const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                               Vec<int32_t>& iszero, int32_t maxcolcnt, int32_t ns,
                               const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                               const Vec<int32_t>& sol2snode, int32_t bs, int64_t maxMEM,
                               const kelpo_routines& r, int32_t& rank, int32_t& flag,
                               ll_update_form form, double* pivots, const double* pivot_floor_at) {
    // rank starts full and drops by one for each replaced pivot; flag stays 0 because a failed
    // pivot does not stop the factorization.
    rank = neq;
    flag = 0;
    if (form == ll_update_form::level3) {
        ll_pivoting piv;
        piv.kachman = true;
        piv.tol_abs = tol_abs;
        piv.tol_rel = tol_rel;
        piv.bs = bs;
        // The arrays go in whole here, without the shift to one supernode that
        // kachman_factorise_block makes.
        piv.iszero = iszero.data();
        piv.pivots = pivots;
        piv.pivot_floor_at = pivot_floor_at;
        int32_t replaced = 0;
        left_looking_blocked(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, maxcolcnt, ns, snode, sol2snode, r,
                             piv, replaced);
        rank -= replaced;
        if (ldl) convert_sx2_ll_to_ldl_threads(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
        return;
    }
    auto factorise = [&](int32_t, const snode_shape& sh, double* block, double* work) -> int32_t {
        // rank is captured by reference, so each supernode lowers the caller's value directly. The
        // 0 returned reports no failure, whatever was replaced.
        rank -= kachman_factorise_block(sh, block, work, P, iszero, tol_abs, tol_rel, bs, r, pivots,
                                        pivot_floor_at);
        return 0;
    };
    // A named local, so it lasts to the end of the function and covers the conversion as well as
    // the sweep.
    const blas_on_caller_thread guard;
    left_looking_sweep(neq, EXTLNZ, XBSUB, BSUB, ELNZ, P, maxcolcnt, ns, snode, sol2snode, maxMEM,
                       r, factorise);
    // The conversion rewrites the finished Cholesky factor, so it has to follow the complete
    // sweep.
    if (ldl) convert_sx2_ll_to_ldl(EXTLNZ, XBSUB, ELNZ, P, ns, snode, r);
}

}  // namespace quarnel
