// Multiple minimum degree entry: work vectors, the largest tag and the argument order of the
// sparse package's ordering (inverse permutation before permutation).
#include "supernodal/ordering/mmd_order.h"

#include <algorithm>

#include "supernodal/ordering/mmd_core.h"

namespace quarnel {

void order_mmd4(int32_t n, const Vec<int32_t>& xadj, Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                Vec<int32_t>& iperm, int32_t delta, int32_t* nofsub) {
    if (n < 1) return;
    // Degrees never reach n, so a larger tolerance changes nothing; keeping it at n keeps the
    // ordering's tag arithmetic (tag + minimum degree + delta) inside 4 bytes.
    const int32_t tolerance = std::min(delta, n);
    const int32_t maxint = 2147483647;
    Vec<int32_t> dhead(n, 0), qsize(n, 0), llist(n, 0), marker(n, 0);
    int32_t bound = 0;
    MULTIPLE_MINIMUM_DEGREE(n, xadj.data(), adjncy.data(), iperm.data(), perm.data(), tolerance,
                            dhead.data(), qsize.data(), llist.data(), marker.data(), maxint, bound);
    if (nofsub) *nofsub = bound;
}

}  // namespace quarnel
