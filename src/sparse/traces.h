// Trace-type sums T = sum over (k, l) of A(k, l) B(k, l) of two matrices, and the block form
// with B an evenly spaced block of a larger matrix; one routine per pair of storage types.
#pragma once

#include <cstdint>

#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Block traces. The block of B is Bblk(k, l) = B(i1 + s(k-1), j1 + s(l-1)), k, l = 1..order of A;
// i2 and j2 only check that both ranges have the same length ("<prefix>: ranges not equal").
// A step below 1 stops with "<prefix>: step below 1" and a block reaching outside B with
// "<prefix>: block outside the matrix". A stored entry (k, l) of an upper-stored A stands for
// (k, l) and (l, k): it adds a (B(r1, c1) + B(min(r2, c2), max(r2, c2))) with r1 = i1 + s(k-1),
// c1 = j1 + s(l-1), r2 = j1 + s(k-1), c2 = i1 + s(l-1), the mirror term only when l != k.
// B elements: compressed rows, the first entry of the row with that column (0 when none); hash,
// 0 below the diagonal, else the slot's value found by the probe of the hash method in force
// (0 when absent). A hash B must be open for element access ("Structure sparse_hashm not
// ready; probably sorted") and upper-stored. Lookups write nothing into B.

// Compressed-row A and B (prefix BLOCKTRACE_IJA). The rows of A are split among threads in
// contiguous blocks when A holds at least omp_limit_trace elements; the private sums are added
// at the end, so the last bits depend on the thread count.
// cost: per entry of A one or two row scans of B; workspace: none.
double TRACEBLOCK_IJA(const sparse_ija& a, const sparse_ija& b, int32_t i1, int32_t i2, int32_t j1,
                      int32_t j2, int32_t s = 1);
double TRACEBLOCK_IJA8(const sparse_ija8& a, const sparse_ija8& b, int32_t i1, int32_t i2,
                       int32_t j1, int32_t j2, int32_t s = 1);
// Compressed-row A, hash B (prefix BLOCKTRACE_IJA_HASHM; a full-stored B stops with
// "BLOCKTRACE_IJA_HASHM: not yet implemented for full-stored matrix"). Parallel as above.
// cost: per entry of A one or two probes.
double TRACEBLOCK_IJA_HASHM(const sparse_ija& a, const sparse_hashm& h, int32_t i1, int32_t i2,
                            int32_t j1, int32_t j2, int32_t s = 1);
double TRACEBLOCK_IJA8_HASHM(const sparse_ija8& a, const sparse_hashm& h, int32_t i1, int32_t i2,
                             int32_t j1, int32_t j2, int32_t s = 1);
// Hash A and B, A's occupied slots in slot order (A's status not looked at); either one
// full-stored stops with "BLOCKTRACE_HASHM: not yet implemented for full-stored matrix".
double BLOCKTRACE_HASHM(const sparse_hashm& a, const sparse_hashm& b, int32_t i1, int32_t i2,
                        int32_t j1, int32_t j2, int32_t s = 1);
// Dense A and B, every element of both triangles, column by column; (i2 - i1) / s + 1 must be
// the order of A ("BLOCKTRACE_DENSEM: Matrices of different size").
double BLOCKTRACE_DENSEM(const densem& a, const densem& b, int32_t i1, int32_t i2, int32_t j1,
                         int32_t j2, int32_t s = 1);

// Whole-matrix traces. The compressed-row and hash forms sum the products of matching elements
// split into below, on and above the diagonal, and check the split: with nothing below, the
// result is diagonal + 2 upper (upper-stored matrices); with lower and upper equal to a
// relative 1e-6, diagonal + upper + lower; otherwise a warning line with the three sums, and
// the plain total (compressed rows) or 0 (hash). Orders that differ stop with
// "<prefix>: Matrices of different size".
// cost: one pass over both matrices; workspace: n reals.
double TRACE_IJA(const sparse_ija& a, const sparse_ija& b);
double TRACE_IJA8(const sparse_ija8& a, const sparse_ija8& b);
// Walks the table of the matrix with fewer filled slots (B on a tie) and probes the other.
double TRACE_HASHM(const sparse_hashm& a, const sparse_hashm& b);
// sum over all (i, j) of A(i, j) B(i, j).
double TRACE_DENSEM(const densem& a, const densem& b);

}  // namespace quarnel
