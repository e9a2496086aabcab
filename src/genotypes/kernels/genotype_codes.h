// Genotype codes and packed genotype storage: the built-in 2-bit code tables, the word count of
// a packed column, and packing, reading and unpacking one column in 8-, 32- and 64-bit words.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// A genotype: copies of the counted allele 0, 1, 2; 5 missing; 3 and 4 read as missing.
using genotype_code = int8_t;

// Whether a code of the one-byte or double storage of a marker file of one-character codes is a
// number of copies of the counted allele: 0, 1 or 2. Those storages keep a 3 or a 4 as the file
// writes it; a count that must agree with the packed storage takes it as missing.
template <class T>
constexpr bool is_allele_count(T g) {
    return g == T(0) || g == T(1) || g == T(2);
}

// Slot codes of the packed storages (bit 2s holds the low bit of slot s; the first genotype of a
// word sits in its two lowest bits):
//   genotype 0 -> 10,  1 -> 11,  2 -> 01,  3, 4, 5 and any other value -> 00 (missing)
//   code     00 -> 5, 01 -> 2, 10 -> 0, 11 -> 1
// Low bit = carries the counted allele, high bit = carries the other one. Every packer writes
// the spare slots of a column's last word as 00; the counting kernels rely on it.
//
// Storages: pack8 (int8_t words, K = 4 genotypes each), pack32 (int32_t, K = 16) and pack64
// (int64_t, K = 32). A packed column of n genotypes has packed_words_needed(n, bytes) words.

// (n-1) div K + 1, truncated, with K = 4, 16, 32 for word_bytes 1, 4, 8 and K = 1 otherwise: a
// column of no genotypes still has one word.
int32_t packed_words_needed(int32_t n, int32_t word_bytes);

// column(1 .. packed_words_needed(n)) := genotypes(1..n) packed; nothing else is written (n <= 0
// writes one zero word). `words` is the column's length, accepted and not read.
// cost: n table look-ups, one store per word.  workspace: none.
void pack_genotypes_8(int32_t n, strided_ref<const genotype_code> genotypes, int32_t words,
                      strided_ref<int8_t> column);
void pack_genotypes_32(int32_t n, strided_ref<const genotype_code> genotypes, int32_t words,
                       strided_ref<int32_t> column);
void pack_genotypes_64(int32_t n, strided_ref<const genotype_code> genotypes, int32_t words,
                       strided_ref<int64_t> column);

// The genotype (0, 1, 2 or 5) of entry i (1-based) of a packed column. cost: one word read.
int32_t get_genotype_8(strided_ref<const int8_t> column, int32_t i);
int32_t get_genotype_32(strided_ref<const int32_t> column, int32_t i);
int32_t get_genotype_64(strided_ref<const int64_t> column, int32_t i);

// genotypes(1..n) := the first n entries of a packed column, decoded; nothing past n is written.
// `words` is accepted and not read. cost: n shifts and look-ups.  workspace: none.
void unpack_genotypes_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                        strided_ref<const int8_t> column);
void unpack_genotypes_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                         strided_ref<const int32_t> column);
void unpack_genotypes_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                         strided_ref<const int64_t> column);

}  // namespace quarnel
