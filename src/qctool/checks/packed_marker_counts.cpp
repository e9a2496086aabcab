// Per-marker counts over a pack32 storage: bit-plane counts of every code slot, block by block.
#include "qctool/checks/packed_marker_counts.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/region_exception.h"

namespace quarnel {

namespace {

constexpr int64_t block_words = 128;  // words of a block: 2048 markers
constexpr uint32_t low_bits = 0x55555555u;
constexpr uint32_t nibble_ones = 0x11111111u;

// Counts of the low bits, the high bits and both bits of every slot of a block of words, over
// the animals added so far. Sums of up to 15 animals are kept in one nibble a slot (even and odd
// slots in separate words) and moved to the 32-bit counters before they can overflow. Only the
// planes asked for are counted (both bits always).
struct block_counts {
    int64_t words = 0;
    bool low_and_high = true;
    // nibble sums by plane: 0, 1 low bits of the even and odd slots, 2, 3 high, 4, 5 both
    std::array<std::array<uint32_t, block_words>, 6> nibbles{};
    std::vector<int32_t> counts;  // 3 x 16 a word: low, high, both of each slot
    int32_t pending = 0;

    block_counts(int64_t w, bool all_planes)
        : words(w), low_and_high(all_planes), counts(static_cast<std::size_t>(48 * w), 0) {}

    void add(const int32_t* column, const uint32_t* keep) {
        // Named references, not a structured binding: an OpenMP region may not capture bindings
        // in every compiler this code is built with.
        std::array<uint32_t, block_words>& le = nibbles[0];
        std::array<uint32_t, block_words>& lo_ = nibbles[1];
        std::array<uint32_t, block_words>& he = nibbles[2];
        std::array<uint32_t, block_words>& ho = nibbles[3];
        std::array<uint32_t, block_words>& be = nibbles[4];
        std::array<uint32_t, block_words>& bo = nibbles[5];
        if (low_and_high) {
#pragma omp simd
            for (int64_t q = 0; q < words; ++q) {
                const uint32_t w = static_cast<uint32_t>(column[q]) & (keep ? keep[q] : ~0u);
                const uint32_t lo = w & low_bits, hi = (w >> 1) & low_bits, both = lo & hi;
                le[q] += lo & nibble_ones;
                lo_[q] += (lo >> 2) & nibble_ones;
                he[q] += hi & nibble_ones;
                ho[q] += (hi >> 2) & nibble_ones;
                be[q] += both & nibble_ones;
                bo[q] += (both >> 2) & nibble_ones;
            }
        } else {
#pragma omp simd
            for (int64_t q = 0; q < words; ++q) {
                const uint32_t w = static_cast<uint32_t>(column[q]) & (keep ? keep[q] : ~0u);
                const uint32_t both = w & (w >> 1) & low_bits;
                be[q] += both & nibble_ones;
                bo[q] += (both >> 2) & nibble_ones;
            }
        }
        if (++pending == 15) flush();
    }

    void flush() {
        for (int32_t plane = low_and_high ? 0 : 2; plane < 3; ++plane) {
            std::array<uint32_t, block_words>& even = nibbles[static_cast<std::size_t>(2 * plane)];
            std::array<uint32_t, block_words>& odd =
                nibbles[static_cast<std::size_t>(2 * plane + 1)];
            for (int64_t q = 0; q < words; ++q) {
                int32_t* c = counts.data() + 48 * q + 16 * plane;
                const uint32_t e = even[static_cast<std::size_t>(q)];
                const uint32_t o = odd[static_cast<std::size_t>(q)];
                for (int32_t s = 0; s < 8; ++s) {
                    c[2 * s] += static_cast<int32_t>((e >> (4 * s)) & 15u);
                    c[2 * s + 1] += static_cast<int32_t>((o >> (4 * s)) & 15u);
                }
                even[static_cast<std::size_t>(q)] = 0;
                odd[static_cast<std::size_t>(q)] = 0;
            }
        }
        pending = 0;
    }
};

}  // namespace

void qc_packed_marker_counts(MatRef<const int32_t> g, int32_t markers,
                             const std::vector<uint32_t>& keep, const std::vector<int32_t>& animals,
                             int32_t threads, Vec<int32_t>* calls, Vec<int32_t>* allele_sums,
                             Vec<int32_t>* heterozygotes) {
    const int32_t m = std::max(markers, 0);
    for (Vec<int32_t>* v : {calls, allele_sums, heterozygotes})
        if (v) v->assign(m, 0);
    const bool all_planes = calls || allele_sums;
    const int64_t words = std::min<int64_t>(g.nrow, (static_cast<int64_t>(m) + 15) / 16);
    const int64_t blocks = (words + block_words - 1) / block_words;
    region_exception failure;  // each block's counters are allocated inside the region
#pragma omp parallel for schedule(static) num_threads(std::max(threads, 1)) if (threads > 1)
    for (int64_t b = 0; b < blocks; ++b) {
        failure.run([&] {
            const int64_t first = b * block_words;
            const int64_t count = std::min(block_words, words - first);
            block_counts t(count, all_planes);
            for (int64_t j = 1; j <= g.ncol; ++j) {
                if (!animals.empty() && (animals[static_cast<std::size_t>(j - 1)] & 1) == 0)
                    continue;
                t.add(g.col(j) + first, keep.empty() ? nullptr : keep.data() + first);
            }
            t.flush();
            const int64_t last_marker = std::min<int64_t>(m, 16 * (first + count));
            for (int64_t k = 16 * first; k < last_marker; ++k) {
                const int64_t q = k / 16 - first, slot = k % 16;
                const int32_t lo = t.counts[static_cast<std::size_t>(48 * q + slot)];
                const int32_t hi = t.counts[static_cast<std::size_t>(48 * q + 16 + slot)];
                const int32_t both = t.counts[static_cast<std::size_t>(48 * q + 32 + slot)];
                if (calls) calls->data()[k] = lo + hi - both;
                if (allele_sums) allele_sums->data()[k] = 2 * lo - both;
                if (heterozygotes) heterozygotes->data()[k] = both;
            }
        });
    }
    failure.rethrow_if_any();
}

}  // namespace quarnel
