// Hand-built supernodal factors shared by the solver-state tests.
#pragma once

#include "supernodal/driver/kelpo_module.h"

namespace quarnel::testing {

// Five equations, panel size 2, laid out by hand:
//
//   supernode 1: columns 1-2, row 5 below    supernode 2: columns 3-5, no rows below
//   (column layout, 2x2 block, then 1x2)      (ncols 3 > P 2: two panels of 2 columns)
//
//        1   2   3   4   5
//   1   11
//   2   21  22
//   3           33
//   4           43  44
//   5   51  52  53  54  55
//
// Every stored value L(i, j) is 10*i + j; filler places hold -9. Supernode 1 (EXTLNZ 1):
// 11 21 -9 22 | 51 52. Supernode 2 (EXTLNZ 7): panel 0, rows 3-6 of columns 3-4 with
// leading dimension 4: 33 43 53 -9 | -9 44 54 -9; panel 1 from offset 8, rows 5-6 of columns
// 5-6 with leading dimension 2: 55 -9 | -9 -9.
inline void install_two_supernode_factor(int64_t state = STAT_NUMFAC) {
    reset_kelpo_module();
    kelpo_set_defaults();
    kelpo_module_state& m = kelpo_module();
    sx2_factor& f = m.factor;
    f.perm.allocate(5);
    f.iperm.allocate(5);
    for (int i = 1; i <= 5; ++i) {
        f.perm(i) = 6 - i;
        f.iperm(6 - i) = i;
    }
    f.snode.allocate(3);
    f.snode(1) = 1, f.snode(2) = 3, f.snode(3) = 6;
    f.snode_etree.allocate(2);
    f.snode_etree(1) = 2, f.snode_etree(2) = 0;
    f.sol2snode.allocate(5);
    f.sol2snode(1) = 1, f.sol2snode(2) = 1, f.sol2snode(3) = 2, f.sol2snode(4) = 2;
    f.sol2snode(5) = 2;
    f.EXTLNZ.allocate(3);
    f.EXTLNZ(1) = 1, f.EXTLNZ(2) = 7, f.EXTLNZ(3) = 19;
    f.XBSUB.allocate(3);
    f.XBSUB(1) = 1, f.XBSUB(2) = 2, f.XBSUB(3) = 2;
    f.BSUB.allocate(1);
    f.BSUB(1) = 5;
    const double F = -9;
    const double v[18] = {11, 21, F, 22, 51, 52, 33, 43, 53, F, F, 44, 54, F, 55, F, F, F};
    f.ELNZ.allocate(18);
    for (int k = 1; k <= 18; ++k) f.ELNZ(k) = v[k - 1];
    f.EXIDIAG.allocate(5);
    const block_pos d[5] = {1, 4, 1, 6, 9};
    for (int k = 1; k <= 5; ++k) f.EXIDIAG(k) = d[k - 1];
    f.iszero.allocate(5, flag_false);
    f.panel_size = 2;
    Vec<int64_t>& ip = m.kelpo_int_params;
    ip(IP_STATE) = state;
    ip(IP_PANEL_SIZE) = 2;
    ip(IP_NEQ) = 5;
    ip(IP_NNZ) = 11;
    ip(IP_NS) = 2;
    ip(IP_NLNZ) = 18;
    ip(IP_NSNROW) = 6;
    ip(IP_NBSUB) = 1;
    ip(IP_MAXCOLCNT) = 3;
    ip(IP_ORDERING_USED) = 1;
    ip(IP_NL) = 11;
    if (state >= STAT_NUMFAC) ip(IP_RANK) = 5;
}

}  // namespace quarnel::testing
