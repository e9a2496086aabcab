// Dense block kernels of the sparse inversion: gathers of the inverse on a supernode's rows,
// products with it, blocked triangular inversion and L'L for panel-layout blocks, zero pivots.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/sx2_factor.h"
#include "supernodal/solve/invmf_team.h"

namespace quarnel {

// Calls through the routine table with our sizes; each checks that its sizes fit the BLAS
// integer. Letters are the reference option letters.
struct kelpo_blas {
    const kelpo_routines& r;
    void copy(int64_t n, const double* x, double* y) const;
    void scal(int64_t n, double alpha, double* x) const;
    void gemm(char ta, char tb, int64_t m, int64_t n, int64_t k, double alpha, const double* A,
              int64_t lda, const double* B, int64_t ldb, double beta, double* C, int64_t ldc) const;
    void symm(char side, char uplo, int64_t m, int64_t n, double alpha, const double* A,
              int64_t lda, const double* B, int64_t ldb, double beta, double* C, int64_t ldc) const;
    void trmm(char side, char uplo, char ta, char diag, int64_t m, int64_t n, double alpha,
              const double* A, int64_t lda, double* B, int64_t ldb) const;
    void trsm(char side, char uplo, char ta, char diag, int64_t m, int64_t n, double alpha,
              const double* A, int64_t lda, double* B, int64_t ldb) const;
    void syrk(char uplo, char trans, int64_t n, int64_t k, double alpha, const double* A,
              int64_t lda, double beta, double* C, int64_t ldc) const;
    int32_t trtri(char uplo, char diag, int64_t n, double* A, int64_t lda) const;
    int32_t lauum(char uplo, int64_t n, double* A, int64_t lda) const;
    int32_t potri(char uplo, int64_t n, double* A, int64_t lda) const;
};

// The factor arrays the gathers read (the inverse already formed in the ancestors' blocks).
struct invmf_factor {
    const Vec<int64_t>& EXTLNZ;
    const Vec<int64_t>& XBSUB;
    const Vec<int32_t>& BSUB;
    const Vec<double>& ELNZ;
    // 1-based diagonal place of every equation in its block; when empty, the places in a
    // panel-layout block come from the panel formula for each element read.
    const Vec<block_pos>& diag;
    int32_t ps;
    const Vec<int32_t>& snode;
    const Vec<int32_t>& sol2snode;
};

// C(i+j, i) := Z(R(i+j), R(i)) for 0 <= i < nb, 0 <= j < nb-i; C nb x nb column-major (only
// the lower triangle written). R holds nb ascending equations (0-based array).
// cost: O(nb^2 + nb * rows of the ancestors).
void gather_inverse_rows_full(const invmf_factor& F, int32_t nb, const int32_t* R, double* C);
// The columns i0 .. i1-1 of the same C (i0 <= i1 <= nb), so that ranges of columns may be
// shared out among threads. With `where` (nb integers of work space) the places of the rows
// below an ancestor among its rows are found once for all the range's columns it holds.
// cost: O(columns * nb) plus O(nb + rows of the ancestor) per ancestor met.
void gather_inverse_columns(const invmf_factor& F, int32_t nb, const int32_t* R, int32_t i0,
                            int32_t i1, double* C, int32_t* where = nullptr);
// Z2 := C * T2 (nb x nt, nt <= invmf_narrow, leading dimensions nb) without forming C: each
// element of C is read once from the ancestors' blocks and used for both of its places. The
// columns of C go in tiles of invmf_row_tile, each into its own sums in `partial` (tiles *
// nb * nt reals, not used with one tile), added up in the order of the tiles; `team` shares
// out the tiles. where[t] and column[t]: nb integers and nb reals of work space for thread t.
// cost: 2*nt*nb^2 flops, nb^2/2 reads of the inverse.
void narrow_inverse_product(const invmf_factor& F, int32_t nt, int32_t nb, const int32_t* R,
                            const double* T2, double* Z2, double* partial, int32_t* const* where,
                            double* const* column, const invmf_team& team = {});
// The same elements stored at C[P(i+1) - 1 + j]: the panel layout of panel size blksz.
void gather_inverse_rows_panels(const invmf_factor& F, int32_t nb, const int32_t* R, double* C,
                                const Vec<block_pos>& P);
// The same, the diagonal places by the panel formula of nblk panels of blksz (no table).
void gather_inverse_rows_panels(const invmf_factor& F, int32_t nb, const int32_t* R, double* C,
                                int32_t nblk, int32_t blksz);
// Z2 := C * T2 (nb x nt, leading dimensions ldz and nb) for the symmetric C held (lower part)
// in the panel layout of panel size blksz with nblk panels, diagonal places P.
void multiply_panel_symm(int32_t nb, int32_t nt, double* Z2, int64_t ldz, const double* C,
                         const Vec<block_pos>& P, int32_t nblk, int32_t blksz, const double* T2,
                         const kelpo_blas& b);
// Z2 := C * T2 gathering one panel of blksz columns of C at a time into `buffer` (at least
// nblk*blksz x blksz reals). The gathers and products are cut into tiles of columns and of
// rows below the panel, which `team` shares out; where[t] (nb integers for thread t, optional)
// lets a gather find an ancestor's rows once for all its columns.
void multiply_inverse_rows_by_panel(const invmf_factor& F, int32_t nt, int32_t nb, const int32_t* R,
                                    double* buffer, int32_t nblk, int32_t blksz, double* Z2,
                                    const double* T2, const kelpo_blas& b,
                                    const invmf_team& team = {}, int32_t* const* where = nullptr);

// The three panel routines below cut their work into tasks of whole panels (row blocks) and of
// columns, which `team` shares out or does alone (same result).
// A := inv(L) in place, L lower triangular (non-unit) of order n in the panel layout of
// npanel panels of ps columns; work holds n*ps reals. info: 0, or DTRTRI's first nonzero info.
// cost: n^3/3 flops.
void panel_trtri(int32_t n, double* A, int32_t npanel, int32_t ps, double* work,
                 const kelpo_blas& b, int32_t& info, const invmf_team& team = {});
// X := alpha * L * X, L lower triangular of order m in npanel panels of ps columns, X m x ncol
// with leading dimension ldx; work holds m*ncol reals (a copy of X).
void panel_trmm_lower(int32_t m, int32_t ncol, double alpha, const double* L, double* X,
                      int64_t ldx, int32_t npanel, int32_t ps, double* work, const kelpo_blas& b,
                      const invmf_team& team = {});
// Lower triangle of A := L' * L in place, L lower triangular in the panel layout; work holds
// ps*ps reals. info: 0, or DLAUUM's first nonzero info.
// cost: n^3/3 flops.
void panel_lauum(int32_t n, double* A, int32_t npanel, int32_t ps, double* work,
                 const kelpo_blas& b, int32_t& info, const invmf_team& team = {});

// Flagged equations get `value` as diagonal and zeros in the rest of their column; every other
// column gets zeros in the rows of flagged equations.
void sx2_isolate_zero_pivots(int32_t ns, const Vec<int32_t>& snode, const Vec<int64_t>& EXTLNZ,
                             const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                             int32_t ps, const Vec<int32_t>& iszero, double value);
// The diagonal of every flagged equation := value.
void sx2_clear_zero_pivot_diagonals(int32_t ns, const Vec<int32_t>& snode,
                                    const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                    Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& iszero,
                                    double value);

}  // namespace quarnel
