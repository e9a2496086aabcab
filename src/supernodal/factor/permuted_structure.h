// The lower triangle of the symmetrically permuted pattern P A P' stored by columns, and the
// ascending sort of every column's row indices (4- and 8-byte column pointers).
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Pattern in: one triangle of a symmetric matrix by rows, ia(1 .. n+1), ja (1-based, caller's
// numbering; each entry stands for both symmetric places, the diagonal may be missing).
// Out: column j of the lower triangle of P A P' holds rows jap(iap(j) .. iap(j+1)-1), each at
// least j, in the order the caller's rows were visited; iap(1) = 1. An entry (i, ja(k)) goes to
// column min(iperm(i), iperm(ja(k))) as row max(...); a row without any entry gives its
// diagonal. jap needs room for n + ia(n+1) - 1 entries. `sort` (optional) true sorts every
// column before return.
// cost: O(n + nnz), two passes.   workspace: n counters (of the width of iap).
void find_permuted_structure2(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<int32_t>& iperm, Vec<int32_t>& iap, Vec<int32_t>& jap,
                              const bool* sort = nullptr);
void find_permuted_structure2_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                  const Vec<int32_t>& iperm, Vec<int64_t>& iap, Vec<int32_t>& jap,
                                  const bool* sort = nullptr);

// Sorts jap(iap(j) .. iap(j+1)-1) ascending in place for j = 1 .. n; repeated rows stay.
// Quicksort with an explicit stack (median of the first, middle and last entries as pivot),
// ranges of at most 21 entries finished by insertion sort.
// cost: O(nnz log) expected.   workspace: a stack of index pairs.
void sort_matrix_indices(int32_t n, const Vec<int32_t>& iap, Vec<int32_t>& jap);
void sort_matrix_indices_ia8(int32_t n, const Vec<int64_t>& iap, Vec<int32_t>& jap);

}  // namespace quarnel
