// Moving the genomic block to the right-hand side: damped solves with G and A22 for the current
// solutions, with the previous results of each block kept in the file "xAoldxGold".
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"

namespace quarnel {

// The file of the previous results and its unit. It holds one pair of unformatted sequential
// records per block, in block order: Aold, then Gold (n 8-byte reals each, genotype order).
inline constexpr const char* aold_gold_file = "xAoldxGold";
inline constexpr int aold_gold_unit = 8877;

// `read_aold_gold`: Aold (and Gold when given) from the pair of block `block` (1 the first);
// zeros when there is no file ("Reading Aold, Gold NOT EXIST quick return") or the file holds
// fewer pairs. A record shorter than the vector, or a damaged file, stops naming the record.
// cost: a pass over the records before the pair.
void read_aold_gold(Vec<double>& Aold, Vec<double>* Gold = nullptr, int32_t block = 1);

// `save_aold_gold`: writes the pair of block `block` (Gold's record only when given) and keeps
// every other record of the file; earlier blocks that the file lacks get zero records of
// Aold's length. Written under a temporary name and renamed when complete.
// cost: one read and one write of the whole file.
void save_aold_gold(const Vec<double>& Aold, const Vec<double>* Gold = nullptr, int32_t block = 1);

// `update_rhs_solving_g_a22`: for each combination (k, t) of the group at effect e whose
// diagonal inverse (co)variance g is not zero (block b, counted in order, effect outer), v = x at
// its genotyped equations; sG = wld G^-1 v + (1 - wld) Gold(:, b), sA = wld A22^-1 v +
// (1 - wld) Aold(:, b) by PCG (criterion 1e-20, kept for later solves); the pair saved as block
// b; d = (sA - sG) g at those equations and rhs += the same entries. d holds every block's
// entries once, 0 elsewhere. x empty or zero: "all solutions zero, quick return", rhs unchanged.
// `by_gima22i` given stops ("doing update rhs by GimA22i not implemented"). Gold and Aold hold
// one column per block; fewer columns than blocks stop.
// cost: two PCG solves of order n_genotyped and one file rewrite per block.
// workspace: an index and three real vectors of n_genotyped.
void update_rhs_solving_g_a22(Vec<double>& rhs, const Vec<double>& x, const Mat<double>& Gold,
                              const Mat<double>& Aold, int32_t e, const Vec<int32_t>& offsets,
                              int32_t s, int32_t ntrait, const densem& G, const densem& A22,
                              Vec<double>& d, std::optional<bool> by_gima22i = {});

}  // namespace quarnel
