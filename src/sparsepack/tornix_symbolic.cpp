// George and Liu's symbolic factorisation for Sherman's compressed subscripts: a column reuses
// the subscripts of a merging column or of the block stored last whenever its structure matches.
#include "sparsepack/tornix_symbolic.h"

#include <algorithm>
#include <vector>

#include "sparsepack/tornix_core.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

namespace {

// Chains the rows of column k (distinct, all above k, the largest `last`; seen(r) = k marks
// them) in increasing order from rchlnk(k), ended by n+1. Few rows spread over a long range are
// sorted; otherwise the marks over k+1..last are read in order, which costs the range alone.
void link_sorted_rows(int32_t k, int32_t last, int32_t nrows, int32_t* rows,
                      const std::vector<int32_t>& seen, one_based<int32_t> rchlnk, int32_t np1) {
    int32_t m = k;
    if (int64_t{last} - k > 8 * int64_t{nrows}) {
        std::sort(rows, rows + nrows);
        for (int32_t i = 0; i < nrows; ++i) {
            rchlnk[m] = rows[i];
            m = rows[i];
        }
    } else {
        for (int32_t r = k + 1; r <= last; ++r) {
            if (seen[static_cast<size_t>(r)] != k) continue;
            rchlnk[m] = r;
            m = r;
        }
    }
    rchlnk[m] = np1;
}

}  // namespace

