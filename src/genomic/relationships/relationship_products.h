// Products with the numerator relationship matrix of the genomic pedigree or of a reduced
// pedigree (Colleau), recursive relationships (CFFA) and the module pedigree's inbreeding.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "genomic/relationships/reduced_pedigree.h"

namespace quarnel {

// y = A x for every block offsets(first..first+count-1), `width` interleaved values per animal
// (value l of animal a in block o at (a - 1 + o) width + l). A is the reduced pedigree's when `rp`
// is given, else the module pedigree's (rows without a record are passed over). `msg`, when
// given (>= 0), replaces the module verbosity. Only positions the pedigree reaches are written.
// Stops when f does not have n + 1 entries.
// cost: O(n count width); workspace: one vector of x's length.
void NRM_times_w8(Vec<double>& y, const Vec<double>& x, int32_t first, const Vec<int32_t>& offsets,
                  int32_t count, int32_t width, int32_t msg = -1, const redped* rp = nullptr);

// The additive relationship of animals a and b of the module pedigree (0: unknown), memoising
// self-relationships in the module f, where -1 marks a value not yet computed. The recursion runs
// on an explicit stack, so deep pedigrees need no deep call stack.
// cost: exponential in the depth of the shared ancestry; workspace: one frame per level.
double CFFA(int32_t a, int32_t b);

// Module f(0..n) by Meuwissen and Luo on columns 2 and 3 of pedigree_array (parents first),
// each row's parents rewritten as (larger, smaller); progress lines every tenth of the animals
// with msg > 0.
// cost: sum over animals of their ancestors times list walks; workspace: 3 vectors of n.
void inbreeding_meuwissen_luo();

}  // namespace quarnel
