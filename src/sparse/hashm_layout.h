// Where the keys of a hash matrix lie after a fill, found from the keys alone: the slots that
// ADD_ELEMENT_HASHM's probe gives them, table size after table size, without the values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "base/runtime.h"
#include "sparse/hash_functions.h"

namespace quarnel {

// One growth in the history of a fill: when the table held `count` keys it became `capacity`
// slots (a power of two), and every key moved into it in the order of its old slots.
struct hashm_growth {
    int64_t count;
    int64_t capacity;
};

// The hash state of key (row, column) before its first slot, as hashm_probe_start forms it from
// the key held as two reals.
inline hashm_probe_state hashm_probe_start_key(int32_t row, int32_t col) {
    hashm_probe_state h{static_cast<uint64_t>(static_cast<int64_t>(row)),
                        static_cast<uint64_t>(static_cast<int64_t>(col)), 0x12345678u};
    lookup3_mix64(h.a, h.b, h.c);
    return h;
}

// A slot word; arrays of them may lie in memory that later holds other values.
using slot_word_t = uint64_t __attribute__((may_alias));

// A key's slot and its 32-bit name in one word: slot (0-based) in the high half, so that words
// sort by slot.
inline uint64_t slot_word(int64_t slot, uint32_t name) {
    return static_cast<uint64_t>(slot) << 32 | name;
}
inline int64_t word_slot(uint64_t w) { return static_cast<int64_t>(w >> 32); }
inline uint32_t word_name(uint64_t w) { return static_cast<uint32_t>(w); }

// Sorts w(0 .. n-1) by slot, the slots being below 2^bits: a stable radix sort of 11 bits a pass
// through `scratch` (n words). Returns the array that holds the result (w or scratch). The
// threads take fixed pieces, so the result does not depend on their number.
// cost: ceil(bits / 11) passes over n words; workspace: counts of 2048 per piece.
slot_word_t* sort_slot_words(slot_word_t* w, slot_word_t* scratch, int64_t n, int bits);

// The fill, level by level. Level 0 is a table of `capacity0` slots holding the keys of
// first(0 .. nfirst-1) (slot words in slot order); the new keys then go in, in their order, each
// into the first free slot of its probe, and at each growth the table doubles and takes every key
// in the order of the old slots before the next new key. The new keys come from keys.next(row,
// column, name), which returns false after the last; decode(name, row, column) gives the key of
// a name, for the moves. The keys are distinct and none is among the first ones.
//
// Writes the slot words of every key of the last table, in slot order, into one of the two
// buffers (each `total` words, total = nfirst + new keys), and returns it; returns nullptr when a
// probe found no free slot within hash_probe_limit slots (the fill through the hash would then
// have grown at another moment, so the caller must take that road instead).
// cost: one probe per key and table size, a sort of each table's words; workspace: a bit per slot
// of the largest table.
template <class NewKeys, class Decode>
slot_word_t* hashm_fill_layout(int64_t capacity0, const uint64_t* first, int64_t nfirst,
                               const std::vector<hashm_growth>& growth, NewKeys& keys,
                               const Decode& decode, int64_t total, slot_word_t* buf_a,
                               slot_word_t* buf_b);

// ---- implementation ----------------------------------------------------------------------------

namespace layout_detail {

// The occupied slots of one table, a bit each.
struct slot_bits {
    uint64_t* bits = nullptr;
    uint64_t mask = 0;  // capacity - 1
};

// Keys placed a batch at a time: their hash states are formed together (the loop runs on the
// vector units) and their first slots fetched, then each is placed in turn, in their order, so the
// table is the one of placing them one by one. The placing itself is one key after the other:
// whether a key's slot is free depends on every key before it.
class claim_batch {
  public:
    static constexpr int size = 256;
    claim_batch(slot_bits& t, slot_word_t* out, int64_t& n) : t_(t), out_(out), n_(n) {}
    bool push(int32_t row, int32_t col, uint32_t name) {
        row_[count_] = row;
        col_[count_] = col;
        name_[count_] = name;
        return ++count_ < size || flush();
    }
    bool flush() {
        const int m = count_;
        count_ = 0;
        for (int k = 0; k < m; ++k) {
            uint64_t a = static_cast<uint64_t>(static_cast<int64_t>(row_[k]));
            uint64_t b = static_cast<uint64_t>(static_cast<int64_t>(col_[k]));
            uint64_t c = 0x12345678u;
            lookup3_mix64(a, b, c);
            a_[k] = a;
            b_[k] = b;
            c_[k] = c;
        }
        for (int k = 0; k < m; ++k) __builtin_prefetch(t_.bits + ((t_.mask & c_[k]) >> 6), 1);
        for (int k = 0; k < m; ++k) {
            hashm_probe_state h{a_[k], b_[k], c_[k]};
            for (int probe = 0;; ++probe) {
                if (probe == hash_probe_limit) return false;
                if (probe > 0) lookup3_mix64(h.a, h.b, h.c);
                const uint64_t s = t_.mask & h.c;
                uint64_t& w = t_.bits[s >> 6];
                const uint64_t bit = uint64_t{1} << (s & 63);
                if (!(w & bit)) {
                    w |= bit;
                    out_[n_++] = slot_word(static_cast<int64_t>(s), name_[k]);
                    break;
                }
            }
        }
        return true;
    }

