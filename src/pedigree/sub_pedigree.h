// The sub-pedigree record: a list of animals with all their ancestors, renumbered parents first,
// with the inbreeding coefficients in the new numbering; its extraction, filling and printing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/array.h"

namespace quarnel {

// Pedigrees are 2 x nanim arrays (row 1 sire, row 2 dam): code 0 (or below 1) unknown, code
// nanim + g group g (an unknown-parent group or a metafounder). Inbreeding vectors have lower
// bound 0: F[i] for animal i, F[0] = 0 for the unknown parent, F[nanim + g] for group g.
struct sub_pedigree {
    int32_t nlist = 0;          // listed animals (entries of genid)
    int32_t nanim = 0;          // animals of the full pedigree
    int32_t ngroups = 0;        // group codes kept after the animals; 0 when groups are dropped
    MatRef<const int32_t> ped;  // the caller's full pedigree (2 x nanim); p null: none
    const Vec<int32_t>* genid = nullptr;  // the caller's list (full-pedigree numbers)
    int32_t nsub = 0;                     // animals in the sub-pedigree
    Vec<int32_t> iperm;                   // (1:nanim) sub-pedigree number of each animal, 0 if out
    Vec<int32_t> rgenid;                  // (1:nlist) sub-pedigree number of each list entry
    Mat<int32_t> rped;       // (2 x nsub) parents in the new numbering, nsub + g groups
    Vec<int32_t> ped2gen;    // (1:nsub+ngroups) list position, or nlist+1, nlist+2, ...
    std::vector<double> rf;  // [0:nsub+ngroups] inbreeding in the new numbering
};

// Empties the record; the caller's pedigree and list are not touched.
void free_sub_pedigree(sub_pedigree& subp);

// Numbers the listed animals and their ancestors into iperm(1..nanim) (0: not included): each
// listed animal, in list order, after its unnumbered ancestors (sire's line first); entries
// outside 1..nanim are skipped, repeats numbered once. all_animals: then every other animal the
// same way in increasing number. list_first: afterwards genid(k) takes number k and the other
// included animals nlist + 1, ... in increasing full-pedigree number (repeated or skipped entries
// do not leave gaps); that numbering is not parents first. Animals in or below a pedigree loop
// stay 0; the result is the first animal found on a loop (0 when there is none).
// cost: O(nanim + list); workspace: one frame per generation of the deepest ancestral line.
int32_t number_sub_pedigree(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                            Vec<int32_t>& iperm, bool list_first = true, bool all_animals = false);

// rgenid(1..nlist), rped(2 x nsub) and ped2gen(1..nsub+ngroups), sized by the caller, from the
// numbering: parents mapped through iperm, group codes nanim + g to nsub + g, unknown to 0;
// rgenid(k) = iperm(genid(k)) (a repeated animal keeps its last position; entries outside
// 1..nanim keep 0); ped2gen gives unlisted entries nlist + 1, ... in increasing new number.
// cost: O(nanim + nsub + ngroups); workspace: one position vector of nanim.
void fill_sub_pedigree(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                       const Vec<int32_t>& iperm, Vec<int32_t>& rgenid, Mat<int32_t>& rped,
                       Vec<int32_t>& ped2gen);

// Extracts the sub-pedigree of the list into subp with rf from F (F covers 0..nanim + groups).
// drop_groups: group codes become unknown parents and ngroups is 0; otherwise ngroups is the
// largest parent code minus nanim (0 when none exceeds nanim). all_animals: the whole pedigree,
// the listed families first. verbosity >= 3 prints the record. list_first: the numbering of
// number_sub_pedigree's list_first; such a record is NOT parents first and must not be handed to
// the Colleau products or columns. A pedigree loop among the included animals stops the run with
// a message naming an animal of the loop.
// cost: O(nanim + list); workspace: that of number_sub_pedigree.
void extract_sub_pedigree(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                          std::span<const double> F, sub_pedigree& subp, bool drop_groups = false,
                          bool all_animals = false, int32_t verbosity = 0, bool list_first = false);

// The same without inbreeding coefficients (rf all 0, same bounds) and without all_animals.
void extract_sub_pedigree_nof(const Vec<int32_t>& genid, MatRef<const int32_t> ped,
                              sub_pedigree& subp, bool drop_groups = false, int32_t verbosity = 0);

// Prints the record: genid, iperm, rgenid, ped2gen ("genid  " and the others padded to seven
// characters, 20 entries of I3 a line), "rped" with one line of 2I4 per animal, "rf" with one
// line of I3,F8.4 per entry 0..nsub+ngroups.
void print_sub_pedigree(const sub_pedigree& subp);

}  // namespace quarnel
