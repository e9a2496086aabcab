// Products with the numerator relationship matrix of the genomic pedigree or of a reduced
// pedigree (Colleau), recursive relationships (CFFA) and the module pedigree's inbreeding.
#pragma once

#include <cstdint>
#include <vector>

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

// NRM_times_w8 with the Mendelian sampling variances of the record's d_self in place of those
// from inbreeding (pedigrees with selfing); the record is required.
void NRM_times_w8_2(Vec<double>& y, const Vec<double>& x, int32_t first,
                    const Vec<int32_t>& offsets, int32_t count, int32_t width, int32_t msg,
                    const redped& rp);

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

// order(k) = the pedigree number that takes new number k in a parents-first numbering of the
// whole module pedigree (each animal right after its ancestors, the sire's line first). Stops
// when order's size differs from the rows, or on an animal that cannot be numbered (a loop).
// cost: O(nrows); workspace: one vector of nrows, one frame per generation.
void RenumParenFirst(Vec<int32_t>& order);
// out[0..nrows] = inbreeding of every pedigree animal whatever the pedigree's order, through the
// parents-first numbering; rows without a record are left out (0). The module f ends as zeros.
// cost: that of Meuwissen and Luo on the whole pedigree; workspace: 2 x nrows parents.
void inbreeding_parents_first(std::vector<double>& out);

}  // namespace quarnel
