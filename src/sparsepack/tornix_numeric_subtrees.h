// The 8-byte left-looking sparse Cholesky run over independent subtrees of the elimination tree
// on several threads, giving the serial sweep's factor bit for bit.
#pragma once

#include <cstdint>

#include "sparsepack/tornix_left_looking.h"

namespace quarnel::tornix_detail {

// Where the sweep is worth sharing out. Work is counted in multiply-adds of the updates.
struct subtree_sweep_limits {
    double min_work = 2.0e6;     // below it the serial sweep runs
    double subtree_share = 8.0;  // a subtree runs whole when its work <= total/(share*threads)
    double max_top_share = 0.5;  // serial sweep when more of the work lies above the subtrees
    // The columns above the subtrees by row blocks on all threads. Off by default: on the
    // 10^5-animal equations (nearly all work above the subtrees) the pipeline's per-column
    // hand-overs made 8 threads 3.4 times slower than one on a crowded machine; until it is
    // shown faster on a quiet one, one thread runs the top.
    bool top_on_threads = false;
};

// What the plan of a threaded sweep came to.
struct subtree_sweep_stats {
    int32_t subtrees = 0;     // subtrees dealt to the threads
    int32_t top_columns = 0;  // columns above them
    double top_share = 0.0;   // share of the updates' multiply-adds that go into top columns
};

// NUMERIC_FACTOR's sweep (tolerant pivots; rank counts the kept ones) on `threads` threads:
// - the columns of small subtrees (elimination-tree parent = first row below the diagonal)
//   are dealt to the threads whole, and each thread runs its columns in ascending order with
//   a scatter vector of its own; a column it moves onto the list of a column above the
//   subtrees goes onto a list of the thread's own, stamped with the column being finished;
// - the columns above the subtrees run in ascending order (on all threads when
//   top_on_threads, each thread computing the rows of its row blocks and waiting only for the
//   rows that hold the column's multipliers); each column's list is first merged from the
//   threads' lists and the top's own by descending stamp, which is the order in which the
//   serial sweep would have put them there.
// Every element thus receives the same operations in the same order as in the serial sweep:
// the factor, the pivots, rank and the final link arrays are the same bits whatever the
// thread count. Returns false, having changed nothing, when the serial sweep should run
// instead (one thread, little work, most work above the subtrees while the top runs on one
// thread, inside a parallel region, or no memory for workspace).
// cost: the serial sweep's, plus O(nnz(L)) for the plan and one list walk per thread.
// workspace: per thread n reals and one list head per top column (and 3n integers when the
// top runs on the threads); one integer per stored subscript.
bool numeric_factor_subtrees(int32_t n, const left_looking_arrays<double>& f, double* acc,
                             const tolerant_pivot& pivot, int threads,
                             const subtree_sweep_limits& limits = {},
                             subtree_sweep_stats* stats = nullptr);

}  // namespace quarnel::tornix_detail
