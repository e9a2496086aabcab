// Takahashi's recurrences for the elements of (L D L')^+ on the factor's structure, their return
// on the caller's pattern by two in-place re-orientations, the full symmetric return, and det.
#include "sparsepack/tornix_inverse.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/runtime.h"
#include "sparsepack/tornix_core.h"

namespace quarnel {

using tornix_detail::base1;
using tornix_detail::one_based;

namespace {

// REORIENT_IJA with the key given as a function, so that the identity needs no array.
template <class Key>
void reorient(int32_t n, Key key, int32_t* ia_p, int32_t* ja_p, double* a_p, int32_t* count_p,
              int32_t* target_p) {
    if (n <= 0) return;
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);
    auto count = base1(count_p);
    auto target = base1(target_p);
    const int32_t nza = ia[n + 1] - ia[1];
    for (int32_t k = 1; k <= n; ++k) count[k] = 0;
    // Target rows: an entry whose column comes first by the key moves to that column's row.
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t j = ja[p];
            if (key(j) < key(i)) {
                ja[p] = i;
                target[p] = j;
            } else {
                target[p] = i;
            }
            ++count[target[p]];
        }
    }
    for (int32_t k = 1; k <= n; ++k) {
        ia[k + 1] = ia[k] + count[k];
        count[k] = ia[k + 1];
    }
    // Target places, filled from the end of each row backwards: relative order is kept.
    for (int32_t p = ia[1] + nza - 1; p >= ia[1]; --p) {
        --count[target[p]];
        target[p] = count[target[p]];
    }
    // Apply the permutation along its cycles: each swap puts one entry in its final place.
    for (int32_t p = ia[1]; p < ia[1] + nza; ++p) {
        while (target[p] != p) {
            const int32_t q = target[p];
            std::swap(ja[p], ja[q]);
            std::swap(a[p], a[q]);
            target[p] = target[q];
            target[q] = q;
        }
    }
}

}  // namespace

void REORIENT_IJA(int32_t n, const int32_t* key_p, int32_t* ia, int32_t* ja, double* a,
                  int32_t* count, int32_t* target) {
    auto key = base1(key_p);
    reorient(
        n, [key](int32_t v) { return key[v]; }, ia, ja, a, count, target);
}

