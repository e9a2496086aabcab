// Work on the entry table of a hash matrix as a plain array (one slot per column): moving the
// occupied slots to the front, sorting columns by key rows, and building compressed rows.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Moves the `count` occupied slots (row 1 not 0; NaN counts as occupied) of columns 1..ncol
// into columns 1..count, keeping their order, and clears the columns they leave (rows
// 1..nrow). cost: O(ncol); workspace: none.
void compact_entry_table(MatRef<double> t, int32_t ncol, int32_t nrow, int32_t count);
void compact_entry_table8(MatRef<double> t, int64_t ncol, int64_t nrow, int64_t count);

// Sorts columns 1..n ascending by the key rows keys(1..nkeys), compared one after the other
// after truncation to integers (4-byte in the first form, 8-byte in the second); rows 1..nmove
// move with each column. Quicksort with an explicit stack; equal columns end in any order.
// `dim1` and `dim2` are not used. cost: O(n log n) expected; workspace: the pending ranges.
void sort_entry_table(MatRef<double> t, int32_t dim1, int32_t dim2, int32_t n, int32_t nmove,
                      const Vec<int32_t>& keys, int32_t nkeys);
void sort_entry_table8(MatRef<double> t, int64_t dim1, int64_t dim2, int64_t n, int64_t nmove,
                       const Vec<int32_t>& keys, int64_t nkeys);

// Compressed rows (ia, ja, a) of the occupied slots of an entry table of `capacity` slots, in
// slot order within each row. Entries with an index above n are dropped from the table (row
// cleared), counted and reported; too little room (`m`) stops the run.
// cost: two passes over the slots; workspace: n counts.
void hashia(MatRef<double> t, int32_t capacity, int32_t n, Vec<int32_t>& ia, Vec<int32_t>& ja,
            Vec<double>& a, int32_t m);

}  // namespace quarnel
