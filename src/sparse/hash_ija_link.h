// A hash matrix linked to its compressed-row copy (the copy refreshed through a slot map), one
// step of block Gauss-Seidel on compressed rows, and full symmetric compressed-row copies.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Module state of the link: for element k of the compressed-row copy, the hash slot that holds
// it. One map serves one linked pair at a time; it lives until the end of the run.
struct hash_ija_map_record {
    bool exists = false;  // a map has been made
    Vec<int64_t> slots;   // (1:elements of the copy) 1-based slot of the hash table
};
extern hash_ija_map_record hash_ija_map;
// Back to the start state, no map (tests).
void reset_hash_ija_map();

// Without a map (or when the hash matrix's filled count no longer equals the map's length,
// after the line " link_hash_ija: reinitialized"): c := the compressed-row copy of h, h is
// rebuilt from c (so both hold the same elements, the diagonals the copy adds included) and the
// map is made by searching every element of c in h with the probe of the hash method; an
// element not found prints "link_hash_ija: hash conversion problem", the capacity and the
// filled count, and stops. With a map: the values of c are taken from the mapped slots; every
// mapped slot is first checked to hold that element's row and column, and a mismatch (another
// structure with the same count, or a matrix sorted since) rebuilds as above, with the line.
// cost: build, two conversions and one probe per element; refresh, one pass over c.
void link_hash_ija(sparse_hashm& h, sparse_ija& c);

// One step of a block-wise solution of the symmetric system held as the upper triangle of a,
// for block rows first..last (first <= last) with d of order last - first + 1:
//   "solve":  d := the block (both triangles); b(w) -= v x(j) for the block rows' elements
//             outside the block; x(first..last) := the solution of d y = b(first..last) by the
//             tolerant dense Cholesky (zero pivots give 0; a clearly negative one stops).
//   "update": b(j) -= v x(w) for the block rows' elements (w, j, v) right of the block.
// Other task words do nothing (compared exactly, trailing blanks ignored).
void block_step_ija(const sparse_ija& a, Vec<double>& b, Vec<double>& x, int32_t first,
                    int32_t last, MatRef<double> d, std::string_view task);
inline void block_step_ija(const sparse_ija& a, Vec<double>& b, Vec<double>& x, int32_t first,
                           int32_t last, Mat<double>& d, std::string_view task) {
    block_step_ija(a, b, x, first, last, d.ref(), task);
}

// A fresh compressed-row copy of an upper-stored hash matrix in full symmetric storage: every
// off-diagonal element in its row and, mirrored, in its column's row.
void CONVERT_HASH_IJA_FULL(sparse_ija& target, const sparse_hashm& source);
void CONVERT_HASH_IJA8_FULL(sparse_ija8& target, const sparse_hashm& source);

}  // namespace quarnel
