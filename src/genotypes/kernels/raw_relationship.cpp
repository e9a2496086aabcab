// Raw genomic relationships through per-block look-up tables (packed) or direct sums (bytes).
#include "genotypes/kernels/raw_relationship.h"

#include <vector>

#include "genotypes/kernels/packed_column.h"

namespace quarnel {
namespace {

// Codes and masks of the four 2-bit slots of a byte.
constexpr void byte_codes(uint32_t byte, int32_t& masks, int32_t& codes) {
    masks = 0;
    codes = 0;
    for (int32_t s = 0; s < 4; ++s) {
        const uint32_t c = (byte >> (2 * s)) & 3u;
        const uint32_t m = c ? 7u : 0u;
        masks |= int32_t(m << (3 * s));
        // Turns the 2-bit code into a one-bit field: 01 gives 1 ^ 2 ^ 7 = 4 (genotype 2), 10 gives
        // 2 ^ 4 ^ 7 = 1 (genotype 0), 11 gives 3 ^ 6 ^ 7 = 2 (genotype 1). Code 00 would give 7,
        // so m clears it to 000.
        codes |= int32_t(((c ^ (c << 1) ^ 7u) & m & 7u) << (3 * s));
    }
}

// One body serves both tables: byte_codes yields mask and code together, and want_codes picks the
// one that is kept.
template <bool want_codes>
constexpr std::array<int32_t, 256> byte_table() {
    std::array<int32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b) {
        int32_t m = 0, c = 0;
        byte_codes(b, m, c);
        t[b] = want_codes ? c : m;
    }
    return t;
}

// The eight pair products of one marker, indexed by the OR of two pair codes.
std::array<double, 8> pair_products(double p, double w) {
    // Genotypes 0, 1, 2 carry the bits 1, 2, 4, so the OR of two codes names the unordered pair: 3
    // is 0 with 1, 5 is 0 with 2, 6 is 1 with 2, and 1, 2, 4 are equal genotypes. Index 0 stands
    // for a marker missing in either animal, and 7 cannot come from two codes; both add nothing.
    const double e = 2.0 * p;
    return {0.0,
            w * (0 - e) * (0 - e),
            w * (1 - e) * (1 - e),
            w * (0 - e) * (1 - e),
            w * (2 - e) * (2 - e),
            w * (0 - e) * (2 - e),
            w * (1 - e) * (2 - e),
            0.0};
}

// table(0 .. block_table_size-1) := the block table of markers first .. last (1-based).
void fill_block_table(int32_t first, int32_t last, const Vec<double>& p, const Vec<double>& w,
                      double* table, int64_t length) {
    std::fill(table, table + length, 0.0);
    if (last < first) return;
    // With fewer than four markers the filled range ends early, at 54 for two, and the rest stays
    // 0. An unused slot must therefore hold 00: a called code there would push the index past end
    // and lose the block's real markers too.
    const int32_t end = block_max_index(last - first + 1);
    for (int32_t k = 0; k <= last - first; ++k) {
        const std::array<double, 8> pp = pair_products(p(first + k), w(first + k));
        const int32_t shift = 3 * k;
        // Every marker adds to every entry up to end, so one look-up later returns the sum over
        // the whole block. For k = 1 and j = 24 (011 000), field 1 is 3 and the second marker adds
        // w (0 - e) (1 - e).
        for (int32_t j = 0; j <= end; ++j) table[j] += pp[shift < 32 ? (j >> shift) & 7 : 0];
    }
}

// Blocks of four markers: block b of word q starts at marker q K + 4b + 1 (1-based).
template <class W>
int32_t block_markers(int64_t q, int32_t b, int64_t markers, int64_t& first) {
    first = q * packed::slots<W> + 4 * b + 1;
    // With 32-bit words and 26 markers, q = 1, b = 2 gives first = 25 and a count of 2; b = 3
    // gives first = 29 and min(4, -2), which is raised to 0 for a block without markers.
    return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(4, markers - first + 1)));
}

template <class W>
std::vector<double> block_table_store(int64_t words, const Vec<double>& p, const Vec<double>& w) {
    constexpr int32_t B = sizeof(W);
    // Tables lie in block order q * B + b; stored_column computes the same offset, so the two must
    // change together.
    std::vector<double> store(size_t(words * B * block_table_size), 0.0);
    for (int64_t q = 0; q < words; ++q) {
        for (int32_t b = 0; b < B; ++b) {
            int64_t first = 0;
            const int32_t m = block_markers<W>(q, b, p.size(), first);
            // An empty block keeps its table of zeros, so stored_column can return a table for
            // every block.
            if (m <= 0) continue;
            fill_block_table(int32_t(first), int32_t(first + m - 1), p, w,
                             store.data() + (q * B + b) * block_table_size, block_table_size);
        }
    }
    return store;
}

