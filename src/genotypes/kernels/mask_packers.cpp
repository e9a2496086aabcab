// Mask-based packers and keep masks.
#include "genotypes/kernels/mask_packers.h"

#include "genotypes/kernels/packed_column.h"

namespace quarnel {

namespace {

constexpr mask_value_table builtin_values = {0, 1, 2, 3};

// Every byte taken modulo 4: the recoded vector packs as it stands.
constexpr packed::byte_code_table low_two_bits = [] {
    packed::byte_code_table t{};
    // Entries must stay within 0..3, because pack_codes does not mask the codes of full words and
    // a larger one would spill into the next slots.
    for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = static_cast<uint8_t>(b & 3);
    return t;
}();

// Recodes the caller's vector, then packs it. A second call on the same vector gives other codes:
// with the built-in table a 0 becomes 2, and then 1.
template <class W>
void pack_masked(int32_t n, strided_ref<genotype_code> g, strided_ref<W> column,
                 const mask_value_table& t) {
    const int64_t len = g.n >= 0 ? g.n : n;
    for (int64_t k = 1; k <= len; ++k) {
        const int8_t x = g(k);
        // All tests use the old value x, so a new value is not matched again. With the built-in
        // table a 5 matches nothing and becomes t[0] = 0, the missing code.
        g(k) = x == t[0] ? t[2] : x == t[1] ? t[3] : x == t[2] ? t[1] : t[0];
    }
    // A view of known length has been recoded by now; returning here leaves the column untouched,
    // where pack_codes would store a zero word.
    if (n <= 0) return;
    packed::pack_codes(n, strided<const genotype_code>(g.p, g.stride), column, low_two_bits);
}

template <class W>
void pack_flags(int32_t n, strided_ref<const uint8_t> flags, int32_t words, strided_ref<W> mask) {
    using U = packed::uword<W>;
    constexpr int32_t K = packed::slots<W>;
    int64_t j = 0;
    for (int64_t w = 1; w <= words; ++w) {
        U word = 0;
        // j runs on across words. Testing s first keeps a full word from consuming the next flag,
        // and ++j <= n stops before any flag past n is read: with n = 18 and K = 16, word 2 takes
        // flags 17 and 18, and word 3 stays 0.
        for (int32_t s = 0; s < K && ++j <= n; ++s) {
            // The 3 is widened to U before shifting, since the last slot of a 64-bit word needs a
            // shift by 62.
            if (flags(j) & 1u) word |= U(3) << (2 * s);
        }
        mask(w) = static_cast<W>(word);
    }
}

}  // namespace

void pack_genotypes_masked_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                             strided_ref<int8_t> column) {
    pack_masked(n, genotypes, column, builtin_values);
}
void pack_genotypes_masked_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                              strided_ref<int32_t> column) {
    pack_masked(n, genotypes, column, builtin_values);
}
void pack_genotypes_masked_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                              strided_ref<int64_t> column) {
    pack_masked(n, genotypes, column, builtin_values);
}
void pack_genotypes_masked_table_8(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                                   strided_ref<int8_t> column, const mask_value_table& values) {
    // The vector keeps the full table values while the column gets them modulo 4: with values 4,
    // 5, 6, 7 a 4 becomes 6 and packs as code 2.
    pack_masked(n, genotypes, column, values);
}
void pack_genotypes_masked_table_32(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                                    strided_ref<int32_t> column, const mask_value_table& values) {
    pack_masked(n, genotypes, column, values);
}
void pack_genotypes_masked_table_64(int32_t n, strided_ref<genotype_code> genotypes, int32_t,
                                    strided_ref<int64_t> column, const mask_value_table& values) {
    pack_masked(n, genotypes, column, values);
}

void pack_mask_32(int32_t n, strided_ref<const uint8_t> flags, int32_t words,
                  strided_ref<int32_t> mask) {
    pack_flags(n, flags, words, mask);
}
void pack_mask_64(int32_t n, strided_ref<const uint8_t> flags, int32_t words,
                  strided_ref<int64_t> mask) {
    pack_flags(n, flags, words, mask);
}

}  // namespace quarnel
