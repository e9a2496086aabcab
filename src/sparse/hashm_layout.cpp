// The sort of slot words by slot, and the stop of a fill layout whose counts do not add up.
#include "sparse/hashm_layout.h"

#include <algorithm>
#include <vector>

#include "base/listout.h"
#include "base/runtime.h"

namespace quarnel {

namespace layout_detail {

void layout_count_mismatch(size_t level, int64_t keys, int64_t expected) {
    stop_with("hashm_fill_layout: table", static_cast<int64_t>(level), "took", keys,
              "keys where its growth expects", expected);
}

}  // namespace layout_detail

slot_word_t* sort_slot_words(slot_word_t* w, slot_word_t* scratch, int64_t n, int bits) {
    constexpr int radix_bits = 11;
    constexpr int64_t buckets = int64_t{1} << radix_bits;
    // Pieces of at least 2^16 words; each piece counts and then places its own words, in order.
    const int threads = threads_for_work(static_cast<double>(n), 65536.0);
    const int pieces = threads;
    std::vector<int64_t> counts(static_cast<size_t>(pieces * buckets));
    slot_word_t* from = w;
    slot_word_t* to = scratch;
    for (int shift = 0; shift < bits; shift += radix_bits) {
        const int s = 32 + shift;
        std::fill(counts.begin(), counts.end(), 0);
        int64_t* c = counts.data();
#pragma omp parallel for schedule(static, 1) num_threads(threads) if (threads > 1)
        for (int p = 0; p < pieces; ++p) {
            const int64_t lo = n * p / pieces, hi = n * (p + 1) / pieces;
            int64_t* cp = c + p * buckets;
            for (int64_t k = lo; k < hi; ++k) ++cp[(from[k] >> s) & (buckets - 1)];
        }
        // Bucket by bucket, piece by piece: the place of each piece's first word of a bucket.
        int64_t at = 0;
        for (int64_t b = 0; b < buckets; ++b) {
            for (int p = 0; p < pieces; ++p) {
                const int64_t k = c[p * buckets + b];
                c[p * buckets + b] = at;
                at += k;
            }
        }
#pragma omp parallel for schedule(static, 1) num_threads(threads) if (threads > 1)
        for (int p = 0; p < pieces; ++p) {
            const int64_t lo = n * p / pieces, hi = n * (p + 1) / pieces;
            int64_t* cp = c + p * buckets;
            for (int64_t k = lo; k < hi; ++k) to[cp[(from[k] >> s) & (buckets - 1)]++] = from[k];
        }
        std::swap(from, to);
    }
    return from;
}

}  // namespace quarnel
