// The inverse multifrontal sparse inversion: the elements of A^-1 on the pattern of the LDL'
// supernodal factor, overwriting it in place, with the sizes of its work storage.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

struct invmf_sizes {
    int32_t maxnd = 0;      // widest supernode
    int32_t maxnc = 0;      // most rows below a supernode
    int64_t maxTMP = 0;     // reals of TMP for the paths the inversion takes
    int64_t full = 0;       // candidate sizes: C whole,
    int64_t panel_spd = 0;  // packed by blocks of blksz,
    int64_t panel_mem = 0;  // one block column at a time
};

// The work sizes of the inversion in one pass over the supernodes. flag 1 (nothing written)
// when the factor is not LDL, else 0. Panel-layout supernodes add nothing beyond maxnd.
invmf_sizes invmf_work_sizes(const Vec<int64_t>& XBSUB, int32_t ps, int32_t ns,
                             const Vec<int32_t>& snode, bool ldl, int64_t limC, int64_t blksz,
                             int64_t spdopt, int32_t& flag);

// ELNZ := the elements of Z = (L D L')^-1 on the factor's pattern, supernode by supernode from
// the last: Z2 = -C L21 L11^-1 with C = Z(R,R) gathered from the ancestors (whole when
// nb < limC, else by panels of blksz, packed when spdopt > 0), and the symmetric Z1 from
// Z1 L11 = D1^-1 - Z2' L21; roots by a dense (panel) Cholesky inverse. Flagged equations end
// with zero rows, columns and diagonals.
// flag: 0 done; 1 not LDL (nothing done); 2 no work storage (nothing done); 3 the inverse of a
// root block failed (the sweep still ran; that block is not meaningful).
// Threads: the OpenMP count, at most one per `grain` estimated flops. Subtrees go to single
// threads and the supernodes near the roots are shared out in tiles fixed by their sizes, so
// the inverse is the same bit for bit with any number of threads.
// workspace: sizes.maxTMP + max(ps, widest panel root) * ps + maxnc reals, neq + 3*maxnc
// integers; with t > 1 threads another t-1 buffers of at most max(maxTMP/t, 2^20) reals (plus
// the panel-root work of the subtrees' roots), maxnc reals and 3*maxnc integers.
void supernodal_sx2_invmf(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                          const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t ps,
                          const Vec<int32_t>& iszero, int32_t ns, const Vec<int32_t>& snode,
                          bool ldl, const Vec<int32_t>& sol2snode, int64_t limC, int32_t blksz,
                          int64_t spdopt, const invmf_sizes& sizes, const kelpo_routines& rt,
                          int32_t& flag, double grain = 5.0e7);

}  // namespace quarnel
