// Approximate minimum fill: the core written once over the integer width (score buckets, fill
// terms of the elements, score clamp taken from the width), its two instances and front ends.
#include "supernodal/ordering/amf.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/listout.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/quotient_graph.h"

namespace quarnel {

namespace {

// The score limit and clamp of a core width: 2147483646 for 4 bytes; 2^63 and 2^63 - 2 for 8.
template <class Int>
struct score_bounds;
// The double limit guards the cast: a 4-byte estimate passing f < limit rounds to at most
// 2147483646, so it stays inside int32_t even though the score is carried in 8 bytes.
template <>
struct score_bounds<int32_t> {
    static constexpr double limit = 2147483646.0;
    static constexpr int64_t clamp = 2147483646;
};
template <>
struct score_bounds<int64_t> {
    // 2^63 is exact as a double and the largest double below it is 2^63 - 1024, so each f that
    // passes f < limit casts to int64_t without overflow. The clamp is an integer because 2^63 - 2
    // has no exact double.
    static constexpr double limit = 9223372036854775808.0;
    static constexpr int64_t clamp = std::numeric_limits<int64_t>::max() - 1;
};

// Fill estimate over (size + 1) to a score of at least 1.
template <class Int>
int64_t fill_to_score(double f, Int n) {
    using B = score_bounds<Int>;
    int64_t score;
    // With the 4-byte bounds and n = 1000, f = 3e9 fails this test, f / n = 3e6 passes the next
    // one, and the score is 3000000.
    if (f < B::limit) {
        score = static_cast<int64_t>(std::round(f));
    } else if (f / static_cast<double>(n) < B::limit) {
        score = static_cast<int64_t>(std::round(f / static_cast<double>(n)));
    } else {
        score = B::clamp;
    }
    // The estimate can fall below zero, since the core subtracts fill already accounted for. The
    // floor of 1 keeps such a variable out of bucket 0.
    return score < 1 ? 1 : score;
}

// Each round takes a pivot from the lowest bucket, turns it into an element, updates its variables
// in two scans, merges equal ones and files the survivors under new scores. fill_score changes
// meaning on the way: for a variable it is the bucket key between rounds, and from scan 2 until
// finalising it is the fill to subtract; for an element it is a term valid within one round.
template <class Int>
void amf_core(Int n, Int nbbuck, Int iwlen, Int* list_start, Int& pfree, Int* list_len,
              Int* workspace, Int* super_size, Int* elem_count, Int* prev_link, Int& compress_count,
              Int* approx_degree, int64_t* fill_score, Int* next_link, Int* mark, Int* score_head) {
    if (qg::nothing_to_order(n, pfree, compress_count)) return;
    qg::graph<Int> g = qg::bind_graph(n, iwlen, list_start, pfree, list_len, workspace, super_size,
                                      elem_count, prev_link, approx_degree, next_link, mark);
    const qg::ix0<Int> head{score_head};
    const qg::ix1<int64_t> wf{fill_score};
    // Hash slots share the head array with the score buckets: hash % hmod + 1 stays in 1 .. hmod,
    // for example 1 .. 9 when nbbuck is 10. The floor of 1 prevents a division by zero.
    const Int hmod = std::max<Int>(1, nbbuck - 1);
    // A variable is unlinked from the bucket computed from its current wf, so wf(i) must not
    // change while i is in a bucket; otherwise the wrong list would be edited.
    auto bucket = [&](int64_t s) { return static_cast<Int>(amf_bucket(s, n, nbbuck)); };
    auto push_bucket = [&](Int i, Int b) { qg::list_push(g, head, i, b); };
    auto unlink = [&](Int i, Int b) { qg::list_unlink(g, head, i, b); };
    Int mindeg = 0, nel = 0, dmax = 0;

    for (Int b = 0; b <= nbbuck + 1; ++b) head(b) = 0;
    qg::init_nodes(g);
    for (Int i = 1; i <= n; ++i) {
        // A node without neighbours is never filed in a bucket. It is eliminated here, so the main
        // loop does not have to find it.
        if (g.degree(i) == 0) {
            qg::eliminate_isolated(g, i, nel);
        } else {
            wf(i) = g.degree(i);
            push_bucket(i, bucket(wf(i)));
        }
    }

    while (nel < n) {
        // mindeg is a lower bound on the first filled bucket. The search only climbs from it, and
        // finalising lowers it again when a survivor lands further down.
        Int b = mindeg;
        while (b <= nbbuck && head(b) <= 0) ++b;
        if (b > nbbuck) {
            compress_count = -n;
            list_write("AMF internal error");
            stop(1);
        }
        mindeg = b;
        Int me = head(b);
        if (b > n) {  // a bucket of a range of scores: take its smallest score
            for (Int x = g.next(me); x != 0; x = g.next(x)) {
                if (wf(x) < wf(me)) me = x;
            }
        }
        unlink(me, b);

        // The callback runs while wf(i) still holds the score i was filed under. Until finalising,
        // the variables of the new element carry a negated nv, which is why both scans read
        // -nv(i).
        qg::pivot<Int> pv = qg::start_element(g, me, nel, [&](Int i) { unlink(i, bucket(wf(i))); });
        const Int pme1 = pv.pme1, pme2 = pv.pme2;

        // Scan 1, as for minimum degree; an element's fill term is cleared at its first touch.
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int eln = g.elen(i);
            if (eln <= 0) continue;
            const Int nvi = -g.nv(i);
            for (Int p = g.pe(i); p <= g.pe(i) + eln - 1; ++p) {
                const Int e = g.iw(p);
                // After this scan w(e) - wflg is the weight of e's pattern outside the new
                // element. With wflg = 10, degree(e) = 7 and members of size 2 and 3, w(e) becomes
                // 15 and then 12, leaving 2 outside. A zero w(e) marks an absorbed element and
                // stays zero.
                Int we = g.w(e);
                if (we >= g.wflg) {
                    we -= nvi;
                } else if (we != 0) {
                    we = g.degree(e) + g.wflg - nvi;
                    wf(e) = 0;
                }
                g.w(e) = we;
            }
        }

        // Scan 2: degrees, absorption, mass elimination, hashing, and the fill already
        // accounted for: deg2 over the kept elements' fill terms, deg1 the kept variables.
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int p1 = g.pe(i);
            const Int p2 = p1 + g.elen(i) - 1;
            Int pn = p1;
            // A sum does not depend on the order of the entries, so variables with the same
            // neighbours reach the same hash slot. It is kept in 8 bytes so that long lists do not
            // wrap it.
            int64_t hash = 0;
            Int deg_i = 0;
            int64_t deg1 = 0, deg2 = 0;
            for (Int p = p1; p <= p2; ++p) {
                const Int e = g.iw(p);
                const Int we = g.w(e);
                if (we == 0) continue;
                const Int dext = we - g.wflg;
                if (dext > 0) {
                    // Zero means not yet computed in this round; the term is the same for each
                    // variable touching e. With degree 7 and dext 2 it is 2 * (14 - 2 - 1) = 22,
                    // which equals 7 * 6 - 5 * 4.
                    if (wf(e) == 0) {
                        // Ordered pairs of e's pattern with at least one end outside the new one.
                        wf(e) = static_cast<int64_t>(dext) *
                                (2 * static_cast<int64_t>(g.degree(e)) - dext - 1);
                    }
                    deg2 += wf(e);
                    deg_i += dext;
                    g.iw(pn++) = e;
                    hash += e;
                } else if (dext == 0) {
                    // Nothing of e lies outside the new element, so e is absorbed into me. The
                    // zero w makes the variables scanned later drop e from their lists.
                    g.pe(e) = -me;
                    g.w(e) = 0;
                }
            }
            // The extra one counts me, the new element, which is handed to rewrite_run below.
            g.elen(i) = pn - p1 + 1;
            const Int p3 = pn;
            const Int p4 = p1 + g.len(i);
            for (Int p = p2 + 1; p < p4; ++p) {
                const Int j = g.iw(p);
                const Int nvj = g.nv(j);
                // Members of the new element have a negative nv and absorbed variables zero, so
                // only variables outside the pattern are counted and kept.
                if (nvj > 0) {
                    deg_i += nvj;
                    deg1 += nvj;
                    g.iw(pn++) = j;
                    hash += j;
                }
            }
            const Int nvi = -g.nv(i);
            // No neighbour is left outside the new element, so i can be eliminated together with
            // the pivot.
            if (deg_i == 0) {
                qg::absorb_into_pivot(g, pv, i, nel);
            } else {
                // The older degree is the tighter bound and is kept. deg1 and deg2 were summed for
                // the larger count and do not belong to it, so nothing is subtracted from its
                // estimate.
                if (g.degree(i) < deg_i) {
                    wf(i) = 0;
                } else {
                    g.degree(i) = deg_i;
                    wf(i) = deg2 + 2 * static_cast<int64_t>(nvi) * deg1;
                }
                qg::rewrite_run(g, i, me, p1, p3, pn);
                qg::hash_insert(g, head, i, static_cast<Int>(hash % hmod) + 1);
            }
        }
        qg::advance_stamp(g, pv, dmax);

