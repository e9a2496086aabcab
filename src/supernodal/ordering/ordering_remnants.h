// Ordering-library routines off the ordering step's road: entries that end the run, the 8-byte
// MMD placeholder, and helpers of the symbolic factorisation (supernodes, chain, row-index record).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Ordering code 11: writes "original amdpre:" and "Not supported in this version." and ends the
// run (error status). Never returns.
[[noreturn]] void order_amdpre0(int32_t n, const Vec<int32_t>& xadj, const Vec<int32_t>& adjncy,
                                Vec<int32_t>& perm, Vec<int32_t>& iperm);

// The obsolete size routine: names its replacement and ends the run.
[[noreturn]] void get_size_for_graph(int32_t n, int32_t nnz);

// The 8-byte multiple-minimum-degree entry, not implemented: writes "ERROR: GENMMD8 is not
// implemented yet.", sets both arrays to the identity (nothing for n < 1) and the seventh
// argument to 1 when given; the caller goes on.
void GENMMD8(int64_t n, const Vec<int64_t>& xadj, const Vec<int64_t>& adjncy, Vec<int64_t>& fourth,
             Vec<int64_t>& fifth, int64_t sixth, int64_t* seventh = nullptr);

// Supernode partition: columns f..j form one supernode while parent(j) = j+1 and
// count(j+1) = count(f) - (j+1-f). ns = number of supernodes; snode(s) = first column of
// supernode s, snode(ns+1) = n+1; sol2snode(k) = supernode of column k (both optional; snode
// needs n+1 entries). Needs n >= 1.
// cost: O(n).
void find_supernodes_with_map(int32_t n, const Vec<int32_t>& parent, const Vec<int64_t>& count,
                              int32_t& ns, Vec<int32_t>* snode = nullptr,
                              Vec<int32_t>* sol2snode = nullptr);

// Inserts the ascending entries list(1..m) into the increasing chain that starts at `start`
// (link(x) = node after x; the chain ends in a node above every entry). Entries below start
// are skipped, entries already on the chain are not inserted again; each walk resumes from the
// entry last placed. The third argument is not used.
void merge_into_link_list(int32_t m, const Vec<int32_t>& list, int32_t unused, int32_t start,
                          Vec<int32_t>& link);

// Record j of the row-index structure gets `count` and a fresh copy of list(1..count) (an empty
// list for count <= 0); its parent and start stay. status = 1.
void set_row_indices_entry(Vec<row_indices_entry>& row_indices, int32_t j, int32_t count,
                           const Vec<int32_t>& list, int32_t& status);

}  // namespace quarnel
