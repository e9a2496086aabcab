// The reduced pedigree of the genotyped animals and their ancestors, numbered parents first, and
// its inbreeding (Meuwissen and Luo, or read from a file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/array.h"

namespace quarnel {

struct redped {
    int32_t n = 0;          // animals of the reduced pedigree
    Mat<int32_t> ped;       // (1:n, 1:4) own number, sire, dam (new numbers, 0 unknown), 0
    Vec<int32_t> oldid;     // (1:n) number of each animal in pedigree_array
    Vec<int32_t> genid;     // (1:n_genotyped) new number of each genotyped animal
    std::vector<double> f;  // [0:n] inbreeding in the new numbering, f[0] = 0
    Vec<double> d_self;     // (1:n) Mendelian sampling variances under selfing
};

// The extraction for a pedigree ordered parents first: the genotyped animals (genId, column 4 of
// pedigree_array) and all their ancestors, numbered in increasing pedigree number. Stops with
// "error parent not renumber" when a parent comes after its progeny.
// cost: O(nrows); workspace: marks over the pedigree, one frame per generation.
void extract_redped(redped& rp);
// The extraction for any order: each animal numbered right after its ancestors (sire's line
// first). With force_extract_pedigree the parents of genotyped animals whose ancestry cannot be
// traced (a loop) are dropped in the reduced pedigree only, with a warning; without it such a
// pedigree stops with advice.
void extract_redped_force(redped& rp);
// extract_redped_force without the removal of parents.
void extract_genotyped_ancestors(redped& rp);

// f(1..n) by Meuwissen and Luo on the reduced numbering; each row's parents end as (larger,
// smaller). Stops when f does not have n + 1 entries.
// cost: sum over animals of their ancestors times list walks; workspace: 3 vectors of n.
void inbreeding_meuwissen_luo_redped(redped& rp);
// f(1..n) from an inbreeding file: "kaldr.inb" (identifier, coefficient, animal) or any other
// name (animal, coefficient); records outside the reduced pedigree are skipped, animals without
// a record keep 0. A line that does not read stops the run unless no record follows it
// (read_inbreeding_line).
void read_external_inbreeding(redped& rp, const std::string& file_name);

}  // namespace quarnel