        qg::detect_supervariables(
            g, head, pme1, pme2, [](Int) { return true; },
            [&](Int x, Int z) { wf(x) = std::max(wf(x), wf(z)); });

        // Finalise: new degrees and scores, survivors back into their buckets.
        Int p = pme1;
        // Taken after scan 2, because mass elimination there raises nel.
        const Int nleft = n - nel;
        for (Int pme = pme1; pme <= pme2; ++pme) {
            const Int i = g.iw(pme);
            const Int nvi = -g.nv(i);
            if (nvi <= 0) continue;
            g.nv(i) = nvi;
            const int64_t d = g.degree(i);
            const int64_t dm = pv.degme, s = nvi, l = nleft;
            // d * (d - 1 + 2 * dm) is the ordered pairs among d + dm nodes less those inside the
            // new element. For d = 4, dm = 5, s = 2 and wf = 10 this gives 52 - 10 = 42, and 42 /
            // 3 scores 14. Doubles are used because the products can outgrow the integers.
            const double base = static_cast<double>(d) * static_cast<double>(d - 1 + 2 * dm) -
                                static_cast<double>(wf(i));
            double f;
            // The approximate degree exceeds what is left, so it is capped. With the same numbers
            // and l = 8 the degree becomes 6, whole is 30 - 6 = 24, and the score drops from 14 to
            // 8.
            if (dm + d > l) {
                g.degree(i) = static_cast<Int>(l - s);
                const double whole = static_cast<double>(l - s) * static_cast<double>(l - s - 1) -
                                     static_cast<double>(dm - s) * static_cast<double>(dm - s - 1);
                f = std::min(whole, base);
            } else {
                g.degree(i) = static_cast<Int>(d + dm - s);
                f = base;
            }
            f /= static_cast<double>(s + 1);
            wf(i) = fill_to_score<Int>(f, n);
            const Int bi = bucket(wf(i));
            push_bucket(i, bi);
            mindeg = std::min(mindeg, bi);
            // Survivors are packed to the front of the element's list; p never passes pme, so no
            // unread entry is overwritten.
            g.iw(p++) = i;
        }
        qg::close_element(g, pv, p);
    }

