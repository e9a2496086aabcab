// Maximal supernodes, supernodal tree, splits, factor sizes and the fill of the structure.
#include "supernodal/factor/supernode_partition.h"

#include <cmath>

#include "base/console.h"
#include "supernodal/factor/row_indices.h"

namespace quarnel {

namespace {

// Values of a supernode's block: panel layout when it has no rows below and more than P
// columns, else nrows x ncols with nrows = colcnt of its first column.
int64_t block_size(int64_t e, int64_t nc, int32_t P) {
    // With e = nc = 5 and P = 2 the block has no rows below and is wider than a panel: 3 panels
    // hold 4 * 6 = 24 values, against 25 in the column layout.
    if (is_panel_supernode(e - nc, nc, P)) return panel_block_size(panel_count(nc, P), P);
    return e * nc;
}

}  // namespace

void find_maximal_supernode(int32_t neq, const Vec<int32_t>& etree, const Vec<int64_t>& colcnt,
                            int32_t& ns, Vec<int32_t>* snode) {
    int32_t count = 0;
    if (snode) (*snode)(1) = 1;
    for (int32_t d = 1; d <= neq;) {
        // Counts are compared with the first column d rather than the previous one: each column
        // already accepted lowered the count by one. With etree = (2,3,5,5,0) and colcnt =
        // (4,3,2,2,1), d = 1 grows to i = 3 and stops because etree(3) is 5, so snode becomes
        // (1,4,6) and ns = 2.
        int32_t i = 1;
        while (d + i <= neq && etree(d + i - 1) == d + i && colcnt(d + i) + i == colcnt(d)) ++i;
        ++count;
        // Writes the start of the next supernode, so the last pass leaves the closing entry
        // snode(ns+1) = neq+1.
        if (snode) (*snode)(count + 1) = d + i;
        d += i;
    }
    ns = count;
}

void count_maximal_supernodes(int32_t neq, const Vec<int32_t>& etree, const Vec<int64_t>& colcnt,
                              int32_t& ns) {
    find_maximal_supernode(neq, etree, colcnt, ns, nullptr);
}

void check_supernodal_structure(int32_t ns, const Vec<int32_t>& snode, int32_t& ierr) {
    ierr = 0;
    for (int32_t s = 1; s <= ns; ++s) {
        if (snode(s) >= snode(s + 1)) {
            console_line("ERROR: snode is not sorted and/or has duplicate data.");
            ierr = s;
            return;
        }
    }
}

void find_supernodal_etree_v1(const Vec<int32_t>& etree, int32_t ns, const Vec<int32_t>& snode,
                              Vec<int32_t>& snode_etree) {
    for (int32_t s = 1; s < ns; ++s) {
        // Inside a supernode etree just points to the next column, so its last column is the one
        // whose parent lies outside.
        const int32_t p = etree(snode(s + 1) - 1);
        // The search can start at s because a parent column is larger than its child. For a root p
        // = 0 is below every first column, so hi sinks under lo and t stays 0.
        int32_t lo = s, hi = ns, t = 0;
        while (lo <= hi) {
            const int32_t mid = (lo + hi) / 2;
            if (p < snode(mid)) {
                hi = mid - 1;
            } else if (p >= snode(mid + 1)) {
                lo = mid + 1;
            } else {
                if (mid >= 1 && mid <= ns) t = mid;
                break;
            }
        }
        snode_etree(s) = t;
    }
    if (ns >= 1) snode_etree(ns) = 0;
}

void find_supernodal_etree_scan(const Vec<int32_t>& etree, int32_t ns, const Vec<int32_t>& snode,
                                Vec<int32_t>& snode_etree) {
    for (int32_t s = 1; s < ns; ++s) {
        const int32_t p = etree(snode(s + 1) - 1);
        int32_t t = 0;
        if (p != 0) {
            for (int32_t c = s; c <= ns; ++c) {
                if (snode(c) <= p && p < snode(c + 1)) {
                    t = c;
                    break;
                }
            }
        }
        snode_etree(s) = t;
    }
    if (ns >= 1) snode_etree(ns) = 0;
}

void measure_supernodal_factor(int32_t /*neq*/, const Vec<int64_t>& colcnt, int32_t ns,
                               const Vec<int32_t>& snode, int32_t P, int64_t& nLNZ, int64_t& nsnrow,
                               int64_t& nBSUB) {
    nLNZ = 0;
    nsnrow = 0;
    nBSUB = 0;
    for (int32_t s = 1; s <= ns; ++s) {
        const int64_t nc = snode(s + 1) - snode(s);
        const int64_t e = colcnt(snode(s));
        nBSUB += e - nc;
        nsnrow += e;
        // In the column layout the block is a full rectangle: nc = 3 and e = 5 take 15 values,
        // though the three columns have only 5 + 4 + 3 = 12 rows in L.
        nLNZ += block_size(e, nc, P);
    }
}

void split_supernodes(int32_t ns, const Vec<int32_t>& snode, const Vec<int32_t>& snode_etree,
                      int32_t T, int32_t& ntarget, int32_t& splns, Vec<int32_t>* new_snode) {
    ntarget = 0;
    splns = 0;
    for (int32_t s = 1; s <= ns; ++s) {
        const int32_t nc = snode(s + 1) - snode(s);
        // T must be at least 1. The sum is formed in 64 bits so that a large T cannot overflow it.
        // With nc = 10 and T = 4, k = 3 and the chunks start at f, f+4 and f+8.
        const int32_t k = snode_etree(s) > 0 ? static_cast<int32_t>((int64_t{nc} + T - 1) / T) : 1;
        if (k > 1) ++ntarget;
        for (int32_t chunk = 0; chunk < k; ++chunk) {
            ++splns;
            if (new_snode) (*new_snode)(splns) = snode(s) + chunk * T;
        }
    }
    if (new_snode) (*new_snode)(splns + 1) = snode(ns + 1);
}

void count_supernode_splits(int32_t ns, const Vec<int32_t>& snode, const Vec<int32_t>& snode_etree,
                            int32_t T, int32_t& ntarget, int32_t& splns) {
    split_supernodes(ns, snode, snode_etree, T, ntarget, splns, nullptr);
}

void fill_supernodal_structure(int32_t /*neq*/, const Vec<int64_t>& colcnt, int32_t ns,
                               const Vec<int32_t>& snode, Vec<int64_t>& EXTLNZ, Vec<int64_t>& XBSUB,
                               Vec<int32_t>& BSUB, Vec<int32_t>& sol2snode, int32_t P,
                               const Vec<row_indices_entry>& row_indices) {
    EXTLNZ(1) = 1;
    XBSUB(1) = 1;
    for (int32_t s = 1; s <= ns; ++s) {
        const int32_t f = snode(s);
        const int32_t nc = snode(s + 1) - f;
        const int64_t e = colcnt(f);
        const int64_t nr = e - nc;
        // P must be the value given to measure_supernodal_factor, otherwise EXTLNZ(ns+1)-1 differs
        // from nLNZ and the symbolic step stops with an overflow status.
        EXTLNZ(s + 1) = EXTLNZ(s) + block_size(e, nc, P);
        if (nr >= 1) {
            const int32_t* rows = column_rows(row_indices, f);
            // The first nc rows of the list are the supernode's own columns and are skipped. For f
            // = 4, nc = 2 and rows 4, 5, 8, 9, the first stored row is rows[2] = 8.
            for (int64_t k = 1; k <= nr; ++k) BSUB(XBSUB(s) + k - 1) = rows[nc + k - 1];
        }
        XBSUB(s + 1) = XBSUB(s) + (nr > 0 ? nr : 0);
        for (int32_t j = f; j < f + nc; ++j) sol2snode(j) = s;
    }
}

}  // namespace quarnel
