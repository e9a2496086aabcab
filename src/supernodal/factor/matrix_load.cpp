// The load of a caller's symmetric matrix into the supernodal factor storage: places found in
// input order and bucketed by range of ELNZ, then each range stored while it sits in cache.
#include "supernodal/factor/matrix_load.h"

#include <omp.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "base/huge_pages.h"

namespace quarnel {

namespace {

// One supernode's block as the load needs it.
struct load_block {
    int64_t base = 0;  // 0-based start of the block in ELNZ
    int64_t nrows_below = 0;
    int64_t below = 0;  // 0-based start of its rows below in BSUB
    int32_t first = 0;  // first column
    int32_t ncols = 0;
    int32_t npanels = 0;      // panel layout when > 0
    int32_t first_below = 0;  // first row below
    int32_t span = 0;         // last row below - first row below + 1
    int64_t words = -1;       // >= 0: its rows below as a bit map from rank_words[words]
};

// 64 rows of a bit map of a block's rows below (bit r: row first_below + 64 w + r is held)
// and the count of held rows before them: a row's position is a population count away.
struct rank_word {
    uint64_t bits = 0;
    int64_t before = 0;
};

// A found place carries the value's source in its top bits: the caller's value, 1 or 0.
constexpr uint64_t unit_value = uint64_t{1} << 62;
constexpr uint64_t zero_value = uint64_t{1} << 61;
constexpr uint64_t place_bits = zero_value - 1;
constexpr int64_t none = std::numeric_limits<int64_t>::max();

// 0-based place of L(row, col), row >= col, or -1 (row not held) or -2 (below a panel block).
inline int64_t find_place(const load_block& b, const int32_t* bsub, const rank_word* words,
                          int32_t row, int32_t col, int32_t P) {
    const int64_t v = row - b.first + 1, d = col - b.first + 1;
    if (b.npanels > 0) {
        if (v > b.ncols) return -2;
        return b.base + panel_offset(v, d, b.npanels, P);
    }
    if (v <= b.ncols) return b.base + column_offset(v, d, b.ncols);
    if (b.nrows_below == 0) return -1;
    int64_t k;
    const int64_t r = int64_t{row} - b.first_below;  // >= 0 unless the row is not held
    if (b.span == b.nrows_below) {
        if (r < 0 || r >= b.span) return -1;
        k = r + 1;
    } else if (b.words >= 0) {
        if (r < 0 || r >= b.span) return -1;
        const rank_word& w = words[b.words + (r >> 6)];
        const uint64_t bit = uint64_t{1} << (r & 63);
        if ((w.bits & bit) == 0) return -1;
        k = w.before + std::popcount(w.bits & (bit - 1)) + 1;
    } else {
        // Lower bound among the strictly ascending rows, without branches on the data.
        const int32_t* lo = bsub + b.below;
        int64_t len = b.nrows_below;
        while (len > 1) {
            const int64_t half = len / 2;
            lo = lo[half - 1] < row ? lo + half : lo;
            len -= half;
        }
        if (*lo != row) return -1;
        k = lo - (bsub + b.below) + 1;
    }
    return b.base + below_offset(k, d, b.ncols, b.nrows_below);
}

}  // namespace

template <class IA>
matrix_load_result load_sx2_factor(int32_t neq, const Vec<IA>& ia, const Vec<int32_t>& ja,
                                   const Vec<double>& a, sx2_factor& f, int32_t ns,
                                   const matrix_load_options& options) {
    const int32_t P = f.panel_size;
    const int64_t total = ns > 0 ? f.EXTLNZ(ns + 1) - 1 : 0;
    const int64_t nnz = neq > 0 ? static_cast<int64_t>(ia(neq + 1)) - 1 : 0;
    const int threads = omp_in_parallel() || nnz < options.parallel_entries
                            ? 1
                            : std::max(1, omp_get_max_threads());
    const int32_t shift = options.range_log2;
    const int64_t range = int64_t{1} << shift;
    const int64_t nbuckets = (total + range - 1) / range;

    std::vector<rank_word> words;
    std::vector<load_block> blocks(static_cast<size_t>(std::max(ns, 0)) + 1);
    for (int32_t s = 1; s <= ns; ++s) {
        const snode_shape sh = supernode_shape(f.snode, f.XBSUB, s, P);
        load_block& b = blocks[static_cast<size_t>(s)];
        b.base = f.EXTLNZ(s) - 1;
        b.nrows_below = std::max<int64_t>(sh.nrows_below, 0);
        b.below = f.XBSUB(s) - 1;
        b.first = sh.first;
        b.ncols = sh.ncols;
        b.npanels = sh.panel ? sh.npanels : 0;
        if (b.nrows_below > 0) {
            b.first_below = f.BSUB(f.XBSUB(s));
            b.span = f.BSUB(f.XBSUB(s) + b.nrows_below - 1) - b.first_below + 1;
            // A bit map where it takes at most one word (16 bytes) per row below, plus one;
            // else a binary search.
            if (b.span != b.nrows_below && b.span <= 64 * b.nrows_below) {
                b.words = static_cast<int64_t>(words.size());
                words.resize(words.size() + static_cast<size_t>((b.span + 63) / 64));
                rank_word* w = words.data() + b.words;
                for (int64_t j = 0; j < b.nrows_below; ++j) {
                    const int64_t r = f.BSUB(f.XBSUB(s) + j) - b.first_below;
                    w[r >> 6].bits |= uint64_t{1} << (r & 63);
                }
                int64_t before = 0;
                for (int64_t j = 0; j < (b.span + 63) / 64; ++j) {
                    w[j].before = before;
                    before += std::popcount(w[j].bits);
                }
            }
        }
    }

    // Chunks of whole rows: chunk c holds rows cut[c] .. cut[c+1]-1.
    std::vector<int32_t> cut{1};
    int64_t longest = 0;
    for (int32_t i = 1; i <= neq;) {
        const int64_t k0 = ia(i);
        int32_t j = i + 1;
        while (j <= neq && static_cast<int64_t>(ia(j)) - k0 < options.chunk_entries) ++j;
        longest = std::max<int64_t>(longest, static_cast<int64_t>(ia(j)) - k0);
        cut.push_back(j);
        i = j;
    }
    if (cut.size() == 1) cut.push_back(1);  // no rows: one empty chunk still zeroes ELNZ

    std::vector<uint64_t> found;   // per entry of the chunk: its place and value source
    std::vector<uint32_t> offset;  // bucketed: the place within the bucket's range
    std::vector<double> value;     // bucketed: the value
    resize_huge(found, longest);
    resize_huge(offset, longest);
    resize_huge(value, longest);
    const size_t T = static_cast<size_t>(threads), B = static_cast<size_t>(nbuckets);
    // count[t * B + b]: thread t's entries of bucket b, then where they go.
    std::vector<int64_t> count(T * B + 1);
    std::vector<int64_t> bucket_start(B + 1);
    std::vector<int32_t> row_from(T + 1);
    std::vector<int64_t> stop_at(T), fail_at(T);
    std::vector<int32_t> fail_kind(T);
    matrix_load_result result = matrix_load_result::loaded;

    const int32_t* iperm = f.iperm.data() - 1;
    const int32_t* sol2snode = f.sol2snode.data() - 1;
    const int32_t* iszero = f.iszero.data() - 1;
    const int32_t* bsub = f.BSUB.data();
    const int32_t* jv = ja.data() - 1;
    const double* av = a.data() - 1;
    double* const E = f.ELNZ.data();
    const load_block* blk = blocks.data();
    const rank_word* rw = words.data();

#pragma omp parallel num_threads(threads)
    {
        // The rows are cut into T parts whatever team the runtime gives.
        const size_t t = static_cast<size_t>(omp_get_thread_num());
        const size_t nt = static_cast<size_t>(omp_get_num_threads());
        for (size_t c = 0; c + 1 < cut.size(); ++c) {
            const int32_t r0 = cut[c], r1 = cut[c + 1];
            const int64_t k0 = ia(r0), k1 = ia(r1);
#pragma omp single
            {
                // Rows split among the threads by entries.
                const IA* x = ia.data() - 1;
                for (size_t u = 0; u <= T; ++u) {
                    const int64_t at = k0 + (k1 - k0) * static_cast<int64_t>(u) / threads;
                    row_from[u] =
                        u == 0   ? r0
                        : u == T ? r1
                                 : static_cast<int32_t>(std::lower_bound(x + r0, x + r1, at) - x);
                }
            }
            // Pass 1: places of each part's rows, counted by bucket.
            for (size_t u = t; u < T; u += nt) {
                int64_t* mine = count.data() + u * B;
                std::fill(mine, mine + B, int64_t{0});
                fail_at[u] = none;
                fail_kind[u] = 0;
                int64_t k = ia(row_from[u]);
                for (int32_t i = row_from[u]; i < row_from[u + 1] && fail_at[u] == none; ++i) {
                    const int32_t p = iperm[i];
                    const bool row_flagged = flag_set(iszero[p]);
                    const int64_t kend = ia(i + 1);
                    for (; k < kend; ++k) {
                        const int32_t q = iperm[jv[k]];
                        const int32_t row = std::max(p, q), col = std::min(p, q);
                        const int64_t place =
                            row > neq ? -1 : find_place(blk[sol2snode[col]], bsub, rw, row, col, P);
                        if (place < 0) {
                            fail_at[u] = k;
                            fail_kind[u] = place == -1 ? 1 : 2;
                            break;
                        }
                        const uint64_t source = row_flagged || flag_set(iszero[q])
                                                    ? (p == q ? unit_value : zero_value)
                                                    : 0;
                        found[static_cast<size_t>(k - k0)] = static_cast<uint64_t>(place) | source;
                        ++mine[place >> shift];
                    }
                }
                stop_at[u] = k;
            }
#pragma omp barrier
#pragma omp single
            {
                // The first bad entry in input order ends the load: the threads after its
                // thread store nothing of this chunk.
                size_t bad = T;
                for (size_t u = 0; u < T && bad == T; ++u) {
                    if (fail_at[u] != none) bad = u;
                }
                if (bad < T) {
                    result = fail_kind[bad] == 1 ? matrix_load_result::bad_entry
                                                 : matrix_load_result::outside_panel;
                    for (size_t u = bad + 1; u < T; ++u) {
                        std::fill(count.begin() + static_cast<std::ptrdiff_t>(u * B),
                                  count.begin() + static_cast<std::ptrdiff_t>((u + 1) * B), 0);
                        stop_at[u] = ia(row_from[u]);
                    }
                }
                // Bucket by bucket, thread by thread: input order within each bucket.
                int64_t at = 0;
                for (size_t b = 0; b < B; ++b) {
                    bucket_start[b] = at;
                    for (size_t u = 0; u < T; ++u) {
                        const int64_t n = count[u * B + b];
                        count[u * B + b] = at;
                        at += n;
                    }
                }
                bucket_start[B] = at;
            }
            for (size_t u = t; u < T; u += nt) {
                int64_t* mine = count.data() + u * B;
                for (int64_t k = ia(row_from[u]); k < stop_at[u]; ++k) {
                    const uint64_t x = found[static_cast<size_t>(k - k0)];
                    const int64_t place = static_cast<int64_t>(x & place_bits);
                    const size_t to = static_cast<size_t>(mine[place >> shift]++);
                    offset[to] = static_cast<uint32_t>(place & (range - 1));
                    value[to] = (x & unit_value) ? 1.0 : (x & zero_value) ? 0.0 : av[k];
                }
            }
#pragma omp barrier
            // Pass 2: each range of ELNZ (zeroed with the first chunk) takes its stores.
#pragma omp for schedule(dynamic, 1)
            for (int64_t b = 0; b < nbuckets; ++b) {
                double* const R = E + b * range;
                if (c == 0) std::memset(R, 0, sizeof(double) * std::min(range, total - b * range));
                const int64_t e = bucket_start[static_cast<size_t>(b) + 1];
                for (int64_t j = bucket_start[static_cast<size_t>(b)]; j < e; ++j) {
                    R[offset[static_cast<size_t>(j)]] = value[static_cast<size_t>(j)];
                }
            }
            if (result != matrix_load_result::loaded) break;
        }
    }
    return result;
}

template matrix_load_result load_sx2_factor<int32_t>(int32_t, const Vec<int32_t>&,
                                                     const Vec<int32_t>&, const Vec<double>&,
                                                     sx2_factor&, int32_t,
                                                     const matrix_load_options&);
template matrix_load_result load_sx2_factor<int64_t>(int32_t, const Vec<int64_t>&,
                                                     const Vec<int32_t>&, const Vec<double>&,
                                                     sx2_factor&, int32_t,
                                                     const matrix_load_options&);

}  // namespace quarnel
