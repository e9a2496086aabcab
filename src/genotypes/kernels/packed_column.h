// The word layer under every packed genotype column: word traits, the bit-pattern masks, and the
// templates that pack, read and unpack one column through a byte-to-code and a code table.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "base/array.h"

namespace quarnel::packed {

// Words are the signed integers of the storages (pack8 int8_t, pack32 int32_t, pack64 int64_t);
// every bit operation runs on the unsigned word of the same width, so shifts never carry a sign.
template <class W>
using uword = std::make_unsigned_t<W>;
// K: genotypes (2-bit slots) per word.
template <class W>
inline constexpr int32_t slots = static_cast<int32_t>(4 * sizeof(W));

// Masks named after their bit pattern: 0x55.. has the low bit of every slot, 0xAA.. the high.
template <class U>
inline constexpr U mask_5555 = static_cast<U>(std::numeric_limits<U>::max() / 3);
template <class U>
inline constexpr U mask_aaaa = static_cast<U>(mask_5555<U> << 1);

// The code of every one-byte value (indexed by the byte's bit pattern), so that no value of the
// input can read outside a table.
using byte_code_table = std::array<uint8_t, 256>;
// The one-byte value of each 2-bit code 0..3.
using code_value_table = std::array<int8_t, 4>;

// The built-in genotype coding: the encode table 2, 3, 1, 0, 0, 0 for the values 0..5, widened
// to every byte so that a value outside 0..5 (a text file may hold the digits 6 to 9) packs as
// missing instead of reading past the table; and the genotype 5, 2, 0, 1 of each code.
inline constexpr byte_code_table builtin_codes = [] {
    byte_code_table t{};
    t[0] = 2;
    t[1] = 3;
    t[2] = 1;
    return t;
}();
inline constexpr code_value_table builtin_values = {5, 2, 0, 1};

// Word number (1-based) and slot (0-based) of entry i (1-based).
template <class W>
inline int64_t word_of(int64_t i) {
    return (i - 1) / slots<W> + 1;
}
template <class W>
inline int32_t slot_of(int64_t i) {
    return static_cast<int32_t>((i - 1) % slots<W>);
}

// The table entry of one genotype value: a byte indexes the table by its bit pattern; a wider
// integer only when it lies in 0..255, any other value reads as code 00 (missing).
inline uint32_t code_of(const byte_code_table& code, int8_t g) { return code[uint8_t(g)]; }
inline uint32_t code_of(const byte_code_table& code, int32_t g) {
    return static_cast<uint32_t>(g) < 256u ? code[static_cast<uint32_t>(g)] : 0u;
}

// column(1 .. (n-1)/K+1) := the codes code[g(k)] of g(1..n), entry k in slot (k-1) mod K of word
// (k-1) div K + 1; spare slots of the last word 00; n <= 0 writes one zero word. The genotypes
// are one-byte or four-byte integers.
// cost: n table look-ups, one store per word.  workspace: none.
template <class W, class G>
void pack_codes(int32_t n, strided_ref<const G> g, strided_ref<W> column,
                const byte_code_table& code) {
    using U = uword<W>;
    constexpr int32_t K = slots<W>;
    const int64_t full = n > 0 ? (int64_t(n) - 1) / K : 0;
    const G* p = g.p;
    const int64_t st = g.stride;
    for (int64_t w = 1; w <= full; ++w) {
        const G* q = p + (w - 1) * K * st;
        U word = 0;
        if (st == 1) {
            for (int32_t s = 0; s < K; ++s) word |= U(code_of(code, q[s])) << (2 * s);
        } else {
            for (int32_t s = 0; s < K; ++s) word |= U(code_of(code, q[s * st])) << (2 * s);
        }
        column(w) = static_cast<W>(word);
    }
    U last = 0;
    for (int64_t k = full * K + 1; k <= n; ++k) {
        last |= U(code_of(code, g(k)) & 3u) << (2 * slot_of<W>(k));
    }
    column(full + 1) = static_cast<W>(last);
}

// The 2-bit code of entry i (1-based) of a packed column. cost: one word read.
template <class W>
inline int32_t code_at(strided_ref<const W> column, int64_t i) {
    const uword<W> word = static_cast<uword<W>>(column(word_of<W>(i)));
    return static_cast<int32_t>((word >> (2 * slot_of<W>(i))) & 3u);
}

// out(k) := value[code of entry k] for k = 1..n; nothing past n is written.
// cost: n shifts and look-ups.  workspace: none.
template <class W, class T, class V>
void unpack_codes(int32_t n, strided_ref<const W> column, strided_ref<T> out, const V& value) {
    using U = uword<W>;
    constexpr int32_t K = slots<W>;
    int64_t k = 1;
    for (int64_t w = 1; k <= n; ++w) {
        U word = static_cast<U>(column(w));
        for (int32_t s = 0; s < K && k <= n; ++s, ++k, word >>= 2) {
            out(k) = static_cast<T>(value[word & 3u]);
        }
    }
}

// Transposes a 4 x 4 block of 2-bit codes held in one 32-bit word: on entry code (r, c) sits in
// byte r, slot c (bits 8r + 2c); on exit in byte c, slot r. With byte r = record r of four
// records and slot c = animal c of a .bed byte, the result holds one byte per animal whose slots
// are the four records, and the same call turns it back. Two delta swaps: the off-diagonal codes
// of each 2 x 2 block (distance 6 bits, mask 0x00CC00CC), then the off-diagonal 2 x 2 blocks
// (distance 12 bits, mask 0x0000F0F0). cost: 8 word operations.
constexpr uint32_t transpose_4x4_codes(uint32_t x) {
    uint32_t t = ((x >> 6) ^ x) & 0x00CC00CCu;
    x ^= t ^ (t << 6);
    t = ((x >> 12) ^ x) & 0x0000F0F0u;
    x ^= t ^ (t << 12);
    return x;
}

}  // namespace quarnel::packed
