// Loading a symmetric matrix's values into the supernodal factor's storage through the factor
// permutation, and checking element by element that the factor holds exactly those values.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Places one value of the permuted matrix at L(I, J) by the factor's location rule and returns
// its position, 0 when the structure does not hold it. A row below a panel-layout supernode
// stops the run ("ERROR: set_sx2_factor_element() Element not allocated"). The placement the
// numerical factorization's load can share.
// cost: O(1) plus a scan of the supernode's rows below.
int64_t place_sx2_factor_value(int64_t neq, int64_t I, int64_t J, double value,
                               const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                               const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                               const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode);

// Zeroes ELNZ(1 .. EXTLNZ(ns+1)-1), then stores every element (r, ja(k)) of the compressed-row
// matrix (either triangle or both) at L(max(p(r), p(ja(k))), min(...)), the later one winning
// when two land on one place; an element whose row or column is flagged in `flags` (factor
// order) is stored as 1.0 on the diagonal and 0.0 elsewhere. Status 0, or 1 at the first
// element the structure does not hold (the load stops there, leaving ELNZ partly filled).
// positions (optional, nnz entries) receives each element's place in ELNZ.
// cost: O(nnz) look-ups plus O(size of ELNZ); no workspace.
void load_sx2_factor_ija(int64_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<double>& a, const Vec<int32_t>& p, const Vec<int64_t>& EXTLNZ,
                         const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                         int32_t ps, const Vec<int32_t>& sol2snode, int32_t ns,
                         const Vec<int32_t>& snode, const Vec<int32_t>& flags, int32_t& status,
                         Vec<int64_t>* positions = nullptr);
// The same with 8-byte row pointers.
void load_sx2_factor_ija8(int64_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, const Vec<int32_t>& p, const Vec<int64_t>& EXTLNZ,
                          const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                          int32_t ps, const Vec<int32_t>& sol2snode, int32_t ns,
                          const Vec<int32_t>& snode, const Vec<int32_t>& flags, int32_t& status,
                          Vec<int64_t>* positions = nullptr);
// 8-byte row pointers, column indices and permutation, and no constraint flags.
void load_sx2_factor_int8(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                          const Vec<double>& a, const Vec<int64_t>& p, const Vec<int64_t>& EXTLNZ,
                          const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                          int32_t ps, const Vec<int32_t>& sol2snode, int32_t ns,
                          const Vec<int32_t>& snode, int32_t& status,
                          Vec<int64_t>* positions = nullptr);

// The solver's load: its own factor, iperm and iszero, with the panel size of its layout.
// Status 3 before the symbolic factorization, 4 when n or the element count differ from the
// solver's, 5 when an element lies outside the structure, 0 when the load completes. The
// state is left as it was.
void load_matrix_to_sx2_factor(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                               const Vec<double>& a, int32_t& status);

// Compares every element with L(max(p(r), p(ja(k))), min(...)), exactly. A difference (or a
// NaN) prints "different values between L and A:" with both values and the element's indices
// and stops the run; a zero element the factor does not store returns status 1 at once;
// otherwise "check: done." and status 0. ns is accepted and not used.
// cost: O(nnz) look-ups.
void check_sx2_factor_values(int64_t n, const Vec<int64_t>& ia, const Vec<int64_t>& ja,
                             const Vec<double>& a, const Vec<int64_t>& p,
                             const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                             const Vec<int32_t>& BSUB, const Vec<double>& ELNZ, int32_t ps,
                             const Vec<int32_t>& sol2snode, int32_t ns, const Vec<int32_t>& snode,
                             int32_t& status, Vec<int64_t>* positions = nullptr);

}  // namespace quarnel
