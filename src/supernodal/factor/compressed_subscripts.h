// Structure of L in compressed-subscript form (each row list stored once, later columns sharing
// its tail) and the supernodal index arrays of sx2_factor filled from it.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"

namespace quarnel {

// The supernodal outputs of find_compressed_subscripts: written only when all are given.
struct subscript_targets {
    int32_t ns = 0;
    const Vec<int32_t>* snode = nullptr;  // (ns+1) first columns of a partition whose columns
                                          // share their structure
    Vec<int64_t>* EXTLNZ = nullptr;       // (ns+1) block starts
    Vec<int64_t>* XBSUB = nullptr;        // (ns+1) starts in BSUB
    Vec<int32_t>* BSUB = nullptr;         // rows below each diagonal block
    Vec<int32_t>* sol2snode = nullptr;    // (n) supernode of each column
};

// Column structure of L for the full graph (xadj, adjncy) of the permuted matrix: colcnt(k) =
// rows of column k with its diagonal. Rows of a column flow into the first row below it (its
// parent); a column whose rows are covered by one child takes that child's list less its first
// entry (mass elimination), and a list equal to the head of the last stored stretch reuses it,
// so the subscripts stored stay far below |L|. A neighbour listed twice counts once.
// maxsub: in, the first length of the subscript store (<= 0: max(100, 10 xadj(n+1))); out, the
// subscripts stored. The store grows by half (64-bit) until a column fits.
// With targets: sol2snode, XBSUB and BSUB of the partition, and EXTLNZ from the block sizes
// (panel layout for a root wider than panel; without panel, each first column's place in a
// column-by-column storage of L).
// cost: O(stored subscripts + merges).   workspace: 6 n + maxsub 8-byte integers.
void find_compressed_subscripts(int32_t n, const Vec<int32_t>& xadj, const Vec<int32_t>& adjncy,
                                int64_t& maxsub, Vec<int64_t>& colcnt,
                                const subscript_targets* targets = nullptr,
                                std::optional<int32_t> panel = std::nullopt);

}  // namespace quarnel
