// Hash functions of the storage module (lookup3 hashword and hashword2 variants, MurmurHash3
// x86_32) and the probes built on them for tables keyed by reals and by integer vectors.
#include "sparse/hash_functions.h"

#include <cmath>
#include <cstring>

#include "base/listout.h"

namespace quarnel {

// Prints only; the probe has to return its own failure value.
void report_probe_collisions() { list_write("Pb 5000 collisions"); }

int64_t hashm_address_lookup3(const double key[2], MatRef<double> table, int64_t capacity,
                              int64_t /*width*/, int64_t mode, int64_t& filled) {
    return hashm_probe_lookup3(table.data(), table.ld, capacity, key[0], key[1], mode, filled);
}

namespace {

// The probe for keys of any length: the first three words (or fixed words) are mixed, later
// complete blocks of three replace the state and are mixed, a last one or two words are
// finalised; every collision mixes the state again.
template <class I>
I hashrvec_probe(const double* key, I len, MatRef<double> table, I capacity, I mode, I& filled) {
    const int64_t n = len;
    // Words are hashed after truncation, while the match below compares the truncated slot with
    // the key as given, so a key must hold whole numbers to be found again.
    auto word = [&](int64_t k) { return static_cast<uint64_t>(trunc_to_i64(key[k - 1])); };
    uint64_t a = word(1);
    // Word 1 is read unconditionally, so len must be at least 1; shorter keys than three words get
    // fixed fillers.
    uint64_t b = n >= 2 ? word(2) : 0xFFFFFFFF9E3779B9ull;
    uint64_t c = n >= 3 ? word(3) : 0x12345678ull;
    lookup3_mix64(a, b, c);
    if (n >= 3) {
        int64_t k = 4;
        // For n = 8, words 1..3 are mixed first, 4..6 form one block, and words 7 and 8 replace a
        // and b while c carries over from the last mix.
        for (; k + 2 <= n; k += 3) {
            a = word(k);
            b = word(k + 1);
            c = word(k + 2);
            lookup3_mix64(a, b, c);
        }
        if (k <= n) {
            a = word(k);
            if (k + 1 <= n) b = word(k + 1);
            lookup3_final64(a, b, c);
        }
    }
    // The mask picks the low bits, so capacity must be a power of two for every slot to be
    // reachable. With capacity 8 and c = 13, 13 & 7 = 5 gives slot 6.
    const uint64_t mask = static_cast<uint64_t>(capacity) - 1;
    for (int probe = 0; probe < hash_probe_limit; ++probe) {
        const int64_t s = static_cast<int64_t>(mask & c) + 1;
        double* slot = table.col(s);
        bool match = true;
        bool empty = true;
        // A slot whose key words are all zero is the mark for empty, so the whole key is scanned
        // to decide both questions.
        for (int64_t k = 0; k < n; ++k) {
            if (std::trunc(slot[k]) != key[k]) match = false;
            if (slot[k] != 0.0) empty = false;
        }
        // An all-zero key matches an empty slot. Mode 0 then reports it as absent, while other
        // modes return the slot without counting it in `filled`.
        if (match) return (mode == 0 && empty) ? I(0) : static_cast<I>(s);
        if (empty) {
            // At the first empty slot the key is known to be absent: mode 1 stores and counts it,
            // mode 0 returns 0, and any other mode returns the free slot without writing.
            if (mode == 1) {
                for (int64_t k = 0; k < n; ++k) slot[k] = key[k];
                ++filled;
                return static_cast<I>(s);
            }
            return mode == 0 ? I(0) : static_cast<I>(s);
        }
        // The next address depends only on the key's state, so lookups retrace the path of the
        // insertion. Zeroing a stored key on that path would end the search early and hide the
        // keys beyond it.
        lookup3_mix64(a, b, c);
    }
    // After hash_probe_limit collisions the key is neither found nor stored, and -1 says so.
    return -1;
}

inline uint32_t bswap32(uint32_t x) { return __builtin_bswap32(x); }

}  // namespace

int64_t hashrvec_address_lookup3(const double* key, int64_t len, MatRef<double> table,
                                 int64_t capacity, int64_t /*width*/, int64_t mode,
                                 int64_t& filled) {
    return hashrvec_probe<int64_t>(key, len, table, capacity, mode, filled);
}

int32_t hashrvec_address_lookup3_4(const double* key, int32_t len, MatRef<double> table,
                                   int32_t capacity, int32_t /*width*/, int32_t mode,
                                   int32_t& filled) {
    return hashrvec_probe<int32_t>(key, len, table, capacity, mode, filled);
}

int32_t lookup3_hashword(const int32_t* key, int32_t len, int32_t initval) {
    uint32_t a, b, c;
    a = b = c = 0xDEADBEEFu + (static_cast<uint32_t>(len) << 2) + static_cast<uint32_t>(initval);
    const uint32_t* k = reinterpret_cast<const uint32_t*>(key);
    int32_t left = len;
    // Stopping at three or fewer leaves the last full block to the switch, so it gets the final
    // mix: six words take one round here and then case 3.
    while (left > 3) {
        a += k[0];
        b += k[1];
        c += k[2];
        lookup3_mix(a, b, c);
        left -= 3;
        k += 3;
    }
    switch (left) {
        case 3:
            c += k[2];
            [[fallthrough]];
        case 2:
            b += k[1];
            [[fallthrough]];
        case 1:
            a += k[0];
            lookup3_final(a, b, c);
            break;
        // Reached when no words are given; the starting value is then returned without the final
        // mix.
        default:
            break;
    }
    return static_cast<int32_t>(c);
}

int32_t lookup3_hashword_pos(int32_t len, const int32_t* key, int32_t initval) {
    // The shift is done unsigned, so the top bit becomes 0 and the result is never negative: -2
    // turns into 2147483647.
    return static_cast<int32_t>(static_cast<uint32_t>(lookup3_hashword(key, len, initval)) >> 1);
}

int64_t hashvec_lookup3(int32_t len, const int32_t* key, int64_t seed) {
    const uint64_t s = static_cast<uint64_t>(seed);
    const uint32_t low = static_cast<uint32_t>(s);
    const uint32_t high = static_cast<uint32_t>(s >> 32);
    uint32_t a, b, c;
    // The upper half of the seed enters all three words and the lower half only c, so both halves
    // influence the hash.
    a = b = c = 0xDEADBEEFu + 4u * static_cast<uint32_t>(len) + high;
    c += low;
    const uint32_t* k = reinterpret_cast<const uint32_t*>(key);
    int32_t left = len;
    while (left > 3) {
        // Each word is byte-reversed before it is added (0x01020304 becomes 0x04030201), so the
        // values differ from those of lookup3_hashword.
        a += bswap32(k[0]);
        b += bswap32(k[1]);
        c += bswap32(k[2]);
        lookup3_mix(a, b, c);
        left -= 3;
        k += 3;
    }
    switch (left) {
        case 3:
            c += bswap32(k[2]);
            [[fallthrough]];
        case 2:
            b += bswap32(k[1]);
            [[fallthrough]];
        case 1:
            a += bswap32(k[0]);
            break;
        default:
            break;
    }
    // Placed after the switch, so an empty key is finalised too, unlike in lookup3_hashword.
    lookup3_final(a, b, c);
    const uint64_t r = (static_cast<uint64_t>(c) << 32) | b;
    // c forms the upper half and b the lower; dropping the lowest bit keeps the signed result
    // non-negative.
    return static_cast<int64_t>(r >> 1);
}

// Every step can be undone (shifts by at least half a word or fewer bits with xor, products with
// odd factors), so two different inputs never give the same output.
uint32_t murmur3_fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

int32_t murmur3_hashvec(const int32_t* key, int32_t len, int32_t seed) {
    uint32_t h = static_cast<uint32_t>(seed);
    for (int32_t i = 0; i < len; ++i) {
        uint32_t w = static_cast<uint32_t>(key[i]);
        w *= 0xCC9E2D51u;
        w = rot32(w, 15);
        w *= 0x1B873593u;
        h ^= w;
        h = rot32(h, 13);
        h = h * 5u + 0xE6546B64u;
    }
    // The length enters in bytes, four per word; keys are whole words, so there is no tail to
    // handle.
    h ^= 4u * static_cast<uint32_t>(len);
    return static_cast<int32_t>(murmur3_fmix32(h));
}

int32_t hashvec_address_murmur3(const int32_t* key, int32_t len, MatRef<int32_t> table,
                                int32_t capacity, int32_t /*width*/, int32_t mode,
                                int32_t& filled) {
    int32_t h = murmur3_hashvec(key, len, len);
    // As in the probe above, capacity must be a power of two. With capacity 8, a hash of -5
    // becomes 5 and selects slot 6.
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    for (int probe = 0; probe < hash_probe_limit; ++probe) {
        // |h| of a signed word; -2^31 stays -2^31.
        const uint32_t habs = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
        const int64_t s = static_cast<int64_t>(mask & habs) + 1;
        int32_t* slot = table.col(s);
        bool match = true;
        bool empty = true;
        for (int32_t k = 0; k < len; ++k) {
            if (slot[k] != key[k]) match = false;
            if (slot[k] != 0) empty = false;
        }
        // The modes behave as in hashrvec_probe, including the all-zero key that matches an empty
        // slot.
        if (match) return (mode == 0 && empty) ? 0 : static_cast<int32_t>(s);
        if (empty) {
            if (mode == 1) {
                std::memcpy(slot, key, sizeof(int32_t) * static_cast<size_t>(len));
                ++filled;
                return static_cast<int32_t>(s);
            }
            return mode == 0 ? 0 : static_cast<int32_t>(s);
        }
        // The last hash becomes the seed for rehashing the whole key, so the path is fixed by key
        // and length and a lookup follows the insertion's path.
        h = murmur3_hashvec(key, len, h);
    }
    report_probe_collisions();
    return -1;
}

}  // namespace quarnel
