// The block APY road from packed genotypes: the preparation of the frequencies, denominators and
// weights that the packed kernels read, and the APY blocks of G built from them.
#pragma once

#include <cstdint>

#include "genomic/state/apy_record.h"

namespace quarnel {

// `precreateg_apy`: frequencies from apy.Mp ("freqdata.count_apy", current_freq, statistics),
// center_freq / scale_freq by whichfreq / whichfreqScale, the map when given, marker_weight
// 2p(1-p) floored, the per-animal denominators (block order) with the missing rate, apy.freq,
// apy.denom, apy.factor, apy.sum2pq, and the marker weights (square roots of the weights file
// under weightedG, else 1). No quality control. Stops on whichG other than 1 and on the
// frequency and weight file errors. cost: O(nGen nSnp / 16) word reads; workspace: 2 nSnp.
void precreateg_apy(apy_record& apy, int32_t whichG, int32_t whichfreq);

// `calculate_g_matrix_apy`: Gpp, Gpy and gyy += the VanRaden blocks of the packed genotypes with
// each animal scaled by its denominator (method 1 only; apy.weight = 1/apy.sum2pq), then
// sum2pq := the mean denominator, written to "sum2pq". Methods 2-5 stop with "unsupported
// G_method in APY", others with "G method not implemented". cost: nSnp nc (nc + 2 ny) flops.
void calculate_g_matrix_apy(apy_record& apy, int32_t method);

}  // namespace quarnel
