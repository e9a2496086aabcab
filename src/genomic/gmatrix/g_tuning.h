// Tuning G to A22: G := a + b G from means of the diagonal, off-diagonal or all elements of
// both matrices over a selection of genotyped animals, with the table of the statistics.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/dense.h"

namespace quarnel {

// Positions 1..n_genotyped (ascending) of the animals whose elements enter the tuning:
// choice 1 all, 2 those with a known sire or dam, 3 those with both known, else none.
Vec<int32_t> selectIndividualA22(int32_t choice);

// Means of the diagonal, the off-diagonal and all elements of one matrix.
struct tuning_means {
    double diag = 0.0, off = 0.0, all = 0.0;
};
// The map g := a + b g (method 4: g := a + (1 - a/2) g, b printed as 1).
struct tuning_map {
    double a = 0.0, b = 1.0;
};
// a and b of method 1, 2, 3, 4 or 9 (any other value is taken as 9) from the means of A22 and G;
// method 2 lists its six values at msg >= 1.
tuning_map tuning_coefficients(int32_t method, const tuning_means& A, const tuning_means& G);
// The A and G lines and the three difference lines of the tuning table; with a map also the new
// alpha and beta (without tunedG_first) and the a, b line.
void print_tuning_table(const tuning_means& A, const tuning_means& G, const tuning_map* map);
// g(k) := the map of `method` for k = 0..count-1. cost: count.
void apply_tuning_map(double* g, int64_t count, int32_t method, const tuning_map& map);

// Tunes G in place by method 1, 2, 3, 4 or 9 (tunedG) and leaves a and b in tunedG_mean and
// tunedG_scale. Another method prints "wrong option" and stops before anything changes.
// Coefficients that are not finite (fewer than two selected animals, equal diagonal and
// off-diagonal means of G) are printed in the table and then stop the run, G unchanged.
// cost: m^2 reads of each matrix for the statistics, n^2 writes. workspace: the selection.
void tune_g(densem& G, const densem& A22, int32_t method);

}  // namespace quarnel
