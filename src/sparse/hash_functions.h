// Hash functions and open-addressing probes: lookup3's mix and final (32- and 64-bit words),
// hashword and its variants, MurmurHash3 x86_32, and the probes that walk slot tables with them.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Probes give up after this many slots.
constexpr int hash_probe_limit = 5000;

inline uint32_t rot32(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
// The 32-bit rotation applied to 64-bit words: bits shifted past bit 63 are lost and the right
// shift brings the upper half down, so above 2^32 it is no rotation of the 64-bit word.
inline uint64_t rot32w(uint64_t x, int k) { return (x << k) | (x >> (32 - k)); }

// lookup3's mix (six steps) and final (seven steps), for 32-bit words with rot32 and for
// 64-bit words with rot32w.
// clang-format off
template <class W, W (*Rot)(W, int)>
inline void lookup3_mix_words(W& a, W& b, W& c) {
    a -= c; a ^= Rot(c, 4);  c += b;
    b -= a; b ^= Rot(a, 6);  a += c;
    c -= b; c ^= Rot(b, 8);  b += a;
    a -= c; a ^= Rot(c, 16); c += b;
    b -= a; b ^= Rot(a, 19); a += c;
    c -= b; c ^= Rot(b, 4);  b += a;
}
template <class W, W (*Rot)(W, int)>
inline void lookup3_final_words(W& a, W& b, W& c) {
    c ^= b; c -= Rot(b, 14);
    a ^= c; a -= Rot(c, 11);
    b ^= a; b -= Rot(a, 25);
    c ^= b; c -= Rot(b, 16);
    a ^= c; a -= Rot(c, 4);
    b ^= a; b -= Rot(a, 14);
    c ^= b; c -= Rot(b, 24);
}
// clang-format on
inline void lookup3_mix(uint32_t& a, uint32_t& b, uint32_t& c) {
    lookup3_mix_words<uint32_t, rot32>(a, b, c);
}
inline void lookup3_final(uint32_t& a, uint32_t& b, uint32_t& c) {
    lookup3_final_words<uint32_t, rot32>(a, b, c);
}
inline void lookup3_mix64(uint64_t& a, uint64_t& b, uint64_t& c) {
    lookup3_mix_words<uint64_t, rot32w>(a, b, c);
}
inline void lookup3_final64(uint64_t& a, uint64_t& b, uint64_t& c) {
    lookup3_final_words<uint64_t, rot32w>(a, b, c);
}

// A real truncated toward zero to a 64-bit integer; NaN and values beyond the range give the
// most negative integer, as the processor's conversion does.
inline int64_t trunc_to_i64(double x) {
    if (x >= -9223372036854775808.0 && x < 9223372036854775808.0) return static_cast<int64_t>(x);
    return INT64_MIN;
}
inline int32_t trunc_to_i32(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int32_t>(x);
    return INT32_MIN;
}

// Prints "Pb 5000 collisions" (kept out of line: it is the cold end of the hot probes).
void report_probe_collisions();

// The hash state of a hash-matrix key (row, column) before its first slot: the key's row and
// column and 0x12345678, mixed once. The state does not depend on the capacity, so it can be
// formed (and its slot fetched) ahead of the probe.
struct hashm_probe_state {
    uint64_t a, b, c;
};
inline hashm_probe_state hashm_probe_start(double row, double col) {
    hashm_probe_state h{static_cast<uint64_t>(trunc_to_i64(row)),
                        static_cast<uint64_t>(trunc_to_i64(col)), 0x12345678u};
    lookup3_mix64(h.a, h.b, h.c);
    return h;
}

// The probe of a hash-matrix slot table from the state of hashm_probe_start: slots of `ld` reals
// (row, column, value, ...) from `e` (slot 1), `capacity` a power of two; the state is mixed again
// before every further slot. Mode 1 inserts (writes row and column, counts `filled`), 0 searches,
// any other value locates the empty slot without storing. Returns the 1-based slot, 0 (absent in
// search mode) or -1 after 5000 slots, printing then.
// cost: one mix and one slot read per probe; workspace: none.
inline int64_t hashm_probe_from(hashm_probe_state h, double* e, int64_t ld, int64_t capacity,
                                double row, double col, int64_t mode, int64_t& filled) {
    const uint64_t mask = static_cast<uint64_t>(capacity - 1);
    for (int probe = 0; probe < hash_probe_limit; ++probe) {
        if (probe > 0) lookup3_mix64(h.a, h.b, h.c);
        const int64_t s = static_cast<int64_t>(mask & h.c);
        double* p = e + s * ld;
        if (p[0] == 0.0 && p[1] == 0.0) {
            if (mode == 1) {
                p[0] = row;
                p[1] = col;
                ++filled;
                return s + 1;
            }
            return mode == 0 ? 0 : s + 1;
        }
        if (p[0] == row && p[1] == col) return s + 1;
    }
    report_probe_collisions();
    return -1;
}

// The same probe for a key given as reals: the hash state starts from the key's row and column.
inline int64_t hashm_probe_lookup3(double* e, int64_t ld, int64_t capacity, double row, double col,
                                   int64_t mode, int64_t& filled) {
    return hashm_probe_from(hashm_probe_start(row, col), e, ld, capacity, row, col, mode, filled);
}

// The probe of a `sparse_hashm` table: key (row, column) as reals, table 3 by slots,
// `width` unused. See hashm_probe_lookup3.
int64_t hashm_address_lookup3(const double key[2], MatRef<double> table, int64_t capacity,
                              int64_t width, int64_t mode, int64_t& filled);

// Probes for keys of `len` whole numbers held as reals (slot = column of `table`, key in its
// first `len` words); `width` unused. Gives up silently with -1 after 5000 slots.
int64_t hashrvec_address_lookup3(const double* key, int64_t len, MatRef<double> table,
                                 int64_t capacity, int64_t width, int64_t mode, int64_t& filled);
int32_t hashrvec_address_lookup3_4(const double* key, int32_t len, MatRef<double> table,
                                   int32_t capacity, int32_t width, int32_t mode, int32_t& filled);

// lookup3's hashword of `len` 4-byte words; the _pos form returns it shifted right by one bit.
int32_t lookup3_hashword(const int32_t* key, int32_t len, int32_t initval);
int32_t lookup3_hashword_pos(int32_t len, const int32_t* key, int32_t initval);
// lookup3's hashword2 with a 64-bit seed, byte-swapped words and an unconditional final step:
// the hash of the generic hash table, never negative.
int64_t hashvec_lookup3(int32_t len, const int32_t* key, int64_t seed);
// MurmurHash3 x86_32 over the key's bytes (four per word, in memory order).
int32_t murmur3_hashvec(const int32_t* key, int32_t len, int32_t seed);
uint32_t murmur3_fmix32(uint32_t h);
// Probe of tables keyed by vectors of 4-byte integers, rehashing the key seeded with the
// previous hash on every collision; prints "Pb 5000 collisions" and returns -1 when it gives up.
int32_t hashvec_address_murmur3(const int32_t* key, int32_t len, MatRef<int32_t> table,
                                int32_t capacity, int32_t width, int32_t mode, int32_t& filled);

}  // namespace quarnel
