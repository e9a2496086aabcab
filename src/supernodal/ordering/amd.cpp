// Approximate minimum degree: the core written once over the integer width, its 4- and 8-byte
// instances and the front ends that size the workspace and hand over the graph.
#include "supernodal/ordering/amd.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "supernodal/ordering/quotient_graph.h"

namespace quarnel {

namespace {

// Orders a graph by repeatedly eliminating a node of lowest approximate degree, keeping eliminated
// nodes as elements of a quotient graph. For each pivot, scan 1 measures how much of the
// neighbouring elements lies outside the pivot's pattern, scan 2 turns that into new degrees and
// hash keys, and the survivors return to the degree lists. Variables of the current pattern carry
// negated weights in nv until the lists are restored, and the scans rely on that sign. The front
// ends size the workspace, load the graph and move to 8-byte integers when positions outgrow 4
// bytes.
template <class Int>
void amd_core(Int n, Int iwlen, Int* list_start, Int& pfree, Int* list_len, Int* workspace,
              Int* super_size, Int* elem_count, Int* prev_link, Int& compress_count,
              Int* approx_degree, Int* degree_head, Int* next_link, Int* mark) {
    if (qg::nothing_to_order(n, pfree, compress_count)) return;
    qg::graph<Int> g = qg::bind_graph(n, iwlen, list_start, pfree, list_len, workspace, super_size,
                                      elem_count, prev_link, approx_degree, next_link, mark);
    const qg::ix1<Int> head{degree_head};
    // At least 1, so the modulo below also works for n = 1. Keys run from 1 to hmod and therefore
    // fit head, which the hash buckets share with the degree lists.
    const Int hmod = std::max<Int>(1, n - 1);
    Int mindeg = 1, nel = 0, dmax = 0;

    qg::init_nodes(g);
    for (Int i = 1; i <= n; ++i) head(i) = 0;
    // Degree lists; nodes without neighbours are eliminated at once, in index order.
    for (Int i = 1; i <= n; ++i) {
        const Int deg = g.degree(i);
        if (deg > 0) {
            qg::list_push(g, head, i, deg);
        } else {
            qg::eliminate_isolated(g, i, nel);
        }
    }

    while (nel < n) {
        // Pivot: front of the lowest non-empty degree list.
        Int deg = 0;
        const Int me = qg::lowest_front(head, mindeg, n, deg);
        qg::pop_front(g, head, me, deg);

        // The callback finds the list of i through degree(i), so that value must still be the one
        // i was pushed under.
        qg::pivot<Int> pv =
            qg::start_element(g, me, nel, [&](Int i) { qg::list_unlink(g, head, i, g.degree(i)); });
        const Int pme1 = pv.pme1, pme2 = pv.pme2;

        // Scan 1: w(e) - wflg becomes the weight of element e outside the new pattern.
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int eln = g.elen(i);
            if (eln <= 0) continue;
            const Int nvi = -g.nv(i);
            for (Int p = g.pe(i); p <= g.pe(i) + eln - 1; ++p) {
                const Int e = g.iw(p);
                Int we = g.w(e);
                // A value at or above wflg means e was already met for this pivot. With wflg = 10,
                // degree(e) = 7 and pattern variables of weight 2 and 3, w(e) becomes 15, then 12,
                // leaving 2 outside the pattern. Zero marks an absorbed element and stays zero.
                if (we >= g.wflg) {
                    we -= nvi;
                } else if (we != 0) {
                    we = g.degree(e) + g.wflg - nvi;
                }
                g.w(e) = we;
            }
        }

        // Scan 2: degree update, aggressive absorption, mass elimination and hashing.
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int p1 = g.pe(i);
            const Int p2 = p1 + g.elen(i) - 1;
            // The run is compacted in place: pn never passes the read position, so no unread entry
            // is lost.
            Int pn = p1;
            int64_t hash = 0;
            Int deg_i = 0;
            for (Int p = p1; p <= p2; ++p) {
                const Int e = g.iw(p);
                const Int we = g.w(e);
                if (we == 0) continue;
                const Int dext = we - g.wflg;
                if (dext > 0) {
                    deg_i += dext;
                    g.iw(pn++) = e;
                    hash += e;
                } else if (dext == 0) {
                    // Nothing of e lies outside the new pattern, so me absorbs it even though e
                    // need not be adjacent to the pivot.
                    g.pe(e) = -me;
                    g.w(e) = 0;
                }
            }
            g.elen(i) = pn - p1 + 1;
            const Int p3 = pn;
            const Int p4 = p1 + g.len(i);
            for (Int p = p2 + 1; p < p4; ++p) {
                const Int j = g.iw(p);
                const Int nvj = g.nv(j);
                // A negative weight means j is in the new pattern, which me already covers; zero
                // means j is no longer a variable of its own. Both drop out of the run.
                if (nvj > 0) {
                    deg_i += nvj;
                    g.iw(pn++) = j;
                    hash += j;
                }
            }
            if (deg_i == 0) {
                // Nothing outside the new element: i is eliminated together with me.
                qg::absorb_into_pivot(g, pv, i, nel);
            } else {
                // This is the part outside the new element; the pivot's own share is added when i
                // returns to the lists.
                g.degree(i) = std::min(g.degree(i), deg_i);
                qg::rewrite_run(g, i, me, p1, p3, pn);
                qg::hash_insert(g, head, i, static_cast<Int>(hash % hmod) + 1);
            }
        }
        // Scan 1 needs weights left by this pivot to lie below wflg next time, or it would take
        // them for fresh ones.
        qg::advance_stamp(g, pv, dmax);

