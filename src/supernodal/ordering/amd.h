// Approximate minimum degree ordering (with aggressive absorption, no dense-row treatment): the
// elimination core over 4- and 8-byte integers and its front ends for 4- and 8-byte graphs.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// The core. Every array argument points at element 1 of a 1-based array of n entries (workspace:
// iwlen entries). On entry node i's neighbours are workspace(list_start(i) .. list_start(i) +
// list_len(i) - 1), the runs packed in positions 1 .. pfree-1, each neighbour once, symmetric, no
// self-loops; iwlen >= pfree + n. The other arrays are not read.
// On return: elem_count(i) = position of node i, prev_link(k) = node at position k, list_start =
// assembly tree (-(element a node hangs from), 0 for a root), super_size = front sizes of the
// elements, pfree = peak workspace use, compress_count = compressions. Allocates nothing.
// Pivot: the front of the lowest non-empty degree list (lists are last in, first out; the
// highest index wins among equal initial degrees); isolated nodes come first.
// cost: about O(glen) for sparse graphs.   workspace: all in the arguments.
void amd_core4(int32_t n, int32_t iwlen, int32_t* list_start, int32_t& pfree, int32_t* list_len,
               int32_t* workspace, int32_t* super_size, int32_t* elem_count, int32_t* prev_link,
               int32_t& compress_count, int32_t* approx_degree, int32_t* degree_head,
               int32_t* next_link, int32_t* mark);
void amd_core8(int64_t n, int64_t iwlen, int64_t* list_start, int64_t& pfree, int64_t* list_len,
               int64_t* workspace, int64_t* super_size, int64_t* elem_count, int64_t* prev_link,
               int64_t& compress_count, int64_t* approx_degree, int64_t* degree_head,
               int64_t* next_link, int64_t* mark);

// Workspace length of the front ends for a graph of c - 1 entries: the larger of c + 2n and
// 1.25 c truncated to a 4-byte integer (the most negative one when it does not fit).
int64_t amd_workspace_length(int64_t n, int64_t c);

// Front ends: graph xadj(1 .. n+1), adjncy (full, symmetric, no self-loops, no repeats); perm(k)
// = node at position k, iperm(i) = position of node i. xadj (gia) is overwritten by the
// assembly tree; adjncy is read only. A workspace that does not fit 4-byte positions runs the
// 8-byte core (same result).
void order_amd4(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                Vec<int32_t>& iperm);
void amd_order8(int32_t n, Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& perm,
                Vec<int32_t>& iperm);

}  // namespace quarnel
