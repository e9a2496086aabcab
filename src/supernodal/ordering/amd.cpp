// Approximate minimum degree: the core written once over the integer width, its 4- and 8-byte
// instances and the front ends that size the workspace and hand over the graph.
#include "supernodal/ordering/amd.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "supernodal/ordering/quotient_graph.h"

namespace quarnel {

namespace {

template <class Int>
void amd_core(Int n, Int iwlen, Int* list_start, Int& pfree, Int* list_len, Int* workspace,
              Int* super_size, Int* elem_count, Int* prev_link, Int& compress_count,
              Int* approx_degree, Int* degree_head, Int* next_link, Int* mark) {
    compress_count = 0;
    if (n <= 0) {
        pfree = pfree - 1;
        return;
    }
    qg::graph<Int> g;
    g.n = n;
    g.iwlen = iwlen;
    g.pe = {list_start};
    g.len = {list_len};
    g.iw = {workspace};
    g.nv = {super_size};
    g.elen = {elem_count};
    g.last = {prev_link};
    g.next = {next_link};
    g.degree = {approx_degree};
    g.w = {mark};
    g.pfree = pfree;
    g.mem = g.maxmem = pfree - 1;
    const qg::ix1<Int> head{degree_head};
    const Int hmod = std::max<Int>(1, n - 1);
    Int mindeg = 1, nel = 0, dmax = 0;

    for (Int i = 1; i <= n; ++i) {
        g.last(i) = 0;
        g.next(i) = 0;
        head(i) = 0;
        g.nv(i) = 1;
        g.w(i) = 1;
        g.elen(i) = 0;
        g.degree(i) = g.len(i);
    }
    // Degree lists; nodes without neighbours are eliminated at once, in index order.
    for (Int i = 1; i <= n; ++i) {
        const Int deg = g.degree(i);
        if (deg > 0) {
            const Int inext = head(deg);
            if (inext != 0) g.last(inext) = i;
            g.next(i) = inext;
            head(deg) = i;
        } else {
            ++nel;
            g.elen(i) = -nel;
            g.pe(i) = 0;
            g.w(i) = 0;
        }
    }

    while (nel < n) {
        // Pivot: front of the lowest non-empty degree list.
        Int deg = mindeg, me = 0;
        for (; deg <= n; ++deg) {
            me = head(deg);
            if (me > 0) break;
        }
        mindeg = deg;
        const Int inext = g.next(me);
        if (inext != 0) g.last(inext) = 0;
        head(deg) = inext;

        const Int elenme = g.elen(me);
        g.elen(me) = -(nel + 1);
        Int nvpiv = g.nv(me);
        nel += nvpiv;
        g.nv(me) = -nvpiv;
        Int degme = 0;

        Int pme1 = 0, pme2 = 0;
        bool at_end = false;
        qg::construct_element(g, me, elenme, degme, pme1, pme2, at_end, [&](Int i) {
            const Int ilast = g.last(i), inx = g.next(i);
            if (inx != 0) g.last(inx) = ilast;
            if (ilast != 0) {
                g.next(ilast) = inx;
            } else {
                head(g.degree(i)) = inx;
            }
        });
        g.degree(me) = degme;
        g.pe(me) = pme1;
        g.len(me) = pme2 - pme1 + 1;
        qg::reset_marks_if_needed(g);

        // Scan 1: w(e) - wflg becomes the weight of element e outside the new pattern.
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int eln = g.elen(i);
            if (eln <= 0) continue;
            const Int nvi = -g.nv(i);
            for (Int p = g.pe(i); p <= g.pe(i) + eln - 1; ++p) {
                const Int e = g.iw(p);
                Int we = g.w(e);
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
                if (nvj > 0) {
                    deg_i += nvj;
                    g.iw(pn++) = j;
                    hash += j;
                }
            }
            if (deg_i == 0) {
                // Nothing outside the new element: i is eliminated together with me.
                g.pe(i) = -me;
                const Int nvi = -g.nv(i);
                degme -= nvi;
                nvpiv += nvi;
                nel += nvi;
                g.nv(i) = 0;
                g.elen(i) = 0;
            } else {
                g.degree(i) = std::min(g.degree(i), deg_i);
                qg::rewrite_run(g, i, me, p1, p3, pn);
                qg::hash_insert(g, head, i, static_cast<Int>(hash % hmod) + 1);
            }
        }
        g.degree(me) = degme;
        dmax = std::max(dmax, degme);
        g.wflg += dmax;
        qg::reset_marks_if_needed(g);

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
            const Int d = std::min(g.degree(i) + degme - nvi, nleft - nvi);
            const Int front = head(d);
            if (front != 0) g.last(front) = i;
            g.next(i) = front;
            g.last(i) = 0;
            head(d) = i;
            mindeg = std::min(mindeg, d);
            g.degree(i) = d;
            g.iw(p++) = i;
        }
        g.nv(me) = nvpiv + degme;
        g.len(me) = p - pme1;
        if (g.len(me) == 0) {
            g.pe(me) = 0;
            g.w(me) = 0;
        }
        if (at_end) {
            const Int built = pme2 - pme1 + 1;
            g.pfree = p;
            g.mem = g.mem - built + g.len(me);
        }
    }

    qg::number_nodes(g);
    pfree = g.maxmem;
    compress_count = g.ncmpa;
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
    for (int32_t i = 1; i <= n; ++i) len(i) = gia(i + 1) - gia(i);
    for (int64_t p = 1; p <= c - 1; ++p) iw(p) = gja(p);
    int64_t pfree = c, ncmpa = 0;
    amd_core8(n, iwlen, gia.data(), pfree, len.data(), iw.data(), nv.data(), elen.data(),
              last.data(), ncmpa, degree.data(), head.data(), next.data(), w.data());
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
    if (iwlen > std::numeric_limits<int32_t>::max()) {
        // The positions of the workspace need 8 bytes; the 8-byte core orders identically.
        Vec<int64_t> gia(static_cast<int64_t>(n) + 1);
        for (int32_t i = 1; i <= n + 1; ++i) gia(i) = xadj(i);
        amd_order8(n, gia, adjncy, perm, iperm);
        for (int32_t i = 1; i <= n; ++i) xadj(i) = static_cast<int32_t>(gia(i));
        return;
    }
    Vec<int32_t> iw(iwlen, 0), len(n, 0), degree(n, 0), nv(n, 0), next(n, 0), head(n, 0), w(n, 0);
    for (int32_t i = 1; i <= n; ++i) len(i) = xadj(i + 1) - xadj(i);
    for (int32_t p = 1; p <= pfree0 - 1; ++p) iw(p) = adjncy(p);
    int32_t pfree = pfree0, ncmpa = 0;
    amd_core4(n, static_cast<int32_t>(iwlen), xadj.data(), pfree, len.data(), iw.data(), nv.data(),
              iperm.data(), perm.data(), ncmpa, degree.data(), head.data(), next.data(), w.data());
}

}  // namespace quarnel
