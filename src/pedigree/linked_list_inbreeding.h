// Inbreeding by the linked-list method: the set of animal pairs whose relationship the recursion
// needs, collected in sorted per-animal lists, then evaluated in one sweep over the animals.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/array.h"

namespace quarnel {

// The pair store: element e stands for a pair x < y; 0 ends a list, 1 and 2 are never used.
struct relationship_pairs {
    int32_t capacity = 0;               // upper bound of pair_next and pair_partner
    int32_t elements_used = 2;          // highest element in use (pairs + 2)
    std::vector<int32_t> pair_next;     // [0:capacity] next element of the same list
    std::vector<int32_t> pair_partner;  // [0:capacity] larger animal of the pair (later: producer)
    std::vector<int32_t> list_head;     // [0:n] first element of each animal's own list
    std::vector<int32_t> list_cursor;  // [0:n] an element of the animal's list where searches start
};

// Finds or creates the element of the pair {a, b} in the list of the smaller animal, kept in
// strictly descending order of partner. Nothing happens (element not written) when a or b is 0 or
// a = b. The caller grows the store when elements_used reaches capacity.
// cost: the list entries passed from the cursor or the head.
void insert_relationship_pair(int32_t a, int32_t b, relationship_pairs& store, int32_t& element);

// Doubles the store's capacity, new entries 0. Refused (status 1, a message, store unchanged)
// when the new capacity would pass 2^31 - 1. Prints the new memory need when verbosity > 0.
void grow_pair_store(int32_t n, relationship_pairs& store, int32_t& status, int32_t verbosity);

// A caller's 4-byte integer array with a lower bound of its own, allocated or not:
// values[k] is element lower + k.
struct bounded_int_array {
    bool allocated = false;
    int32_t lower = 1;            // index of the first element
    std::vector<int32_t> values;  // elements lower .. lower + size - 1
    int32_t& operator()(int32_t i) { return values[static_cast<size_t>(i - lower)]; }
};

// Doubles two arrays of the same extent in step: both become lo .. 2 upper (lo = A's lower
// bound, 1 when A is empty), the old elements lo .. upper kept and the new ones 0; upper becomes
// the new bound. The doubling is that of the pair store (upper taken in single precision).
// status: 0 done; -1 A or B not allocated; -2 their extents differ; 2 the new bound would not
// fit a 4-byte integer; 1 memory could not be had (the array that failed is left unallocated).
// Nothing changes unless the status is 0 or 1.
// cost: O(upper) copies; workspace: upper - lo + 1 integers.
void grow_int_array_pair(bounded_int_array& A, bounded_int_array& B, int32_t& upper,
                         int32_t& status);

// F[0..n] of a pedigree numbered parents first (codes 0..n) from the pairs the recursion needs;
// progress and memory lines when verbosity > 0. status 0, or 1 when the store cannot grow (F then
// holds zeros). An animal whose sire and dam are the same animal has no defined diagonal here:
// the run stops with a message naming it (selfing belongs to the selfing-aware method).
// cost: one insertion per pair plus one pass over the pairs; workspace: 28 bytes per animal and
// 16 per pair.
void inbreeding_linked_list(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                            int32_t& status, int32_t verbosity = 0);

// The same pairs evaluated in rounds for a pedigree with group codes group(1..n): an animal with
// a missing parent takes the diagonal 1 + (mean F of its group in the previous round, 0 at
// first); rounds stop when the mean absolute change of F falls below 1e-8, or after 100. A line
// per round when verbosity > 0. status 0, or 1 when the store cannot grow.
// cost: the pairs once, then one pass over them per round; workspace: as above plus copies of
// the links (8 bytes per pair) and the group means.
void inbreeding_linked_list_iterative(int32_t n, MatRef<const int32_t> ped,
                                      const Vec<int32_t>& group, std::span<double> F,
                                      int32_t& status, int32_t verbosity = 0);

}  // namespace quarnel
