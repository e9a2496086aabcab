// Further forms of the inverse multifrontal sparse inversion: the sweep with every step timed
// and reported (console lines and one unit-100 record a supernode).
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/solve/invmf_steps.h"
#include "supernodal/solve/sx2_invmf.h"

namespace quarnel {

// supernodal_sx2_invmf on the caller's thread alone (the same ELNZ bit for bit, the same flags),
// each step of each supernode timed: "start supernodal_sx2_invmf_omp()" first; "FullC " or
// "PanelC" with the gather and product seconds after a product over more than 5000 rows on the
// whole or packed-panel path; one record a supernode on unit 100 (s, nt, nb, its nine step
// times); the nine totals after the sweep. Flag 1 (not LDL) writes only the first line, flag 2
// (no work storage) nothing more. cost and workspace: those of supernodal_sx2_invmf.
void supernodal_sx2_invmf_omp(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                              const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                              bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                              int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& rt,
                              int32_t& flag);

// The console line after supernode s's product over nb rows ("FullC " or "PanelC" with the
// gather and product seconds), empty when nb <= 5000 or the path prints none.
std::string invmf_product_line(int32_t s, int64_t nb, const invmf_step_times& times);

}  // namespace quarnel
