// The supernodal factor record `sx2_factor`: its arrays, the two layouts of a supernode's value
// block (column and panel), diagonal positions (`find_exidiag`) and the element location rule.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/huge_pages.h"

namespace quarnel {

// A position or offset inside one supernode's value block (or any dense block of the solver:
// update matrices, the sparse inverse's gathered blocks). 64-bit: a dense root of 65,536
// columns already holds more than 2^31 values.
using block_pos = int64_t;

// A 1-based array of the factor that is either allocated (possibly with length 0) or not.
template <class T>
class sx2_array : public Vec<T> {
  public:
    bool allocated() const { return allocated_; }
    // Allocates n elements set to `value` (an allocated array is replaced), in memory advised
    // for huge pages: the factor's values are touched across their whole range by the load of
    // the matrix and the updates, where 4 KB pages cost a fault and TLB misses each.
    void allocate(int64_t n, const T& value = T()) {
        resize_huge(static_cast<Vec<T>&>(*this), n);
        if (!(value == T())) Vec<T>::fill(value);
        allocated_ = true;
    }
    void release() {
        Vec<T>::clear();
        allocated_ = false;
    }

  private:
    bool allocated_ = false;
};

// 4-byte logical flags as the solver keeps them (`iszero`): true when the lowest bit is set;
// the solver writes -1 for true and 0 for false, and keeps a caller's values unchanged.
constexpr int32_t flag_true = -1;
constexpr int32_t flag_false = 0;
inline bool flag_set(int32_t v) { return (v & 1) != 0; }

// The factor L (or the unit L with D in its diagonal places) of P A P'. Positions are 1-based;
// column j and row i are positions of the permuted matrix, perm/iperm speak of the caller's
// equations. Supernode s owns columns snode(s) .. snode(s+1)-1 and the values
// ELNZ(EXTLNZ(s) .. EXTLNZ(s+1)-1); its rows below the diagonal block are
// BSUB(XBSUB(s) .. XBSUB(s+1)-1), strictly increasing.
struct sx2_factor {
    sx2_array<int32_t> perm;         // (neq) perm(k) = caller's equation placed at position k
    sx2_array<int32_t> iperm;        // (neq) iperm(i) = position of caller's equation i
    sx2_array<int32_t> snode;        // (ns+1) first column of each supernode; snode(ns+1)=neq+1
    sx2_array<int32_t> snode_etree;  // (ns) parent supernode, 0 for a root; parent > child
    sx2_array<int32_t> sol2snode;    // (neq) supernode owning column j
    sx2_array<int64_t> EXTLNZ;       // (ns+1) start of each block in ELNZ; EXTLNZ(ns+1)=nLNZ+1
    sx2_array<int64_t> XBSUB;        // (ns+1) start of each row list in BSUB; XBSUB(ns+1)=nBSUB+1
    sx2_array<int32_t> BSUB;         // (nBSUB) rows below the diagonal blocks
    sx2_array<block_pos> EXIDIAG;    // (neq) 1-based place of column j's diagonal in its block
    sx2_array<double> ELNZ;          // (nLNZ) values, block after block
    sx2_array<int32_t> iszero;       // (neq) per column: equation treated as zero (flag_set)
    // Panel size P (>= 1) with which the blocks were laid out: the symbolic factorization sets
    // it when it creates the structure, a loaded state takes it from its panel-size slot. Every
    // reader of the blocks uses it, never the parameter slot, which only governs the next
    // symbolic factorization. 0 while no structure exists.
    int32_t panel_size = 0;
};

// Releases every array (perm, iperm, snode, sol2snode, snode_etree, EXTLNZ, XBSUB, BSUB,
// EXIDIAG, ELNZ, iszero) and forgets the layout's panel size.
void release_sx2_factor(sx2_factor& f);

// One column's row list while the symbolic factorization runs (array `row_indices`, neq).
// A sharing column j with owner d has count(j) = count(d) - (j - d) and the rows
// list(d)(start .. count(d)), whose first element is j.
struct row_indices_entry {
    int32_t count = 0;   // rows of the column's structure, diagonal included
    int32_t parent = 0;  // 0: owns `list`; else the column d < j whose list it shares
    int32_t start = 0;   // 0 for an owner; else j - d + 1, where this column begins in d's list
    Vec<int32_t> list;   // (count) rows in increasing order, the column first; owners only
};

// ---- Layout of one supernode's block ----------------------------------------------------
// Column layout: the ncols x ncols diagonal block by columns (leading dimension ncols), then
// the nrows_below x ncols block below it (leading dimension nrows_below).
// Panel layout, exactly when nrows_below <= 0 and ncols > P: npanels = ceil(ncols / P) column
// panels of P columns; panel p (0-based) holds block rows p*P+1 .. npanels*P of its columns,
// by columns with leading dimension (npanels - p)*P, from offset P^2 * p*(2*npanels-p+1)/2.

inline bool is_panel_supernode(int64_t nrows_below, int64_t ncols, int64_t P) {
    return nrows_below <= 0 && ncols > P;
}
// ceil(ncols / P) for P >= 1.
inline int32_t panel_count(int64_t ncols, int64_t P) {
    return static_cast<int32_t>((ncols + P - 1) / P);
}
// 0-based offset of panel p (0-based) inside a block of npanels panels.
inline block_pos panel_start(int64_t p, int64_t npanels, int64_t P) {
    return P * P * (p * (2 * npanels - p + 1) / 2);  // the product is even
}
// 0-based offset of block element (v, d), v >= d, 1-based block row and column.
inline block_pos panel_offset(int64_t v, int64_t d, int64_t npanels, int64_t P) {
    const int64_t p = (d - 1) / P;
    return panel_start(p, npanels, P) + ((d - 1) % P) * (npanels - p) * P + (v - 1 - p * P);
}
// 1-based place of the diagonal of local column k (0-based) in the panel layout.
inline block_pos panel_diag_place(int64_t k, int64_t npanels, int64_t P) {
    const int64_t p = k / P;
    return panel_start(p, npanels, P) + (k % P) * (P * (npanels - p) + 1) + 1;
}
// Values held by a panel-layout block: P^2 * npanels*(npanels+1)/2.
inline block_pos panel_block_size(int64_t npanels, int64_t P) {
    return P * P * (npanels * (npanels + 1) / 2);
}
// Column layout: 0-based offset of diagonal-block element (v, d) and of the k-th row below
// (1-based k) in block column d.
inline block_pos column_offset(int64_t v, int64_t d, int64_t ncols) {
    return (d - 1) * ncols + (v - 1);
}
inline block_pos below_offset(int64_t k, int64_t d, int64_t ncols, int64_t nrows_below) {
    return ncols * ncols + (d - 1) * nrows_below + (k - 1);
}

// The shape of supernode s of a factor laid out with panel size P.
struct snode_shape {
    int32_t first = 0;        // first column f
    int32_t last = 0;         // last column f + ncols - 1
    int32_t ncols = 0;        // columns of the supernode
    int64_t nrows_below = 0;  // rows below its diagonal block
    bool panel = false;       // held in the panel layout
    int32_t npanels = 0;      // column panels (panel layout only, else 0)
};
snode_shape supernode_shape(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB, int32_t s,
                            int32_t P);

// Fills EXIDIAG(f + k) for every column of supernodes 1 .. ns: k*(ncols+1)+1 in the column
// layout, panel_diag_place in the panel layout. neq and EXTLNZ are accepted and not used;
// EXIDIAG must hold snode(ns+1)-1 entries. Nothing happens when ns < 1.
// cost: O(neq).
void find_exidiag(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB, int32_t P,
                  int32_t ns, const Vec<int32_t>& snode, Vec<block_pos>& EXIDIAG);

// Location of L(i, j) in ELNZ, 1-based; 0 when the factor does not store it (i < j, an index
// outside 1 .. neq, a row missing from the supernode's rows). `outside_panel` (optional) is set
// when j lies in a panel supernode and i below its last column, the case a store must refuse.
// The rows below a column-layout block are scanned in order.
// cost: O(1), plus O(nrows_below) for a row below the diagonal block.
int64_t sx2_element_position(int64_t neq, int64_t i, int64_t j, const Vec<int64_t>& EXTLNZ,
                             const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, int32_t ps,
                             const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                             bool* outside_panel = nullptr);

}  // namespace quarnel