        qg::detect_supervariables(
            g, head, pme1, pme2, [](Int) { return true; }, [](Int, Int) {});

        // Restore the weights, put the survivors back into the degree lists, compact the pattern.
        Int p = pme1;
        const Int nleft = n - nel;
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int nvi = -g.nv(i);
            if (nvi <= 0) continue;
            g.nv(i) = nvi;
            // Two upper bounds: the outside part plus the rest of the pattern, and the nodes still
            // left. With degree 4, degme 6, nvi 2 and nleft 7 they are 8 and 5, so d = 5.
            const Int d = std::min(g.degree(i) + pv.degme - nvi, nleft - nvi);
            qg::list_push(g, head, i, d);
            // A survivor may land below the last pivot's degree, and the search for the lowest
            // list starts from mindeg.
            mindeg = std::min(mindeg, d);
            g.degree(i) = d;
            g.iw(p++) = i;
        }
        qg::close_element(g, pv, p);
    }

    qg::finish(g, pfree, compress_count);
}

}  // namespace

void amd_core4(int32_t n, int32_t iwlen, int32_t* list_start, int32_t& pfree, int32_t* list_len,
               int32_t* workspace, int32_t* super_size, int32_t* elem_count, int32_t* prev_link,
               int32_t& compress_count, int32_t* approx_degree, int32_t* degree_head,
               int32_t* next_link, int32_t* mark) {
    amd_core<int32_t>(n, iwlen, list_start, pfree, list_len, workspace, super_size, elem_count,
                      prev_link, compress_count, approx_degree, degree_head, next_link, mark);
}

void amd_core8(int64_t n, int64_t iwlen, int64_t* list_start, int64_t& pfree, int64_t* list_len,
               int64_t* workspace, int64_t* super_size, int64_t* elem_count, int64_t* prev_link,
               int64_t& compress_count, int64_t* approx_degree, int64_t* degree_head,
               int64_t* next_link, int64_t* mark) {
    amd_core<int64_t>(n, iwlen, list_start, pfree, list_len, workspace, super_size, elem_count,
                      prev_link, compress_count, approx_degree, degree_head, next_link, mark);
}

int64_t amd_workspace_length(int64_t n, int64_t c) {
    const double q = std::trunc(1.25 * static_cast<double>(c));
    const int64_t elbow = q <= static_cast<double>(std::numeric_limits<int32_t>::max())
                              ? static_cast<int64_t>(q)
                              : std::numeric_limits<int32_t>::min();
    return std::max(c + 2 * n, elbow);
}

void amd_order8(int32_t n, Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& perm,
                Vec<int32_t>& iperm) {
    if (n < 1) return;
    const int64_t c = gia(n + 1);
    const int64_t iwlen = amd_workspace_length(n, c);
    Vec<int64_t> iw(iwlen, 0), len(n, 0), nv(n, 0), elen(n, 0), last(n, 0), degree(n, 0),
        head(n, 0), next(n, 0), w(n, 0);
    qg::load_runs(n, gia, gja, len, iw);
    int64_t pfree = c, ncmpa = 0;
    amd_core8(n, iwlen, gia.data(), pfree, len.data(), iw.data(), nv.data(), elen.data(),
              last.data(), ncmpa, degree.data(), head.data(), next.data(), w.data());
    // Positions and node numbers are at most n, so narrowing them loses nothing.
    for (int32_t k = 1; k <= n; ++k) {
        perm(k) = static_cast<int32_t>(last(k));
        iperm(k) = static_cast<int32_t>(elen(k));
    }
}

void order_amd4(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                Vec<int32_t>& iperm) {
    if (n < 1) return;
    const int32_t pfree0 = xadj(n + 1);
    const int64_t iwlen = amd_workspace_length(n, pfree0);
    // The pointers can fit 4 bytes while the workspace does not: c = 2147000000 with n = 500000
    // needs 2148000000 positions.
    if (iwlen > std::numeric_limits<int32_t>::max()) {
        qg::order_widened(n, xadj, adjncy, perm, iperm, amd_order8);
        return;
    }
    Vec<int32_t> iw(iwlen, 0), len(n, 0), degree(n, 0), nv(n, 0), next(n, 0), head(n, 0), w(n, 0);
    qg::load_runs(n, xadj, adjncy, len, iw);
    int32_t pfree = pfree0, ncmpa = 0;
    // iperm and perm serve as elem_count and prev_link, so the core leaves the finished ordering
    // in them without a copy.
    amd_core4(n, static_cast<int32_t>(iwlen), xadj.data(), pfree, len.data(), iw.data(), nv.data(),
              iperm.data(), perm.data(), ncmpa, degree.data(), head.data(), next.data(), w.data());
}

}  // namespace quarnel
