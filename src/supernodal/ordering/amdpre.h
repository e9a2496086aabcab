// Dense-row reduction before minimum degree: dense rows are set aside greedily, the reduced
// graph is ordered by the minimum degree core, and the dense rows are placed last.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Orders the pattern (ia, ja: stored triangle, 4-byte) whose full graph is (gia, gja).
// A row is dense when it still has more than t = trunc(dense_factor * sqrt(n)) neighbours after
// the denser rows were taken out (highest current degree first; among equal degrees the row
// filed last). The kept rows, renumbered in their order, form a reduced graph built afresh from
// (ia, ja) into gia/gja (the graph is consumed); the core orders it with 4-byte integers, or 8
// when int_width is 8 (or the workspace does not fit 4-byte positions); the dense rows take the
// last positions in reverse order of removal. Repeated neighbours are removed before the core.
//   dense_factor: >= 0 (1.0 by default); a threshold of n or more makes no row dense
//   ndense (optional, out): number of dense rows
//   message_level: |level| >= 3 writes "found a reduced graph" and the statistics block
// perm(k) = row at position k, iperm(i) = position of row i (n entries each).
// cost: O(n + nnz + glen) plus the core.   workspace: 6n 4-byte, the core's arrays.
void amdpre_ordering(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<int32_t>& gia,
                     Vec<int32_t>& gja, Vec<int32_t>& perm, Vec<int32_t>& iperm,
                     double dense_factor = 1.0, int32_t* ndense = nullptr,
                     int32_t message_level = 0, int32_t int_width = 4);

// The reduced graph of the kept rows (new_index(i) > 0 their number, 0 for dense rows): each
// stored off-diagonal pair of kept rows in the lists of both, first the smaller, in scan order.
// Writes gia(1 .. nsparse+1) and its entries of gja.
void build_reduced_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                          const Vec<int32_t>& new_index, Vec<int32_t>& gia, Vec<int32_t>& gja);

// Detection and reduced graph without ordering: new_index(1..n), dense_rows(1..ndense) in
// order of removal; gia/gja hold the reduced graph when a row was dense, else stay untouched.
void find_reduced_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         Vec<int32_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& new_index,
                         Vec<int32_t>& dense_rows, double dense_factor = 1.0,
                         int32_t* ndense = nullptr, int32_t* nsparse = nullptr,
                         int32_t message_level = 0);
void find_reduced_graph8(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         Vec<int64_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& new_index,
                         Vec<int32_t>& dense_rows, double dense_factor = 1.0,
                         int32_t* ndense = nullptr, int32_t* nsparse = nullptr,
                         int32_t message_level = 0);

// From iperm(1..nsparse) of an ordering of the reduced graph: perm and iperm of the whole
// matrix, kept rows first in the reduced order, then the dense rows, the first removed last.
void expand_reduced_ordering(int32_t n, const Vec<int32_t>& new_index,
                             const Vec<int32_t>& dense_rows, Vec<int32_t>& perm,
                             Vec<int32_t>& iperm, int32_t ndense, int32_t nsparse);

}  // namespace quarnel
