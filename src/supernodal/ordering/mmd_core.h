// Multiple minimum degree core of the sparse package and the supernodal ordering: the graph of
// an upper-triangle input and Liu's ordering (initialisation, elimination, update, numbering).
#pragma once

#include <cstdint>

namespace quarnel {

// Graph of a symmetric matrix of order n: the neighbours of v are adj(adj_start(v)) ..
// adj(adj_start(v+1)-1); each edge is listed in both lists, no self-loops, lists not sorted.
// Arrays are passed by their first element; every index and position is 1-based.

// `BUILD_ADJACENCY`: the graph of the IJA structure (ia(1..n+1), ja). Diagonal entries and
// columns outside 1..n are skipped; node v lists, in scan order, every i whose row holds v and
// every column of its own row. adj needs room for twice the off-diagonal entries.
// cost: O(n + nza). workspace: count (n).
void BUILD_ADJACENCY(int32_t n, const int32_t* ia, const int32_t* ja, int32_t* adj_start,
                     int32_t* adj, int32_t* count);

// `MULTIPLE_MINIMUM_DEGREE`: orders the graph (destroyed: it holds the quotient graph) and
// returns iperm (node -> position), perm (position -> node) and maxsub, the bound on the
// compressed subscripts. delta 0 eliminates an independent set of exact minimum degree before
// each update; maxint bounds the marker tags. n <= 0 returns with every output unchanged.
// workspace: dhead, qsize, llist, marker (n each); the degree update also takes 7n integers,
// its kept element parts (at most the graph's size) and their bits (at most half as many
// words) from the heap, and nodes with long lists (from n/16 entries) n/64 + 1 words of bits
// each, at most half the room of their lists, and n bytes of absorbed-element flags.
void MULTIPLE_MINIMUM_DEGREE(int32_t n, const int32_t* adj_start, int32_t* adj, int32_t* iperm,
                             int32_t* perm, int32_t delta, int32_t* dhead, int32_t* qsize,
                             int32_t* llist, int32_t* marker, int32_t maxint, int32_t& maxsub);

namespace tornix_detail {
// The ordering keeps the nodes with at least `from` list entries apart ("wide", see
// mmd_core.cpp) until fewer than `keep` entries (neighbours and elements) stay listed. The
// permutation, the bound and every output do not depend on these limits, only the time does.
struct mmd_wide_limits {
    int32_t from = 0;
    int32_t keep = 0;
};
mmd_wide_limits default_mmd_wide_limits(int32_t n);
// MULTIPLE_MINIMUM_DEGREE with the given limits (it takes the defaults for n).
void multiple_minimum_degree(int32_t n, const int32_t* adj_start, int32_t* adj, int32_t* iperm,
                             int32_t* perm, int32_t delta, int32_t* dhead, int32_t* qsize,
                             int32_t* llist, int32_t* marker, int32_t maxint, int32_t& maxsub,
                             const mmd_wide_limits& limits);
}  // namespace tornix_detail

// `MMD_INIT`: supernode sizes 1, markers and element links 0, and the degree buckets filled for
// nodes 1..n in turn (bucket d = list length + 1, each bucket a stack through forward/backward).
void MMD_INIT(int32_t n, const int32_t* adj_start, const int32_t* adj, int32_t* dhead,
              int32_t* forward, int32_t* backward, int32_t* qsize, int32_t* llist, int32_t* marker);

// `MMD_ELIMINATE`: eliminates `node`, forms its element in the quotient graph (reusing the
// storage of absorbed elements), purges the reached nodes' lists, merges nodes left without
// neighbours into `node` and flags the others for a degree update.
void MMD_ELIMINATE(int32_t node, const int32_t* adj_start, int32_t* adj, int32_t* dhead,
                   int32_t* forward, int32_t* backward, int32_t* qsize, int32_t* llist,
                   int32_t* marker, int32_t maxint, int32_t tag);

// `MMD_UPDATE`: recomputes the external degrees of the nodes flagged by the eliminations listed
// from ehead (through llist), merging indistinguishable nodes, and lowers mdeg; tag advances.
// workspace: 7n integers, the kept element parts and their bits, from the heap on each call.
void MMD_UPDATE(int32_t ehead, int32_t n, const int32_t* adj_start, int32_t* adj, int32_t delta,
                int32_t& mdeg, int32_t* dhead, int32_t* forward, int32_t* backward, int32_t* qsize,
                int32_t* llist, int32_t* marker, int32_t maxint, int32_t& tag);

// `MMD_NUMBER`: final numbering. On entry iperm(v) is -(number) of an eliminated node or
// -(representative) of an absorbed one; absorbed nodes get the numbers right after their
// representative's in increasing node order; then perm(iperm(v)) = v.
void MMD_NUMBER(int32_t n, int32_t* perm, int32_t* iperm, const int32_t* qsize);

}  // namespace quarnel
