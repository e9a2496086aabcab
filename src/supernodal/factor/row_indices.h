// Row structure of every column of L, kept as compressed per-column row lists (a column whose
// structure is the tail of its predecessor's shares that list), with their report and release.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// The rows of column j (ascending, j first): row_indices(j).count values from the returned
// pointer, read from the column's own list or from its owner's list at `start`.
const int32_t* column_rows(const Vec<row_indices_entry>& row_indices, int32_t j);

// Structure of L for the sorted permuted lower triangle (iap, jap) and the elimination tree
// (etree(j) > j, 0 for a root): column i's list merges its own rows with the lists of its
// children, as a linked list kept in increasing order. Every entry of row_indices is reset
// first. colcnt(i) = rows of column i, diagonal included; nlists = entries owning a list,
// nstored = row indices held in owned lists.
// cost: O(|L| + nnz) merges (no sorting).   workspace: 5 neq 4-byte integers.
void find_row_indices_compressed(int32_t neq, const Vec<int32_t>& iap, const Vec<int32_t>& jap,
                                 const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                                 Vec<row_indices_entry>& row_indices, int32_t& nlists,
                                 int64_t& nstored);
void find_row_indices_compressed_ia8(int32_t neq, const Vec<int64_t>& iap, const Vec<int32_t>& jap,
                                     const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                                     Vec<row_indices_entry>& row_indices, int32_t& nlists,
                                     int64_t& nstored);

// The same structure with every column owning its complete list (parent and start 0), |L0|
// indices in all. With |level| >= 3 a progress line each time the total passes a further 2^31
// indices and a closing line with the total and its GiB as 4-byte indices.
// cost: as the compressed form plus the copies.   workspace: 5 n 4-byte integers.
void find_row_indices(int32_t n, const Vec<int32_t>& iap, const Vec<int32_t>& jap,
                      const Vec<int32_t>& etree, Vec<int64_t>& colcnt,
                      Vec<row_indices_entry>& row_indices, int32_t level = 0);

// Records list(1 .. count) (ascending, j first) as column j's rows: shared with the owner d of
// column j-1's list (d = j-1 when that column owns one) when it equals d's list from position
// j-d+1 to its end, else copied into an own list. stored = 1 for an own copy, 0 when shared.
void store_row_index_list(Vec<row_indices_entry>& row_indices, int32_t j, int32_t count,
                          const Vec<int32_t>& list, int32_t& stored);

// The two element-count lines (owned and all row indices, with their size in GiB) and, unless
// quiet is true, every column's list, at most 100 row indices a line.
void print_row_indices(const Vec<row_indices_entry>& row_indices,
                       std::optional<bool> quiet = std::nullopt);

// Resets count, parent and start of entries 1 .. neq and releases their lists.
void clear_row_indices(int32_t neq, Vec<row_indices_entry>& row_indices);
// Resets and releases every entry, then the array itself (nothing when it holds none).
void release_row_indices(Vec<row_indices_entry>& row_indices);

}  // namespace quarnel
