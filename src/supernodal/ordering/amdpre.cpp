// Dense-row reduction: greedy detection by degree buckets, the reduced graph, the minimum
// degree core on it, and the expansion of its ordering to the whole matrix.
#include "supernodal/ordering/amdpre.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/console.h"
#include "base/format.h"
#include "supernodal/ordering/amd.h"
#include "supernodal/ordering/graph_build.h"

namespace quarnel {

namespace {

// t = dense_factor * sqrt(n) truncated; a value of n or more (including one past the 4-byte
// range) can make no row dense, since no degree exceeds n - 1.
int32_t dense_threshold(int32_t n, double dense_factor) {
    const double t = dense_factor * std::sqrt(static_cast<double>(n));
    // The negated test also catches a NaN, which would otherwise reach the integer conversion. For
    // n = 10000 and a factor of 10 the result is 1000; for n = 50 the product is about 70.7 and
    // the next line returns 50.
    if (!(t > 0.0)) return 0;
    if (t >= static_cast<double>(n)) return n;
    return static_cast<int32_t>(t);
}

// Filled by detect_dense_rows; the two counts add up to n.
struct dense_split {
    int32_t ndense = 0;
    int32_t nsparse = 0;
};

// Greedy removal of dense rows from the full graph; fills new_index and dense_rows.
// row_degree (n) is left with the degrees after removal.
template <class G>
dense_split detect_dense_rows(int32_t n, const Vec<G>& gia, const Vec<int32_t>& gja, int32_t t,
                              Vec<int32_t>& row_degree, Vec<int32_t>& new_index,
                              Vec<int32_t>& dense_rows) {
    // The buckets are singly linked lists indexed by degree. Repeated neighbours must be gone
    // beforehand, since they could push a degree past n and out of bucket_head.
    Vec<int32_t> bucket_head(n, 0), bucket_next(n, 0), dense(n, 0);
    int32_t nd = 0;
    for (int32_t i = 1; i <= n; ++i) {
        row_degree(i) = static_cast<int32_t>(gia(i + 1) - gia(i));
        if (row_degree(i) > t) {
            bucket_next(i) = bucket_head(row_degree(i));
            bucket_head(row_degree(i)) = i;
        }
    }
    // Degrees are corrected lazily: a row stays in its old bucket when neighbours are removed and
    // is checked on being taken out. With t = 2 and adjacent rows of degree 4 and 3, the first is
    // removed at k = 4, the second drops to 2 and is kept at k = 3.
    for (int32_t k = n; k >= t + 1; --k) {
        while (bucket_head(k) != 0) {
            const int32_t d = bucket_head(k);
            bucket_head(k) = bucket_next(d);
            const int32_t deg = row_degree(d);
            if (deg <= t) continue;  // fell to the threshold: kept
            if (deg < k) {           // fell below its bucket: file it again
                // The new bucket lies between t + 1 and k - 1, so the descending loop still
                // reaches it. The row was unlinked above, which leaves its single link free.
                bucket_next(d) = bucket_head(deg);
                bucket_head(deg) = d;
                continue;
            }
            dense(d) = 1;
            // The order of removal matters: expand_reduced_ordering reads this list backwards.
            dense_rows(++nd) = d;
            // Neighbours already removed are lowered too, without effect, because they have left
            // the buckets.
            for (G p = gia(d); p < gia(d + 1); ++p) --row_degree(gja(p));
        }
    }
    dense_split s;
    for (int32_t i = 1; i <= n; ++i) {
        if (dense(i)) {
            new_index(i) = 0;
            ++s.ndense;
        } else {
            // Kept rows are numbered 1 to nsparse in their original order, so without dense rows
            // new_index is the identity.
            new_index(i) = ++s.nsparse;
        }
    }
    return s;
}

// Rebuilds gia and gja from the matrix pattern in two passes, one counting and one filling. It
// reads ia, ja and new_index but not the old graph, which is why the graph can be overwritten in
// place. An entry stored twice is entered twice, so callers in this file that go on to order the
// result remove repeats afterwards.
template <class G>
void build_reduced_graph(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<int32_t>& new_index, int32_t nsparse, Vec<G>& gia,
                         Vec<int32_t>& gja) {
    Vec<G> cnt(nsparse, 0);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t h = new_index(i);
        if (h <= 0) continue;
        for (int32_t k = ia(i); k < ia(i + 1); ++k) {
            const int32_t v = new_index(ja(k));
            // Entries touching a dense row and diagonal entries are dropped. The filling pass must
            // apply the same test, or runs would overflow their counted space.
            if (v <= 0 || v == h) continue;
            ++cnt(h);
            ++cnt(v);
        }
    }
    gia(1) = 1;
    for (int32_t r = 1; r <= nsparse; ++r) {
        // Counts of 2, 1 and 1 give pointers 1, 3, 4 and 5. cnt is then cleared to serve as the
        // fill offset within a run.
        gia(r + 1) = gia(r) + cnt(r);
        cnt(r) = 0;
    }
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t h = new_index(i);
        if (h <= 0) continue;
        for (int32_t k = ia(i); k < ia(i + 1); ++k) {
            const int32_t v = new_index(ja(k));
            if (v <= 0 || v == h) continue;
            const int32_t a = std::min(h, v), b = std::max(h, v);
            gja(gia(a) + cnt(a)++) = b;
            gja(gia(b) + cnt(b)++) = a;
        }
    }
}

