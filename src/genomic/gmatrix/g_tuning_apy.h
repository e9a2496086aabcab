// Tuning of the APY blocks of G to A22: a and b from the whole-matrix statistics that the apy
// record holds, the table with the core, non-core and core-non-core statistics, and the update.
#pragma once

#include <cstdint>

#include "genomic/state/apy_record.h"

namespace quarnel {

// Gpp, Gpy and gyy := the tuning map of `method` (1, 2, 3, 4 or 9), with a and b from the
// record's dA, oA, dG, oG and the two whole-matrix sums; the G block averages are recomputed
// first, the A22 ones are taken as they are. Without tunedG_first the sum of G follows the map.
// a and b go to tunedG_mean and tunedG_scale. Another method prints "wrong option" and stops
// before anything is printed or changed; coefficients that are not finite stop after the
// table, the blocks unchanged. cost: nc^2 + nc ny + ny; workspace: none.
void tune_g_apy(apy_record& apy, int32_t method);

}  // namespace quarnel
