// The multifrontal supernodal Cholesky with the Kachman pivot test (two buffer schemes), its
// relative indices, front assembly and update pushes, and the sizing of its work space.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Both factorizations take a factor laid out by the symbolic step, with P A P' loaded into ELNZ,
// and supernodes numbered in a postorder of snode_etree (each subtree consecutive, parents after
// their children; not checked: an update under another parent's would never be popped).
// Supernode s is factorised as the leading nc columns of its dense front of order nc + nr; the
// trailing nr x nr part, its update matrix, goes to its parent: kept in the work buffer when the
// parent is s + 1 (a hand-over), else pushed on the update stack as a packed lower triangle with
// its relative indices. Pivots are tested as kachman_dense_block / kachman_panel_block do
// (reference diagonal: the assembled front's), replaced ones flagged in iszero and taken off the
// rank. Then the LDL conversion when ldl. Eight report lines follow the variant's title.
// Capacities (checked first against mf_simulate_workspace; status 1, nothing done, when one is
// short or a work array cannot be had): Nrel >= largest nr, Nrec records, Nidx relative indices
// and Nval values on the stack, Ncopy >= largest nc; v1: Lh >= largest nr^2 of a supernode with
// a parent (the buffer has two halves of Lh); v2: Lw >= the largest update plus the one handed
// to it, updates of order >= t being held in the panel layout of P.
// status: 0 done, 1 work space short (ELNZ and rank untouched). A row below a child that its
// parent's front lacks stops the program.
// cost: the dense work of the factor plus one read and write of each update value.
// workspace: the capacities above plus neq diagonal positions.
void supernodal_sx2_mf_v1(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                          Vec<int32_t>& iszero, int32_t Nrel, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, double tol_abs, double tol_rel, const Vec<int32_t>& snode_etree,
                          int32_t bs, int64_t Lh, int64_t Nrec, int64_t Nidx, int64_t Nval,
                          int64_t Ncopy, const kelpo_routines& r, int32_t& rank, int32_t& status);
void supernodal_sx2_mf_v2(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                          Vec<int32_t>& iszero, int32_t Nrel, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, double tol_abs, double tol_rel, const Vec<int32_t>& snode_etree,
                          int32_t bs, int32_t t, int64_t Lw, int64_t Nrec, int64_t Nidx,
                          int64_t Nval, int64_t Ncopy, const kelpo_routines& r, int32_t& rank,
                          int32_t& status);

// The work-space needs of both factorizations, from the structure alone (a walk that pushes and
// pops as they do). E(s) = nr^2 (0 for a root) when nr < t, else P^2 c(c+1)/2, c = ceil(nr/P).
struct mf_workspace {
    int64_t largest_update = 0;  // max E(s): v1's Lh when t exceeds every nr
    int64_t Lw = 0;              // max E(s) (+ E(s-1) when s-1 hands its update to s)
    int64_t stack_depth = 0;     // Nrec
    int64_t index_extent = 0;    // Nidx
    int64_t value_extent = 0;    // Nval
    int64_t largest_nc = 0;      // Ncopy
};
// status 0 (1 when the record array cannot be had; outputs then untouched).
// cost: O(ns).   workspace: ns + 1 records of five integers.
void mf_simulate_workspace(const Vec<int64_t>& XBSUB, int32_t ns, const Vec<int32_t>& snode,
                           const Vec<int32_t>& snode_etree, int32_t P, int32_t t, mf_workspace& w,
                           int32_t& status);
// Size of one update of order n: n <= 0 gives 0 panels and size 1, n < t 0 panels and n^2,
// else c = ceil(n/P) panels and P^2 c(c+1)/2.
void mf_update_size(int32_t n, int32_t P, int32_t t, int32_t& panels, int64_t& size);

// pos(i) = 1-based diagonal place of column i (1 .. n) of an order-n lower triangle held in the
// panel layout of np panels of width P (panel_diag_place). Nothing when n <= 0 or np <= 0.
void find_panel_diag_positions(int32_t n, int32_t np, int32_t P, block_pos* pos);

// Relative indices of n ascending rows in the front of a parent with first column f, nc
// columns and the nr ascending rows prows below: rows < sp (prows(1), or f + nc when nr <= 0)
// map to row - f + 1 by bisection over the columns, the others to nc + k for prows(k), each
// window moving forward only. A row found in neither stops the program.
// cost: O(n log(nc + nr)).
void set_relative_indices2(int32_t n, const int32_t* rows, int32_t f, int32_t nc, int32_t nr,
                           const int32_t* prows, int32_t* rel);
// The same for child ch and parent p, rows from the structure (rel holds nr(ch) entries).
void set_relative_indices2_snode(const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                 const Vec<int32_t>& snode, int32_t p, int32_t ch, int32_t* rel);

// The nc diagonal values of a column-layout diagonal block T (leading dimension nc), or of a
// panel-layout block of nb panels of P, into ref.
void mf_diag_norm(int32_t nc, const double* T, double* ref);
void mf_diag_panel(int32_t nc, const double* block, double* ref, int32_t nb, int32_t P);
// The lower triangle of an n x n buffer (leading dimension n), or of an order-n update held in
// the panel layout with diagonal places pos, packed by columns into dest; the buffer is left 0.
void mf_push_values(int32_t n, double* buffer, double* dest);
void mf_push_values_p(int32_t n, double* update, const block_pos* pos, double* dest);

// Lower triangle of C := beta C + alpha B B', C of order n in the panel layout of np panels of
// P, B n x k (leading dimension ldb): P-wide DSYRK and DGEMM blocks; padding rows untouched.
void mf_syrk_panel(int32_t n, int32_t k, double alpha, const double* B, int64_t ldb, double beta,
                   double* C, int32_t P, int32_t np, const kelpo_routines& r);

// One column-layout front: the diagonal of T (nc x nc) into ref, T by kachman_dense_block (block
// size bs, flags from `flags`, replaced pivots into count), and when nr > 0 B := B L^-T and the
// update C := C - B B' (panel layout of nbu panels when panel_update, else nr x nr full).
void mf_factor_front(int32_t nc, int32_t nr, double* T, double* B, double* C, double* ref,
                     bool panel_update, int32_t P, int32_t nbu, double tol_abs, double tol_rel,
                     int32_t bs, int32_t* flags, int32_t& count, const kelpo_routines& r,
                     int32_t& info);

}  // namespace quarnel