// Rows i..n of column i; `table(q, b)` gives the block's table (null: no markers).
template <class W, class Tables>
void raw_g_column(int64_t i, MatRef<const W> g, const Vec<double>& v, MatRef<double> G,
                  Tables&& table) {
    using U = packed::uword<W>;
    const int64_t n = v.size();
    // Writes stay within rows i..n of column i, here and below, which lets different columns run
    // in parallel.
    for (int64_t j = i; j <= n; ++j) G(j, i) = 0.0;
    for (int64_t q = 1; q <= g.nrow; ++q) {
        const U wi = static_cast<U>(g(q, i));
        for (int32_t b = 0; b < int32_t(sizeof(W)); ++b) {
            // Fetched once per block and used up before the next fetch; rebuild_column depends on
            // this order because it reuses one buffer.
            const double* t = table(q - 1, b);
            if (!t) continue;
            const uint32_t bi = uint32_t(wi >> (8 * b)) & 0xFFu;
            const int32_t ki = byte_call_masks[bi], li = byte_pair_codes[bi];
            for (int64_t j = i; j <= n; ++j) {
                const uint32_t bj = uint32_t(static_cast<U>(g(q, j)) >> (8 * b)) & 0xFFu;
                // ANDing both call masks drops a marker missing in either animal. Genotype 0
                // against missing gives 001 | 000 = 001, which would read as the pair 0, 0; the
                // mask turns it into 000, whose entry adds 0.
                G(j, i) += t[ki & byte_call_masks[bj] & (li | byte_pair_codes[bj])];
            }
        }
    }
    // The animal factors enter once, after the sums, so the tables depend on p and w alone and
    // serve every pair.
    for (int64_t j = i; j <= n; ++j) G(j, i) *= v(j) * v(i);
}

template <class W>
void stored_column(int64_t i, MatRef<const W> g, const Vec<double>& v, const double* store,
                   MatRef<double> G) {
    raw_g_column<W>(i, g, v, G, [&](int64_t q, int32_t b) {
        return store + (q * int64_t(sizeof(W)) + b) * block_table_size;
    });
}

template <class W>
void rebuild_column(int64_t i, MatRef<const W> g, const Vec<double>& p, const Vec<double>& w,
                    const Vec<double>& v, MatRef<double> G) {
    // 4096 = 2^12 covers every index that four 3-bit fields can form.
    std::vector<double> table(4096);
    raw_g_column<W>(i, g, v, G, [&](int64_t q, int32_t b) -> const double* {
        int64_t first = 0;
        const int32_t m = block_markers<W>(q, b, p.size(), first);
        if (m <= 0) return nullptr;
        fill_block_table(int32_t(first), int32_t(first + m - 1), p, w, table.data(), 4096);
        return table.data();
    });
}

template <class W>
void compute_raw_gmatrix(MatRef<const W> g, char orient, const Vec<double>& p, const Vec<double>& w,
                         const Vec<double>& v, MatRef<double> G, int32_t& status, bool parallel) {
    status = 0;
    if (orient != 'T' && orient != 't') {
        status = -1;
        return;
    }
    const int64_t n = v.size();
    if (n == 0) return;
    const std::vector<double> store = block_table_store<W>(g.nrow, p, w);
    if (parallel) {
#pragma omp parallel for schedule(static)
        // The threads share the store read-only, and each column of G belongs to one iteration.
        for (int64_t i = 1; i <= n; ++i) stored_column<W>(i, g, v, store.data(), G);
    } else {
        for (int64_t i = 1; i <= n; ++i) stored_column<W>(i, g, v, store.data(), G);
    }
    // Runs only after all columns are finished, since the upper triangle is copied from the lower
    // one.
    for (int64_t i = 1; i <= n; ++i)
        for (int64_t c = i + 1; c <= n; ++c) G(i, c) = G(c, i);
}

}  // namespace

template <class W>
void block_codes(W word, int32_t k, int32_t& masks, int32_t& codes) {
    // k counts bytes from 1 at the low end of the word: k = 2 shifts by 8 and reads slots 4 to 7.
    byte_codes(uint32_t(static_cast<packed::uword<W>>(word) >> (8 * (k - 1))) & 0xFFu, masks,
               codes);
}
// The template body is in this source file, so other files can link only to the word types
// instantiated here.
template void block_codes<int32_t>(int32_t, int32_t, int32_t&, int32_t&);
template void block_codes<int64_t>(int64_t, int32_t, int32_t&, int32_t&);

