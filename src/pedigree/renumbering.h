// Progeny lists, generations with loop detection, and the rules that renumber a pedigree parents
// first (by generation, family-wise, family-wise from the latest generations), with the writers
// of the renumbered pedigree and the companion sorts the rules use.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"

namespace quarnel {

// Pedigrees here are 2 x n arrays (row 1 sire, row 2 dam); a parent is known when its code lies
// in 1..n, so 0 and group or metafounder codes above n count as unknown.

// Compressed progeny lists: the progeny of p are prog(ptr[p-1]) .. prog(ptr[p]-1), each list in
// increasing number (a selfed animal twice). ptr has n + 1 entries (ptr[0] = 1); prog is sized
// to the number of links.
// cost: O(n); workspace: n counters.
void make_progeny_list(int32_t n, MatRef<const int32_t> ped, std::vector<int32_t>& ptr,
                       Vec<int32_t>& prog);

// Generations gen(1..n): 0 for an animal without known parents, else one more than its parents'
// larger generation; -1 for an animal that never completes. One pass per generation; status is 0,
// or the generation at which a pass completed no animal (a loop that founders reach). A loop that
// no founder reaches leaves its animals at -1 with status 0. `complete`, when given, receives the
// flags 0..n (complete[0] for the unknown parent, true): an animal is complete when both its
// parents are. Parent codes outside 0..n are read as 0 (the pedigree is not changed).
// cost: O(n + links) per pass; workspace: n + 1 flags, one list of n.
void assign_generations(int32_t n, MatRef<const int32_t> ped, const std::vector<int32_t>& ptr,
                        const Vec<int32_t>& prog, Vec<int32_t>& gen, int32_t& status,
                        std::vector<uint8_t>* complete = nullptr);

// The numberings give newid(1..n) (0: not numbered) and the count of numbered animals.
// By generation: generation 0 first, each generation in increasing old number; animals at -1
// are not numbered. cost: O(n * generations).
void renumber_by_generation(int32_t n, const Vec<int32_t>& gen, Vec<int32_t>& newid,
                            int32_t& count);
// Family-wise in animal order: each animal after its unnumbered ancestors, the sire's line first.
// Animals in or below a loop stay unnumbered, so the count comes back below n.
// cost: O(n + links); workspace: one frame per generation.
void renumber_within_family(int32_t n, MatRef<const int32_t> ped, Vec<int32_t>& newid,
                            int32_t& count);
// Family-wise from the latest generations: the animals sorted by generation with
// quicksort_with_companion, then visited from the last sorted position down.
void renumber_within_family_lap(int32_t n, MatRef<const int32_t> ped, const Vec<int32_t>& gen,
                                Vec<int32_t>& newid, int32_t& count);
// Family-wise by generation: generations from the largest down, each in ascending number; animals
// at -1 are numbered only when reached as ancestors.
void renumber_within_family_by_generation(int32_t n, MatRef<const int32_t> ped,
                                          const Vec<int32_t>& gen, Vec<int32_t>& newid,
                                          int32_t& count);

// key(lo..hi) ascending, companion moved along: quicksort on the middle key leaving segments of
// at most 11 entries, the larger part waiting on a stack, then one insertion pass over lo..hi.
// Not stable; the exact order of equal keys is part of the family-wise numbering rule.
// cost: O(m log m); workspace: a fixed stack.
void quicksort_with_companion(int32_t lo, int32_t hi, Vec<int32_t>& key, Vec<int32_t>& companion);
// keys(lo..hi) ascending by a stable insertion sort, companion moved along; nothing for hi <= lo.
// cost: O(m^2) worst case.
void insertion_sort_with_companion(int32_t lo, int32_t hi, Vec<int32_t>& keys,
                                   Vec<int32_t>& companion);

// Renumbered pedigree rped (2 x n): column newid(i) holds animal i's parents mapped through newid;
// unknown parents and group codes become 0. Animals with newid 0 are left out.
void apply_numbering(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                     Mat<int32_t>& rped);
// With m metafounders first (2 x (n + m)): columns 1..m the metafounders (parents 0), column
// m + newid(i) animal i; code n + k becomes k, an animal p becomes m + newid(p), 0 stays.
void apply_numbering_mf(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                        Mat<int32_t>& rped, int32_t m);
// 2 x (n + m): animals mapped through newid, codes 0 and above n kept as they are.
void apply_numbering_keep_codes(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                                Mat<int32_t>& rped, int32_t m);
// apply_numbering with the two rows written to sires(1..n) and dams(1..n).
void apply_numbering_split(int32_t n, const Vec<int32_t>& newid, MatRef<const int32_t> ped,
                           Vec<int32_t>& sires, Vec<int32_t>& dams);

// dist(code) = smallest number of generations from the start animal to each ancestor within
// maxdepth generations (dist negative on entry everywhere); dist covers every code that occurs,
// group codes included. Bounded by maxdepth, so loops end too. Iterative.
// cost: O(paths within maxdepth); workspace: one frame per generation.
void mark_ancestor_depth(int32_t a, MatRef<const int32_t> ped, int32_t depth, int32_t maxdepth,
                         Vec<int32_t>& dist);

}  // namespace quarnel
