// Quotient minimum degree ordering of George and Liu: threshold search for a node of minimum
// degree, reachable sets through eliminated supernodes, in-place quotient graph and merging.
#pragma once

#include <cstdint>

namespace quarnel {

// Same graph and permutation conventions as the multiple minimum degree ordering; the graph is
// destroyed. Arrays are passed by their first element, indices 1-based. Markers: 0 free, 1 in
// the current reachable set, -1 eliminated supernode absorbed or node merged, 2 merge head.

// `QUOTIENT_MINIMUM_DEGREE`: perm, iperm and nofsub (the sum of the degrees of the eliminated
// nodes, a bound on the compressed subscripts). workspace: deg, marker, rchset, nbrhd, qsize,
// qlink (n each).
void QUOTIENT_MINIMUM_DEGREE(int32_t n, const int32_t* adj_start, int32_t* adj, int32_t* perm,
                             int32_t* iperm, int32_t* deg, int32_t* marker, int32_t* rchset,
                             int32_t* nbrhd, int32_t* qsize, int32_t* qlink, int32_t& nofsub);

// `QMD_REACH`: the nodes reachable from root through eliminated nodes (rchset, marked 1) and the
// eliminated nodes passed (nbrhd, marked -1).
void QMD_REACH(int32_t root, const int32_t* adj_start, const int32_t* adj, const int32_t* deg,
               int32_t* marker, int32_t& rchsze, int32_t* rchset, int32_t& nhdsze, int32_t* nbrhd);

// `QMD_TRANSFORM`: root becomes the element of its reachable set, its list stored in its own
// storage and that of the absorbed elements; root replaces an absorbed element in each reached
// node's list.
void QMD_TRANSFORM(int32_t root, const int32_t* adj_start, int32_t* adj, const int32_t* marker,
                   int32_t rchsze, const int32_t* rchset, const int32_t* nbrhd);

// `QMD_UPDATE`: new degrees of the nlist nodes of list after an elimination, merging the
// indistinguishable ones first. workspace: rchset, nbrhd (room after their used parts).
void QMD_UPDATE(const int32_t* adj_start, const int32_t* adj, int32_t nlist, const int32_t* list,
                int32_t* deg, int32_t* qsize, int32_t* qlink, int32_t* marker, int32_t* rchset,
                int32_t* nbrhd);

// `QMD_MERGE`: merges the nodes of the reachable set that are adjacent to exactly the same
// eliminated supernodes (through each of the nhdsze ones in nbrhd) into one supernode.
// workspace: rchset, ovrlp.
void QMD_MERGE(const int32_t* adj_start, const int32_t* adj, int32_t* deg, int32_t* qsize,
               int32_t* qlink, int32_t* marker, int32_t deg0, int32_t nhdsze, const int32_t* nbrhd,
               int32_t* rchset, int32_t* ovrlp);

}  // namespace quarnel
