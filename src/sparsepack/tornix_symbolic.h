// Symbolic factorisation of the sparse core: the structure of L in compressed subscripts
// (columns sharing runs of row subscripts) and the elimination tree read from it.
#pragma once

#include <cstdint>

namespace quarnel {

// Structure of L (order n, permuted numbering): column k has its off-diagonal values at
// lval(lcol_start(k)) .. lval(lcol_start(k+1)-1); the row of lval(p) is
// lsub(lsub_start(k) + p - lcol_start(k)). Rows of a column increase; the first one is the
// column's parent in the elimination tree.

// `SYMBOLIC_FACTOR`: builds lcol_start (n+1), lsub_start (n+1), lsub and maxlnz from the graph
// (input numbering) and the ordering. maxsub is the capacity of lsub on entry and the number of
// subscripts used on return; flag = 1 (nothing else valid) when lsub would overflow, else 0.
// cost: proportional to the subscripts merged and the entries of A. workspace: link, merge,
// marker (n each); 2n integers from the heap for the rows of a column before they are chained.
void SYMBOLIC_FACTOR(int32_t n, const int32_t* adj_start, const int32_t* adj, const int32_t* perm,
                     const int32_t* iperm, int32_t* lcol_start, int32_t& maxlnz,
                     int32_t* lsub_start, int32_t* lsub, int32_t& maxsub, int32_t* link,
                     int32_t* merge, int32_t* marker, int32_t& flag);

// `ETREE_PARENTS`: parent(k) = first row of column k, 0 for an empty column (a root).
void ETREE_PARENTS(int32_t n, int32_t* parent, const int32_t* lcol_start, const int32_t* lsub,
                   const int32_t* lsub_start);

}  // namespace quarnel
