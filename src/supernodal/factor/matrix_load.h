// The load of a caller's symmetric matrix into the supernodal factor storage through the
// permutation: each entry's place found in input order, bucketed by range of ELNZ, then stored.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// How the load cuts its work. The result never depends on these nor on the thread count.
struct matrix_load_options {
    // Input entries whose places are bucketed before they are stored (a chunk ends with a
    // row, so a longer row makes a longer chunk); 20 bytes of work storage per entry.
    int64_t chunk_entries = int64_t{1} << 22;
    // A bucket covers 2^range_log2 consecutive values of ELNZ (2 MB at 18), so the stores of
    // one bucket stay in cache and in one huge page.
    int32_t range_log2 = 18;
    // Below this many input entries the load runs on the calling thread.
    int64_t parallel_entries = 200000;
};

enum class matrix_load_result {
    loaded,         // every entry stored
    bad_entry,      // the first bad entry's row is not held by its column (status 91)
    outside_panel,  // the first bad entry lies below a panel-layout block (the run stops)
};

// Zeroes f.ELNZ and stores entry k of rows 1 .. neq of (ia, ja, a) (a pattern already
// checked) at L(max(p, q), min(p, q)), p = iperm(row), q = iperm(ja(k)): a place given twice
// takes the later value in input order; an entry of a flagged equation (iszero) stores 1 on
// the diagonal and 0 off it. The first bad entry in input order decides the result; the
// entries before it are stored, none after it. Threads (OpenMP, outside a parallel region):
// pass 1 cuts a chunk by rows and finds each entry's place (direct where a block's rows below
// are consecutive, through a bit map of them with counts where they are dense enough, else by
// a binary search) into per-thread buckets of ELNZ ranges;
// pass 2 stores the buckets one range at a time, in input order within each.
// cost: O(nnz log maxcolcnt + nLNZ) over the threads.
// workspace: 20 bytes per entry of the largest chunk, 8 per bucket and thread, 56 per supernode,
// at most 16 per row below (the bit maps).
template <class IA>
matrix_load_result load_sx2_factor(int32_t neq, const Vec<IA>& ia, const Vec<int32_t>& ja,
                                   const Vec<double>& a, sx2_factor& f, int32_t ns,
                                   const matrix_load_options& options = {});

}  // namespace quarnel
