// Index and structure utilities around compressed rows: copies through index vectors, element
// search, pointer checks, adjacency graphs, permuted upper structure, MME diagonal check, sorts.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Copies through an index vector (1-based idx, any stride).   cost: n.
void kelpo_gather(int32_t n, const Vec<int32_t>& idx, strided_ref<const double> x,
                  strided_ref<double> y);  // y(i) = x(idx(i))
void kelpo_scatter(int32_t n, const Vec<int32_t>& idx, strided_ref<const double> y,
                   strided_ref<double> x);  // x(idx(i)) = y(i)
// by_columns: B(1..m, idx(i)) = A(1..m, i); else B(idx(i), 1..m) = A(i, 1..m); i = 1..n.
void kelpo_scatter_lines(bool by_columns, int32_t n, int32_t m, const Vec<int32_t>& idx,
                         MatRef<const double> A, MatRef<double> B);
// Arrays with leading dimension ld: by_columns copies whole columns (ld values), else rows of
// c values.
void kelpo_scatter_lines_fixed(bool by_columns, int32_t n, int32_t ld, int32_t c,
                               const Vec<int32_t>& idx, const double* A, double* B);
// Zeroes X(1..m, i) (by_columns) or X(i, 1..m) for every i whose 4-byte logical mask(i) is
// true (lowest bit set).   cost: m per line.
void kelpo_zero_masked_lines(bool by_columns, int32_t n, int32_t m, double* X, int32_t ld,
                             const Vec<int32_t>& mask);

// Element (i, j) of upper-triangle rows: the first k of row i with ja(k) = j; 0.0 and position
// 0 when j < i or none. n is not read.   cost: the length of row i.
double kelpo_ija4_find_element(int32_t n, int32_t i, int32_t j, const Vec<int32_t>& ia,
                               const Vec<int32_t>& ja, const Vec<double>& a, int32_t& position);
double kelpo_ija8_find_element(int32_t n, int32_t i, int32_t j, const Vec<int64_t>& ia,
                               const Vec<int32_t>& ja, const Vec<double>& a, int64_t& position);
int32_t kelpo_ija4_find_position(int32_t n, int32_t i, int32_t j, const Vec<int32_t>& ia,
                                 const Vec<int32_t>& ja);
int64_t kelpo_ija8_find_position(int32_t n, int32_t i, int32_t j, const Vec<int64_t>& ia,
                                 const Vec<int32_t>& ja);

// First position k, rows 1..n in order, with ja(k) < 1; 0 when none.
void kelpo_first_bad_column(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                            int32_t& result);
// 0 sound; -j for the first row j with ia(j) < 1 or ia(j+1) - 1 < 1 (an empty first row
// included); k for the first ja(k) outside 1..n.   cost: n + nnz.
void kelpo_check_ija4_pointers(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                               int32_t& result);

// Symmetric adjacency graph of the stored pattern (diagonal and columns outside 1..n skipped; a
// pair stored twice gives a doubled edge); adjncy holds twice the off-diagonal entries.
// status (optional): 0, or nonzero when the counters cannot be had.
// cost: two passes; workspace: n counters.
void kelpo_ija8_to_graph(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                         Vec<int64_t>& xadj, Vec<int32_t>& adjncy, int32_t* status = nullptr);
// Graph of the rows with map(i) > 0, renumbered by map; pointers built in the order of the new
// numbers 1..max(map) (xadj needs max(map) + 1 entries).   workspace: n 8-byte counters.
void kelpo_ija4_subset_graph(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             const Vec<int32_t>& map, Vec<int64_t>& xadj, Vec<int32_t>& adjncy);
// Upper-triangle rows of the matrix permuted by perm (old -> new), diagonal kept, rows unsorted.
// cost: two passes; workspace: n counters.
void kelpo_permuted_upper_structure(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                    const Vec<int32_t>& perm, Vec<int32_t>& xadj,
                                    Vec<int32_t>& adjncy);
// Counts empty rows, lone zero diagonals and entries; a lone entry off the diagonal prints two
// lines and stops.
void kelpo_check_mme_diagonal(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>& a, int32_t& empty, int32_t& zero_diagonal,
                              int32_t& entries);

// x(1..n) ascending in place (median-of-three quicksort, insertion below 22 elements); with
// values, every exchange of two keys exchanges the same two values.   cost: n log n expected.
void kelpo_sort_int4(int32_t n, Vec<int32_t>& x);
void kelpo_sort_int8_with_values(int32_t n, Vec<int64_t>& x, Vec<double>& v);

}  // namespace quarnel
