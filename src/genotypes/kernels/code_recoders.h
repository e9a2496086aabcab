// Word recoders between the 2-bit codes of PLINK .bed files and the pack codes of the packed
// storages, in 8-, 16-, 32- and 64-bit words; each changes one word in place.
#pragma once

#include <cstdint>

#include "genotypes/kernels/packed_column.h"

namespace quarnel {

// genotype      0   missing   1   2
// PLINK code   00     01     10  11      (.bed: copies of the .bim line's second allele)
// pack code    10     00     11  01
// PLINK -> pack: exchange the two bits of each slot, then flip its high bit (XOR 10).
// pack -> PLINK: exchange the two bits of each slot, then flip its low bit (XOR 01).
// With M = 0x55..: exchange(w) = ((w >> 1) AND M) OR ((w AND M) << 1), logical shifts.

namespace packed {
template <class U>
constexpr U swap_code_bits(U w) {
    return static_cast<U>(((w >> 1) & mask_5555<U>) | ((w & mask_5555<U>) << 1));
}
template <class U>
constexpr U plink_to_pack(U w) {
    return static_cast<U>(swap_code_bits(w) ^ mask_aaaa<U>);
}
template <class U>
constexpr U pack_to_plink(U w) {
    return static_cast<U>(swap_code_bits(w) ^ mask_5555<U>);
}
// Applies `recode` to the unsigned image of a signed word in place.
template <class W, class F>
inline void recode_word(W& w, F recode) {
    w = static_cast<W>(recode(static_cast<uword<W>>(w)));
}
}  // namespace packed

inline void swap_code_bits_8(int8_t& w) { packed::recode_word(w, packed::swap_code_bits<uint8_t>); }
inline void swap_code_bits_16(int16_t& w) {
    packed::recode_word(w, packed::swap_code_bits<uint16_t>);
}
inline void swap_code_bits_32(int32_t& w) {
    packed::recode_word(w, packed::swap_code_bits<uint32_t>);
}
inline void swap_code_bits_64(int64_t& w) {
    packed::recode_word(w, packed::swap_code_bits<uint64_t>);
}

inline void plink_codes_to_pack_8(int8_t& w) {
    packed::recode_word(w, packed::plink_to_pack<uint8_t>);
}
inline void plink_codes_to_pack_16(int16_t& w) {
    packed::recode_word(w, packed::plink_to_pack<uint16_t>);
}
inline void plink_codes_to_pack_32(int32_t& w) {
    packed::recode_word(w, packed::plink_to_pack<uint32_t>);
}
inline void plink_codes_to_pack_64(int64_t& w) {
    packed::recode_word(w, packed::plink_to_pack<uint64_t>);
}

inline void pack_codes_to_plink_8(int8_t& w) {
    packed::recode_word(w, packed::pack_to_plink<uint8_t>);
}
inline void pack_codes_to_plink_16(int16_t& w) {
    packed::recode_word(w, packed::pack_to_plink<uint16_t>);
}
inline void pack_codes_to_plink_32(int32_t& w) {
    packed::recode_word(w, packed::pack_to_plink<uint32_t>);
}
inline void pack_codes_to_plink_64(int64_t& w) {
    packed::recode_word(w, packed::pack_to_plink<uint64_t>);
}

}  // namespace quarnel
