// Quasi-dense approximate minimum degree: the core written once over the integer width (dense
// list, restarts, final dense block), its two instances and the front ends.
#include "supernodal/ordering/qamd.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/listout.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/quotient_graph.h"

namespace quarnel {

namespace {

// Orders a sparse symmetric graph by approximate minimum degree on a quotient graph while holding
// high-degree rows back. Ordinary rows sit in head(d) by degree; dense rows wait in head(totel),
// quasi-dense ones at the front and fully dense ones at the back, and carry a degree above totel.
// A round normally pivots on an ordinary row of lowest degree. When just dense rows are left, the
// quasi-dense ones return with fresh degrees and a raised or disabled threshold, and a fully dense
// remainder closes as one block. The front ends load the graph into workspace, run the core and
// invert the permutation.
template <class Int>
void qamd_core(Int totel, Int iversion, Int thresh, Int* dense_count, Int n, Int iwlen,
               Int* list_start, Int& pfree, Int* list_len, Int* workspace, Int* super_size,
               Int* elem_count, Int* prev_link, Int& compress_count, Int* approx_degree,
               Int* degree_head, Int* next_link, Int* mark) {
    if (qg::nothing_to_order(n, pfree, compress_count)) return;
    qg::graph<Int> g = qg::bind_graph(n, iwlen, list_start, pfree, list_len, workspace, super_size,
                                      elem_count, prev_link, approx_degree, next_link, mark);
    const qg::ix1<Int> head{degree_head};
    const qg::ix1<Int> ndense{dense_count};
    // Hash buckets share head with the degree lists. For n > 1 the modulus keeps them in 1..n-1,
    // so with totel >= n no bucket lands on head(totel), where the dense list lives. With n = 10 a
    // hash of 17 goes to bucket 17 % 9 + 1 = 9.
    const Int hmod = std::max<Int>(1, n - 1);
    const Int dense_mark = totel + 1;  // degree of a fully dense row; above it: quasi-dense

    // Threshold from the average and the largest run length.
    Int thresm = totel;
    if (thresh > 0) {
        int64_t t = std::min<int64_t>(thresh, n);
        for (Int i = 1; i <= n; ++i) t = std::max<int64_t>(t, g.len(i));
        const auto r =
            static_cast<int64_t>(static_cast<double>(pfree - 1) / static_cast<double>(n));
        // With n = totel = 1000, 8000 entries and a longest run of 508, r = 8 and the rule gives
        // 80 + 50 + 1 = 131, so a row of degree 130 or more is set aside at the start. A rule of 1
        // or one above totel falls back to totel.
        const int64_t rule = 10 * r + (t - r) / 10 + 1;
        thresm = (rule > totel || rule < 2) ? totel : static_cast<Int>(rule);
    }

    Int mindeg = 1, nel = 0, dmax = 0;
    Int nbd = 0, nbed = 0;  // weight of the dense rows; of the fully dense ones
    Int tail = 0;           // last entry of the dense list
    auto push_dense_front = [&](Int i) {
        const Int inext = head(totel);
        g.next(i) = inext;
        g.last(i) = 0;
        if (inext != 0) {
            g.last(inext) = i;
        } else {
            tail = i;
        }
        head(totel) = i;
    };
    // Fully dense rows go to the back, so the front entry alone tells whether a quasi-dense row is
    // still waiting.
    auto append_dense = [&](Int i) {
        if (tail == 0) {
            head(totel) = i;
            g.last(i) = 0;
        } else {
            g.next(tail) = i;
            g.last(i) = tail;
        }
        g.next(i) = 0;
        tail = i;
    };
    auto push_degree = [&](Int i, Int deg) { qg::list_push(g, head, i, deg); };

    qg::init_nodes(g);
    for (Int i = 1; i <= n; ++i) {
        ndense(i) = 0;
        head(i) = 0;
    }
    for (Int i = 1; i <= n; ++i) {
        const Int deg = g.degree(i);
        if (deg == 0) {
            qg::eliminate_isolated(g, i, nel);
        } else if (deg + g.nv(i) < thresm) {
            push_degree(i, deg);
        } else {
            ++nbd;
            // The row reaches all weight not yet eliminated, itself included. An isolated node
            // with a higher number is still counted in totel - nel at this point, so it makes such
            // a row start as quasi-dense.
            if (deg + g.nv(i) == totel - nel) {
                g.degree(i) = dense_mark;
                ++nbed;
                append_dense(i);
            } else {
                // Adding deg keeps the starting degree recoverable: with totel = 100 and deg = 40
                // the entry is 141, and a restart under variant 1 gets back 141 - 100 - 1 = 40.
                g.degree(i) = dense_mark + deg;
                push_dense_front(i);
            }
        }
    }
    // Without a dense row at the start, the threshold is off for the whole run.
    if (nbd == 0) thresm = totel;

    while (nel < totel) {
        Int deg = 0;
        const Int me = qg::lowest_front(head, mindeg, totel, deg);

        if (deg == totel && g.degree(me) > dense_mark) {
            // Only dense rows are left: the quasi-dense ones get their exact degree back.
            qg::reset_marks_if_needed(g);
            const Int d0 = nbd;
            Int smallest = nbd, largest = 0;
            Int stamp = g.wflg;
            for (Int c = 1;; ++c) {
                const Int k = head(totel);
                if (k == 0 || g.degree(k) <= dense_mark) break;
                const Int knext = g.next(k);
                head(totel) = knext;
                if (knext != 0) {
                    g.last(knext) = 0;
                } else {
                    // The list is empty now; a stale tail would make the next append_dense link
                    // behind a row that has left.
                    tail = 0;
                }
                // Each row gets its own stamp, so nodes counted for the previous row count afresh
                // for this one.
                stamp = g.wflg + c;
                g.w(k) = stamp;
                ndense(k) = 0;
                const Int p1 = g.pe(k);
                const Int l0 = g.len(k);
                Int ne = 0, nvar = 0;
                for (Int q = p1; q <= p1 + l0 - 1; ++q) {
                    Int j = g.iw(q);
                    if (g.w(j) == stamp) continue;
                    g.w(j) = stamp;
                    bool drop = false;
                    // An absorbed node is represented by the node that took it in, so negative pe
                    // entries are followed to the end of the chain. Stamping each hop lets a
                    // second entry with the same end be dropped instead of counted twice.
                    while (g.pe(j) < 0) {
                        j = -g.pe(j);
                        if (g.w(j) == stamp) {
                            drop = true;
                            break;
                        }
                        g.w(j) = stamp;
                    }
                    if (drop) continue;
                    if (g.elen(j) < 0) {
                        // A live element: keep it among the elements, count its new variables.
                        ndense(j) -= g.nv(k);
                        // The run is rebuilt in place with elements first: the first variable
                        // moves to the end and frees its slot for j. No more entries are written
                        // than have been read, so unread ones stay intact.
                        g.iw(p1 + ne + nvar) = g.iw(p1 + ne);
                        g.iw(p1 + ne) = j;
                        ++ne;
                        for (Int p = g.pe(j); p <= g.pe(j) + g.len(j) - 1; ++p) {
                            const Int x = g.iw(p);
                            // k itself and variables reached earlier carry the stamp, so ndense(k)
                            // becomes the weight of the union, without overlaps.
                            if (g.elen(x) >= 0 && g.w(x) != stamp) {
                                g.w(x) = stamp;
                                ndense(k) += g.nv(x);
                            }
                        }
                    } else {
                        g.iw(p1 + ne + nvar) = j;
                        ++nvar;
                        ndense(k) += g.nv(j);
                    }
                }
                g.len(k) = ne + nvar;
                g.elen(k) = ne;
                const Int exact = ndense(k);
                smallest = std::min(smallest, exact + g.nv(k));
                largest = std::max(largest, exact + g.nv(k));
                // Variant 1 returns to the degree recorded when the row was set aside, the other
                // variant takes the count just made. The floor of 1 keeps the degree a valid index
                // into the 1-based lists.
                if (iversion == 1) {
                    g.degree(k) = std::max<Int>(g.degree(k) - totel - 1, 1);
                } else {
                    g.degree(k) = std::max<Int>(exact, 1);
                }
                if (ndense(k) == 0) ndense(k) = 1;
                push_degree(k, g.degree(k));
                // The pivot search has to begin low enough to meet the rows just returned.
                mindeg = std::min(mindeg, g.degree(k));
            }
            // Later tests take w >= wflg as touched in the current round, so wflg must pass every
            // stamp handed out here.
            g.wflg = stamp + 1;
            if (iversion == 1) {
                thresm = totel;
            } else {
                // The threshold at least doubles, which bounds the number of restarts. With
                // smallest 40, largest 100 and thresm 30 it becomes max(70, 60) = 70; if the dense
                // weight d0 was 70 or less, it goes to totel and no row turns dense again.
                const int64_t t = std::max<int64_t>(smallest + (largest - smallest) / 2,
                                                    2 * static_cast<int64_t>(thresm));
                thresm = t >= d0 ? totel : static_cast<Int>(t);
            }
            // The quasi-dense rows have all left the list, so the fully dense weight is what
            // remains.
            nbd = nbed;
            continue;
        }

        if (deg == totel) {
            // Only fully dense rows are left: they become one last element rooted at me.
            if (nbd != nbed) {
                list_write(" Internal ERROR quasi dense rows remains");
                stop(1);
            }
            Int s = nel;
            for (Int j = 1; j <= n; ++j) {
                if (g.pe(j) > 0 && g.elen(j) < 0) {
                    g.pe(j) = -me;
                } else if (g.degree(j) == dense_mark) {
                    s += g.nv(j);
                    g.elen(j) = 0;
                    g.nv(j) = 0;
                    g.pe(j) = -me;
                }
            }
            // This must follow the loop, which also cleared me as one of the dense rows. me
            // becomes the root and carries the weight of the whole block.
            g.elen(me) = -(nel + 1);
            g.pe(me) = 0;
            g.nv(me) = nbd;
            if (s != totel) {
                list_write("Internal ERROR 2 detected in QAMD");
                list_write(" NEL not equal to N: N, NEL =", n, s);
                stop(1);
            }
            nel = s;
            break;
        }

        qg::pop_front(g, head, me, deg);

        Int dense_weight = 0;
        qg::pivot<Int> pv = qg::start_element(g, me, nel, [&](Int i) {
            if (g.degree(i) > totel) {  // dense rows stay in the dense list
                // nv(i) is negative while i belongs to the element being formed, hence the sign.
                dense_weight += -g.nv(i);
                return;
            }
            qg::list_unlink(g, head, i, g.degree(i));
        });
        ndense(me) = dense_weight;
        const Int pme1 = pv.pme1, pme2 = pv.pme2;

        // Scan 1, ordinary variables only: external weights leave the dense rows out.
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int eln = g.elen(i);
            if (g.degree(i) > totel || eln <= 0) continue;
            const Int nvi = -g.nv(i);
            for (Int p = g.pe(i); p <= g.pe(i) + eln - 1; ++p) {
                const Int e = g.iw(p);
                Int we = g.w(e);
                if (we >= g.wflg) {
                    we -= nvi;
                } else if (we != 0) {
                    // On first touch, w(e) - wflg becomes the ordinary weight of e outside the new
                    // element. With degree 10, dense share 3, wflg 100 and a variable of weight 2,
                    // w(e) is 105; a second variable of weight 5 brings it to 100, so nothing
                    // ordinary is left outside.
                    we = g.degree(e) - ndense(e) + g.wflg - nvi;
                }
                g.w(e) = we;
            }
        }

        // Scan 2, ordinary variables only. Absorption and mass elimination need every dense
        // row inside the new element; dense rows outside it count as neighbours.
        const bool all_dense_inside = ndense(me) == nbd;
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            if (g.degree(i) > totel) continue;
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
                    // All ordinary variables of e lie in the new element, but e may still lead to
                    // a dense row outside it. In that case e stays in the list although it adds
                    // nothing to deg_i.
                    if (all_dense_inside) {
                        g.pe(e) = -me;
                        g.w(e) = 0;
                    } else {
                        g.iw(pn++) = e;
                        hash += e;
                    }
                }
            }
            // The extra 1 counts me, which joins the kept elements of i.
            g.elen(i) = pn - p1 + 1;
            const Int p3 = pn;
            const Int p4 = p1 + g.len(i);
            for (Int p = p2 + 1; p < p4; ++p) {
                const Int j = g.iw(p);
                const Int nvj = g.nv(j);
                // Members of the new element have negative nv and absorbed nodes have 0, so both
                // drop out of the list here.
                if (nvj > 0) {
                    // Dense neighbours stay listed but are not added, because nbd - ndense(me)
                    // below covers the dense weight outside me at once.
                    if (g.degree(j) <= totel) deg_i += nvj;
                    g.iw(pn++) = j;
                    hash += j;
                }
            }
            if (deg_i == 0 && all_dense_inside) {
                qg::absorb_into_pivot(g, pv, i, nel);
            } else {
                // This bound leaves out the new element, whose weight is added in the final pass.
                // With deg_i = 4, nbd = 6 and ndense(me) = 2 it is 8, unless the old degree was
                // smaller.
                g.degree(i) = std::min(g.degree(i), deg_i + nbd - ndense(me));
                qg::rewrite_run(g, i, me, p1, p3, pn);
                qg::hash_insert(g, head, i, static_cast<Int>(hash % hmod) + 1);
            }
        }
        qg::advance_stamp(g, pv, dmax);

        // Dense rows were never hashed in scan 2, and the predicate keeps them out of the
        // comparison as well.
        qg::detect_supervariables(
            g, head, pme1, pme2, [&](Int i) { return g.degree(i) <= totel; }, [](Int, Int) {});

        // Finalise: ordinary survivors back into the degree lists or, past the threshold, into
        // the dense list; dense rows keep their place there.
        Int p = pme1;
        const Int nleft = totel - nel;
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int nvi = -g.nv(i);
            if (nvi <= 0) continue;
            g.nv(i) = nvi;
            if (g.degree(i) <= totel) {
                // The new element adds its weight without i itself, and the result cannot exceed
                // what remains besides i. With degree 8, degme 5, nvi 2 and nleft 12 the sum is 11
                // and the cap makes it 10.
                const Int d = std::min(g.degree(i) + pv.degme - nvi, nleft - nvi);
                const Int s = d + nvi;
                // With the threshold at node_total no row turns dense again: s <= nleft.
                if (iversion != 1 && thresm != totel && s >= thresm) {
                    const bool full = g.elen(i) <= 2 && s == nleft;
                    for (Int q = g.pe(i); q <= g.pe(i) + g.elen(i) - 1; ++q) {
                        // The element list of i includes me, so each element that holds i learns
                        // of the added dense weight. Scan 1 relies on this when it subtracts
                        // ndense(e).
                        ndense(g.iw(q)) += nvi;
                    }
                    nbd += nvi;
                    if (full) {
                        g.degree(i) = dense_mark;
                        nbed += nvi;
                        append_dense(i);
                    } else {
                        g.degree(i) = dense_mark + d;
                        push_dense_front(i);
                    }
                    mindeg = std::min(mindeg, totel);
                } else {
                    g.degree(i) = d;
                    push_degree(i, d);
                    mindeg = std::min(mindeg, d);
                }
            }
            // Survivors, dense rows included, are packed to the front of the element's list; p
            // ends just past the last one.
            g.iw(p++) = i;
        }
        qg::close_element(g, pv, p);
    }

    qg::finish(g, pfree, compress_count);
}

}  // namespace

