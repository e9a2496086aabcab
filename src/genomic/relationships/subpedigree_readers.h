// The sub-pedigree of the genotyped animals with their groups (metafounders, or unknown-parent
// groups under A22star), read from the pedigree file of the animal effect.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// Rewinds `unit` and reads nanim free-format records (animal, sire, dam) into a 2 x nanim table;
// parent codes above nanim are groups, whose count (largest code - nanim) must be 0..order of
// Gamma (0 when Gamma is null). subp := the sub-pedigree of `list` and their ancestors with the
// groups kept and rf from F (F covers 0..nanim + groups); list_first puts the listed animals
// first in list order. subp keeps no reference to the table. Stops with "ERROR: Invalid pedigree
// file" on an animal above nanim or below 1 (naming the line), on a record that cannot be read,
// and with "ERROR: Invalid pedigree file: no UPG/MF or too many UPG/MF" on the group count.
// cost: O(nanim); workspace: the 2 x nanim table.
void read_pedigree_subp_mf(int unit, int32_t nanim, const Vec<int32_t>& list,
                           std::span<const double> F, sub_pedigree& subp,
                           const Mat<double>* Gamma = nullptr, bool list_first = false);
// The same routine under its A22star name (the driver passes list_first true).
void read_pedigree_subp_a22star(int unit, int32_t nanim, const Vec<int32_t>& list,
                                std::span<const double> F, sub_pedigree& subp,
                                const Mat<double>* Gamma = nullptr, bool list_first = false);

}  // namespace quarnel
