// The APY module's packed genotype codes: encoders and decoders of single columns in 32- and
// 64-bit words, the centring decoders behind every G block, and the centred value table.
#pragma once

#include <array>
#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Column layout (16 genotypes per 32-bit word, 32 per 64-bit word; entry k in slot
// (k-1) mod K of word (k-1) div K + 1, the lower bit first; spare slots of the last word 00):
//   genotype 0 -> 10, 1 -> 11, 2 -> 01, 3, 4, 5 (and anything else) -> 00
//   code    00 -> 5, 01 -> 2, 10 -> 0, 11 -> 1
// The words-per-vector arguments are accepted and not read unless a routine says otherwise:
// the word count follows from n.

// packed(1 .. (n-1)/K+1) := genotypes(1..n) packed; n <= 0 stores one zero word.
// cost: n look-ups, one store per word.  workspace: none.
void encode_packed_genotypes32(strided_ref<uint32_t> packed, int32_t words,
                               strided_ref<const int32_t> genotypes, int32_t n);
void encode_packed_genotypes32_i1(strided_ref<uint32_t> packed, int32_t words,
                                  strided_ref<const int8_t> genotypes, int32_t n);
void encode_packed_genotypes64(strided_ref<uint64_t> packed, int32_t words,
                               strided_ref<const int32_t> genotypes, int32_t n);
void encode_packed_genotypes64_i1(strided_ref<uint64_t> packed, int32_t words,
                                  strided_ref<const int8_t> genotypes, int32_t n);

// out(1..n) := the genotypes 0, 1, 2, 5 of entries 1..n; nothing else is written (n <= 0 writes
// nothing). cost: n shifts and look-ups.  workspace: none.
void decode_packed_genotypes32(strided_ref<const uint32_t> packed, int32_t words,
                               strided_ref<int32_t> out, int32_t n);
void decode_packed_genotypes64(strided_ref<const uint64_t> packed, int32_t words,
                               strided_ref<int32_t> out, int32_t n);
void decode_packed_genotypes64_i1(strided_ref<const uint64_t> packed, int32_t words,
                                  strided_ref<int8_t> out, int32_t n);
void decode_packed_genotypes32_i1(strided_ref<const uint32_t> packed, int32_t words,
                                  strided_ref<int8_t> out, int32_t n);
// The same as reals 0.0, 1.0, 2.0, 5.0, visiting at most `words` words: with too few words only
// the entries of the visited words are written.
void decode_packed_genotypes32_r8(strided_ref<const uint32_t> packed, int32_t words,
                                  strided_ref<double> out, int32_t n);

// Per-code factors f(code), code 00, 01, 10, 11.
using code_factors = std::array<double, 4>;
// (0, w, w, w): zero for a missing genotype, w for the others.
code_factors missing_code_factors(double w);
// (n-1)/16 + 1, truncating (1 for n = 0).
int32_t packed_words32(int32_t n);

// With d(00) = 0, d(01) = 2, d(10) = 0, d(11) = 1 and code_j the code of marker j:
//   z(j) := (d(code_j) - c(j)) * f(code_j),  j = 1..n;   s := sum of z(j) z(j) in marker order.
// The weighted forms multiply each value by w(j) and sum w(j) (w(j) v^2) instead. n <= 0 writes
// nothing and gives s = 0. cost: n look-ups, 2n flops (4n weighted).  workspace: none.
void decode_centred_genotypes32(strided_ref<const uint32_t> packed, int32_t words, int32_t n,
                                const code_factors& f, strided_ref<const double> c,
                                strided_ref<double> z, double& s);
void decode_centred_weighted_genotypes32(strided_ref<const uint32_t> packed, int32_t words,
                                         int32_t n, const code_factors& f,
                                         strided_ref<const double> c, strided_ref<const double> w,
                                         strided_ref<double> z, double& s);
void decode_centred_genotypes64(strided_ref<const uint64_t> packed, int32_t words, int32_t n,
                                const code_factors& f, strided_ref<const double> c,
                                strided_ref<double> z, double& s);
void decode_centred_weighted_genotypes64(strided_ref<const uint64_t> packed, int32_t words,
                                         int32_t n, const code_factors& f,
                                         strided_ref<const double> c, strided_ref<const double> w,
                                         strided_ref<double> z, double& s);

// One console line: a blank, then the digit of each of the n genotypes (5 for missing).
// workspace: n bytes.
void print_packed_genotypes32(strided_ref<const uint32_t> packed, int32_t n);

// table(4 (j-1) + r), r = 1..4, j = 1..n := the centred values of genotype 0, 1, 2 and missing
// of marker j: (g - p(j)) - p(j) for g = 0, 1, 2, and 0. n <= 0 writes nothing. cost: 6n flops.
void centred_genotype_table(int32_t n, strided_ref<const double> p, strided_ref<double> table);

}  // namespace quarnel
