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

// A key's slot and its 32-bit name in one word: slot (0-based) in the high half.
inline uint64_t slot_word(int64_t slot, uint32_t name) {
    return static_cast<uint64_t>(slot) << 32 | name;
}
inline int64_t word_slot(uint64_t w) { return static_cast<int64_t>(w >> 32); }
inline uint32_t word_name(uint64_t w) { return static_cast<uint32_t>(w); }

// A key's name in its slot; arrays of them may lie in memory that later holds other values.
using slot_name_t = uint32_t __attribute__((may_alias));

// Calls f(slot, name) for every slot taken in bits (a bit a slot) among words w0 .. w1-1 of 64
// slots, in slot order.
template <class F>
void for_each_taken(const uint64_t* bits, const slot_name_t* names, int64_t w0, int64_t w1,
                    F&& f) {
    for (int64_t i = w0; i < w1; ++i) {
        uint64_t w = bits[i];
        while (w) {
            const int64_t s = i * 64 + __builtin_ctzll(w);
            w &= w - 1;
            f(s, names[s]);
        }
    }
}

// The last table of a fill layout: which slots are taken, and the name of the key in each.
class hashm_layout_table {
  public:
    // Calls f(slot, name) for every taken slot (0-based), in slot order.
    template <class F>
    void for_each(F&& f) const {
        for_each(0, words(), f);
    }
    // The same for the slots of words w0 .. w1-1 of 64 slots.
    template <class F>
    void for_each(int64_t w0, int64_t w1, F&& f) const {
        for_each_taken(bits_.data(), names_, w0, w1, f);
    }

    int64_t words() const { return (capacity_ + 63) / 64; }

  private:
    template <class NewKeys, class Decode>
    friend bool hashm_fill_layout(int64_t, const uint64_t*, int64_t,
                                  const std::vector<hashm_growth>&, NewKeys&, const Decode&,
                                  int64_t, slot_name_t*, slot_name_t*, hashm_layout_table&);
    std::vector<uint64_t> bits_, bits_before_;
    const slot_name_t* names_ = nullptr;
    int64_t capacity_ = 0;
};

// The slots of the last table of a fill and of the table before it (0 without a growth): the
// room of the names that hashm_fill_layout needs.
void hashm_layout_slots(int64_t capacity0, const std::vector<hashm_growth>& growth,
                        int64_t& last, int64_t& before);

// The fill, level by level. Level 0 is a table of `capacity0` slots holding the keys of
// first(0 .. nfirst-1) (slot words in slot order); the new keys then go in, in their order, each
// into the first free slot of its probe, and at each growth the table doubles and takes every key
// in the order of the old slots before the next new key. The new keys come from keys.next(row,
// column, name), which returns false after the last; decode(name, row, column) gives the key of
// a name, for the moves. The keys are distinct and none is among the first ones.
//
// The names of the last table are kept in names_last (as many as its slots), those of the table
// before it in names_before (the same for the levels before, by turns); the caller may lend
// memory it fills later, as long as it leaves names_last alone until it has read `out`. Returns
// false when a probe found no free slot within hash_probe_limit slots (the fill through the hash
// would then have grown at another moment, so the caller must take that road instead); `out`
// then holds nothing.
// cost: one probe per key and table size; workspace: a bit per slot of the last two tables.
template <class NewKeys, class Decode>
bool hashm_fill_layout(int64_t capacity0, const uint64_t* first, int64_t nfirst,
                       const std::vector<hashm_growth>& growth, NewKeys& keys,
                       const Decode& decode, int64_t total, slot_name_t* names_last,
                       slot_name_t* names_before, hashm_layout_table& out);

// ---- implementation ----------------------------------------------------------------------------

