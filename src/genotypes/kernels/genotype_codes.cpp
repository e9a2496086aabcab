// Built-in genotype coding: the packers, readers and unpackers of the three word widths.
#include "genotypes/kernels/genotype_codes.h"

#include "genotypes/kernels/packed_column.h"

namespace quarnel {

using packed::builtin_codes;
using packed::builtin_values;

int32_t packed_words_needed(int32_t n, int32_t word_bytes) {
    // An unlisted width falls back to one genotype per word, so the result is then n itself.
    const int32_t k = word_bytes == 1 ? 4 : word_bytes == 4 ? 16 : word_bytes == 8 ? 32 : 1;
    // Subtracting 1 first keeps an exactly full column from gaining a word: with K = 16, n = 16
    // gives 15 / 16 + 1 = 1 and n = 17 gives 2. For n = 0, -1 / 16 truncates to 0, hence one word.
    return (n - 1) / k + 1;
}

void pack_genotypes_8(int32_t n, strided_ref<const genotype_code> genotypes, int32_t,
                      strided_ref<int8_t> column) {
    // The word width is deduced from the column's element type. Genotypes 0, 1, 2, 5 become codes
    // 2, 3, 1, 0 and the byte 2 + 12 + 16 = 30.
    packed::pack_codes(n, genotypes, column, builtin_codes);
}
void pack_genotypes_32(int32_t n, strided_ref<const genotype_code> genotypes, int32_t,
                       strided_ref<int32_t> column) {
    packed::pack_codes(n, genotypes, column, builtin_codes);
}
void pack_genotypes_64(int32_t n, strided_ref<const genotype_code> genotypes, int32_t,
                       strided_ref<int64_t> column) {
    packed::pack_codes(n, genotypes, column, builtin_codes);
}

int32_t get_genotype_8(strided_ref<const int8_t> column, int32_t i) {
    // No range check is made, so i must be at least 1 and lie within the column; a spare slot
    // reads as 5.
    return builtin_values[packed::code_at(column, i)];
}
int32_t get_genotype_32(strided_ref<const int32_t> column, int32_t i) {
    return builtin_values[packed::code_at(column, i)];
}
int32_t get_genotype_64(strided_ref<const int64_t> column, int32_t i) {
    return builtin_values[packed::code_at(column, i)];
}

void unpack_genotypes_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                        strided_ref<const int8_t> column) {
    // Packing loses the difference between 3, 4 and 5, so all three come back as 5. For n <= 0 no
    // word is read.
    packed::unpack_codes(n, column, genotypes, builtin_values);
}
void unpack_genotypes_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                         strided_ref<const int32_t> column) {
    packed::unpack_codes(n, column, genotypes, builtin_values);
}
void unpack_genotypes_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                         strided_ref<const int64_t> column) {
    packed::unpack_codes(n, column, genotypes, builtin_values);
}

}  // namespace quarnel