  private:
    slot_bits& t_;
    slot_word_t* out_;
    int64_t& n_;
    int count_ = 0;
    int32_t row_[size], col_[size];
    uint32_t name_[size];
    uint64_t a_[size], b_[size], c_[size];
};

// Stops: the keys given do not add up to the counts of the growths (a fault of the caller).
[[noreturn]] void layout_count_mismatch(size_t level, int64_t keys, int64_t expected);

inline int bits_of(int64_t capacity) {
    int b = 0;
    while ((int64_t{1} << b) < capacity) ++b;
    return b;
}

}  // namespace layout_detail

template <class NewKeys, class Decode>
slot_word_t* hashm_fill_layout(int64_t capacity0, const uint64_t* first, int64_t nfirst,
                               const std::vector<hashm_growth>& growth, NewKeys& keys,
                               const Decode& decode, int64_t total, slot_word_t* buf_a,
                               slot_word_t* buf_b) {
    using namespace layout_detail;
    const int64_t largest = growth.empty() ? capacity0 : growth.back().capacity;
    // Probes land anywhere in the bits: huge pages spare a TLB miss on most of them.
    std::vector<uint64_t> bits;
    resize_huge(bits, (largest + 63) / 64);
    slot_bits table;
    table.bits = bits.data();

    slot_word_t* prev = nullptr;  // the last table's words in slot order
    int64_t nprev = 0;
    for (size_t level = 0; level <= growth.size(); ++level) {
        const int64_t capacity = level == 0 ? capacity0 : growth[level - 1].capacity;
        const int64_t end = level < growth.size() ? growth[level].count : total;
        table.mask = static_cast<uint64_t>(capacity - 1);
        std::fill(bits.begin(), bits.begin() + (capacity + 63) / 64, 0);
        slot_word_t* out = prev == buf_a ? buf_b : buf_a;
        int64_t n = 0;
        claim_batch q(table, out, n);
        if (level == 0) {
            for (int64_t k = 0; k < nfirst; ++k) {
                const int64_t s = word_slot(first[k]);
                bits[static_cast<size_t>(s >> 6)] |= uint64_t{1} << (s & 63);
                out[n++] = first[k];
            }
        } else {
            for (int64_t k = 0; k < nprev; ++k) {
                int32_t row, col;
                const uint32_t name = word_name(prev[k]);
                decode(name, row, col);
                if (!q.push(row, col, name)) return nullptr;
            }
        }
        int64_t queued = level == 0 ? nfirst : nprev;
        int32_t row, col;
        uint32_t name;
        while (queued < end && keys.next(row, col, name)) {
            if (!q.push(row, col, name)) return nullptr;
            ++queued;
        }
        if (!q.flush()) return nullptr;
        if (n != end) layout_count_mismatch(level, n, end);
        slot_word_t* other = out == buf_a ? buf_b : buf_a;
        prev = sort_slot_words(out, other, n, bits_of(capacity));
        nprev = n;
    }
    return prev;
}

}  // namespace quarnel
