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

// Chains of narrow supernodes inverted as one wider supernode. Where the elimination tree runs
// through a string of narrow supernodes s-k .. s, each the parent of the one below it (as the
// columns of a dense block that fill splits into pieces of few columns do), the rows below
// every member lie among the chain's columns and the rows below its top s. The chain is then
// one supernode of the chain's columns and s's rows, its L the members' blocks with zeros where
// a member has no entry: one gather of C and level-3 products for the whole chain, where the
// members one by one read C once each with level-2 loops. The result agrees with the members'
// one by one to rounding.
//
// The rule reads the structure only: a member has at most invmf_chain_member_cols columns and
// at least invmf_chain_min_rows rows below it; a chain holds at most invmf_chain_cols columns;
// a member joins while the chain's product (rows of s squared times the chain's columns, plus
// rows of s times columns squared) stays within invmf_chain_cost times the sum of the members'
// own products (their rows squared times their columns).
constexpr int32_t invmf_chain_member_cols = 32;
constexpr int32_t invmf_chain_cols = 128;
constexpr int64_t invmf_chain_min_rows = 256;
constexpr double invmf_chain_cost = 3.0;

struct invmf_chains {
    std::vector<int32_t> top;     // (ns+1) the top of the chain of each supernode (itself alone)
    std::vector<int32_t> bottom;  // (ns+1) of a chain's top: its lowest member (else itself)
    int64_t chains = 0;           // chains of two or more members
    int64_t members = 0;          // supernodes in them
};

// The chains of the rule above. cost: O(ns + rows of the chains' members).
invmf_chains plan_inverse_chains(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB,
                                 const Vec<int32_t>& BSUB, const Vec<int32_t>& sol2snode,
                                 int32_t ns, int32_t ps);

// Splits the supernodal forest for `threads` threads: subtree roots move to the team's part
// while a subtree holds more than 1/(8 threads) of the whole work or one of its supernodes
// needs more than `cap_reals` reals of TMP (which bounds each thread's buffer by cap_reals).
// A team supernode of less than `small_work` flops is marked small (one thread does it).
// With `chains`, a chain's work is counted at its top (its other members have none).
// cost: O(ns log ns).
invmf_plan plan_inverse_sweep(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB,
                              const Vec<int32_t>& BSUB, const Vec<int32_t>& sol2snode, int32_t ns,
                              int32_t ps, int64_t limC, int64_t blksz, int64_t spdopt,
                              int32_t threads, int64_t cap_reals, double small_work,
                              const invmf_chains* chains = nullptr);

// Work estimate (flops) and TMP reals of one supernode with nt columns and nb rows below.
double invmf_supernode_work(int64_t nt, int64_t nb);
int64_t invmf_supernode_reals(int64_t nt, int64_t nb, bool panel, int64_t limC, int64_t blksz,
                              int64_t spdopt);

}  // namespace quarnel
