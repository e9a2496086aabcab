// Inbreeding coefficients by Meuwissen and Luo's method: the per-animal step over a linked list of
// ancestors in decreasing number, and the loop over a pedigree numbered parents first.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "base/array.h"
#include "pedigree/pedigree_view.h"

namespace quarnel {

// Work vectors of the per-animal step, (1:n) each; zero between animals, so one pair serves a
// whole batch (one pair per thread when animals run in parallel).
struct meuwissen_luo_work {
    Vec<int32_t> link;  // successor in the list of ancestors (decreasing numbers), 0 ends it
    Vec<double> x;      // path weight of each ancestor of the animal under way
    explicit meuwissen_luo_work(int64_t n = 0) : link(n, 0), x(n, 0.0) {}
};

// F(b) - the inbreeding of animal b - as the sum over b and its ancestors of x(j)^2 d(j), minus 1;
// also writes d(b) = 0.5 - 0.25 (F(sire) + F(dam)). Needs: sire(j) >= dam(j) in every column
// reached (larger parent first), parent codes in 0..b-1, F of b's parents final, d final for
// every ancestor, F[0] = -1 (so an unknown parent makes d 0.75 or 1), link and x zero; they are
// zero again on return. Returns 0 (and touches neither) when a parent is unknown. `visited`, when
// given, is increased by the number of list entries taken (b and its ancestors).
// cost: ancestors of b times the list walks; workspace: `work`.
double meuwissen_luo_animal(int32_t b, const pedigree_view& ped, std::span<const double> F,
                            meuwissen_luo_work& work, Vec<double>& d, int64_t* visited = nullptr);

// Inbreeding F[0..n] of a pedigree numbered parents first (2 x n, codes 0..n): animals in
// increasing order, each column first rewritten to (larger, smaller) parent, then the step above.
// F[0] is -1 while the method runs and 0 on return; status is 0. `progress`, when given, is
// called after each animal with its number (for callers that print their own progress lines);
// `visited` as for the step, summed over all animals.
// cost: sum over animals of their ancestors times the list walks; workspace: 2 vectors of n
// reals, one of n integers, allocated once.
void inbreeding_meuwissen_luo_std(int32_t n, Mat<int32_t>& ped, std::span<double> F,
                                  int32_t& status,
                                  const std::function<void(int32_t)>& progress = nullptr,
                                  int64_t* visited = nullptr);

}  // namespace quarnel