namespace {

// Whether column k's rows after its first row c are rows of c, and no fewer than seven eighths
// of them: k can join c in a chain of the blocked road (every row it lacks costs a lane's sum).
bool held_by_first(int32_t k, one_based<const int32_t> xnzsub, one_based<const int32_t> nzsub,
                   one_based<const int32_t> xlnz) {
    const int32_t len = xlnz[k + 1] - xlnz[k];
    if (len == 0) return false;
    const int32_t c = nzsub[xnzsub[k]];
    const int32_t clen = xlnz[c + 1] - xlnz[c];
    if (len - 1 > clen || len - 1 < clen - clen / 8) return false;
    if (xnzsub[c] == xnzsub[k] + 1 && len - 1 == clen) return true;  // rows stored once for both
    const int32_t* rows = &nzsub[xnzsub[k]];
    const int32_t* crows = &nzsub[xnzsub[c]];
    int32_t at = 0;
    for (int32_t t = 1; t < len; ++t) {
        while (at < clen && crows[at] < rows[t]) ++at;
        if (at == clen || crows[at] != rows[t]) return false;
    }
    return true;
}

// Rows of the below-set taken at once by the blocked road: independent sums, one per lane.
constexpr int32_t panel_lanes = 16;
// Columns of a chain taken at once: each row block of the below-set is read once for them all.
constexpr int32_t panel_width = 96;
// How far ahead the gathering of a block's row asks for the columns' values.
constexpr int32_t prefetch_ahead = 8;
// Below-sets smaller than this go column by column.
constexpr int32_t panel_least_rows = 24;
// Lists of the factor's subscripts that a panel finds its rows by, at most.
constexpr int32_t panel_lists = 8;
// Panels with fewer products than this (columns x rows x rows) stay on one thread.
constexpr int64_t panel_threaded_work = int64_t{1} << 22;

// How a panel of the recurrences finds Z(b_i, b_l), i after l, in column b_l, with B = {b_0 <
// ... < b_(m-1)} the rows of column k1. Compressed subscripts let a column's rows be a stretch
// of another column's list; where column b_l's stretch holds every b_i after it, b_i is found at
// its place in that list minus the start of b_l's rows, without reading them. The lists are
// column k1's own (B itself) and those of the first columns of the longest runs of B's columns
// that share one list (a dense top that column k1 meets at some of its rows), up to
// panel_lists in all. The other columns are searched.
struct panel_reads {
    static constexpr int8_t by_search = -1;
    std::vector<int32_t> places;  // places[r m + i]: b_i's place in the r-th list, -1 if none
    std::vector<int8_t> road;     // the list column b_l is read by, or by_search
};

panel_reads plan_panel_reads(int32_t k1, one_based<const int32_t> xnzsub,
                             one_based<const int32_t> nzsub, one_based<const int32_t> xlnz) {
    const int32_t m = xlnz[k1 + 1] - xlnz[k1];
    const int32_t* b = &nzsub[xnzsub[k1]];
    const size_t um = static_cast<size_t>(m);
    panel_reads reads;
    auto stretch_from = [&](int32_t l) { return xnzsub[b[l]]; };
    auto stretch_end = [&](int32_t l) { return xnzsub[b[l]] + (xlnz[b[l] + 1] - xlnz[b[l]]); };
    std::vector<std::pair<int32_t, int32_t>> runs;  // (columns, first column)
    for (int32_t s0 = 0; s0 + 1 < m;) {
        int32_t e = s0;
        while (e + 1 < m && stretch_from(e) < stretch_from(e + 1) &&
               stretch_from(e + 1) < stretch_end(e))
            ++e;
        if (e > s0) runs.emplace_back(e - s0 + 1, s0);
        s0 = e + 1;
    }
    const size_t kept = std::min(runs.size(), static_cast<size_t>(panel_lists - 1));
    std::partial_sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(kept), runs.end(),
                      [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<int32_t>& places = reads.places;
    places.resize(um);
    for (int32_t i = 0; i < m; ++i) places[static_cast<size_t>(i)] = xnzsub[k1] + i;
    for (size_t q = 0; q < kept; ++q) {
        // The place of each b_i after the run's first column in that column's list.
        const int32_t l = runs[q].second;
        const size_t next = places.size();
        places.resize(next + um, -1);
        int32_t* in = &places[next];
        const int32_t from = stretch_from(l), end = stretch_end(l);
        int32_t at = from;
        bool all = true;
        for (int32_t i = l + 1; i < m && all; ++i) {
            while (at < end && nzsub[at] < b[i]) ++at;
            all = at < end && nzsub[at] == b[i];
            in[i] = at;
        }
        if (!all) places.resize(next);
    }
    const int32_t lists = static_cast<int32_t>(places.size() / um);
    std::vector<int8_t>& road = reads.road;
    road.assign(um, panel_reads::by_search);
    for (int32_t l = 0; l + 1 < m; ++l) {
        const int32_t from = stretch_from(l), end = stretch_end(l);
        for (int32_t r = 0; r < lists; ++r) {
            const int32_t* at = &places[static_cast<size_t>(r) * um];
            if (at[l + 1] >= 0 && at[m - 1] >= 0 && from <= at[l + 1] && at[m - 1] < end) {
                road[static_cast<size_t>(l)] = static_cast<int8_t>(r);
                break;
            }
        }
    }
    road[um - 1] = 0;  // holds no later b_i: never read
    return reads;
}

// The recurrences for consecutive columns k0..k1, each (but k1) holding the next as its first
// row and then rows of the next one (all of them or most), with B = {b_0 < ... < b_(m-1)} the
// rows of k1: a column's rows are some of the chain's after it and some of B. Every element is
// the same sum, term for term and in the same order, as the column-by-column road computes:
// Z(r,c) = m_c(r) Z(r,r) + the terms Z(r,j) m_c(j) over the other rows j of column c rising;
// Z(c,c) = 1/D(c) + the sum of m_c(r) Z(r,c) over its rows rising, with m_c the values of
// column c. First the rows of B for every column: B in blocks of rows, the block's row of Z over
// B gathered once into `rows` and used by all columns of the chain (a lane of a row that a
// column lacks is summed too, and left); then the chain's own rows and the diagonals, column
// by column from the last. Column b_l holds every b_i after it, and a column that holds two
// rows holds the later one in the column of the earlier (the rows of one column are joined in
// the factor); false, with nothing changed, where one is missing. Throws std::bad_alloc where
// the room is missing (nothing changed either).
bool inverse_panel(int32_t k0, int32_t k1, one_based<const int32_t> xnzsub,
                   one_based<const int32_t> nzsub, one_based<const int32_t> xlnz,
                   one_based<double> dval, one_based<double> lval) {
    const int32_t w = k1 - k0 + 1;
    const int32_t m = xlnz[k1 + 1] - xlnz[k1];
    const int32_t* b = &nzsub[xnzsub[k1]];
    const size_t um = static_cast<size_t>(m), uw = static_cast<size_t>(w);
    const size_t lanes = static_cast<size_t>(panel_lanes);
    std::vector<double> y(um * uw);    // y[(c - k0) m + l] = Z(b_l, c)
    std::vector<double> own(uw * uw);  // own[(c - k0) w + (r - k0)] = Z(r, c), c < r <= k1
    // Each column's rows: the chain rows it holds, then the l of the b_l it holds, both rising;
    // its t-th value is lval[xlnz[c] + t] in that order. `whole`: all of c+1..k1 and of B.
    std::vector<int32_t> chain_start(uw + 1), b_start(uw + 1), chain_rows, b_rows;
    std::vector<char> whole(uw);
    b_rows.reserve(um * uw);
    for (int32_t c = k0; c <= k1; ++c) {
        const size_t cc = static_cast<size_t>(c - k0);
        const int32_t* at_rows = &nzsub[xnzsub[c]];
        const int32_t len = xlnz[c + 1] - xlnz[c];
        chain_start[cc] = static_cast<int32_t>(chain_rows.size());
        b_start[cc] = static_cast<int32_t>(b_rows.size());
        int32_t t = 0;
        for (; t < len && at_rows[t] <= k1; ++t) chain_rows.push_back(at_rows[t]);
        for (int32_t l = 0; t < len; ++t) {
            while (l < m && b[l] < at_rows[t]) ++l;
            if (l == m || b[l] != at_rows[t]) return false;
            b_rows.push_back(l);
        }
        whole[cc] = static_cast<int32_t>(chain_rows.size()) - chain_start[cc] == k1 - c &&
                    static_cast<int32_t>(b_rows.size()) - b_start[cc] == m;
    }
    chain_start[uw] = static_cast<int32_t>(chain_rows.size());
    b_start[uw] = static_cast<int32_t>(b_rows.size());
    // A column that lacks rows of B: its values there by l, 0 at the rows it lacks, and whether
    // it holds b_l, in a slot of its own. A whole column's values over B are the factor's own.
    std::vector<int32_t> slot(uw, -1);
    int32_t slots = 0;
    for (size_t cc = 0; cc < uw; ++cc)
        if (whole[cc] == 0) slot[cc] = slots++;
    std::vector<double> at_b(static_cast<size_t>(slots) * um, 0.0);
    std::vector<char> holds(static_cast<size_t>(slots) * um, 0);
    for (int32_t c = k0; c <= k1; ++c) {
        const size_t cc = static_cast<size_t>(c - k0);
        if (slot[cc] < 0) continue;
        const size_t at = static_cast<size_t>(slot[cc]) * um;
        const double* v = &lval[xlnz[c]] + (chain_start[cc + 1] - chain_start[cc]);
        for (int32_t u = b_start[cc]; u < b_start[cc + 1]; ++u) {
            const size_t l = static_cast<size_t>(b_rows[static_cast<size_t>(u)]);
            at_b[at + l] = v[u - b_start[cc]];
            holds[at + l] = 1;
        }
    }
    // The blocks of rows are independent: large panels share them among threads, each with its
    // own gathered rows and search places. Every element has the same sum on any thread.
    const int32_t blocks = (m + panel_lanes - 1) / panel_lanes;
    const int32_t threads = static_cast<int64_t>(w) * m * m >= panel_threaded_work
                                ? std::max(1, std::min(omp_max_threads(), blocks))
                                : 1;
    std::vector<double> rows_of(static_cast<size_t>(threads) * um * lanes);
    // Place in column b_l of the next b_i to find: a thread takes its blocks in rising order.
    std::vector<int32_t> reached_of(static_cast<size_t>(threads) * um, 0);
    const panel_reads reads = plan_panel_reads(k1, xnzsub, nzsub, xlnz);
    const std::vector<int32_t>& places = reads.places;
    const std::vector<int8_t>& road = reads.road;
    constexpr int8_t by_search = panel_reads::by_search;
    // The place of b_i (i after l) in column b_l's values, for a column not searched.
    auto place = [&](int32_t l, int32_t i) {
        return places[static_cast<size_t>(road[static_cast<size_t>(l)]) * um +
                      static_cast<size_t>(i)] -
               xnzsub[b[l]];
    };

    auto block = [&](int32_t i0, double* rows, int32_t* reached) {
        const int32_t nb = std::min(panel_lanes, m - i0);
        const int32_t i1 = i0 + nb;
        // The block's row of Z over B: rows[l * lanes + lane] = Z(b_(i0+lane), b_l), 0 at
        // the block's own diagonal and in lanes past the end. Earlier b_l: column b_l at b_i.
        for (int32_t l = 0; l < i0; ++l) {
            const int32_t* at_rows = &nzsub[xnzsub[b[l]]];
            const double* v = &lval[xlnz[b[l]]];
            double* to = &rows[static_cast<size_t>(l) * lanes];
            // Each b_l is another column: ask for a later one's values ahead of their use.
            if (l + prefetch_ahead < i0) {
                const int32_t f = l + prefetch_ahead;
                if (road[static_cast<size_t>(f)] == by_search) {
                    __builtin_prefetch(&lval[xlnz[b[f]] + reached[static_cast<size_t>(f)]]);
                    __builtin_prefetch(&nzsub[xnzsub[b[f]] + reached[static_cast<size_t>(f)]]);
                } else {
                    const double* at = &lval[xlnz[b[f]] + place(f, i0)];
                    __builtin_prefetch(at);
                    __builtin_prefetch(at + nb - 1);
                }
            }
            if (road[static_cast<size_t>(l)] != by_search) {
                const int32_t first = place(l, i0);
                if (place(l, i1 - 1) - first == nb - 1) {
                    std::copy(v + first, v + first + nb, to);
                } else {
                    for (int32_t lane = 0; lane < nb; ++lane) to[lane] = v[place(l, i0 + lane)];
                }
                continue;
            }
            const int32_t len = xlnz[b[l] + 1] - xlnz[b[l]];
            int32_t at = reached[static_cast<size_t>(l)];
            for (int32_t lane = 0; lane < nb; ++lane) {
                while (at < len && at_rows[at] != b[i0 + lane]) ++at;
                if (at == len) return false;
                to[lane] = v[at];
            }
            reached[static_cast<size_t>(l)] = at;
        }
        // Later b_l, and the block's own: column b_i at b_l. Lanes past the end hold 0.
        for (int32_t lane = nb; lane < panel_lanes; ++lane)
            for (int32_t l = 0; l < m; ++l) rows[static_cast<size_t>(l) * lanes + lane] = 0.0;
        // Columns read by a list: row by row of the block's row of Z, a stream per column.
        const double* by_place[panel_lanes];  // value of column b_i at nzsub place p: [p]
        const int32_t* list_of[panel_lanes];  // places of the b_l in column b_i's list
        bool placed[panel_lanes];
        for (int32_t lane = 0; lane < nb; ++lane) {
            const int32_t i = i0 + lane;
            placed[lane] = road[static_cast<size_t>(i)] != by_search;
            if (!placed[lane]) continue;
            by_place[lane] = &lval[xlnz[b[i]]] - xnzsub[b[i]];
            list_of[lane] = &places[static_cast<size_t>(road[static_cast<size_t>(i)]) * um];
        }
        for (int32_t l = i0 + 1; l < m; ++l) {
            double* to = &rows[static_cast<size_t>(l) * lanes];
            const int32_t before = std::min(nb, l - i0);  // the lanes of the b_i before b_l
            for (int32_t lane = 0; lane < before; ++lane)
                if (placed[lane]) to[lane] = by_place[lane][list_of[lane][l]];
        }
        // Other columns by a search of their rows.
        for (int32_t lane = 0; lane < nb; ++lane) {
            if (placed[lane]) continue;
            const int32_t i = i0 + lane;
            const int32_t* at_rows = &nzsub[xnzsub[b[i]]];
            const int32_t len = xlnz[b[i] + 1] - xlnz[b[i]];
            const double* v = &lval[xlnz[b[i]]];
            int32_t at = 0;
            for (int32_t l = i + 1; l < m; ++l) {
                while (at < len && at_rows[at] != b[l]) ++at;
                if (at == len) return false;
                rows[static_cast<size_t>(l) * lanes + static_cast<size_t>(lane)] = v[at];
            }
        }
        // The block's own rows: 0 on the diagonal, Z(b_i, b_l) mirrored for i < l.
        for (int32_t lane = 0; lane < nb; ++lane) {
            const int32_t i = i0 + lane;
            rows[static_cast<size_t>(i) * lanes + static_cast<size_t>(lane)] = 0.0;
            for (int32_t l = i + 1; l < i1; ++l)
                rows[static_cast<size_t>(i) * lanes + static_cast<size_t>(l - i0)] =
                    rows[static_cast<size_t>(l) * lanes + static_cast<size_t>(lane)];
        }
        for (int32_t c = k1; c >= k0; --c) {
            const size_t cc = static_cast<size_t>(c - k0);
            const double* mc = &lval[xlnz[c]];  // at its chain rows, then at its rows of B
            const bool is_whole = whole[cc] != 0;
            const size_t at = is_whole ? 0 : static_cast<size_t>(slot[cc]) * um;
            const double* mb = is_whole ? mc + (k1 - c) : &at_b[at];  // by l
            const char* held = is_whole ? nullptr : &holds[at];
            alignas(64) double acc[panel_lanes];
            for (int32_t lane = 0; lane < panel_lanes; ++lane)
                acc[lane] = lane < nb && (is_whole || held[i0 + lane] != 0)
                                ? mb[i0 + lane] * dval[b[i0 + lane]]
                                : 0.0;
            for (int32_t t = 0; t < chain_start[cc + 1] - chain_start[cc]; ++t) {
                const int32_t j = chain_rows[static_cast<size_t>(chain_start[cc] + t)];
                const double mj = mc[t];
                const double* z = &y[static_cast<size_t>(j - k0) * um + static_cast<size_t>(i0)];
                for (int32_t lane = 0; lane < nb; ++lane) acc[lane] += z[lane] * mj;
            }
            auto term = [&](int32_t l) {
                const double ml = mb[l];
                const double* z = &rows[static_cast<size_t>(l) * lanes];
                if (l < i0 || l >= i1) {
#pragma omp simd
                    for (int32_t lane = 0; lane < panel_lanes; ++lane) acc[lane] += z[lane] * ml;
                } else {  // each lane passes over its own diagonal
                    for (int32_t lane = 0; lane < nb; ++lane) {
                        if (i0 + lane != l) acc[lane] += z[lane] * ml;
                    }
                }
            };
            if (is_whole) {
                auto sweep = [&](int32_t from, int32_t to) {
                    for (int32_t l = from; l < to; ++l) {
                        const double ml = mb[l];
                        const double* z = &rows[static_cast<size_t>(l) * lanes];
#pragma omp simd
                        for (int32_t lane = 0; lane < panel_lanes; ++lane)
                            acc[lane] += z[lane] * ml;
                    }
                };
                sweep(0, i0);
                for (int32_t l = i0; l < i1; ++l) term(l);
                sweep(i1, m);
            } else {
                for (int32_t u = b_start[cc]; u < b_start[cc + 1]; ++u)
                    term(b_rows[static_cast<size_t>(u)]);
            }
            double* out = &y[cc * um + static_cast<size_t>(i0)];
            for (int32_t lane = 0; lane < nb; ++lane) out[lane] = acc[lane];
        }
        return true;
    };
    bool found = true;  // every b_i in the columns of B that should hold it
#pragma omp parallel for num_threads(threads) schedule(dynamic) if (threads > 1)
    for (int32_t q = 0; q < blocks; ++q) {
        const size_t t = static_cast<size_t>(omp_get_thread_num());
        bool ok;
#pragma omp atomic read
        ok = found;
        if (!ok) continue;
        if (!block(q * panel_lanes, &rows_of[t * um * lanes], &reached_of[t * um])) {
#pragma omp atomic write
            found = false;
        }
    }
    if (!found) return false;

    // The chain's own rows, then the diagonal, column by column from the last: Z(r,r) of a
    // later chain column is final before an earlier one reads it. Z(r,j) of two chain rows of a
    // column stands in the column of the earlier, Z(b_l, r) in y of column r.
    auto z_own = [&](int32_t r, int32_t j) {
        return j < r ? own[static_cast<size_t>(j - k0) * uw + static_cast<size_t>(r - k0)]
                     : own[static_cast<size_t>(r - k0) * uw + static_cast<size_t>(j - k0)];
    };
    for (int32_t c = k1; c >= k0; --c) {
        const size_t cc = static_cast<size_t>(c - k0);
        const int32_t* cr = &chain_rows[static_cast<size_t>(chain_start[cc])];
        const int32_t nch = chain_start[cc + 1] - chain_start[cc];
        const int32_t* bl = &b_rows[static_cast<size_t>(b_start[cc])];
        const int32_t nbl = b_start[cc + 1] - b_start[cc];
        const double* mc = &lval[xlnz[c]];
        const double* mb = mc + nch;  // at its rows of B, in the order of bl
        double* zc = &own[cc * uw];
        for (int32_t t = 0; t < nch; ++t) {
            const int32_t r = cr[t];
            double s = mc[t] * dval[r];
            for (int32_t q = 0; q < nch; ++q) {
                if (q != t) s += z_own(r, cr[q]) * mc[q];
            }
            const double* zr = &y[static_cast<size_t>(r - k0) * um];
            for (int32_t u = 0; u < nbl; ++u) s += zr[bl[u]] * mb[u];
            zc[r - k0] = s;
        }
        double diag = 0.0;
        for (int32_t t = 0; t < nch; ++t) diag += mc[t] * zc[cr[t] - k0];
        const double* yc = &y[cc * um];
        for (int32_t u = 0; u < nbl; ++u) diag += mb[u] * yc[bl[u]];
        dval[c] += diag;
    }
    for (int32_t c = k0; c <= k1; ++c) {
        const size_t cc = static_cast<size_t>(c - k0);
        double* out = &lval[xlnz[c]];
        for (int32_t t = chain_start[cc]; t < chain_start[cc + 1]; ++t)
            *out++ = own[cc * uw + static_cast<size_t>(chain_rows[static_cast<size_t>(t)] - k0)];
        const double* yc = &y[cc * um];
        for (int32_t u = b_start[cc]; u < b_start[cc + 1]; ++u)
            *out++ = yc[b_rows[static_cast<size_t>(u)]];
    }
    return true;
}

}  // namespace

void SPARSE_INVERSE(int32_t n, const int32_t* perm_p, const int32_t* iperm_p, double* dval_p,
                    const int32_t* lsub_start_p, const int32_t* lsub_p, const int32_t* lcol_start_p,
                    double* lval_p, double* t1_p, double* t2_p, int32_t* count, int32_t* target,
                    int32_t* ia_p, int32_t* ja_p, double* a_p) {
    if (n <= 0) return;
    auto perm = base1(perm_p);
    auto iperm = base1(iperm_p);
    auto dval = base1(dval_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto xlnz = base1(lcol_start_p);
    auto lval = base1(lval_p);
    auto t1 = base1(t1_p);
    auto t2 = base1(t2_p);
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);

    // Z(r,k) = sum over rows i of column k of m(i) Z(i,r); Z(k,k) = 1/D(k) + sum m(r) Z(r,k),
    // with m = lval = -L. Columns from the last: every Z(i,r) needed is already stored.
    for (int32_t k = 1; k <= n; ++k) {
        t1[k] = 0.0;
        t2[k] = 0.0;
    }
    // Positions in column r of column k's later rows (the sparse road below).
    std::vector<int32_t> at;
    auto one_column = [&](int32_t k) {
        const int32_t pbeg = xlnz[k], pend = xlnz[k + 1];
        const int32_t sub = xnzsub[k] - pbeg;
        for (int32_t p = pbeg; p < pend; ++p) {
            const int32_t r = nzsub[sub + p];
            t1[r] = lval[p];
            t2[r] = lval[p] * dval[r];
        }
        for (int32_t p = pbeg; p < pend; ++p) {
            const int32_t r = nzsub[sub + p];
            const int32_t qsub = xnzsub[r] - xlnz[r];
            const int32_t qbeg = xlnz[r], qend = xlnz[r + 1];
            // Only the rows of column r that column k holds take part (t1 is 0 elsewhere, and
            // what the others add to t2 is never read): column k's rows after r, which column r
            // holds too, rising like them. Where they are few beside column r, each is found by
            // a search in column r and the same terms are added in the same order; else column r
            // is read whole.
            const int32_t later = pend - p - 1;
            bool sparse = static_cast<int64_t>(later) * 8 < qend - qbeg;
            if (sparse) {
                at.resize(static_cast<size_t>(later));
                const int32_t* rows = &nzsub[qsub + qbeg];
                const int32_t* end = &nzsub[qsub + qend];
                const int32_t* from = rows;
                for (int32_t j = 0; j < later && sparse; ++j) {
                    const int32_t s = nzsub[sub + p + 1 + j];
                    from = std::lower_bound(from, end, s);
                    sparse = from != end && *from == s;
                    at[static_cast<size_t>(j)] = qbeg + static_cast<int32_t>(from - rows);
                }
            }
            if (sparse) {
                for (int32_t j = 0; j < later; ++j) {
                    const int32_t q = at[static_cast<size_t>(j)];
                    const int32_t s = nzsub[qsub + q];
                    t2[r] += t1[s] * lval[q];
                    t2[s] += lval[q] * t1[r];
                }
            } else {
                for (int32_t q = qbeg; q < qend; ++q) {
                    const int32_t s = nzsub[qsub + q];
                    t2[r] += t1[s] * lval[q];
                    t2[s] += lval[q] * t1[r];
                }
            }
        }
        double diag = 0.0;
        for (int32_t p = pbeg; p < pend; ++p) diag += lval[p] * t2[nzsub[sub + p]];
        dval[k] += diag;
        for (int32_t p = pbeg; p < pend; ++p) {
            const int32_t r = nzsub[sub + p];
            lval[p] = t2[r];
            t1[r] = 0.0;
            t2[r] = 0.0;
        }
    };
    // Columns with many rows (the dense tops of the elimination tree and the chains below
    // them) go by blocks of columns of a chain; every other column by itself. Both give every
    // element the same sum.
    bool blocked = true;
    for (int32_t k = n; k >= 1;) {
        if (blocked && xlnz[k + 1] - xlnz[k] >= panel_least_rows) {
            // The earlier columns of the chain: k0 - 1 holds k0 and then k0's rows.
            int32_t k0 = k;
            while (k0 > 1 && k - k0 + 1 < panel_width && xlnz[k0] > xlnz[k0 - 1] &&
                   nzsub[xnzsub[k0 - 1]] == k0 && held_by_first(k0 - 1, xnzsub, nzsub, xlnz))
                --k0;
            try {
                if (inverse_panel(k0, k, xnzsub, nzsub, xlnz, dval, lval)) {
                    k = k0 - 1;
                    continue;
                }
            } catch (const std::bad_alloc&) {
                blocked = false;  // without the blocks' room, column by column
            }
        }
        one_column(k);
        --k;
    }

    // Return on the caller's pattern: first every entry into the row that comes first in the
    // factor's order, so that row i only needs column iperm(i) of Z.
    reorient(
        n, [iperm](int32_t v) { return iperm[v]; }, ia_p, ja_p, a_p, count, target);
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t k = iperm[i];
        const int32_t sub = xnzsub[k] - xlnz[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) t1[perm[nzsub[sub + p]]] = lval[p];
        t1[i] = dval[k];
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) a[p] = t1[ja[p]];
    }
    reorient(
        n, [](int32_t v) { return v; }, ia_p, ja_p, a_p, count, target);
}