namespace layout_detail {

// One table being filled: its taken slots, a bit each, and the name of the key in each.
struct slot_table_bits {
    uint64_t* bits = nullptr;
    slot_name_t* names = nullptr;
    uint64_t mask = 0;  // capacity - 1
};

// Keys placed a batch at a time: their hash states and the first slots of their probes are formed
// together (one simple loop a mix, so that each runs on the vector units), then each key is
// placed in turn, in their order, so the table is the one of placing them one by one. The placing
// itself is one key after the other (whether a key's slot is free depends on every key before
// it), but with its slots known ahead its reads of the bits wait neither for one another nor for
// the mixing of the hash: as the table fills, a key takes several probes.
class claim_batch {
  public:
    static constexpr int size = 256;
    static constexpr int ahead = 6;  // slots of each probe formed ahead
    claim_batch(slot_table_bits& t, int64_t& n) : t_(t), n_(n) {}
    bool push(int32_t row, int32_t col, uint32_t name) {
        row_[count_] = row;
        col_[count_] = col;
        name_[count_] = name;
        return ++count_ < size || flush();
    }
    bool flush() {
        const int m = count_;
        count_ = 0;
        const uint64_t mask = t_.mask;
#pragma omp simd
        for (int k = 0; k < m; ++k) {
            a_[k] = static_cast<uint64_t>(static_cast<int64_t>(row_[k]));
            b_[k] = static_cast<uint64_t>(static_cast<int64_t>(col_[k]));
            c_[k] = 0x12345678u;
        }
        for (int p = 0; p < ahead; ++p) {
            uint64_t* slot = slot_[p];
#pragma omp simd
            for (int k = 0; k < m; ++k) {
                lookup3_mix64(a_[k], b_[k], c_[k]);
                slot[k] = mask & c_[k];
            }
        }
        uint64_t* bits = t_.bits;
        slot_name_t* names = t_.names;
        for (int k = 0; k < m; ++k) __builtin_prefetch(bits + (slot_[0][k] >> 6), 1);
        for (int k = 0; k < m; ++k) {
            uint64_t s = 0;
            bool free = false;
            for (int p = 0; p < ahead; ++p) {
                s = slot_[p][k];
                if (!(bits[s >> 6] & (uint64_t{1} << (s & 63)))) {
                    free = true;
                    break;
                }
            }
            if (!free) {
                hashm_probe_state h{a_[k], b_[k], c_[k]};
                for (int probe = ahead;; ++probe) {
                    if (probe == hash_probe_limit) return false;
                    lookup3_mix64(h.a, h.b, h.c);
                    s = mask & h.c;
                    if (!(bits[s >> 6] & (uint64_t{1} << (s & 63)))) break;
                }
            }
            bits[s >> 6] |= uint64_t{1} << (s & 63);
            names[s] = name_[k];
        }
        n_ += m;
        return true;
    }

  private:
    slot_table_bits& t_;
    int64_t& n_;
    int count_ = 0;
    int32_t row_[size], col_[size];
    uint32_t name_[size];
    uint64_t a_[size], b_[size], c_[size];  // the states after the slots formed ahead
    uint64_t slot_[ahead][size];
};

// Stops: the keys given do not add up to the counts of the growths (a fault of the caller).
[[noreturn]] void layout_count_mismatch(size_t level, int64_t keys, int64_t expected);

}  // namespace layout_detail

template <class NewKeys, class Decode>
bool hashm_fill_layout(int64_t capacity0, const uint64_t* first, int64_t nfirst,
                       const std::vector<hashm_growth>& growth, NewKeys& keys,
                       const Decode& decode, int64_t total, slot_name_t* names_last,
                       slot_name_t* names_before, hashm_layout_table& out) {
    using namespace layout_detail;
    int64_t last = 0, before = 0;
    hashm_layout_slots(capacity0, growth, last, before);
    // Probes land anywhere in the bits: huge pages spare a TLB miss on most of them. A level
    // reads the bits and names of the one before it, so the levels take the two arrays by turns,
    // the last level the first ones.
    resize_huge(out.bits_, (last + 63) / 64);
    resize_huge(out.bits_before_, (std::max<int64_t>(before, 1) + 63) / 64);

    slot_table_bits prev;
    int64_t prev_capacity = 0;
    const size_t levels = growth.size();
    for (size_t level = 0; level <= levels; ++level) {
        const int64_t capacity = level == 0 ? capacity0 : growth[level - 1].capacity;
        const int64_t end = level < levels ? growth[level].count : total;
        const bool as_last = (levels - level) % 2 == 0;
        slot_table_bits table;
        table.bits = as_last ? out.bits_.data() : out.bits_before_.data();
        table.names = as_last ? names_last : names_before;
        table.mask = static_cast<uint64_t>(capacity - 1);
        std::fill(table.bits, table.bits + (capacity + 63) / 64, 0);
        int64_t n = 0;
        claim_batch q(table, n);
        if (level == 0) {
            for (int64_t k = 0; k < nfirst; ++k) {
                const int64_t s = word_slot(first[k]);
                table.bits[static_cast<size_t>(s >> 6)] |= uint64_t{1} << (s & 63);
                table.names[s] = word_name(first[k]);
            }
            n = nfirst;
        } else {
            bool ok = true;
            for_each_taken(prev.bits, prev.names, 0, (prev_capacity + 63) / 64,
                           [&](int64_t, uint32_t name) {
                               int32_t row, col;
                               decode(name, row, col);
                               if (ok) ok = q.push(row, col, name);
                           });
            if (!ok) return false;
        }
        if (!q.flush()) return false;
        int32_t row, col;
        uint32_t name;
        for (int64_t queued = n; queued < end && keys.next(row, col, name); ++queued) {
            if (!q.push(row, col, name)) return false;
        }
        if (!q.flush()) return false;
        if (n != end) layout_count_mismatch(level, n, end);
        prev = table;
        prev_capacity = capacity;
    }
    out.names_ = names_last;
    out.capacity_ = prev_capacity;
    return true;
}

}  // namespace quarnel
