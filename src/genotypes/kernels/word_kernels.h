// Word kernels over packed genotypes: called/missing masks, duo and trio Mendelian tests, the
// trio tables, identity and opposite-homozygote counts, heterozygote and bit counts.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "genotypes/kernels/packed_column.h"

namespace quarnel {

// Slot codes: 00 missing, 01 genotype 2, 10 genotype 0, 11 genotype 1. Every kernel takes the
// signed word of its storage (int32_t for pack32, int64_t for pack64) and works on the unsigned
// word of the same width. mask_5555 has the low bit of every slot, mask_aaaa the high bit.

// Genotype of a value for the trio tables: 0..5 as given, anything else missing (5).
inline int32_t trio_index_value(int32_t g) { return g >= 0 && g <= 5 ? g : 5; }

// 1 where a progeny contradicts its parents: progeny 0 with a parent 2, progeny 2 with a parent 0,
// progeny 1 with both parents 0 or both 2. Values 3, 4, 5 never conflict by themselves.
constexpr int32_t trio_rule(int32_t s, int32_t d, int32_t c) {
    if (c == 0) return s == 2 || d == 2;
    if (c == 2) return s == 0 || d == 0;
    if (c == 1) return (s == 0 && d == 0) || (s == 2 && d == 2);
    return 0;
}

// mendel_trio_table(sire + 6 dam + 36 progeny), 0-based, over the values 0..5.
inline constexpr std::array<int32_t, 216> mendel_trio_table = [] {
    std::array<int32_t, 216> t{};
    for (int32_t c = 0; c < 6; ++c)
        for (int32_t d = 0; d < 6; ++d)
            for (int32_t s = 0; s < 6; ++s) t[s + 6 * d + 36 * c] = trio_rule(s, d, c);
    return t;
}();

// The same rule over raw slot codes, index sire code * 16 + dam code * 4 + progeny code; the
// `full` table flags only trios whose two parents are both called.
template <bool full>
inline constexpr std::array<int32_t, 64> trio_table_packed = [] {
    std::array<int32_t, 64> t{};
    for (int32_t i = 0; i < 64; ++i) {
        const int32_t s = i >> 4, d = (i >> 2) & 3, c = i & 3;
        if (full && (s == 0 || d == 0)) continue;
        t[i] = trio_rule(packed::builtin_values[s], packed::builtin_values[d],
                         packed::builtin_values[c]);
    }
    return t;
}();
inline constexpr const std::array<int32_t, 64>& mendel_trio_table_packed = trio_table_packed<false>;
inline constexpr const std::array<int32_t, 64>& mendel_full_trio_table_packed =
    trio_table_packed<true>;

// Trio entry of three one-byte or double genotypes: doubles truncated toward zero; a value
// outside 0..5 (NaN included) reads as missing.
template <class T>
inline int32_t trio_lookup(T s, T d, T c) {
    auto v = [](T x) -> int32_t {
        if constexpr (std::is_floating_point_v<T>) {
            const T t = std::trunc(x);
            return t >= 0 && t <= 5 ? static_cast<int32_t>(t) : 5;
        } else {
            return trio_index_value(x);
        }
    };
    return mendel_trio_table[v(s) + 6 * v(d) + 36 * v(c)];
}
// Duo test of two one-byte or double genotypes under an include flag (low bit): 1 when both are
// called and they are 0 and 2.
template <class T>
inline int32_t duo_conflict(T parent, T progeny, int32_t include) {
    if (!(include & 1)) return 0;
    return (parent == T(0) && progeny == T(2)) || (parent == T(2) && progeny == T(0));
}
template <class T>
inline int32_t trio_conflict(T s, T d, T c, int32_t include) {
    return (include & 1) ? trio_lookup(s, d, c) : 0;
}

template <class W>
using U_of = packed::uword<W>;

// Both bits set in every slot whose code is not 00. cost: 5 word operations.
template <class W>
inline W called_mask(W x) {
    using U = U_of<W>;
    const U u = static_cast<U>(x);
    constexpr U m5 = packed::mask_5555<U>;
    return static_cast<W>(u | ((u >> 1) & m5) | ((u & m5) << 1));
}
template <class W>
inline W missing_mask(W x) {
    return static_cast<W>(~called_mask(x));
}
template <class W>
inline W both_called_mask(W x, W y) {
    return static_cast<W>(called_mask(x) & called_mask(y));
}
// Slots of m whose two bits are both set: popcount(((m AND 0xAA..) >> 1) AND m).
template <class W>
inline int32_t slot_count(W m) {
    using U = U_of<W>;
    const U u = static_cast<U>(m);
    return std::popcount(static_cast<U>(((u & packed::mask_aaaa<U>) >> 1) & u));
}

// Low bit of every slot where parent and progeny, both ANDed with the mask, hold 01 and 10.
template <class W>
inline W duo_conflict_flags(W parent, W progeny, W mask) {
    using U = U_of<W>;
    const U p = static_cast<U>(parent & mask), c = static_cast<U>(progeny & mask);
    const U t = static_cast<U>(~(p & c)) & static_cast<U>(called_mask<W>(p)) &
                static_cast<U>(called_mask<W>(c));
    return static_cast<W>(((t & packed::mask_aaaa<U>) >> 1) & t);
}
template <class W>
inline W count_duo_conflicts(W parent, W progeny, W mask) {
    return static_cast<W>(
        std::popcount(static_cast<U_of<W>>(duo_conflict_flags(parent, progeny, mask))));
}
// Flag word of the trio table at every slot, the progeny ANDed with the mask.
template <class W>
inline W trio_conflict_flags(W sire, W dam, W progeny, W mask) {
    using U = U_of<W>;
    const U s = static_cast<U>(sire), d = static_cast<U>(dam);
    const U c = static_cast<U>(progeny & mask);
    U f = 0;
    for (int32_t k = 0; k < packed::slots<W>; ++k) {
        const uint32_t i = uint32_t((s >> 2 * k) & 3u) * 16 + uint32_t((d >> 2 * k) & 3u) * 4 +
                           uint32_t((c >> 2 * k) & 3u);
        f |= U(mendel_trio_table_packed[i]) << (2 * k);
    }
    return static_cast<W>(f);
}
// Sum of a 64-entry trio table over the slots, progeny ANDed with the mask (all ones: none).
template <class W, bool full = false>
inline int32_t count_trio_conflicts(W sire, W dam, W progeny, W mask = W(-1)) {
    using U = U_of<W>;
    const auto& table = trio_table_packed<full>;
    const U s = static_cast<U>(sire), d = static_cast<U>(dam);
    const U c = static_cast<U>(progeny & mask);
    int32_t n = 0;
    for (int32_t k = 0; k < packed::slots<W>; ++k) {
        n += table[uint32_t((s >> 2 * k) & 3u) * 16 + uint32_t((d >> 2 * k) & 3u) * 4 +
                   uint32_t((c >> 2 * k) & 3u)];
    }
    return n;
}
// Slots holding 11 (genotype 1).
template <class W>
inline W count_heterozygotes(W x) {
    using U = U_of<W>;
    const U u = static_cast<U>(x);
    return static_cast<W>(std::popcount(static_cast<U>((u >> 1) & packed::mask_5555<U> & u)));
}
// Set bits by pairwise summation: 2-, 4-, 8-, 16-bit partial sums, then the halves.
template <class W>
inline int32_t bit_count(W x) {
    using U = U_of<W>;
    U u = static_cast<U>(x);
    u = (u & U(0x5555555555555555ull)) + ((u >> 1) & U(0x5555555555555555ull));
    u = (u & U(0x3333333333333333ull)) + ((u >> 2) & U(0x3333333333333333ull));
    u = (u & U(0x0F0F0F0F0F0F0F0Full)) + ((u >> 4) & U(0x0F0F0F0F0F0F0F0Full));
    u = (u & U(0x00FF00FF00FF00FFull)) + ((u >> 8) & U(0x00FF00FF00FF00FFull));
    if constexpr (sizeof(U) == 8) {
        u = (u & U(0x0000FFFF0000FFFFull)) + ((u >> 16) & U(0x0000FFFF0000FFFFull));
        return static_cast<int32_t>((u + (u >> 32)) & 0xFFFFFFFFu);
    } else {
        return static_cast<int32_t>((u & 0xFFFFu) + (u >> 16));
    }
}
// Slot s moves to slot K-1-s; the two bits of a slot keep their order.
template <class W>
inline W reverse_slots(W x) {
    using U = U_of<W>;
    const U u = static_cast<U>(x);
    U r = 0;
    for (int32_t s = 0; s < packed::slots<W>; ++s)
        r |= ((u >> 2 * s) & 3u) << 2 * (packed::slots<W> - 1 - s);
    return static_cast<W>(r);
}

// Pairwise word counts: called in both; called in both with equal codes; called in both with
// codes 01 and 10 (genotypes 2 and 0, the only called codes sharing no bit).
template <class W>
inline W count_both_called(W x, W y) {
    return static_cast<W>(slot_count<W>(both_called_mask(x, y)));
}
template <class W>
inline W count_identical(W x, W y) {
    return static_cast<W>(slot_count<W>(static_cast<W>(both_called_mask(x, y) & ~(x ^ y))));
}
template <class W>
inline W count_opposite_homozygotes(W x, W y) {
    return static_cast<W>(slot_count<W>(static_cast<W>(both_called_mask(x, y) & ~(x & y))));
}

// Element tests of one-byte and double genotypes: missing is exactly 5; NaN is called and equal
// to nothing.
template <class T>
inline int32_t both_called(T x, T y) {
    return x != T(5) && y != T(5);
}
template <class T>
inline int32_t identical(T x, T y) {
    return both_called(x, y) && x == y;
}
template <class T>
inline int32_t opposite_homozygotes(T x, T y) {
    return (x == T(0) && y == T(2)) || (x == T(2) && y == T(0));
}

// The first n words (or elements) of x against y: identity (or opposite) count, then the
// both-called count, each summed in its own pass. cost: 2n word tests.  workspace: none.
template <class E>
inline void identity_counts(int64_t n, strided_ref<const E> x, strided_ref<const E> y,
                            int32_t& n_equal, int32_t& n_called) {
    n_equal = 0;
    n_called = 0;
    for (int64_t k = 1; k <= n; ++k) {
        if constexpr (std::is_integral_v<E> && sizeof(E) >= 4) {
            n_equal += static_cast<int32_t>(count_identical<E>(x(k), y(k)));
        } else {
            n_equal += identical<E>(x(k), y(k));
        }
    }
    for (int64_t k = 1; k <= n; ++k) {
        if constexpr (std::is_integral_v<E> && sizeof(E) >= 4) {
            n_called += static_cast<int32_t>(count_both_called<E>(x(k), y(k)));
        } else {
            n_called += both_called<E>(x(k), y(k));
        }
    }
}
template <class E>
inline void opposite_homozygote_counts(int64_t n, strided_ref<const E> x, strided_ref<const E> y,
                                       int32_t& n_opposite, int32_t& n_called) {
    n_opposite = 0;
    n_called = 0;
    for (int64_t k = 1; k <= n; ++k) {
        if constexpr (std::is_integral_v<E> && sizeof(E) >= 4) {
            n_opposite += static_cast<int32_t>(count_opposite_homozygotes<E>(x(k), y(k)));
        } else {
            n_opposite += opposite_homozygotes<E>(x(k), y(k));
        }
    }
    for (int64_t k = 1; k <= n; ++k) {
        if constexpr (std::is_integral_v<E> && sizeof(E) >= 4) {
            n_called += static_cast<int32_t>(count_both_called<E>(x(k), y(k)));
        } else {
            n_called += both_called<E>(x(k), y(k));
        }
    }
}

}  // namespace quarnel