void TRANSPOSE_IJA(const int32_t* ia_p, const int32_t* ja_p, const double* a_p, int32_t* ia_t_p,
                   int32_t* ja_t_p, double* a_t_p, int32_t* count_p, int32_t n) {
    if (n <= 0) return;
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto ia_t = base1(ia_t_p);
    auto ja_t = base1(ja_t_p);
    auto count = base1(count_p);
    for (int32_t c = 1; c <= n; ++c) count[c] = 0;
    for (int32_t p = ia[1]; p < ia[n + 1]; ++p) ++count[ja[p]];
    ia_t[1] = 1;
    for (int32_t c = 1; c <= n; ++c) {
        ia_t[c + 1] = ia_t[c] + count[c];
        count[c] = ia_t[c];
    }
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            const int32_t q = count[ja[p]]++;
            ja_t[q] = i;
            if (a_t_p != nullptr) base1(a_t_p)[q] = base1(a_p)[p];
        }
    }
}

void FACTOR_BY_ROWS(const int32_t* lcol_start_p, const int32_t* lsub_p, const int32_t* lsub_start_p,
                    const double* lval_p, int32_t* rptr_p, int32_t* rcol_p, double* rval_p,
                    int32_t* count_p, int32_t n) {
    if (n <= 0) return;
    auto xlnz = base1(lcol_start_p);
    auto nzsub = base1(lsub_p);
    auto xnzsub = base1(lsub_start_p);
    auto rptr = base1(rptr_p);
    auto rcol = base1(rcol_p);
    auto count = base1(count_p);
    for (int32_t r = 1; r <= n; ++r) count[r] = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t sub = xnzsub[k] - xlnz[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) ++count[nzsub[sub + p]];
    }
    rptr[1] = 1;
    for (int32_t r = 1; r <= n; ++r) {
        rptr[r + 1] = rptr[r] + count[r];
        count[r] = rptr[r];
    }
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t sub = xnzsub[k] - xlnz[k];
        for (int32_t p = xlnz[k]; p < xlnz[k + 1]; ++p) {
            const int32_t q = count[nzsub[sub + p]]++;
            rcol[q] = k;
            if (rval_p != nullptr) base1(rval_p)[q] = base1(lval_p)[p];
        }
    }
}

