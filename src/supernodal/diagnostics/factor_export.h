// The factor's lower triangle as compressed rows (row c = column c of L), its row counts, and
// the gather of the sparse inverse's elements at a caller's compressed-row pattern.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Row c of the output is column c of L: the diagonal block from the diagonal down, then the
// rows below in BSUB order; ia(1) = 1. With `nonzero_only` entries whose stored value is 0.0
// are left out. The caller sizes ia with neq+1 entries and ja, a with sx2_factor_entries. The
// 4-byte form stops the run when the entries would not fit 4-byte row pointers.
// cost: one pass over the stored values; no workspace.
void sx2_factor_to_ija4(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                        const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                        const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, Vec<int32_t>& ia,
                        Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only = false);
void sx2_factor_to_ija8(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                        const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                        const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode, Vec<int64_t>& ia,
                        Vec<int32_t>& ja, Vec<double>& a, bool nonzero_only = false);
// The same, with the value 0.0 for every entry of a row flagged in iszero (the entry is kept).
void sx2_factor_to_ija4_constrained(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                    const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                    const Vec<double>& ELNZ, int32_t ps,
                                    const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                    const Vec<int32_t>& iszero, Vec<int32_t>& ia, Vec<int32_t>& ja,
                                    Vec<double>& a, bool nonzero_only = false);
void sx2_factor_to_ija8_constrained(int32_t neq, const Vec<int64_t>& EXTLNZ,
                                    const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                    const Vec<double>& ELNZ, int32_t ps,
                                    const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                    const Vec<int32_t>& iszero, Vec<int64_t>& ia, Vec<int32_t>& ja,
                                    Vec<double>& a, bool nonzero_only = false);

// counts(r) = stored entries of row r of L's lower triangle. EXTLNZ is not needed.
// cost: O(entries of L).
void sx2_factor_row_counts(int32_t neq, const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                           int32_t ps, const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                           Vec<int32_t>& counts);

// values(k) = ELNZ at (max, min) of (iperm(i), iperm(ja(k))) for every pattern entry k of row
// i: after the sparse inversion, the inverse's element there. Status 0, or 1 at the first entry
// the factor does not hold, which gets 0.0 and ends the walk (later entries untouched).
// positions (optional) receives each entry's place in ELNZ.
// cost: one location per entry (a scan of the supernode's rows below).
void sx2_gather_inverse_ija4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             Vec<double>& values, const Vec<int32_t>& iperm,
                             const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                             const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                             int32_t& status, Vec<int64_t>* positions = nullptr);
void sx2_gather_inverse_ija8(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                             Vec<double>& values, const Vec<int64_t>& iperm,
                             const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                             const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                             int32_t& status, Vec<int64_t>* positions = nullptr);
// The 8-byte gather writing every entry also to "spinv.out3" and "spinv.out4" (records q, pj,
// pi, value), "spinv.out5" and "spinv.out6" (a header record n, entries, -1, then a record of
// the value) and "spinv.pos" (lines "(4I8,2I10,ES12.4)": ja(k), i, hi, lo, k, q, value), on
// units 123 to 127, replacing earlier files and closed at the end of the walk.
void sx2_gather_inverse_ija8_dump(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                                  Vec<double>& values, const Vec<int64_t>& iperm,
                                  const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                                  const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                                  const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                  int32_t& status, Vec<int64_t>* positions = nullptr);

}  // namespace quarnel
