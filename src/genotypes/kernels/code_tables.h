// Packed columns with code tables that the caller supplies: packers, unpackers and readers of
// the three word widths, and the raw 2-bit codes of a column.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/array.h"
#include "genotypes/kernels/genotype_codes.h"

namespace quarnel {

// Caller's encode table: entry v (0-based) is the 2-bit code of the value v; its element width
// follows the word. A value with no entry (negative, or past the table) packs as 00, and every
// entry is taken modulo 4 (in full words and in the last word alike), so no input can read
// outside the table or spill into a neighbouring slot.
// Caller's decode table: the byte of each code 0..3, any byte values.
using genotype_decode_table = std::array<int8_t, 4>;

// column(1 .. packed_words_needed(n)) := genotypes(1..n) packed through `encode`; n <= 0 writes
// one zero word. `words` is accepted and not read.
// cost: n look-ups, one store per word.  workspace: a 256-entry table on the stack.
void pack_genotypes_table_8(int32_t n, strided_ref<const genotype_code> genotypes, int32_t words,
                            strided_ref<int8_t> column, std::span<const int8_t> encode);
void pack_genotypes_table_32(int32_t n, strided_ref<const genotype_code> genotypes, int32_t words,
                             strided_ref<int32_t> column, std::span<const int32_t> encode);
void pack_genotypes_table_64(int32_t n, strided_ref<const genotype_code> genotypes, int32_t words,
                             strided_ref<int64_t> column, std::span<const int64_t> encode);

// genotypes(1..n) := decode[code of entry k], copied unchanged; nothing past n is written.
void unpack_genotypes_table_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                              strided_ref<const int8_t> column,
                              const genotype_decode_table& decode);
void unpack_genotypes_table_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                               strided_ref<const int32_t> column,
                               const genotype_decode_table& decode);
void unpack_genotypes_table_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t words,
                               strided_ref<const int64_t> column,
                               const genotype_decode_table& decode);

// decode[code of entry i], widened with its sign (the byte FF gives -1). cost: one word read.
int32_t get_genotype_table_8(strided_ref<const int8_t> column, int32_t i,
                             const genotype_decode_table& decode);
int32_t get_genotype_table_32(strided_ref<const int32_t> column, int32_t i,
                              const genotype_decode_table& decode);
int32_t get_genotype_table_64(strided_ref<const int64_t> column, int32_t i,
                              const genotype_decode_table& decode);

// codes(k) := the raw 2-bit code (0..3) of entry k, k = 1..n, into the caller's view of at least
// n elements; the spare slots of the last word are not read. `words` is accepted and not read.
void packed_codes_8(int32_t n, int32_t words, strided_ref<const int8_t> column,
                    strided_ref<int32_t> codes);
void packed_codes_32(int32_t n, int32_t words, strided_ref<const int32_t> column,
                     strided_ref<int32_t> codes);
void packed_codes_64(int32_t n, int32_t words, strided_ref<const int64_t> column,
                     strided_ref<int32_t> codes);

}  // namespace quarnel