void SYMBOLIC_FACTOR(int32_t n, const int32_t* adj_start_p, const int32_t* adj_p,
                     const int32_t* perm_p, const int32_t* iperm_p, int32_t* lcol_start_p,
                     int32_t& maxlnz, int32_t* lsub_start_p, int32_t* lsub_p, int32_t& maxsub,
                     int32_t* link_p, int32_t* merge_p, int32_t* marker_p, int32_t& flag) {
    auto xadj = base1(adj_start_p);
    auto adjncy = base1(adj_p);
    auto perm = base1(perm_p);
    auto invp = base1(iperm_p);
    auto xlnz = base1(lcol_start_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto rchlnk = base1(link_p);   // sorted linked list of column k's rows, ended by n+1
    auto mrglnk = base1(merge_p);  // columns whose first subscript is k, chained
    auto marker = base1(marker_p);

    if (n <= 0) {
        maxlnz = 0;
        maxsub = 0;
        flag = 0;
        return;
    }
    int32_t nzbeg = 1;  // block of subscripts stored last: nzsub(nzbeg..nzend)
    int32_t nzend = 0;
    // Column starts are summed in 64-bit: a factor past the 4-byte range is held at the limit
    // (its maxlnz then fails the layout check) instead of wrapping.
    int64_t lnz = 1;
    xlnz[1] = 1;
    for (int32_t k = 1; k <= n; ++k) {
        mrglnk[k] = 0;
        marker[k] = 0;
    }
    // Rows of A(*,k) gathered and marked with k before they are chained in order: inserting
    // each into the sorted list from its head would cost the square of a dense column.
    std::vector<int32_t> seen(static_cast<size_t>(n) + 1, 0);
    std::vector<int32_t> rows(static_cast<size_t>(n));
    const int32_t np1 = n + 1;
    for (int32_t k = 1; k <= n; ++k) {
        int32_t knz = 0;
        const int32_t mrgk = mrglnk[k];
        bool mrkflg = false;
        marker[k] = k;
        if (mrgk != 0) marker[k] = marker[mrgk];
        xnzsub[k] = nzend;
        const int32_t node = perm[k];
        const int32_t jstrt = xadj[node];
        const int32_t jstop = xadj[node + 1] - 1;
        if (jstrt <= jstop) {
            // Rows of A(*,k) below the diagonal, each once (a neighbour listed twice, an entry
            // stored in both triangles, is taken once).
            int32_t nrows = 0;
            int32_t last = k;
            for (int32_t j = jstrt; j <= jstop; ++j) {
                const int32_t nabor = invp[adjncy[j]];
                if (nabor <= k || seen[static_cast<size_t>(nabor)] == k) continue;
                seen[static_cast<size_t>(nabor)] = k;
                rows[static_cast<size_t>(nrows++)] = nabor;
                last = std::max(last, nabor);
                if (marker[nabor] != marker[k]) mrkflg = true;
            }
            knz = nrows;
            const bool mass = !mrkflg && mrgk != 0 && mrglnk[mrgk] == 0;
            if (!mass) link_sorted_rows(k, last, nrows, rows.data(), seen, rchlnk, np1);

            bool placed = false;
            // Mass elimination: one merging column whose stored run holds every row of A.
            if (mass) {
                xnzsub[k] = xnzsub[mrgk] + 1;
                knz = xlnz[mrgk + 1] - (xlnz[mrgk] + 1);
                placed = true;
            }
            int32_t lmax = 0;
            if (!placed) {
                // Merge the structure of every column that affects column k; the longest one
                // gives the provisional start of k's subscripts.
                for (int32_t i = mrglnk[k]; i != 0; i = mrglnk[i]) {
                    const int32_t inz = xlnz[i + 1] - (xlnz[i] + 1);
                    const int32_t istrt = xnzsub[i] + 1;
                    const int32_t istop = xnzsub[i] + inz;
                    if (inz > lmax) {
                        lmax = inz;
                        xnzsub[k] = istrt;
                    }
                    int32_t rchm = k;
                    for (int32_t j = istrt; j <= istop; ++j) {
                        const int32_t nabor = nzsub[j];
                        int32_t m;
                        do {
                            m = rchm;
                            rchm = rchlnk[m];
                        } while (rchm < nabor);
                        if (rchm == nabor) continue;
                        ++knz;
                        rchlnk[m] = nabor;
                        rchlnk[nabor] = rchm;
                        rchm = nabor;
                    }
                }
                if (knz == lmax) placed = true;  // same rows as the longest merged column
            }
            if (!placed) {
                // Look for the structure in the block stored last; a match that runs past its
                // end is completed by storing the structure from the match on.
                bool store = true;
                if (nzbeg <= nzend) {
                    int32_t i = rchlnk[k];
                    // The block is increasing: the first place not below i, found by halving.
                    const int32_t* block = &nzsub[nzbeg];
                    const int32_t start =
                        nzbeg +
                        static_cast<int32_t>(
                            std::lower_bound(block, block + (nzend - nzbeg + 1), i) - block);
                    if (start <= nzend && nzsub[start] == i) {
                        xnzsub[k] = start;
                        bool mismatch = false;
                        for (int32_t j = start; j <= nzend; ++j) {
                            if (nzsub[j] != i) {
                                mismatch = true;
                                break;
                            }
                            i = rchlnk[i];
                            if (i > n) {
                                store = false;
                                break;
                            }
                        }
                        if (store && !mismatch) nzend = start - 1;
                    }
                }
                if (store) {
                    if (int64_t{nzend} + knz > maxsub) {
                        flag = 1;
                        return;
                    }
                    nzbeg = nzend + 1;
                    nzend += knz;
                    int32_t i = k;
                    for (int32_t j = nzbeg; j <= nzend; ++j) {
                        i = rchlnk[i];
                        nzsub[j] = i;
                        marker[i] = k;
                    }
                    xnzsub[k] = nzbeg;
                    marker[k] = k;
                }
            }
            // Column k will be needed by the column of its first subscript.
            if (knz > 1) {
                const int32_t i = nzsub[xnzsub[k]];
                mrglnk[k] = mrglnk[i];
                mrglnk[i] = k;
            }
        }
        lnz += knz;
        xlnz[k + 1] = static_cast<int32_t>(std::min(lnz, tornix_position_limit));
    }
    maxlnz = xlnz[n] - 1;
    maxsub = xnzsub[n];
    xnzsub[n + 1] = xnzsub[n];
    flag = 0;
}

void ETREE_PARENTS(int32_t n, int32_t* parent_p, const int32_t* lcol_start_p, const int32_t* lsub_p,
                   const int32_t* lsub_start_p) {
    auto parent = base1(parent_p);
    auto xlnz = base1(lcol_start_p);
    auto nzsub = base1(lsub_p);
    auto xnzsub = base1(lsub_start_p);
    for (int32_t k = 1; k <= n; ++k) {
        parent[k] = xlnz[k] < xlnz[k + 1] ? nzsub[xnzsub[k]] : 0;
    }
}

}  // namespace quarnel
