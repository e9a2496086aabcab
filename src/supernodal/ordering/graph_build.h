// Structure checks of a compressed-row pattern and the full symmetric adjacency graph built from
// it (plain or renumbered), with 4- or 8-byte row pointers; the elimination tree in one call.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Pattern (1-based): row i holds positions ia(i) .. ia(i+1)-1 of ja; one triangle of a symmetric
// matrix, each off-diagonal pair once, diagonal entries optional and ignored.
// Graph (1-based): gia(1 .. n+1) row pointers, gja neighbour indices; both triangles, no
// self-loops; node v's neighbours are gja(gia(v) .. gia(v+1)-1) in traversal order.

// Structure check. error = 0 when the pattern passes; -1 when ia(1) != 1; -(i+1) for the first
// i in 1..n with ia(i+1) < 1 or ia(i+1) > ia(n+1) (a row reaching past the last entry); else the
// first position k in 1 .. ia(n+1)-1 with ja(k) outside 1..n (ja.size()+1 when ja is shorter
// than the pattern). Non-increasing pointers and repeated columns are not refused.
// cost: O(n + nnz).
void check_ija4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, int32_t& error);
void check_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, int32_t& error);

// Entries of the full graph: 2 for every stored position whose column differs from its row;
// 0 for n < 1. Rows whose last position lies before their first count nothing.
int64_t get_size_for_graph_robust(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja);
int64_t get_size_for_graph_robust_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja);

// Unpermuted full graph. Clears gia(1 .. n+1) and all of gja, then for every row r and column
// j != r with 1 <= j <= n appends j to r's list and r to j's list (columns outside 1..n and the
// diagonal are skipped). A pair stored twice is listed twice. gja must hold the graph.
// status (optional): 0, or 1 when the counters cannot be created (graph left cleared).
// cost: O(n + nnz), two passes.   workspace: n counters of the width of gia.
void find_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<int32_t>& gia,
                 Vec<int32_t>& gja, int32_t* status = nullptr);
void find_graph8(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<int64_t>& gia,
                 Vec<int32_t>& gja, int32_t* status = nullptr);
void find_graph_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja, Vec<int64_t>& gia,
                     Vec<int32_t>& gja, int32_t* status = nullptr);

// Full graph of the pattern renumbered by P (equation i becomes node P(i)); writes gia(1..n+1)
// and exactly glen entries of gja. Each pair with a = P(i), b = P(ja(k)), a != b goes first to
// the list of min(a, b), then to that of max(a, b). Precondition: the pattern passed its check
// and P is a permutation. For n < 1 only gia(1) = 1 is written.
// cost: O(n + nnz).   workspace: n counters of the width of gia.
void find_permuted_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                          const Vec<int32_t>& P, Vec<int32_t>& gia, Vec<int32_t>& gja);
void find_permuted_graph8(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                          const Vec<int32_t>& P, Vec<int64_t>& gia, Vec<int32_t>& gja);
void find_permuted_graph4_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                               const Vec<int32_t>& P, Vec<int32_t>& gia, Vec<int32_t>& gja);
void find_permuted_graph_ija8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                              const Vec<int32_t>& P, Vec<int64_t>& gia, Vec<int32_t>& gja);

// Elimination tree of the pattern renumbered by P (P(i) = new position of equation i):
// parent(j) = parent of column j in the new numbering, 0 for a root. status 0, or 1 when the
// graph arrays cannot be created (parent then not written). Graph with 4-byte pointers up to
// 2147483646 entries, 8-byte beyond.
// cost: O(nnz alpha(n)).   workspace: the permuted graph and n ancestors.
void find_tree(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<int32_t>& P,
               Vec<int32_t>& parent, int32_t& status);

// Removes repeated neighbours from every list of a graph in place, keeping each list's first
// occurrences in their order, and rewrites gia; returns the entries removed. The orderings'
// cores need lists without repeats (a degree may not exceed n-1), which a pattern holding a
// pair in both triangles would break. A graph without repeats is left exactly as it was.
// cost: O(n + glen).   workspace: n marks.
int64_t remove_repeated_neighbours(int32_t n, Vec<int32_t>& gia, Vec<int32_t>& gja);
int64_t remove_repeated_neighbours(int32_t n, Vec<int64_t>& gia, Vec<int32_t>& gja);

}  // namespace quarnel