// With no dense row, gia and gja keep the full graph with its repeats removed. For n below 1 the
// arrays are left alone and both counts are reported as 0.
template <class G>
void find_reduced_graph(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<G>& gia,
                        Vec<int32_t>& gja, Vec<int32_t>& new_index, Vec<int32_t>& dense_rows,
                        double dense_factor, int32_t* ndense, int32_t* nsparse,
                        int32_t message_level) {
    dense_split s;
    if (n >= 1) {
        remove_repeated_neighbours(n, gia, gja);
        Vec<int32_t> row_degree(n, 0);
        s = detect_dense_rows(n, gia, gja, dense_threshold(n, dense_factor), row_degree, new_index,
                              dense_rows);
        if (s.ndense > 0) {
            build_reduced_graph(n, ia, ja, new_index, s.nsparse, gia, gja);
            remove_repeated_neighbours(s.nsparse, gia, gja);
            if (std::abs(message_level) >= 3) console_line("found a reduced graph");
        }
    }
    if (ndense) *ndense = s.ndense;
    if (nsparse) *nsparse = s.nsparse;
}

// The heading says reduced graph even when ndense is 0, because the caller prints these lines for
// the unreduced graph too.
void write_statistics(int32_t width, int32_t ndense, int32_t nsparse, int64_t nr, int64_t nnz,
                      int64_t pfree, int64_t iwlen) {
    console_line(width == 8 ? "Statistics for reduced graph: int(8)"
                            : "Statistics for reduced graph: int(4)");
    console_line("ndense  = " + fmt_I(ndense, 10));
    console_line("nsparse = " + fmt_I(nsparse, 10));
    console_line("n       = " + fmt_I(nr, 10));
    console_line("nnz     = " + fmt_I(nnz, 10));
    console_line("pfree   = " + fmt_I(pfree, 10));
    console_line("iwlen   = " + fmt_I(iwlen, 10));
}

}  // namespace

void build_reduced_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                          const Vec<int32_t>& new_index, Vec<int32_t>& gia, Vec<int32_t>& gja) {
    int32_t nsparse = 0;
    // Kept rows are numbered without gaps, so the highest new index is their count. If it is 0,
    // just gia(1) is written.
    for (int32_t i = 1; i <= n; ++i) nsparse = std::max(nsparse, new_index(i));
    build_reduced_graph(n, ia, ja, new_index, nsparse, gia, gja);
}

void find_reduced_graph4(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         Vec<int32_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& new_index,
                         Vec<int32_t>& dense_rows, double dense_factor, int32_t* ndense,
                         int32_t* nsparse, int32_t message_level) {
    find_reduced_graph(n, ia, ja, gia, gja, new_index, dense_rows, dense_factor, ndense, nsparse,
                       message_level);
}

// The matrix pointers stay 4 bytes wide; the graph pointers are wider because each off-diagonal
// entry is stored from both ends, which can double the count.
void find_reduced_graph8(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         Vec<int64_t>& gia, Vec<int32_t>& gja, Vec<int32_t>& new_index,
                         Vec<int32_t>& dense_rows, double dense_factor, int32_t* ndense,
                         int32_t* nsparse, int32_t message_level) {
    find_reduced_graph(n, ia, ja, gia, gja, new_index, dense_rows, dense_factor, ndense, nsparse,
                       message_level);
}

// On entry iperm(1 .. nsparse) holds positions in the reduced ordering. For new_index = 1, 0, 2,
// 0, 3, reduced iperm = 3, 1, 2 and dense rows removed in the order 2, 4, perm becomes 3, 5, 1, 4,
// 2.
void expand_reduced_ordering(int32_t n, const Vec<int32_t>& new_index,
                             const Vec<int32_t>& dense_rows, Vec<int32_t>& perm,
                             Vec<int32_t>& iperm, int32_t ndense, int32_t nsparse) {
    for (int32_t k = 1; k <= n; ++k) perm(k) = 0;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t r = new_index(i);
        if (r > 0) perm(iperm(r)) = i;
    }
    // Dense rows go last in reverse order of removal, so the one removed first, at the highest
    // degree, ends at position n.
    for (int32_t m = 1; m <= ndense; ++m) perm(nsparse + m) = dense_rows(ndense - m + 1);
    // This overwrites the reduced positions, so it must follow the loop that reads them. It also
    // needs perm completely filled, hence ndense + nsparse = n.
    for (int32_t k = 1; k <= n; ++k) iperm(perm(k)) = k;
}

