// The supernodal factor record: release, supernode shapes, diagonal places and the location
// of one element under the column and the panel layout.
#include "supernodal/factor/sx2_factor.h"

#include <cassert>

namespace quarnel {

// The symbolic steps refuse to create an array that is still allocated, so a factor has to pass
// through here before it is built again. With panel_size back at 0, supernode_shape's assertion
// catches reads of the old layout.
void release_sx2_factor(sx2_factor& f) {
    f.perm.release();
    f.iperm.release();
    f.snode.release();
    f.sol2snode.release();
    f.snode_etree.release();
    f.EXTLNZ.release();
    f.XBSUB.release();
    f.BSUB.release();
    f.EXIDIAG.release();
    f.ELNZ.release();
    f.iszero.release();
    f.panel_size = 0;
}

snode_shape supernode_shape(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB, int32_t s,
                            int32_t P) {
    assert(P >= 1);  // a factor without a recorded layout has no blocks to read
    snode_shape sh;
    sh.first = snode(s);
    sh.last = snode(s + 1) - 1;
    sh.ncols = sh.last - sh.first + 1;
    sh.nrows_below = XBSUB(s + 1) - XBSUB(s);
    sh.panel = is_panel_supernode(sh.nrows_below, sh.ncols, P);
    sh.npanels = sh.panel ? panel_count(sh.ncols, P) : 0;
    return sh;
}

void find_exidiag(int32_t /*neq*/, const Vec<int64_t>& /*EXTLNZ*/, const Vec<int64_t>& XBSUB,
                  int32_t P, int32_t ns, const Vec<int32_t>& snode, Vec<block_pos>& EXIDIAG) {
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(snode, XBSUB, s, P);
        for (int32_t k = 0; k < sh.ncols; ++k) {
            // Column layout with 3 columns gives places 1, 5, 9. Panel layout with 5 columns and P
            // = 2 gives 1, 8, 13 for the first three: panel 0 takes 6 * 2 = 12 values, so column 2
            // starts panel 1 at place 13.
            EXIDIAG(sh.first + k) = sh.panel ? panel_diag_place(k, sh.npanels, P)
                                             : static_cast<block_pos>(k) * (sh.ncols + 1) + 1;
        }
    }
}

int64_t sx2_element_position(int64_t neq, int64_t i, int64_t j, const Vec<int64_t>& EXTLNZ,
                             const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, int32_t ps,
                             const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                             bool* outside_panel) {
    if (outside_panel) *outside_panel = false;
    if (j < 1 || i < j || i > neq) return 0;
    const int32_t s = sol2snode(j);
    const snode_shape sh = supernode_shape(snode, XBSUB, s, ps);
    const int64_t il = i - sh.first + 1;
    const int64_t jl = j - sh.first + 1;
    if (sh.panel) {
        // A panel supernode has no rows below its block, so there is no BSUB list to search.
        if (il > sh.ncols) {
            if (outside_panel) *outside_panel = true;
            return 0;
        }
        // EXTLNZ(s) is 1-based and the offset 0-based, so their sum is already a 1-based position;
        // the two returns below rely on the same rule.
        return EXTLNZ(s) + panel_offset(il, jl, sh.npanels, ps);
    }
    if (il <= sh.ncols) return EXTLNZ(s) + column_offset(il, jl, sh.ncols);
    for (int64_t k = XBSUB(s); k < XBSUB(s + 1); ++k) {
        if (BSUB(k) == i) {
            return EXTLNZ(s) + below_offset(k - XBSUB(s) + 1, jl, sh.ncols, sh.nrows_below);
        }
    }
    return 0;
}

}  // namespace quarnel
