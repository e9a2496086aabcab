// The symbolic factorization step of the supernodal solver (4- and 8-byte row pointers): from
// the ordered pattern to the structure arrays of sx2_factor, with its statistics and reports.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Task 20. Needs solver state >= 10 (status 3) and n, ia(n+1)-1 equal to the ordered neq and
// nnz (status 4); checks the pattern (status 91); builds the elimination tree, the permuted
// lower triangle, the compressed row lists, the maximal supernodes with their tree, the panel
// size (widest supernode when detection is on), the optional split, and creates and fills
// snode, snode_etree, sol2snode, EXTLNZ, XBSUB, BSUB, EXIDIAG, iszero (all false) and ELNZ.
// Status 1 when storage cannot be created or a factor array still exists, 90 when the value
// count overflowed (checked before ELNZ is created). On success state 20 and the result slots
// (ns, nLNZ, nsnrow, nBSUB, maxcolcnt, |L0|, times). Lines need |level| >= 3; an inconsistent
// partition prints its error at every level and stops the run.
// cost: O(nnz + |L| compressed) plus the tree.   workspace: colcnt, etree, the permuted
// triangle (neq + nnz + 1) and the compressed row lists.
void kelpo_symfac(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& status,
                  int32_t level = 0);
// The same for 8-byte row pointers; identical arrays, slots and lines.
void kelpo_symfac_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t& status,
                      int32_t level = 0);

// The same step keeping every column's complete row list on the way (find_row_indices):
// identical arrays and slots; it prints no error lines, no row-index summary and no memory
// reports, and its statistics (without the nBSUB line) in 11-character fields.
void kelpo_symfac_uncompressed(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                               int32_t& status, int32_t level = 0);

// The compressed-subscript step: state, sizes and pattern checked as kelpo_symfac (statuses 3,
// 4 and 91; no partition check); renumbers perm and iperm by a postorder of the elimination tree,
// takes the column counts and the index arrays from find_compressed_subscripts, and creates the
// arrays of kelpo_symfac, EXIDIAG included (filled with find_exidiag so that the numerical step
// can follow). Status 1 (storage), 90 (value count, checked before ELNZ is created). Slot 45
// receives the subscripts stored; statistics in 11-character fields, no other lines.
// cost: O(nnz + stored subscripts + merges).   workspace: the permuted graph, 3 neq integers and
// the subscript store.
void kelpo_symfac_subscripts(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             int32_t& status, int32_t level = 0);

// Elimination tree of the pattern (8-byte ia) renumbered by iperm, through its full symmetric
// graph with 8-byte pointers for every size. ierr = 0, or 1 when the graph cannot be created
// (etree then not written).
// cost: O(nnz alpha(n)).   workspace: n+1 8-byte pointers and twice the off-diagonal entries.
void find_tree_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                   const Vec<int32_t>& iperm, Vec<int32_t>& etree, int32_t& ierr);

}  // namespace quarnel
