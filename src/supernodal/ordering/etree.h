// Elimination tree of a full graph, postorder of a forest and its application to an ordering;
// the inverse of a permutation and the elapsed time between two 4-byte clock counts.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Elimination tree of the Cholesky factor of the graph's matrix: parent(j) = smallest i > j with
// L(i, j) != 0, 0 for a root. Each neighbour i < j of j is walked up its ancestor chain with path
// compression (every node passed takes j as its ancestor) until a node without ancestor, whose
// parent becomes j, or j itself. gia(1 .. n+1), gja: full graph (both triangles, no loops).
// cost: O(glen alpha(n)).   workspace: n ancestors.
void find_etree4(int32_t n, const Vec<int32_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& parent);
void find_etree8(int32_t n, const Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& parent);

// post(k) = node visited k-th by a depth-first postorder of the forest parent (a value below 1
// marks a root): children before parents, siblings and roots in increasing order. Explicit stack,
// so a chain of n nodes needs no call depth.
// cost: O(n).   workspace: 3n (child heads, siblings, stack).
void postorder_tree(int32_t n, const Vec<int32_t>& parent, Vec<int32_t>& post);

// Renumbers the tree and the ordering by the postorder: perm(k) <- old perm(post(k)), iperm its
// inverse, parent(k) <- inv(parent(post(k))) (0 stays 0), post <- identity.
// cost: O(n).   workspace: 2n.
void apply_postorder(int32_t n, Vec<int32_t>& parent, Vec<int32_t>& post, Vec<int32_t>& perm,
                     Vec<int32_t>& iperm);

// iperm(perm(i)) = i for i = 1..n. Tests nothing: perm must hold values in 1..n.
void invert_permutation(int32_t n, const Vec<int32_t>& perm, Vec<int32_t>& iperm);

// Seconds between two counts of the 4-byte system clock (10000 counts a second, largest count
// 2147483647): (end - start) / rate, or (end + largest - start) / rate when the clock wrapped.
double elapsed_clock_seconds(int32_t start_count, int32_t end_count);

}  // namespace quarnel
