// Compressed-subscript structure of L: sorted linked insertion, merge lists, mass elimination,
// reuse of the last stored stretch, and the supernodal index arrays from the stored lists.
#include "supernodal/factor/compressed_subscripts.h"

#include <algorithm>

#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

void find_compressed_subscripts(int32_t n, const Vec<int32_t>& xadj, const Vec<int32_t>& adjncy,
                                int64_t& maxsub, Vec<int64_t>& colcnt,
                                const subscript_targets* targets, std::optional<int32_t> panel) {
    if (maxsub <= 0) {
        // The product is formed in double because ten times a 4-byte count can overflow 4 bytes.
        // xadj(n+1) = 51 gives 510, while 5 gives the minimum of 100.
        const double ten = 10.0 * (n >= 0 ? static_cast<double>(xadj(n + 1)) : 0.0);
        maxsub = std::max<int64_t>(100, static_cast<int64_t>(ten));
    }
    if (n < 1) {
        maxsub = 0;
        return;
    }
    // Being larger than every row number, the end mark stops each search of the list without a
    // separate test.
    const int64_t end = int64_t{n} + 1;  // end mark of the linked row list
    // rchlnk(k) is the first row of the current column's list and rchlnk(i) the row after i.
    // mrglnk(k) is the first child waiting for column k, and mrglnk of a child is its next
    // sibling.
    Vec<int64_t> xlnz(end, 0), xnzsub(end, 0), rchlnk(n, 0), mrglnk(n, 0), marker(n, 0);
    Vec<int64_t> nzsub(maxsub, 0);
    auto knz_of = [&](int64_t c) { return xlnz(c + 1) - xlnz(c); };

    int64_t nzbeg = 1, nzend = 0;
    xlnz(1) = 1;
    for (int32_t k = 1; k <= n; ++k) {
        int64_t knz = 0;
        const int64_t mrgk = mrglnk(k);
        bool mrkflg = false;
        // k takes over the mark of its first child. A neighbour with another mark is not known to
        // lie in that child's list, which rules out the shortcut below.
        marker(k) = mrgk != 0 ? marker(mrgk) : k;
        xnzsub(k) = nzend;
        // The graph is full, so a column without neighbours is isolated: no earlier column has it
        // as a row and there is nothing to merge.
        if (xadj(k) < xadj(k + 1)) {
            rchlnk(k) = end;
            for (int64_t j = xadj(k); j < xadj(k + 1); ++j) {
                const int32_t i = adjncy(j);
                if (i <= k) continue;
                int64_t m = k, rchm = rchlnk(k);
                while (rchm < i) {
                    m = rchm;
                    rchm = rchlnk(m);
                }
                if (rchm == i) continue;  // repeated neighbour
                ++knz;
                rchlnk(m) = i;
                rchlnk(i) = rchm;
                if (marker(i) != marker(k)) mrkflg = true;
            }
            bool placed = false;
            if (!mrkflg && mrgk != 0 && mrglnk(mrgk) == 0) {
                // One child covers all of k's own rows: its list less its first entry.
                xnzsub(k) = xnzsub(mrgk) + 1;
                // A child with rows 5, 7, 9 leaves its parent 5 the rows 7, 9: the start moves on
                // by one and the count falls to 2.
                knz = knz_of(mrgk) - 1;
                placed = true;
            }
            // lmax is the largest contribution of one child. If the merged count ends equal to it,
            // k has exactly that child's rows and shares its tail, to which xnzsub(k) already
            // points.
            int64_t lmax = 0;
            for (int64_t i = placed ? 0 : mrglnk(k); i != 0; i = mrglnk(i)) {
                const int64_t inz = knz_of(i) - 1;
                const int64_t jstrt = xnzsub(i) + 1, jstop = xnzsub(i) + inz;
                if (inz > lmax) {
                    lmax = inz;
                    xnzsub(k) = jstrt;
                }
                // Each child starts again at the head of k's list. Its rows ascend, so within one
                // child the search only moves forward.
                int64_t rchm = k;
                for (int64_t j = jstrt; j <= jstop; ++j) {
                    const int64_t nb = nzsub(j);
                    int64_t m = rchm;
                    rchm = rchlnk(m);
                    while (rchm < nb) {
                        m = rchm;
                        rchm = rchlnk(m);
                    }
                    if (rchm == nb) continue;
                    ++knz;
                    rchlnk(m) = nb;
                    rchlnk(nb) = rchm;
                    rchm = nb;
                }
            }
            if (!placed && knz != lmax) {
                // Reuse the last stored stretch when k's list is its head or extends it.
                bool fresh = true;
                if (nzbeg <= nzend) {
                    int64_t i = rchlnk(k), jstrt = nzbeg;
                    while (jstrt <= nzend && nzsub(jstrt) < i) ++jstrt;
                    if (jstrt <= nzend && nzsub(jstrt) == i) {
                        xnzsub(k) = jstrt;
                        bool mismatch = false;
                        for (int64_t j = jstrt; j <= nzend; ++j) {
                            // If k's list ends first, the stretch already holds it and nothing is
                            // stored. If the stretch ends first without a mismatch, k's list
                            // extends it.
                            if (nzsub(j) != i) {
                                mismatch = true;
                                break;
                            }
                            i = rchlnk(i);
                            if (i > n) {
                                fresh = false;
                                break;
                            }
                        }
                        // Stepping back lets k overwrite the overlap with equal values. With 4, 6,
                        // 9 stored and 6, 9, 12 wanted, storage becomes 4, 6, 9, 12 and earlier
                        // columns still read their own rows.
                        if (fresh && !mismatch) nzend = jstrt - 1;
                    }
                }
                if (fresh) {
                    nzbeg = nzend + 1;
                    nzend += knz;
                    if (nzend > nzsub.size()) {
                        int64_t len = nzsub.size();
                        while (len < nzend) {
                            // At least one is added because half of a length of 1 rounds down to
                            // nothing.
                            len = std::max(len + 1, static_cast<int64_t>(1.5 * len));
                        }
                        Vec<int64_t> grown(len, 0);
                        std::copy(nzsub.begin(), nzsub.end(), grown.begin());
                        nzsub = std::move(grown);
                    }
                    int64_t i = k;
                    for (int64_t j = nzbeg; j <= nzend; ++j) {
                        i = rchlnk(i);
                        nzsub(j) = i;
                        // The mark tells a later parent which rows came from this stretch.
                        marker(i) = k;
                    }
                    xnzsub(k) = nzbeg;
                    marker(k) = k;
                }
            }
            // A single row is the parent itself, so such a column has nothing to hand on. k's own
            // children were merged above, so mrglnk(k) is free to serve as its sibling link.
            if (knz > 1) {
                // k's structure flows into its parent, the first row below it.
                const int64_t i = nzsub(xnzsub(k));
                mrglnk(k) = mrglnk(i);
                mrglnk(i) = k;
            }
        }
        xlnz(k + 1) = xlnz(k) + knz;
        colcnt(k) = knz + 1;
    }
    // Column n has no rows below and no waiting child, so its start is still nzend, the number of
    // subscripts stored.
    maxsub = xnzsub(n);
    xnzsub(end) = xnzsub(n);

    if (targets == nullptr || targets->snode == nullptr || targets->EXTLNZ == nullptr ||
        targets->XBSUB == nullptr || targets->BSUB == nullptr || targets->sol2snode == nullptr) {
        return;
    }
    const int32_t ns = targets->ns;
    const Vec<int32_t>& snode = *targets->snode;
    Vec<int64_t>& EXTLNZ = *targets->EXTLNZ;
    Vec<int64_t>& XBSUB = *targets->XBSUB;
    Vec<int32_t>& BSUB = *targets->BSUB;
    Vec<int32_t>& sol2snode = *targets->sol2snode;
    XBSUB(1) = 1;
    EXTLNZ(1) = 1;
    for (int32_t s = 1; s <= ns; ++s) {
        const int32_t f = snode(s), nc = snode(s + 1) - f;
        for (int32_t j = f; j < f + nc; ++j) sol2snode(j) = s;
        const int64_t nr = knz_of(f) + 1 - nc;
        for (int64_t t = 0; t < nr; ++t) {
            // The first nc - 1 rows of column f are the supernode's other columns. For f = 4, nc =
            // 3 and rows 5, 6, 9, 12, nr is 2 and BSUB receives 9 and 12.
            BSUB(XBSUB(s) + t) = static_cast<int32_t>(nzsub(xnzsub(f) + nc - 1 + t));
        }
        XBSUB(s + 1) = XBSUB(s) + std::max<int64_t>(nr, 0);
        if (panel) {
            const int32_t P = *panel;
            int64_t size = colcnt(f) * nc;
            if (nr <= 0 && nc > P) {
                const int64_t nb = (int64_t{nc} + P - 1) / P;
                // A root of 10 columns with P = 4 has nb = 3 panels and takes 16 * 6 = 96 places.
                size = int64_t{P} * P * (nb * (nb + 1) / 2);
            }
            EXTLNZ(s + 1) = EXTLNZ(s) + size;
        } else {
            // xlnz leaves diagonals out, so the f - 1 earlier ones are added: with 3 and 2 rows
            // below columns 1 and 2, xlnz(3) = 6 and column 3 starts at 8.
            EXTLNZ(s) = xlnz(f) + f - 1;
        }
    }
    if (!panel) EXTLNZ(ns + 1) = xlnz(end) + n;
}

}  // namespace quarnel