// Both initializers are constant expressions, so the tables are filled before any dynamic
// initialization runs.
const std::array<int32_t, 256> byte_pair_codes = byte_table<true>();
const std::array<int32_t, 256> byte_call_masks = byte_table<false>();

int32_t block_max_index(int32_t n) {
    uint32_t r = 0;
    // 6 is the largest field two codes can form (genotypes 1 and 2), so four markers give 6 + 48 +
    // 384 + 3072 = 3510. At k = 10 the shift sets bit 31, so the signed result is negative from 11
    // markers on.
    for (int32_t k = 0; k < n && 3 * k < 32; ++k) r |= 6u << (3 * k);
    return static_cast<int32_t>(r);
}

void build_block_table(int32_t first, int32_t last, const Vec<double>& p, const Vec<double>& w,
                       Vec<double>& table) {
    table.fill(0.0);
    if (last < first) return;
    const int32_t end = block_max_index(last - first + 1);
    // The second test catches a table too short for its last entry: five markers need 28087. In
    // both cases the table stays all zero.
    if (end < 0 || end >= table.size()) return;  // a block of 11 or more markers adds nothing
    fill_block_table(first, last, p, w, table.data(), table.size());
}

void COMPUTE_RAW_GMATRIX_32(MatRef<const int32_t> g, char o, const Vec<double>& p,
                            const Vec<double>& w, const Vec<double>& v, MatRef<double> G,
                            int32_t& status) {
    compute_raw_gmatrix<int32_t>(g, o, p, w, v, G, status, true);
}
void COMPUTE_RAW_GMATRIX_64(MatRef<const int64_t> g, char o, const Vec<double>& p,
                            const Vec<double>& w, const Vec<double>& v, MatRef<double> G,
                            int32_t& status) {
    compute_raw_gmatrix<int64_t>(g, o, p, w, v, G, status, false);
}
// The store must have the layout of block_table_store: four tables per 32-bit word, zeros for
// blocks past the last marker.
void raw_g_column_32(int64_t i, MatRef<const int32_t> g, const Vec<double>& v, const double* store,
                     MatRef<double> G) {
    stored_column<int32_t>(i, g, v, store, G);
}
void raw_g_column_64(int64_t i, MatRef<const int64_t> g, const Vec<double>& v, const double* store,
                     MatRef<double> G) {
    stored_column<int64_t>(i, g, v, store, G);
}
// Needs no store, but refills every block's table again for each column.
void raw_g_column_rebuild_32(int64_t i, MatRef<const int32_t> g, const Vec<double>& p,
                             const Vec<double>& w, const Vec<double>& v, MatRef<double> G) {
    rebuild_column<int32_t>(i, g, p, w, v, G);
}
void raw_g_column_rebuild_64(int64_t i, MatRef<const int64_t> g, const Vec<double>& p,
                             const Vec<double>& w, const Vec<double>& v, MatRef<double> G) {
    rebuild_column<int64_t>(i, g, p, w, v, G);
}

void raw_gmatrix_int8(MatRef<const int8_t> g, char orient, const Vec<double>& p,
                      const Vec<double>& w, const Vec<double>& v, MatRef<double> G,
                      int32_t& status) {
    const bool by_row = orient == 'N' || orient == 'n';
    if (!by_row && orient != 'T' && orient != 't') {
        status = -1;
        return;
    }
    status = 0;
    const int64_t na = by_row ? g.nrow : g.ncol, nm = by_row ? g.ncol : g.nrow;
    auto at = [&](int64_t animal, int64_t m) { return by_row ? g(animal, m) : g(m, animal); };
    for (int64_t l = 1; l <= na; ++l) {
        for (int64_t i = l; i <= na; ++i) {
            double s = 0.0;
            for (int64_t m = 1; m <= nm; ++m) {
                const int8_t a = at(i, m), b = at(l, m);
                // Only the value 5 counts as missing; any other byte enters the sum as a number.
                // With p = 0.5 and w = 1, genotypes 2 and 0 add (2 - 1)(0 - 1) = -1.
                if (a == 5 || b == 5) continue;
                s += w(m) * (double(a) - 2.0 * p(m)) * (double(b) - 2.0 * p(m));
            }
            G(i, l) = v(i) * v(l) * s;
            G(l, i) = G(i, l);
        }
    }
}

}  // namespace quarnel
