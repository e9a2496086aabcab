// Numbering an animal after all its ancestors: the depth-first primitive behind the sub-pedigree
// extraction and the family-wise renumberings, iterative and safe on loops and deep pedigrees.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "pedigree/pedigree_view.h"

namespace quarnel {

// Marks that a numbering vector holds while a numbering is under way; the routines that own a
// numbering (extraction, renumberings) turn them back into 0 before they return.
inline constexpr int32_t numbering_in_progress = -1;  // on the current ancestor path
inline constexpr int32_t numbering_blocked = -2;      // in, or descending from, a pedigree loop

// Reusable stack of the depth-first walk: one frame per generation of the current path.
struct ancestor_walk {
    struct frame {
        int32_t animal;
        int8_t stage;  // 0: sire next, 1: dam next, 2: both done
        bool ok;       // every ancestor so far could be numbered
    };
    std::vector<frame> stack;
    int32_t loop_animal = 0;  // first animal met on its own ancestor path (0: none yet)
};

// Numbers animal a after its not yet numbered ancestors: the sire's line first, then the dam's,
// each ancestor taking counter + 1 as soon as its own ancestors are numbered. Codes below 1 or
// above nanim are unknown parents. Returns true when a is unknown or numbered on return.
// An animal met again while its own ancestry is being numbered is on a loop: it and every animal
// of the path that depends on it are left marked numbering_blocked (not numbered), the first
// such animal goes to walk.loop_animal, and the result is false.
// cost: the unnumbered ancestors of a; workspace: `walk`, one frame per generation.
bool number_ancestors(int32_t a, const pedigree_view& ped, int32_t nanim, Vec<int32_t>& numbering,
                      int32_t& counter, ancestor_walk& walk);

// The same with a walk of its own: number_ancestors_first(a, ped, nanim, iperm, counter) on a
// 2-row pedigree. Loop marks stay in `iperm` (see clear_numbering_marks).
bool number_ancestors_first(int32_t a, MatRef<const int32_t> ped, int32_t nanim,
                            Vec<int32_t>& iperm, int32_t& counter);

// The same rule where only code 0 is an unknown parent. Codes outside 1..size of newid are
// treated as unknown too, so that a stray code cannot index outside the numbering; on pedigrees
// whose codes lie in 0..n this is exactly the 0-only rule.
bool number_ancestors_unchecked(int32_t a, MatRef<const int32_t> ped, Vec<int32_t>& newid,
                                int32_t& count);

// Turns the loop marks of a finished numbering back into 0 (not numbered).
void clear_numbering_marks(Vec<int32_t>& numbering);

}  // namespace quarnel