void amdpre_ordering(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, Vec<int32_t>& gia,
                     Vec<int32_t>& gja, Vec<int32_t>& perm, Vec<int32_t>& iperm,
                     double dense_factor, int32_t* ndense, int32_t message_level,
                     int32_t int_width) {
    if (ndense) *ndense = 0;
    if (n <= 0) return;
    const bool loud = std::abs(message_level) >= 3;
    // Must precede the detection, which takes run lengths as degrees.
    remove_repeated_neighbours(n, gia, gja);

    Vec<int32_t> row_degree(n, 0), new_index(n, 0), dense_rows(n, 0);
    const dense_split s = detect_dense_rows(n, gia, gja, dense_threshold(n, dense_factor),
                                            row_degree, new_index, dense_rows);
    int32_t nr = n;
    if (s.ndense > 0) {
        build_reduced_graph(n, ia, ja, new_index, s.nsparse, gia, gja);
        remove_repeated_neighbours(s.nsparse, gia, gja);
        if (loud) console_line("found a reduced graph");
        nr = s.nsparse;
    }

    if (nr > 0) {
        const int64_t pfree = gia(nr + 1);
        const int64_t nnz = pfree - 1;
        // Computed in 8 bytes so that the choice of width below sees the true length.
        const int64_t iwlen =
            std::max<int64_t>(pfree + 2 * static_cast<int64_t>(nr),
                              static_cast<int64_t>(std::trunc(1.25 * static_cast<double>(pfree))));
        // The 4-byte core needs every workspace position to fit 4 bytes.
        const int32_t width =
            (int_width == 8 || iwlen > std::numeric_limits<int32_t>::max()) ? 8 : 4;
        if (loud) write_statistics(width, s.ndense, s.nsparse, nr, nnz, pfree, iwlen);
        if (width == 8) {
            // This branch works on copies, so gia and gja keep the graph; the 4-byte branch hands
            // over gia itself, which the core overwrites with the assembly tree.
            Vec<int64_t> pe(static_cast<int64_t>(nr) + 1), len(nr, 0), iw(iwlen, 0), nv(nr, 0),
                elen(nr, 0), last(nr, 0), degree(nr, 0), head(nr, 0), next(nr, 0), w(nr, 0);
            for (int32_t i = 1; i <= nr + 1; ++i) pe(i) = gia(i);
            for (int32_t i = 1; i <= nr; ++i) len(i) = pe(i + 1) - pe(i);
            for (int64_t p = 1; p <= nnz; ++p) iw(p) = gja(p);
            int64_t pf = pfree, ncmpa = 0;
            amd_core8(nr, iwlen, pe.data(), pf, len.data(), iw.data(), nv.data(), elen.data(),
                      last.data(), ncmpa, degree.data(), head.data(), next.data(), w.data());
            for (int32_t k = 1; k <= nr; ++k) {
                perm(k) = static_cast<int32_t>(last(k));
                iperm(k) = static_cast<int32_t>(elen(k));
            }
        } else {
            // The degrees left by the detection are no longer needed, so their storage is reused
            // for the run lengths.
            Vec<int32_t>& len = row_degree;
            for (int32_t i = 1; i <= nr; ++i) len(i) = gia(i + 1) - gia(i);
            Vec<int32_t> iw(iwlen, 0), nv(nr, 0), degree(nr, 0), head(nr, 0), next(nr, 0), w(nr, 0);
            for (int64_t p = 1; p <= nnz; ++p) iw(p) = gja(p);
            // pfree fits 4 bytes here because the larger iwlen was tested above.
            int32_t pf = static_cast<int32_t>(pfree), ncmpa = 0;
            amd_core4(nr, static_cast<int32_t>(iwlen), gia.data(), pf, len.data(), iw.data(),
                      nv.data(), iperm.data(), perm.data(), ncmpa, degree.data(), head.data(),
                      next.data(), w.data());
        }
    }

    // Without dense rows the core has already written the final perm and iperm, as the graph kept
    // its original numbering.
    if (s.ndense > 0) {
        expand_reduced_ordering(n, new_index, dense_rows, perm, iperm, s.ndense, s.nsparse);
    }
    if (ndense) *ndense = s.ndense;
}

}  // namespace quarnel
