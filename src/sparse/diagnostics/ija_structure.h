// Compressed-row structure utilities: a dense symmetric array to upper-triangle rows, the count
// of what that stores, the strict structure check that stops at the first fault, range sorts.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Upper triangle by rows from the part of A on and below the diagonal, column c of A giving row
// c with ascending columns; an entry is stored when not zero (a NaN is stored, -0.0 is not) or
// when it is a diagonal entry and keep_diagonal is set. status: 0, -1 A is not square, -2 an
// output array too small (ia needs n+1 entries, ja and a nnz); on -1 and -2 nothing is written.
// cost: two passes over the lower triangle of A; workspace: none.
void kelpo_dense_to_ija4(MatRef<const double> A, Vec<int32_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                         int32_t& status, bool keep_diagonal = false);
void kelpo_dense_to_ija8(MatRef<const double> A, Vec<int64_t>& ia, Vec<int32_t>& ja, Vec<double>& a,
                         int32_t& status, bool keep_diagonal = false);
// The entries that conversion stores, over A's own shape (no square test).
int32_t kelpo_count_dense_nonzeros(MatRef<const double> A, bool keep_diagonal = false);

// Stops at the first fault with its one-line message: "ERROR: neq < 1", "ERROR: ia(i) >
// ia(i+1)-1" (an empty row), "ERROR: zero or negative ia", "ERROR: zero or negative j", "ERROR:
// j greater than neq", "ERROR: j found twice or more". Marks of columns left of a row are kept
// from earlier rows, so a lower-triangle column j already seen in rows j.. counts as twice.
// verbose prints "ia=" s e "; ja=" and the row's columns before its tests (1000 to a line).
// cost: nnz + neq; workspace: neq marks. `a` is not read.
void kelpo_check_ija4_structure(int32_t neq, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>& a, bool verbose = false);
void kelpo_check_ija8_structure(int32_t neq, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>& a, bool verbose = false);

// x(lo..hi) ascending in place: quicksort with the middle element as pivot over long parts, then
// one insertion pass over the whole range.   cost: n log n expected; workspace: a fixed stack.
void kelpo_sort_int_range(int32_t lo, int32_t hi, Vec<int32_t>& x);
// The same by straight insertion only.   cost: n^2 at worst.
void kelpo_insertion_sort_int_range(int32_t lo, int32_t hi, Vec<int32_t>& x);

}  // namespace quarnel
