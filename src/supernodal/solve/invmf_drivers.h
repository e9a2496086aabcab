// Alternative drivers of the inverse multifrontal inversion (an LDL' factor by places computed
// from the panel formula, a Cholesky factor) and panel-layout kernels only they and callers use.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/invmf_kernels.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {

// Both drivers overwrite the factor in ELNZ with Z = A^-1 on its structure, as supernodal_sx2_invmf
// does (the sweep on the caller's thread: the same steps, so the same Z to rounding), flagged
// equations ending with zero rows, columns and diagonals.
// status: 0 done; 1 the factor's form does not fit the driver (nothing done); 2 no work storage
// (nothing done); 3 the inverse of a root block failed (the sweep still ran).
// ldl_direct: an LDL' factor (ldl set); maxnd is not used.
void supernodal_sx2_invmf_ldl_direct(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                     const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                     Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& iszero,
                                     int32_t ns, const Vec<int32_t>& snode, bool ldl,
                                     const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                                     int64_t spdopt, const invmf_sizes& sizes,
                                     const kelpo_routines& r, int32_t& status);
// llt: a Cholesky factor L L' (ldl clear). Each supernode with rows below is turned into LDL'
// form first (sx2_llt_to_ldl_supernode); a root's L11 L11' is inverted directly.
void supernodal_sx2_invmf_llt(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                              const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                              bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                              int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& r,
                              int32_t& status);

// Supernode s of a Cholesky factor in place to LDL' form: each column with l > 0 gets l^2 and
// its values below (in the block and the rows below) times 1/l. ns is not used.
void sx2_llt_to_ldl_supernode(int32_t s, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              Vec<double>& ELNZ, int32_t ps, int32_t ns, const Vec<int32_t>& snode,
                              const kelpo_routines& r);

// 1-based place and leading dimension of block (I, J), I >= J (1-based), of the panel layout
// of npanel panels of ps; 0 and 0 when I < J.
void panel_block_position(int32_t npanel, int32_t ps, int32_t I, int32_t J, block_pos& place,
                          int64_t& ld);

// A (lower triangle of order n, panel layout of npanel panels of ps, padding zero) := (L L')^-1
// from the Cholesky factor L held in A, by ps x ps blocks: DTRTRI of the diagonal blocks (a
// nonzero info writes "ERROR: TRTRI" and stops the program), the blocked inverse X = L^-1, then
// X' X (the diagonal blocks' X' X by DLAUUM, which never aliases its operands). info := 0.
// cost: about 2 n^3 / 3 flops.
void panel_potri_trmm(int32_t n, int32_t npanel, int32_t ps, double* A, const kelpo_blas& b,
                      int32_t& info);
// The same inverse by panel_trtri and then, when info is 0, panel_lauum; info is returned.
// work: n * ps reals.
void panel_potri(int32_t n, double* A, int32_t npanel, int32_t ps, double* work,
                 const kelpo_blas& b, int32_t& info);

// The gathers of C = Z(R, R) (nb ascending rows R, 0-based array) with no table of diagonal
// places: a place in a panel-layout ancestor comes from the panel formula for each element.
// full: C nb x nb, lower triangle, as gather_inverse_rows_full. cost: O(nb^2 + rows read).
void gather_inverse_rows_full_direct(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                     const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                                     const Vec<int32_t>& snode, const Vec<int32_t>& sol2snode,
                                     int32_t nb, const int32_t* R, double* C);
// panels: C in the panel layout of nblk panels of blksz, as gather_inverse_rows_panels.
void gather_inverse_rows_panels_direct(const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                       const Vec<int32_t>& BSUB, const Vec<double>& ELNZ,
                                       int32_t ps, const Vec<int32_t>& snode,
                                       const Vec<int32_t>& sol2snode, int32_t nb, const int32_t* R,
                                       double* C, int32_t nblk, int32_t blksz);

// Z2 := C T2 (nb x nt, leading dimensions ldc and nb) for the symmetric C held (lower part) in
// the panel layout of blksz with nblk panels, panel places by the formula (first panel first).
void multiply_panel_symm_direct(int32_t nb, int32_t nt, double* Z2, int64_t ldc, const double* C,
                                int32_t nblk, int32_t blksz, const double* T2, const kelpo_blas& b);
// Z2 := alpha C T2 (m x n, T2 leading dimension ldb, Z2 ldc), last panel first.
void multiply_panel_symm_alpha(int32_t m, int32_t n, double alpha, const double* C,
                               const double* T2, int64_t ldb, double* Z2, int64_t ldc, int32_t nblk,
                               int32_t blksz, const kelpo_blas& b);

}  // namespace quarnel
