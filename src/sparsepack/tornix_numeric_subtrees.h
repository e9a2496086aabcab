// The 8-byte left-looking sparse Cholesky run over independent subtrees of the elimination tree
// on several threads, giving the serial sweep's factor bit for bit.
#pragma once

#include <cstdint>

#include "sparsepack/tornix_chain_sweep.h"
#include "sparsepack/tornix_left_looking.h"

namespace quarnel::tornix_detail {

// Where the sweep is worth sharing out. Work is counted in multiply-adds of the updates.
struct subtree_sweep_limits {
    double min_work = 2.0e6;     // below it the serial sweep runs
    double subtree_share = 8.0;  // a subtree runs whole when its work <= total/(share*threads)
    double max_top_share = 0.5;  // serial sweep, when the top runs on one thread, above it
    // The rows below the top's chains on all threads (the top holds nearly all the work of
    // the 10^5-animal equations); otherwise one thread runs the top.
    bool top_on_threads = true;
    chain_sweep_limits chains;  // the top's chains and blocks
};

// What the plan of a threaded sweep came to.
struct subtree_sweep_stats {
    int32_t subtrees = 0;     // subtrees dealt to the threads
    int32_t top_columns = 0;  // columns above them
    double top_share = 0.0;   // share of the updates' multiply-adds that go into top columns
    chain_sweep_stats top;    // the top's chains
};

// NUMERIC_FACTOR's sweep (tolerant pivots; rank counts the kept ones, the pivot's record notes
// the rejected ones, per thread and merged at the end) on `threads` threads:
// - the columns of small subtrees (elimination-tree parent = first row below the diagonal)
//   are dealt to the threads whole, and each thread runs its columns in ascending order with
//   a scatter vector of its own; a column it moves onto the list of a column above the
//   subtrees goes onto a list of the thread's own, stamped with the column being finished;
// - the columns above the subtrees run in ascending order, chain by chain (sweep_chains), the
//   rows below each chain by parts on all threads when top_on_threads; each column's list is
//   first merged from the threads' lists and the top's own by descending stamp, which is the
//   order in which the serial sweep would have put them there.
// Every element thus receives the same operations in the same order as in the serial sweep:
// the factor, the pivots, rank, the record and the final link arrays are the same bits whatever the
// thread count. Returns false, having changed nothing, when the serial sweep should run
// instead (one thread, little work, most work above the subtrees while the top runs on one
// thread, inside a parallel region, or no memory for workspace).
// cost: the serial sweep's, plus O(nnz(L)) for the plan and one list walk per thread.
// workspace: per thread n reals, one list head per top column and a block of packed sources (at
// most the limits' pack_bytes); two integers per column; the chains' runs.
bool numeric_factor_subtrees(int32_t n, const left_looking_arrays<double>& f, double* acc,
                             const tolerant_pivot& pivot, int threads,
                             const subtree_sweep_limits& limits = {},
                             subtree_sweep_stats* stats = nullptr);

}  // namespace quarnel::tornix_detail