    qg::finish(g, pfree, compress_count);
}

}  // namespace

int64_t amf_score4(double f, int32_t n) { return fill_to_score<int32_t>(f, n); }
int64_t amf_score8(double f, int64_t n) { return fill_to_score<int64_t>(f, n); }

int64_t amf_bucket(int64_t s, int64_t n, int64_t score_limit) {
    if (s <= n) return s;
    // For n = 80 and a limit of 160 the width is 10: score 85 shares bucket 80, 95 goes to 81, and
    // scores from 880 up share bucket 160. Bucket numbers never fall as scores rise, so the lowest
    // filled bucket holds the smallest score.
    const int64_t width = std::max<int64_t>(1, n / 8);  // of the buckets above n
    const int64_t b = n + (s - n) / width;
    return b >= score_limit ? score_limit : b;
}

void amf_core4(int32_t n, int32_t score_limit, int32_t iwlen, int32_t* list_start, int32_t& pfree,
               int32_t* list_len, int32_t* workspace, int32_t* super_size, int32_t* elem_count,
               int32_t* prev_link, int32_t& compress_count, int32_t* approx_degree,
               int64_t* fill_score, int32_t* next_link, int32_t* mark, int32_t* score_head) {
    amf_core<int32_t>(n, score_limit, iwlen, list_start, pfree, list_len, workspace, super_size,
                      elem_count, prev_link, compress_count, approx_degree, fill_score, next_link,
                      mark, score_head);
}

