// Read-only results of the numerical factor: the log-determinant, and the copy of L into a
// caller's compressed-row matrix (IJA4 or IJA8), optionally with flagged equations zeroed.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Sum of ln d over the positive diagonal values d of the factor (twice that for a Cholesky
// factor), supernodes and columns taken from the last. Status 3 unless the state is 30;
// logdet is then left as it was.
void kelpo_logdet(double& logdet, int32_t& status);

// Row i of the export (ia(i) .. ia(i+1)-1) is column i of L in factor order: the diagonal, the
// later columns of its supernode, then the supernode's rows in BSUB order; ia(1) = 1. The
// caller sizes ia with neq+1 entries and ja, a with the entries of L (integer slot 54).
// Nothing is written when sol2snode(neq) < 1. With `nonzero_only` the entries whose stored
// value equals 0.0 are left out (flagged rows keep nonzero entries, written as 0.0).
// cost: O(entries of L).
void export_sx2_factor(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                       const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                       const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, Vec<int32_t>& ia,
                       Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only = false);
// The same, with a = 0.0 for every entry whose column index is flagged in iszero.
void export_sx2_factor_zeroed(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                              const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                              const Vec<int32_t>& iszero, Vec<int32_t>& ia, Vec<int32_t>& ja,
                              Vec<double>& a, bool nonzero_only = false);
void export_sx2_factor_ia8(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                           const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t p,
                           const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                           Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                           bool nonzero_only = false);
void export_sx2_factor_zeroed_ia8(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                  const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                  const Vec<double>& ELNZ, int32_t p, const Vec<int32_t>& sol2snode,
                                  const Vec<int32_t>& snode, const Vec<int32_t>& iszero,
                                  Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                                  bool nonzero_only = false);

// The solver's factor into the caller's arrays: nothing below state 20; the plain export at
// states 20 to 29 or when `zeroed` is false; else the zeroed export (zeroed absent = true).
// The IJA4 form stops the run when the entries of L do not fit 4-byte row pointers.
void kelpo_export_fact(Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                       const bool* zeroed = nullptr);
void kelpo_export_fact_ia8(Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                           const bool* zeroed = nullptr);

// Entries of L as the export writes them: sum over supernodes of ncols*(ncols+1)/2 +
// ncols*nrows_below (0 when sol2snode(neq) < 1).
int64_t sx2_factor_entries(int32_t neq, const Vec<int64_t>& XBSUB, const Vec<int32_t>& sol2snode,
                           const Vec<int32_t>& snode);

}  // namespace quarnel
