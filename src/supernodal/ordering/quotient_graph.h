// Quotient-graph machinery shared by the minimum-degree and minimum-fill cores (internal): set-up,
// element construction with compression, supervariable detection, list links, final numbering.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/array.h"

namespace quarnel::qg {

// 1-based view of a caller's array: a(i) is p[i-1] (p points at element 1).
template <class T>
struct ix1 {
    T* p;
    T& operator()(int64_t i) const { return p[i - 1]; }
};
// 0-based view: a(i) is p[i] (the score buckets of minimum fill start at 0).
template <class T>
struct ix0 {
    T* p;
    T& operator()(int64_t i) const { return p[i]; }
};

// One elimination: the per-node arrays (n entries, 1-based), the workspace and its counters.
// The names follow the core arguments: pe = list_start, len = list_len, iw = workspace,
// nv = super_size, elen = elem_count, last = prev_link, degree = approx_degree,
// next = next_link, w = mark.
template <class Int>
struct graph {
    Int n = 0;
    Int iwlen = 0;
    ix1<Int> pe, len, iw, nv, elen, last, next, degree, w;
    Int pfree = 0;   // first free position of iw
    Int ncmpa = 0;   // compressions
    Int wflg = 2;    // mark stamp
    Int mem = 0;     // workspace in use (runs plus elements built at the end)
    Int maxmem = 0;  // its peak
};

// The graph over a core's arguments; the workspace holds pfree - 1 entries at the start.
template <class Int>
graph<Int> bind_graph(Int n, Int iwlen, Int* pe, Int pfree, Int* len, Int* iw, Int* nv, Int* elen,
                      Int* last, Int* degree, Int* next, Int* w) {
    graph<Int> g;
    g.n = n;
    g.iwlen = iwlen;
    g.pe = {pe};
    g.len = {len};
    g.iw = {iw};
    g.nv = {nv};
    g.elen = {elen};
    g.last = {last};
    g.next = {next};
    g.degree = {degree};
    g.w = {w};
    g.pfree = pfree;
    g.mem = g.maxmem = pfree - 1;
    return g;
}

// An empty graph: nothing to order, the workspace peak is pfree - 1. Returns whether it was.
template <class Int>
inline bool nothing_to_order(Int n, Int& pfree, Int& compress_count) {
    compress_count = 0;
    if (n > 0) return false;
    pfree = pfree - 1;
    return true;
}

// Every node a single unlinked variable of mark 1 whose degree is its run length.
template <class Int>
inline void init_nodes(graph<Int>& g) {
    for (Int i = 1; i <= g.n; ++i) {
        g.last(i) = 0;
        g.next(i) = 0;
        g.w(i) = 1;
        g.elen(i) = 0;
        g.nv(i) = 1;
        g.degree(i) = g.len(i);
    }
}

// A node without neighbours is eliminated at once, as the next element.
template <class Int>
inline void eliminate_isolated(graph<Int>& g, Int i, Int& nel) {
    ++nel;
    g.elen(i) = -nel;
    g.pe(i) = 0;
    g.w(i) = 0;
}

// Puts i at the front of list `key` (a degree list or a score bucket).
template <class Int, class Head>
inline void list_push(graph<Int>& g, Head head, Int i, Int key) {
    const Int inext = head(key);
    if (inext != 0) g.last(inext) = i;
    g.next(i) = inext;
    g.last(i) = 0;
    head(key) = i;
}

// Takes i out of list `key`.
template <class Int, class Head>
inline void list_unlink(graph<Int>& g, Head head, Int i, Int key) {
    const Int ilast = g.last(i), inext = g.next(i);
    if (inext != 0) g.last(inext) = ilast;
    if (ilast != 0) {
        g.next(ilast) = inext;
    } else {
        head(key) = inext;
    }
}

// The pivot's list: the lowest non-empty one from mindeg up to limit, where mindeg moves. Returns
// its front me and its key in deg (with none, deg = limit + 1 and me the last front read).
template <class Int, class Head>
inline Int lowest_front(Head head, Int& mindeg, Int limit, Int& deg) {
    Int me = 0;
    for (deg = mindeg; deg <= limit; ++deg) {
        me = head(deg);
        if (me > 0) break;
    }
    mindeg = deg;
    return me;
}

// Takes the front me off list `key`.
template <class Int, class Head>
inline void pop_front(graph<Int>& g, Head head, Int me, Int key) {
    const Int inext = g.next(me);
    if (inext != 0) g.last(inext) = 0;
    head(key) = inext;
}

// Every nonzero mark back to 1 and the stamp to 2, when stamp + n would pass the width.
template <class Int>
inline void reset_marks_if_needed(graph<Int>& g) {
    if (g.wflg > std::numeric_limits<Int>::max() - g.n) {
        for (Int x = 1; x <= g.n; ++x) {
            if (g.w(x) != 0) g.w(x) = 1;
        }
        g.wflg = 2;
    }
}

// Moves every live run (pe(j) > 0) to the front of iw in its stored order, then the part of the
// element under construction (pme1 .. pfree-1) behind them; pme1 and pfree follow it. The runs'
// first entries are parked in pe while their places hold -j as the run's marker.
template <class Int>
void compress(graph<Int>& g, Int& pme1) {
    ++g.ncmpa;
    for (Int j = 1; j <= g.n; ++j) {
        const Int pn = g.pe(j);
        if (pn <= 0) continue;
        if (g.len(j) == 0) {  // an empty run owns no position
            g.pe(j) = 0;
            continue;
        }
        g.pe(j) = g.iw(pn);
        g.iw(pn) = -j;
    }
    Int pdst = 1, psrc = 1;
    const Int pend = pme1 - 1;
    while (psrc <= pend) {
        const Int j = -g.iw(psrc);
        ++psrc;
        if (j <= 0) continue;
        g.iw(pdst) = g.pe(j);
        g.pe(j) = pdst;
        ++pdst;
        const Int lenj = g.len(j);
        for (Int k = 0; k <= lenj - 2; ++k) g.iw(pdst + k) = g.iw(psrc + k);
        pdst += lenj - 1;
        psrc += lenj - 1;
    }
    const Int p1 = pdst;
    for (Int p = pme1; p <= g.pfree - 1; ++p) g.iw(pdst++) = g.iw(p);
    pme1 = p1;
    g.pfree = pdst;
}

// The pattern of the new element me: the principal variables of the elements adjacent to me (in
// me's run order, each in its run order), then of me's own variable part. With no adjacent
// element it is built in place in me's run, else at pfree (compressing iw when full); absorbed
// elements get pe = -me and mark 0. take(i) runs for every variable taken, after nv(i) is
// negated (it unlinks i from its list). On return: pme1 .. pme2 hold the pattern, degme its
// weight; at_end tells whether it was built at pfree.
template <class Int, class Take>
void construct_element(graph<Int>& g, Int me, Int elenme, Int& degme, Int& pme1, Int& pme2,
                       bool& at_end, Take&& take) {
    if (elenme == 0) {
        pme1 = g.pe(me);
        pme2 = pme1 - 1;
        const Int pend = pme1 + g.len(me) - 1;
        for (Int p = pme1; p <= pend; ++p) {
            const Int i = g.iw(p);
            const Int nvi = g.nv(i);
            if (nvi <= 0) continue;
            degme += nvi;
            g.nv(i) = -nvi;
            g.iw(++pme2) = i;
            take(i);
        }
        at_end = false;
        return;
    }
    Int p = g.pe(me);
    pme1 = g.pfree;
    const Int slenme = g.len(me) - elenme;
    for (Int knt1 = 1; knt1 <= elenme + 1; ++knt1) {
        Int e, pj, ln;
        if (knt1 > elenme) {  // me's own variable part
            e = me;
            pj = p;
            ln = slenme;
        } else {
            e = g.iw(p);
            ++p;
            pj = g.pe(e);
            ln = g.len(e);
        }
        for (Int knt2 = 1; knt2 <= ln; ++knt2) {
            const Int i = g.iw(pj);
            ++pj;
            const Int nvi = g.nv(i);
            if (nvi <= 0) continue;
            if (g.pfree > g.iwlen) {
                // Cut the runs being read to their unread parts, then compress.
                g.pe(me) = p;
                g.len(me) -= knt1;
                if (g.len(me) == 0) g.pe(me) = 0;
                g.pe(e) = pj;
                g.len(e) = ln - knt2;
                if (g.len(e) == 0) g.pe(e) = 0;
                compress(g, pme1);
                pj = g.pe(e);
                p = g.pe(me);
            }
            degme += nvi;
            g.nv(i) = -nvi;
            g.iw(g.pfree) = i;
            ++g.pfree;
            take(i);
        }
        if (e != me) {
            g.pe(e) = -me;
            g.w(e) = 0;
        }
    }
    pme2 = g.pfree - 1;
    g.mem += g.pfree - pme1;
    g.maxmem = std::max(g.maxmem, g.mem);
    at_end = true;
}

// The element being built from pivot me: its pivot weight, the weight of its pattern, where the
// pattern stands in iw and whether it was built at pfree.
template <class Int>
struct pivot {
    Int me = 0;
    Int nvpiv = 0;
    Int degme = 0;
    Int pme1 = 0, pme2 = 0;
    bool at_end = false;
};

// Eliminates pivot me (taken out of its list by the caller): numbers it, builds its element
// (take(i) as for construct_element) and makes me's run that pattern; the marks are reset when
// the stamp nears the width.
template <class Int, class Take>
pivot<Int> start_element(graph<Int>& g, Int me, Int& nel, Take&& take) {
    pivot<Int> v;
    v.me = me;
    const Int elenme = g.elen(me);
    g.elen(me) = -(nel + 1);
    v.nvpiv = g.nv(me);
    nel += v.nvpiv;
    g.nv(me) = -v.nvpiv;
    construct_element(g, me, elenme, v.degme, v.pme1, v.pme2, v.at_end, take);
    g.degree(me) = v.degme;
    g.pe(me) = v.pme1;
    g.len(me) = v.pme2 - v.pme1 + 1;
    reset_marks_if_needed(g);
    return v;
}

// Mass elimination: variable i of the pattern has nothing outside the new element and is
// eliminated together with the pivot.
template <class Int>
inline void absorb_into_pivot(graph<Int>& g, pivot<Int>& v, Int i, Int& nel) {
    g.pe(i) = -v.me;
    const Int nvi = -g.nv(i);
    v.degme -= nvi;
    v.nvpiv += nvi;
    nel += nvi;
    g.nv(i) = 0;
    g.elen(i) = 0;
}

// After the degree update: the element's degree, the stamp moved past every mark set so far.
template <class Int>
inline void advance_stamp(graph<Int>& g, const pivot<Int>& v, Int& dmax) {
    g.degree(v.me) = v.degme;
    dmax = std::max(dmax, v.degme);
    g.wflg += dmax;
    reset_marks_if_needed(g);
}

// The element keeps the survivors compacted at pme1 .. p-1; an empty one is dropped, and one
// built at pfree gives back what it no longer uses.
template <class Int>
inline void close_element(graph<Int>& g, const pivot<Int>& v, Int p) {
    const Int me = v.me;
    g.nv(me) = v.nvpiv + v.degme;
    g.len(me) = p - v.pme1;
    if (g.len(me) == 0) {
        g.pe(me) = 0;
        g.w(me) = 0;
    }
    if (v.at_end) {
        const Int built = v.pme2 - v.pme1 + 1;
        g.pfree = p;
        g.mem = g.mem - built + g.len(me);
    }
}

// Puts variable i into hash bucket `key` (1-based). A bucket shares head(key) with degree list
// key: when that list is empty the bucket's first member is held there as -i, otherwise in
// last(j) of the list's front j. last(i) keeps the key.
template <class Int, class Head>
inline void hash_insert(graph<Int>& g, Head head, Int i, Int key) {
    const Int j = head(key);
    if (j <= 0) {
        g.next(i) = -j;
        head(key) = -i;
    } else {
        g.next(i) = g.last(j);
        g.last(j) = i;
    }
    g.last(i) = key;
}

// Rewrites run i after its kept elements (p1 .. p3-1) and variables (p3 .. pn-1): me at the
// head, the first kept element moved to the end of the elements, the first kept variable to
// the end of the variables. Returns nothing; len(i) is set.
template <class Int>
inline void rewrite_run(graph<Int>& g, Int i, Int me, Int p1, Int p3, Int pn) {
    g.iw(pn) = g.iw(p3);
    g.iw(p3) = g.iw(p1);
    g.iw(p1) = me;
    g.len(i) = pn - p1 + 1;
}

// Supervariable detection over the pattern pme1 .. pme2. For each still principal variable that
// `eligible` admits, its hash bucket is emptied and walked: the first member absorbs every later
// member with the same run length, element count and run (apart from the leading me), then the
// next member does the same, and so on. merged(x, z) runs before z's weight moves to x.
template <class Int, class Head, class Eligible, class Merged>
void detect_supervariables(graph<Int>& g, Head head, Int pme1, Int pme2, Eligible&& eligible,
                           Merged&& merged) {
    for (Int pme = pme1; pme <= pme2; ++pme) {
        Int i = g.iw(pme);
        if (g.nv(i) >= 0 || !eligible(i)) continue;
        const Int key = g.last(i);
        const Int j0 = head(key);
        if (j0 == 0) continue;
        if (j0 < 0) {
            i = -j0;
            head(key) = 0;
        } else {
            i = g.last(j0);
            g.last(j0) = 0;
        }
        while (i != 0 && g.next(i) != 0) {
            const Int ln = g.len(i);
            const Int eln = g.elen(i);
            for (Int p = g.pe(i) + 1; p <= g.pe(i) + ln - 1; ++p) g.w(g.iw(p)) = g.wflg;
            Int jlast = i;
            Int j = g.next(i);
            while (j != 0) {
                bool same = g.len(j) == ln && g.elen(j) == eln;
                for (Int p = g.pe(j) + 1; same && p <= g.pe(j) + ln - 1; ++p) {
                    if (g.w(g.iw(p)) != g.wflg) same = false;
                }
                if (same) {
                    merged(i, j);
                    g.pe(j) = -i;
                    g.nv(i) += g.nv(j);  // both negative while in the pattern
                    g.nv(j) = 0;
                    g.elen(j) = 0;
                    j = g.next(j);
                    g.next(jlast) = j;
                } else {
                    jlast = j;
                    j = g.next(j);
                }
            }
            ++g.wflg;
            i = g.next(i);
        }
    }
}

// Final numbering. Every element e holds elen(e) = -(first position of its block); each variable
// with elen 0 hangs from an element through pe. The variables of a block take its positions in
// the order this pass meets them, the element the position after them; every node then points
// straight at its element. Afterwards elen(i) = position of i and last(k) = node at k.
template <class Int>
void number_nodes(graph<Int>& g) {
    for (Int i = 1; i <= g.n; ++i) {
        if (g.elen(i) != 0) continue;
        Int j = -g.pe(i);
        while (g.elen(j) >= 0) j = -g.pe(j);
        const Int e = j;
        Int k = -g.elen(e);
        j = i;
        while (g.elen(j) >= 0) {
            const Int jnext = -g.pe(j);
            g.pe(j) = -e;
            if (g.elen(j) == 0) g.elen(j) = k++;
            j = jnext;
        }
        g.elen(e) = -k;
    }
    for (Int i = 1; i <= g.n; ++i) {
        const Int k = g.elen(i) < 0 ? -g.elen(i) : g.elen(i);
        g.last(k) = i;
        g.elen(i) = k;
    }
}

// Numbers the nodes and hands back the workspace peak and the compression count.
template <class Int>
void finish(graph<Int>& g, Int& pfree, Int& compress_count) {
    number_nodes(g);
    pfree = g.maxmem;
    compress_count = g.ncmpa;
}

// The front ends' loading: run lengths from the row starts, the runs into the workspace.
template <class IA, class JA, class Int>
void load_runs(int32_t n, const Vec<IA>& ia, const Vec<JA>& ja, Vec<Int>& len, Vec<Int>& iw) {
    for (int32_t i = 1; i <= n; ++i) len(i) = ia(i + 1) - ia(i);
    for (int64_t p = 1; p <= static_cast<int64_t>(ia(n + 1)) - 1; ++p) iw(p) = ja(p);
}

// A 4-byte front end whose workspace positions need 8 bytes: order8 (which orders identically)
// on widened row starts, then the starts are copied back.
template <class Order8>
void order_widened(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                   Vec<int32_t>& iperm, Order8 order8) {
    Vec<int64_t> gia(static_cast<int64_t>(n) + 1);
    for (int32_t i = 1; i <= n + 1; ++i) gia(i) = xadj(i);
    order8(n, gia, adjncy, perm, iperm);
    for (int32_t i = 1; i <= n; ++i) xadj(i) = static_cast<int32_t>(gia(i));
}

}  // namespace quarnel::qg
