// Entries that end the run, the 8-byte MMD placeholder, the supernode partition with its map,
// the merge of a sorted list into a sorted chain, and one record of the row-index structure.
#include "supernodal/ordering/ordering_remnants.h"

#include "base/console.h"
#include "base/stop.h"

namespace quarnel {

// Collects independent routines that share no state and need no order of calls among themselves.
// Two print a message and stop with an error status, and a third prints an error but returns with
// identity arrays. The rest are single-pass helpers that split columns into supernodes, thread
// sorted entries into a linked chain, and fill one row-index record.
void order_amdpre0(int32_t n, const Vec<int32_t>& xadj, const Vec<int32_t>& adjncy,
                   Vec<int32_t>& perm, Vec<int32_t>& iperm) {
    (void)n;
    (void)xadj;
    (void)adjncy;
    // The size tests let empty arrays through, since the run ends here in any case.
    if (perm.size() >= 1) perm(1) = 0;
    if (iperm.size() >= 1) iperm(1) = 0;
    console_line("original amdpre:");
    console_line("Not supported in this version.");
    stop(1);
}

void get_size_for_graph(int32_t n, int32_t nnz) {
    (void)n;
    (void)nnz;
    console_line("This function (get_size_for_graph) is obsolete.");
    console_line("You have to use new function [get_size_for_graph_robust(n,ia,ja) ].");
    stop(1);
}

void GENMMD8(int64_t n, const Vec<int64_t>& xadj, const Vec<int64_t>& adjncy, Vec<int64_t>& fourth,
             Vec<int64_t>& fifth, int64_t sixth, int64_t* seventh) {
    (void)xadj;
    (void)adjncy;
    (void)sixth;
    console_line("ERROR: GENMMD8 is not implemented yet.");
    for (int64_t i = 1; i <= n; ++i) {
        fourth(i) = i;
        fifth(i) = i;
    }
    if (seventh) *seventh = 1;
}

void find_supernodes_with_map(int32_t n, const Vec<int32_t>& parent, const Vec<int64_t>& count,
                              int32_t& ns, Vec<int32_t>* snode, Vec<int32_t>* sol2snode) {
    ns = 0;
    int32_t f = 1;
    if (snode) (*snode)(1) = 1;
    while (f <= n) {
        ++ns;
        // The test compares with count(f) of the first column, not with the previous column. With
        // f = 1, parents 2, 3, 4 and counts 5, 4, 3, 3, columns 1..3 join; column 4 would need
        // count 2 and starts the next supernode.
        int32_t j = f;
        while (j + 1 <= n && parent(j) == j + 1 && count(j + 1) == count(f) - (j + 1 - f)) ++j;
        // The map is filled when both outputs are given; sol2snode without snode stays unwritten.
        if (sol2snode && snode) {
            for (int32_t k = f; k <= j; ++k) (*sol2snode)(k) = ns;
        }
        f = j + 1;
        if (snode) (*snode)(ns + 1) = f;
    }
}

void merge_into_link_list(int32_t m, const Vec<int32_t>& list, int32_t unused, int32_t start,
                          Vec<int32_t>& link) {
    (void)unused;
    int32_t p = start;
    for (int32_t k = 1; k <= m; ++k) {
        const int32_t e = list(k);
        if (e < start) continue;
        int32_t q = p;
        // When e equals p, q stays at p and the link step below is skipped, so a repeated entry
        // leaves the chain alone. Otherwise the walk stops at the first node not below e: on 1, 4,
        // 9 the entry 6 lands between 4 and 9.
        if (e > p) {
            q = link(p);
            while (e > q) {
                p = q;
                q = link(q);
            }
        }
        if (e != q) {
            link(p) = e;
            link(e) = q;
        }
        p = e;
    }
}

void set_row_indices_entry(Vec<row_indices_entry>& row_indices, int32_t j, int32_t count,
                           const Vec<int32_t>& list, int32_t& status) {
    row_indices_entry& r = row_indices(j);
    r.count = count;
    r.list = Vec<int32_t>(count > 0 ? count : 0);
    for (int32_t k = 1; k <= count; ++k) r.list(k) = list(k);
    status = 1;
}

}  // namespace quarnel
