// How the threads share the sweep of the sparse inverse: the supernodes near the roots that
// the whole team works on one after the other, and the subtrees below them, one per thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"

namespace quarnel {

// A supernode needs only its ancestors' part of the inverse, so subtrees whose roots' parents
// are done can be inverted at the same time. The plan depends on the thread count; the result
// does not, because every supernode is computed by the same tiles whoever does it.
struct invmf_plan {
    std::vector<int32_t> top;            // supernodes for the whole team, parents first
    std::vector<uint8_t> top_small;      // per top supernode: too little work to share out
    std::vector<int32_t> nodes;          // supernodes of the subtrees, subtree after subtree,
                                         // parents first within each
    std::vector<int64_t> subtree_start;  // (subtrees+1) 0-based start of each in `nodes`,
                                         // the subtree with the most work first
    int64_t buffer_reals = 0;            // TMP reals one thread needs for any subtree supernode
    int32_t buffer_rows = 0;             // most rows below a subtree supernode
    int32_t panel_root_cols = 0;         // widest panel-layout root among the subtrees' (0: none)
};

// Parent of each supernode (0 for a root) from its first row below: that row is the
// elimination-tree parent of the supernode's last column.
std::vector<int32_t> invmf_parents(const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                   const Vec<int32_t>& sol2snode, int32_t ns);

// Splits the supernodal forest for `threads` threads: subtree roots move to the team's part
// while a subtree holds more than 1/(8 threads) of the whole work or one of its supernodes
// needs more than `cap_reals` reals of TMP (which bounds each thread's buffer by cap_reals).
// A team supernode of less than `small_work` flops is marked small (one thread does it).
// cost: O(ns log ns).
invmf_plan plan_inverse_sweep(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, const Vec<int32_t>& sol2snode, int32_t ns,
                              int32_t ps, int64_t limC, int64_t blksz, int64_t spdopt,
                              int32_t threads, int64_t cap_reals, double small_work);

// Work estimate (flops) and TMP reals of one supernode with nt columns and nb rows below.
double invmf_supernode_work(int64_t nt, int64_t nb);
int64_t invmf_supernode_reals(int64_t nt, int64_t nb, bool panel, int64_t limC, int64_t blksz,
                              int64_t spdopt);

}  // namespace quarnel
