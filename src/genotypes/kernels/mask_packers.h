// Mask-based packers (a genotype vector recoded in place to 2-bit codes, then packed) and the
// keep-mask packers (flags to 11/00 slots) in 8-, 32- and 64-bit words.
#pragma once

#include <array>
#include <cstdint>

#include "base/array.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

// Value table t0, t1, t2, t3 of the mask-based packers; the built-in one is 0, 1, 2, 3.
using mask_value_table = std::array<int8_t, 4>;

// Recodes every element x of `genotypes` in place (its whole length: genotypes.n elements, or n
// when the view does not know its length), the first matching rule winning:
//   x = t0 -> t2,   x = t1 -> t3,   x = t2 -> t1,   any other x -> t0
// (built-in: 0 -> 2, 1 -> 3, 2 -> 1, everything else -> 0, the codes of the built-in packers),
// then packs the first n recoded elements, each taken modulo 4, into column(1 ..
// packed_words_needed(n)) with spare slots 00. n <= 0 recodes and writes nothing. `words` is
// accepted and not read.
// cost: one pass of compares over the vector, one store per word.  workspace: none.
void pack_genotypes_masked_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                             strided_ref<int8_t> column);
void pack_genotypes_masked_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                              strided_ref<int32_t> column);
void pack_genotypes_masked_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                              strided_ref<int64_t> column);
void pack_genotypes_masked_table_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                                   strided_ref<int8_t> column, const mask_value_table& values);
void pack_genotypes_masked_table_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                                    strided_ref<int32_t> column, const mask_value_table& values);
void pack_genotypes_masked_table_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                                    strided_ref<int64_t> column, const mask_value_table& values);

// mask(1..words) := slot s of word w is 11 when flag (w-1)K + s + 1 <= n has its lowest bit set
// (1 and -1 keep, 0 and 2 drop), 00 otherwise; exactly `words` words are written, whatever n.
// ANDed into genotype words, the mask turns the dropped entries into missing ones.
// cost: K * words flag tests.  workspace: none.
void pack_mask_32(int32_t n, strided_ref<const uint8_t> flags, int32_t words,
                  strided_ref<int32_t> mask);
void pack_mask_64(int32_t n, strided_ref<const uint8_t> flags, int32_t words,
                  strided_ref<int64_t> mask);

}  // namespace quarnel
