// Caller-supplied code tables and raw codes over the shared packed-column templates.
#include "genotypes/kernels/code_tables.h"

#include "genotypes/kernels/packed_column.h"

namespace quarnel {

namespace {

// The caller's encode table widened to every byte value: values without an entry give 00,
// entries are taken modulo 4.
template <class E>
packed::byte_code_table byte_codes(std::span<const E> encode) {
    // Zero-initialised, so each byte that the loop skips keeps code 00. With an empty `encode` the
    // whole table stays zero and every genotype packs as 00.
    packed::byte_code_table t{};
    for (int b = 0; b < 256; ++b) {
        // The index b is the unsigned byte pattern, while v is the signed genotype with that
        // pattern. Bytes 128..255 turn negative here (b = 255 gives v = -1), so they fail the
        // range test and never index `encode`.
        const int v = static_cast<int8_t>(b);
        if (v >= 0 && static_cast<std::size_t>(v) < encode.size()) {
            // The mask works on the two's complement bits, so an entry of 5 becomes 1 and an entry
            // of -1 becomes 3. Masking before the cast to a byte gives the same code for all three
            // element widths.
            t[static_cast<std::size_t>(b)] = static_cast<uint8_t>(encode[v] & 3);
        }
    }
    return t;
}

// Identity decode table: code k decodes to k, which lets packed_codes_* share unpack_codes with
// the genotype unpackers.
constexpr packed::code_value_table raw_values = {0, 1, 2, 3};

}  // namespace

void pack_genotypes_table_8(int32_t n, strided_ref<const genotype_code> genotypes, int32_t,
                            strided_ref<int8_t> column, std::span<const int8_t> encode) {
    // The encode table is turned into byte codes once per call, before any genotype is read. Its
    // element type ends there, so pack_codes takes the same kind of table for every word width.
    packed::pack_codes(n, genotypes, column, byte_codes(encode));
}
void pack_genotypes_table_32(int32_t n, strided_ref<const genotype_code> genotypes, int32_t,
                             strided_ref<int32_t> column, std::span<const int32_t> encode) {
    packed::pack_codes(n, genotypes, column, byte_codes(encode));
}
void pack_genotypes_table_64(int32_t n, strided_ref<const genotype_code> genotypes, int32_t,
                             strided_ref<int64_t> column, std::span<const int64_t> encode) {
    packed::pack_codes(n, genotypes, column, byte_codes(encode));
}

void unpack_genotypes_table_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                              strided_ref<const int8_t> column,
                              const genotype_decode_table& decode) {
    // The order changes here: the source column comes before the output genotypes in unpack_codes,
    // the reverse of this function's own parameters.
    packed::unpack_codes(n, column, genotypes, decode);
}
void unpack_genotypes_table_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                               strided_ref<const int32_t> column,
                               const genotype_decode_table& decode) {
    packed::unpack_codes(n, column, genotypes, decode);
}
void unpack_genotypes_table_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                               strided_ref<const int64_t> column,
                               const genotype_decode_table& decode) {
    packed::unpack_codes(n, column, genotypes, decode);
}

int32_t get_genotype_table_8(strided_ref<const int8_t> column, int32_t i,
                             const genotype_decode_table& decode) {
    // Indexing the array is unchecked and relies on code_at giving 0..3. The int8_t entry is
    // widened by the return conversion.
    return decode[packed::code_at(column, i)];
}
int32_t get_genotype_table_32(strided_ref<const int32_t> column, int32_t i,
                              const genotype_decode_table& decode) {
    return decode[packed::code_at(column, i)];
}
int32_t get_genotype_table_64(strided_ref<const int64_t> column, int32_t i,
                              const genotype_decode_table& decode) {
    return decode[packed::code_at(column, i)];
}

void packed_codes_8(int32_t n, int32_t, strided_ref<const int8_t> column,
                    strided_ref<int32_t> codes) {
    packed::unpack_codes(n, column, codes, raw_values);
}
void packed_codes_32(int32_t n, int32_t, strided_ref<const int32_t> column,
                     strided_ref<int32_t> codes) {
    // The output elements are int32_t here, not genotype_code. The same template serves both,
    // because the element type follows from the view that is passed.
    packed::unpack_codes(n, column, codes, raw_values);
}
void packed_codes_64(int32_t n, int32_t, strided_ref<const int64_t> column,
                     strided_ref<int32_t> codes) {
    packed::unpack_codes(n, column, codes, raw_values);
}

}  // namespace quarnel
