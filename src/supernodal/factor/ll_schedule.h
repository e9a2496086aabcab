// The fixed plan of the level-3 left-looking factorization: every supernode's descendants in the
// order the serial sweep applies them, the update buffer's size, and the split of the tree.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"

namespace quarnel {

// A target supernode's updates are applied by tiles: ll_update_cols of its columns by
// ll_update_rows of its row list (a multiple of ll_update_cols, so that the diagonal of a
// column piece lies in one tile); one descendant's share of a tile is computed in one buffer
// of at most ll_update_rows x ll_update_cols values. The tiles are the same whatever the
// thread count, so the sums are too.
constexpr int32_t ll_update_cols = 256;
constexpr int32_t ll_update_rows = 1024;
// Fewest rows per piece of the triangular solves and products that factorise a large block.
constexpr int32_t ll_factor_rows = 2048;
// Columns per diagonal step of the plain kernel's column-layout blocks.
constexpr int32_t ll_plain_block = 256;

// Who updates whom, in the order of the serial sweep's lists: the descendants of supernode k
// are desc(start[k-1] .. start[k]-1), each with the number of its rows still pending when it
// reaches k (its pending rows are the last npend of its row list).
struct ll_update_lists {
    std::vector<int64_t> start;     // (ns+1) 0-based starts into desc / npend
    std::vector<int32_t> desc;      // descendant supernodes
    std::vector<int32_t> npend;     // their pending rows at that update
    std::vector<int32_t> piece0;    // first and last piece of the target's columns (0-based,
    std::vector<int32_t> piece1;    // ll_update_cols wide) that the update reaches
    std::vector<int32_t> last_row;  // the descendant's last row (kept here so that a tile
                                    // passes over the updates below its rows without reading
                                    // the row lists)
    int64_t buffer = 1;             // largest update piece: rows x target columns, >= 1
    std::vector<double> work;       // (ns) estimated operations of each supernode, 0-based
};

// Chains of supernodes factorised as one block: consecutive supernodes a .. b, each the parent
// of the one before (the supernode of its first row below), whose columns f .. l and the rows
// below b make one dense block in column layout. Every stored value of a member has its place
// there; the places no member stores are structural zeros and stay exact zeros in the block's
// Cholesky factor, so the factor is the members' own. Chains spare the many thin products
// between narrow supernodes of a dense block (the genotyped animals' equations), which are then
// made by tiles of the block instead. The partition and the stored layout do not change.
struct ll_chains {
    std::vector<int32_t> first;  // (ns) 0-based: the first supernode of k's chain (k alone: k)
    std::vector<int32_t> top;    // (ns) 0-based: the last supernode of k's chain (k alone: k)
    int64_t block = 0;           // the largest chain's block (values), 0 without chains
    int32_t count = 0;           // chains of more than one supernode
};

// The rule, on the structure alone, from the bottom up: supernode k+1 joins k's chain when it
// is k's parent, the chain's block with it has at most max_block values and at most a fraction
// max_zeros of the block's lower trapezoid is not stored by the members. max_block 0: no chains.
// (A top in the panel layout is copied like the others; the places above the diagonal of its
// panels' squares, which no reader takes, keep what the load left there.)
// cost: O(ns).
void plan_ll_chains(const Vec<int32_t>& snode, const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                    int32_t ns, const Vec<int32_t>& sol2snode, double max_zeros, int64_t max_block,
                    ll_chains& chains);

// Replays the list walk of the left-looking sweep (no arithmetic) and records it. With
// `chains`, a chain of several supernodes is one target, its list recorded at its top (the
// members below the top have empty lists and no work), each descendant once with its rows from
// the chain's first column; the members update later supernodes after the top.
// cost: O(nBSUB + ns).   workspace: 2 ns + neq 4-byte integers.
void build_ll_update_lists(int32_t neq, const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                           int32_t P, int32_t ns, const Vec<int32_t>& snode,
                           const Vec<int32_t>& sol2snode, ll_update_lists& lists,
                           const ll_chains* chains = nullptr);

// The split of the supernodal tree over `threads`: small subtrees run whole on one thread, the
// supernodes above them one at a time as soon as their children are done.
struct ll_tree_plan {
    std::vector<int32_t> parent;   // (ns) parent supernode (1-based, 0 for a root), 0-based index
    std::vector<int32_t> task_of;  // (ns) 0-based: the subtree root that runs s, or 0 when
                                   // s runs alone
    std::vector<int32_t> roots;    // subtree roots, largest subtree first
    std::vector<int64_t> member_start;  // (roots+1) starts into members
    std::vector<int32_t> members;       // supernodes of each subtree, ascending
    std::vector<int32_t> upper;         // supernodes that run alone, ascending
    std::vector<int32_t> children;      // (ns) 0-based: number of children of each supernode
    std::vector<char> big;              // (ns) 0-based: split its own work over the threads
};

// Parents from the factor's structure (the supernode of the first row below), subtree work,
// and the cut: a subtree runs whole when its work is at most total / (8 threads); a supernode
// above the cut splits its own work when it is above split_work operations.
void plan_ll_tree(const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, int32_t ns,
                  const Vec<int32_t>& sol2snode, const ll_update_lists& lists, int32_t threads,
                  ll_tree_plan& plan, double split_work = 4.0e7);

}  // namespace quarnel
