// Maximal supernodes of L, their tree, the split of wide supernodes, the sizes of the factor and
// the fill of the structure arrays of sx2_factor from the compressed row lists.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Columns j and j+1 share a supernode exactly when etree(j) = j+1 and
// colcnt(j+1) = colcnt(j) - 1. ns = number of supernodes; snode (optional, ns+1 entries) gets
// their first columns and snode(ns+1) = neq+1. neq < 1 gives ns = 0.
// cost: O(neq).
void find_maximal_supernode(int32_t neq, const Vec<int32_t>& etree, const Vec<int64_t>& colcnt,
                            int32_t& ns, Vec<int32_t>* snode);
void count_maximal_supernodes(int32_t neq, const Vec<int32_t>& etree, const Vec<int64_t>& colcnt,
                              int32_t& ns);

// ierr = the first s in 1 .. ns with snode(s) >= snode(s+1), after the line
// "ERROR: snode is not sorted and/or has duplicate data." (printed at every level); else 0.
void check_supernodal_structure(int32_t ns, const Vec<int32_t>& snode, int32_t& ierr);

// snode_etree(s) = the supernode holding etree(last column of s), 0 for a root;
// snode_etree(ns) = 0. v1 finds it by binary search among s .. ns, scan by a forward scan.
// cost: O(ns log ns) and O(ns^2) at worst.
void find_supernodal_etree_v1(const Vec<int32_t>& etree, int32_t ns, const Vec<int32_t>& snode,
                              Vec<int32_t>& snode_etree);
void find_supernodal_etree_scan(const Vec<int32_t>& etree, int32_t ns, const Vec<int32_t>& snode,
                                Vec<int32_t>& snode_etree);

// Per supernode with first column f, nc columns and e = colcnt(f) rows: nBSUB += e - nc,
// nsnrow += e, nLNZ += its block size (panel layout with panel size P when e - nc <= 0 and
// nc > P, else e * nc).
// cost: O(ns).
void measure_supernodal_factor(int32_t neq, const Vec<int64_t>& colcnt, int32_t ns,
                               const Vec<int32_t>& snode, int32_t P, int64_t& nLNZ, int64_t& nsnrow,
                               int64_t& nBSUB);

// The same sizes from the column counts of all columns: nLNZ = sum of colcnt, less nc(nc+1)/2
// and plus the block size (panel layout for a root, snode_etree(s) <= 0, wider than P) per
// supernode. For a partition whose columns share their structure, as every partition of the
// symbolic steps does, this is measure_supernodal_factor's count, which it runs.
inline void find_factor_sizes(int32_t n, const Vec<int64_t>& colcnt, int32_t ns,
                              const Vec<int32_t>& snode, const Vec<int32_t>& snode_etree, int32_t P,
                              int64_t& nLNZ, int64_t& nsnrow, int64_t& nBSUB) {
    (void)snode_etree;  // a root is exactly a supernode with no rows below its diagonal block
    measure_supernodal_factor(n, colcnt, ns, snode, P, nLNZ, nsnrow, nBSUB);
}

// A supernode with a parent is cut into ceil(nc / T) chunks of T columns (the last shorter);
// roots stay whole. ntarget = supernodes cut, splns = chunks over all supernodes. new_snode
// (optional, splns+1 entries) gets the first columns of the chunks and neq+1.
// cost: O(splns).
void split_supernodes(int32_t ns, const Vec<int32_t>& snode, const Vec<int32_t>& snode_etree,
                      int32_t T, int32_t& ntarget, int32_t& splns, Vec<int32_t>* new_snode);
void count_supernode_splits(int32_t ns, const Vec<int32_t>& snode, const Vec<int32_t>& snode_etree,
                            int32_t T, int32_t& ntarget, int32_t& splns);

// EXTLNZ, XBSUB (ns+1 each), BSUB (the rows below each diagonal block, from the first column's
// row list) and sol2snode of the partition, blocks sized as measure_supernodal_factor does.
// cost: O(neq + nBSUB).
void fill_supernodal_structure(int32_t neq, const Vec<int64_t>& colcnt, int32_t ns,
                               const Vec<int32_t>& snode, Vec<int64_t>& EXTLNZ, Vec<int64_t>& XBSUB,
                               Vec<int32_t>& BSUB, Vec<int32_t>& sol2snode, int32_t P,
                               const Vec<row_indices_entry>& row_indices);

}  // namespace quarnel