// The parameter names differ from the core's: node_total is totel, dense_variant is iversion,
// dense_input is thresh and prev_link becomes the permutation.
void qamd_core4(int32_t node_total, int32_t dense_variant, int32_t dense_input,
                int32_t* dense_count, int32_t n, int32_t iwlen, int32_t* list_start, int32_t& pfree,
                int32_t* list_len, int32_t* workspace, int32_t* super_size, int32_t* elem_count,
                int32_t* prev_link, int32_t& compress_count, int32_t* approx_degree,
                int32_t* degree_head, int32_t* next_link, int32_t* mark) {
    qamd_core<int32_t>(node_total, dense_variant, dense_input, dense_count, n, iwlen, list_start,
                       pfree, list_len, workspace, super_size, elem_count, prev_link,
                       compress_count, approx_degree, degree_head, next_link, mark);
}

void qamd_core8(int64_t node_total, int64_t dense_variant, int64_t dense_input,
                int64_t* dense_count, int64_t n, int64_t iwlen, int64_t* list_start, int64_t& pfree,
                int64_t* list_len, int64_t* workspace, int64_t* super_size, int64_t* elem_count,
                int64_t* prev_link, int64_t& compress_count, int64_t* approx_degree,
                int64_t* degree_head, int64_t* next_link, int64_t* mark) {
    qamd_core<int64_t>(node_total, dense_variant, dense_input, dense_count, n, iwlen, list_start,
                       pfree, list_len, workspace, super_size, elem_count, prev_link,
                       compress_count, approx_degree, degree_head, next_link, mark);
}

