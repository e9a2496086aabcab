// Elimination-tree statistics: child counts, child lists and depth-first levels of a forest given
// as a parent array, and the report of nodes per level with a deepest node's path to its root.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"

namespace quarnel {

// Forest (1-based): parent(v) <= 0 marks a root, else a node of 1..n. Tables are 4-byte.

// nchild(v) = number of children; returns the number of roots (also into *roots when given).
// cost: n.
int32_t kelpo_count_children(int32_t n, const Vec<int32_t>& parent, Vec<int32_t>& nchild,
                             int32_t* roots = nullptr);
// ptr(1) = 1, ptr(v+1) = ptr(v) + count(v). `unused` keeps the argument's place.
void kelpo_counts_to_pointers(int32_t n, int32_t unused, const Vec<int32_t>& count,
                              Vec<int32_t>& ptr);
// children(ptr(v) .. ptr(v+1)-1) = the children of v in increasing order.   workspace: n.
void kelpo_children_lists(int32_t n, const Vec<int32_t>& parent, const Vec<int32_t>& ptr,
                          Vec<int32_t>& children);
// Every table above and the depth-first pre-order levels from each root in node order (level -1
// for nodes no root reaches); deepest = the largest level. listing = 1 prints "dfs group" per
// root and each parent-child step, and keeps chains of only children on one level.
// cost: n; workspace: an explicit stack (no recursion, so a chain of any depth is fine).
void kelpo_tree_levels(int32_t n, const Vec<int32_t>& parent, Vec<int32_t>& nchild,
                       Vec<int32_t>& ptr, Vec<int32_t>& children, Vec<int32_t>& level,
                       int32_t& roots, int32_t& deepest,
                       std::optional<int32_t> listing = std::nullopt);
// Prints "Tree Statistics:", the node count per level, the total and one deepest node with its
// path to the root; writes nchild(1..n) to unit 120 (fort.120 unless connected), one per line.
void kelpo_tree_statistics(int32_t n, const Vec<int32_t>& parent);

}  // namespace quarnel
