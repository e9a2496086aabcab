// Statistics of a dense relationship matrix: count, mean, minimum, maximum and variance of its
// diagonal and of its off-diagonal elements.
#pragma once

#include "genomic/state/genomic_state.h"
#include "sparse/dense.h"

namespace quarnel {

// Prints " Statistic of <description>" and the diagonal and off-diagonal lines. The matrix is
// only read (the off-diagonal extremes skip the diagonal instead of overwriting it).
// cost: four passes over the n x n matrix. workspace: the diagonal (n reals).
void matrix_statistics(const densem& m, const matrix_descriptor& d);

}  // namespace quarnel
