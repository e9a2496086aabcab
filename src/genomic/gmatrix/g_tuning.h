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

// Tunes G in place by method 1, 2, 3, 4 or 9 (tunedG) and leaves a and b in tunedG_mean and
// tunedG_scale. Another method prints "wrong option" and stops before anything changes.
// Coefficients that are not finite (fewer than two selected animals, equal diagonal and
// off-diagonal means of G) are printed in the table and then stop the run, G unchanged.
// cost: m^2 reads of each matrix for the statistics, n^2 writes. workspace: the selection.
void tune_g(densem& G, const densem& A22, int32_t method);

}  // namespace quarnel