void SPARSE_INVERSE_FULL(int32_t n, const int32_t* perm_p, const int32_t* iperm_p,
                         const double* dval_p, const int32_t* lsub_start_p, const int32_t* lsub_p,
                         const int32_t* lcol_start_p, const double* lval_p, double* t_p,
                         double* zval_p, double* zdiag_p, int32_t* zrow_p, int32_t* rptr_p,
                         int32_t* rcol_p, int32_t* count_p, int32_t* list_p, int32_t* ia_p,
                         int32_t* ja_p, double* a_p) {
    if (n <= 0) return;
    auto perm = base1(perm_p);
    auto iperm = base1(iperm_p);
    auto dval = base1(dval_p);
    auto xnzsub = base1(lsub_start_p);
    auto nzsub = base1(lsub_p);
    auto xlnz = base1(lcol_start_p);
    auto lval = base1(lval_p);
    auto t = base1(t_p);
    auto zval = base1(zval_p);
    auto zdiag = base1(zdiag_p);
    auto zrow = base1(zrow_p);
    auto rptr = base1(rptr_p);
    auto rcol = base1(rcol_p);
    auto count = base1(count_p);
    auto list = base1(list_p);
    auto ia = base1(ia_p);
    auto ja = base1(ja_p);
    auto a = base1(a_p);

    // Row k of L: the columns k' < k holding row k; their slots receive Z(k,k').
    FACTOR_BY_ROWS(lcol_start_p, lsub_p, lsub_start_p, nullptr, rptr_p, rcol_p, nullptr, count_p,
                   n);
    auto column_sum = [&](int32_t c) {
        double s = 0.0;
        const int32_t sub = xnzsub[c] - xlnz[c];
        for (int32_t p = xlnz[c]; p < xlnz[c + 1]; ++p) s += lval[p] * t[nzsub[sub + p]];
        return s;
    };
    for (int32_t k = 1; k <= n; ++k) {
        count[k] = 0;
        t[k] = 0.0;
    }
    for (int32_t k = n; k >= 1; --k) {
        for (int32_t q = xlnz[k]; q < xlnz[k] + count[k]; ++q) t[zrow[q]] = zval[q];
        const double zkk = dval[k] + column_sum(k);
        zdiag[k] = zkk;
        t[k] = zkk;
        for (int32_t q = rptr[k + 1] - 1; q >= rptr[k]; --q) {
            const int32_t c = rcol[q];
            const double z = column_sum(c);
            t[c] = z;
            const int32_t slot = xlnz[c] + count[c]++;
            zrow[slot] = k;
            zval[slot] = z;
        }
        t[k] = 0.0;
        for (int32_t q = rptr[k]; q < rptr[k + 1]; ++q) t[rcol[q]] = 0.0;
    }

    // Keep in column iperm(i) only the elements whose row is joined to i by a stored entry,
    // in either direction: the input row and, through the transpose, the input column.
    TRANSPOSE_IJA(ia_p, ja_p, nullptr, rptr_p, rcol_p, nullptr, count_p, n);
    for (int32_t v = 1; v <= n; ++v) list[v] = 0;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) list[ja[p]] = i;
        for (int32_t p = rptr[i]; p < rptr[i + 1]; ++p) list[rcol[p]] = i;
        const int32_t k = iperm[i];
        for (int32_t q = xlnz[k]; q < xlnz[k + 1]; ++q) {
            if (zrow[q] != 0 && list[perm[zrow[q]]] != i) zrow[q] = 0;
        }
    }

    // Output rows: the diagonal plus one place per stored off-diagonal entry in the row and
    // one per stored entry in the column.
    for (int32_t i = 1; i <= n; ++i) count[i] = 1;
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t p = ia[i]; p < ia[i + 1]; ++p) {
            if (ja[p] == i) continue;
            ++count[i];
            ++count[ja[p]];
        }
    }
    ia[1] = 1;
    for (int32_t i = 1; i <= n; ++i) {
        ia[i + 1] = ia[i] + count[i];
        count[i] = ia[i];
    }
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = perm[k];
        ja[count[i]] = i;
        a[count[i]++] = zdiag[k];
        for (int32_t q = xlnz[k]; q < xlnz[k + 1]; ++q) {
            if (zrow[q] == 0) continue;
            const int32_t j = perm[zrow[q]];
            ja[count[i]] = j;
            a[count[i]++] = zval[q];
            ja[count[j]] = i;
            a[count[j]++] = zval[q];
        }
    }
}

void FACTOR_DET(int32_t n, const double* dval, double& result) {
    result = 1.0;
    for (int32_t k = 0; k < n; ++k) {
        if (dval[k] != 0.0) result = result / dval[k];
    }
}

void FACTOR_LOGDET(int32_t n, const double* dval, double& result) {
    double s = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        if (dval[k] != 0.0) s += std::log(dval[k]);
    }
    result = -s;
}

}  // namespace quarnel