void qamd_order8(int32_t n, Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& perm,
                 Vec<int32_t>& iperm) {
    // gia is handed to the core as its list starts, so its contents must not be relied on
    // afterwards; gja is only read.
    if (n < 1) return;
    const int64_t c = gia(n + 1);
    const int64_t iwlen = amd_workspace_length(n, c);
    Vec<int64_t> iw(iwlen, 0), len(n, 0), nv(n, 0), elen(n, 0), last(n, 0), degree(n, 0),
        head(n, 0), next(n, 0), w(n, 0), ndense(n, 0);
    qg::load_runs(n, gia, gja, len, iw);
    int64_t pfree = c, ncmpa = 0;
    nv(1) = -1;  // every node starts as a single variable
    // Variant 2 recounts degrees at a restart and may set rows aside again. A dense input of 1
    // turns the threshold rule on and leaves the longest run to set t.
    qamd_core8(n, 2, 1, ndense.data(), n, iwlen, gia.data(), pfree, len.data(), iw.data(),
               nv.data(), elen.data(), last.data(), ncmpa, degree.data(), head.data(), next.data(),
               w.data());
    // On return, last(k) holds the node at position k; it is narrowed to 4 bytes, which fits since
    // nodes are at most n.
    for (int32_t k = 1; k <= n; ++k) perm(k) = static_cast<int32_t>(last(k));
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

void order_qamd4(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                 Vec<int32_t>& iperm) {
    if (n < 1) return;
    const int32_t pfree0 = xadj(n + 1);
    const int64_t iwlen = amd_workspace_length(n, pfree0);
    // The length is computed in 8 bytes so that this test sees its true value. Too long a
    // workspace sends the graph through the 8-byte front end.
    if (iwlen > std::numeric_limits<int32_t>::max()) {
        qg::order_widened(n, xadj, adjncy, perm, iperm, qamd_order8);
        return;
    }
    Vec<int32_t> iw(iwlen, 0), len(n, 0), elen(n, 0), degree(n, 0), nv(n, 0), next(n, 0),
        head(n, 0), w(n, 0), ndense(n, 0);
    qg::load_runs(n, xadj, adjncy, len, iw);
    int32_t pfree = pfree0, ncmpa = 0;
    nv(1) = -1;
    // perm itself serves as prev_link, so the core leaves the order there and just the inverse
    // remains to be built.
    qamd_core4(n, 2, 1, ndense.data(), n, static_cast<int32_t>(iwlen), xadj.data(), pfree,
               len.data(), iw.data(), nv.data(), elen.data(), perm.data(), ncmpa, degree.data(),
               head.data(), next.data(), w.data());
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

}  // namespace quarnel