void amf_core8(int64_t n, int64_t score_limit, int64_t iwlen, int64_t* list_start, int64_t& pfree,
               int64_t* list_len, int64_t* workspace, int64_t* super_size, int64_t* elem_count,
               int64_t* prev_link, int64_t& compress_count, int64_t* approx_degree,
               int64_t* fill_score, int64_t* next_link, int64_t* mark, int64_t* score_head) {
    amf_core<int64_t>(n, score_limit, iwlen, list_start, pfree, list_len, workspace, super_size,
                      elem_count, prev_link, compress_count, approx_degree, fill_score, next_link,
                      mark, score_head);
}

void amf_order8(int32_t n, Vec<int64_t>& gia, const Vec<int32_t>& gja, Vec<int32_t>& perm,
                Vec<int32_t>& iperm) {
    if (n < 1) return;
    const int64_t c = gia(n + 1);
    const int64_t iwlen = amd_workspace_length(n, c);
    // The core addresses heads 0 .. 2n + 1, hence 2n + 2 entries.
    Vec<int64_t> iw(iwlen, 0), len(n, 0), nv(n, 0), elen(n, 0), last(n, 0), degree(n, 0), wf(n, 0),
        next(n, 0), w(n, 0), head(2 * static_cast<int64_t>(n) + 2, 0);
    qg::load_runs(n, gia, gja, len, iw);
    int64_t pfree = c, ncmpa = 0;
    nv(1) = -1;  // every node starts as a single variable
    amf_core8(n, 2 * static_cast<int64_t>(n), iwlen, gia.data(), pfree, len.data(), iw.data(),
              nv.data(), elen.data(), last.data(), ncmpa, degree.data(), wf.data(), next.data(),
              w.data(), head.data());
    for (int32_t k = 1; k <= n; ++k) perm(k) = static_cast<int32_t>(last(k));
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

void order_amf4(int32_t n, Vec<int32_t>& xadj, const Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                Vec<int32_t>& iperm) {
    if (n < 1) return;
    const int32_t pfree0 = xadj(n + 1);
    // Formed in 8 bytes so that a length beyond the 4-byte range is seen by the test below instead
    // of wrapping.
    const int64_t iwlen = amd_workspace_length(n, pfree0);
    if (iwlen > std::numeric_limits<int32_t>::max() ||
        2 * static_cast<int64_t>(n) + 1 > std::numeric_limits<int32_t>::max()) {
        qg::order_widened(n, xadj, adjncy, perm, iperm, amf_order8);
        return;
    }
    Vec<int32_t> iw(iwlen, 0), len(n, 0), elen(n, 0), degree(n, 0), nv(n, 0), next(n, 0), w(n, 0),
        head(2 * n + 2, 0);
    Vec<int64_t> wf(n, 0);
    qg::load_runs(n, xadj, adjncy, len, iw);
    int32_t pfree = pfree0, ncmpa = 0;
    nv(1) = -1;
    amf_core4(n, 2 * n, static_cast<int32_t>(iwlen), xadj.data(), pfree, len.data(), iw.data(),
              nv.data(), elen.data(), perm.data(), ncmpa, degree.data(), wf.data(), next.data(),
              w.data(), head.data());
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

}  // namespace quarnel
