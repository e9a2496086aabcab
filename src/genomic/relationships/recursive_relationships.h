// Relationships of the genomic pedigree by the recursive rules (inbreeding memo, one animal, all
// animals, dense A22 of the genotyped) and the completeness of each animal's ancestry.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"

namespace quarnel {

// Module f(0..n) := value (default -1, "not computed"), f(0) := 0. cost: O(n).
void reset_inbreeding_memo(std::optional<double> value = std::nullopt);

// F of pedigree animal x = a(sire, dam) / 2 by the recursive rules; not stored in f(x) (the memo
// keeps what the recursion fills on the way). Stops with "CFFA: not allocated f" when the memo is
// not allocated and x needs it. cost: exponential in the depth of shared ancestry.
double inbreeding_one_recursive(int32_t x);

// Every f(1..n) by the recursive rules after a reset; progress lines (from 10 animals), the
// processor time and the mean over f(0..n) (divided by n + 1). Stops when f cannot be allocated.
// cost: that of the recursion per animal; workspace: the memo.
void calc_inbreeding_recursive();

// A22(i, j) := a(genId(i), genId(j)) for every pair, both triangles, after a reset of the memo;
// prints the processor time. cost: n_genotyped^2 recursions.
void create_a22_recursive(densem& A22);

// pc(i) := (1/G) sum_g count_i(g) / 2^g, count_i(g) = the known ancestors (codes 1..n) filling
// the 2^g positions of generation g of animal i, every path counted. G < 1 gives pc = 0.
// cost: up to 2^(G+1) visits per animal; workspace: G counts and an explicit stack of G frames.
void pedigree_completeness(int32_t n, const Vec<int32_t>& sire, const Vec<int32_t>& dam, int32_t G,
                           Vec<double>& pc);

}  // namespace quarnel
