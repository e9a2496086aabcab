// Fixing chosen equations of a symmetric compressed-row system to zero: their rows and columns
// zeroed (a chosen diagonal value kept), their right-hand sides zeroed, the solver told.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// For every stored element (r, ja(k)) whose row or column is flagged (bit 0 of flags, in the
// matrix's own order): a(k) = value on the diagonal, 0.0 elsewhere; rhs(i) = 0.0 for every
// flagged i. No element is inserted. When the solver holds its constraint flags, they receive
// the flags in factor order and the constraint slot is set; status 0, or 4 (the matrix and
// right-hand side changed, the solver's flags untouched) when n exceeds the solver's order.
// cost: O(nnz); no workspace.
void kelpo_apply_constraints(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             Vec<double>& a, const Vec<int32_t>& flags, double value,
                             int32_t& status, Vec<double>* rhs = nullptr);
void kelpo_apply_constraints_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                 Vec<double>& a, const Vec<int32_t>& flags, double value,
                                 int32_t& status, Vec<double>* rhs = nullptr);

}  // namespace quarnel
