// Packed genotype columns in 8-, 32- and 64-bit words: the words and bytes worked out by hand,
// the caller tables, the mask packers, the keep masks and the code recoders; every packer against
// a plain slot-by-slot packing on random columns of awkward lengths.
#include "genotypes/kernels/genotype_codes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "genotypes/kernels/code_recoders.h"
#include "genotypes/kernels/code_tables.h"
#include "genotypes/kernels/mask_packers.h"

namespace quarnel {
namespace {

// Slot-by-slot reference: code 2, 3, 1 for 0, 1, 2 and 00 for anything else.
template <class W>
std::vector<uint64_t> reference_words(const std::vector<int8_t>& g, int32_t n) {
    const int k = 4 * sizeof(W);
    std::vector<uint64_t> w(n > 0 ? (n - 1) / k + 1 : 1, 0);
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t code = g[i] == 0 ? 2 : g[i] == 1 ? 3 : g[i] == 2 ? 1 : 0;
        w[i / k] |= code << (2 * (i % k));
    }
    return w;
}

template <class W>
uint64_t bits(W w) {
    return static_cast<uint64_t>(static_cast<std::make_unsigned_t<W>>(w));
}

TEST(GenotypeCodes, WordsWorkedOutByHand) {
    struct Case {
        std::vector<int8_t> g;
        uint64_t w8, w32, w64;  // first word of each storage
    };
    const Case cases[] = {
        {{0, 1, 2, 5}, 0x1E, 0x1E, 0x1E},
        {std::vector<int8_t>(16, 1), 0xFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {std::vector<int8_t>(16, 0), 0xAA, 0xAAAAAAAA, 0xAAAAAAAA},
        {std::vector<int8_t>(16, 2), 0x55, 0x55555555, 0x55555555},
        {{2, 0, 1, 5, 2}, 0x39, 0x139, 0x139},
        {{3, 4, 5, 9, -1, 6, 7, 8}, 0x00, 0x00, 0x00},  // not 0..2: missing, table never overrun
    };
    for (const Case& c : cases) {
        const int32_t n = static_cast<int32_t>(c.g.size());
        Vec<int8_t> c8(8, 0x7F);
        Vec<int32_t> c32(2, -7);
        Vec<int64_t> c64(2, -7);
        pack_genotypes_8(n, c.g.data(), packed_words_needed(n, 1), c8);
        pack_genotypes_32(n, c.g.data(), packed_words_needed(n, 4), c32);
        pack_genotypes_64(n, c.g.data(), packed_words_needed(n, 8), c64);
        EXPECT_EQ(bits(c8(1)), c.w8);
        EXPECT_EQ(bits(c32(1)), c.w32);
        EXPECT_EQ(bits(c64(1)), c.w64);
        EXPECT_EQ(c8(packed_words_needed(n, 1) + 1), 0x7F) << "a word past the column written";
        EXPECT_EQ(c32(2), -7);
        EXPECT_EQ(c64(2), -7);
    }
}

TEST(GenotypeCodes, WordCountsAndSpareSlots) {
    EXPECT_EQ(packed_words_needed(17, 4), 2);
    EXPECT_EQ(packed_words_needed(16, 4), 1);
    EXPECT_EQ(packed_words_needed(32, 8), 1);
    EXPECT_EQ(packed_words_needed(5, 1), 2);
    EXPECT_EQ(packed_words_needed(0, 4), 1);
    EXPECT_EQ(packed_words_needed(9, 2), 9);
    // 17 genotypes: the 17th alone in bits 0 and 1 of word 2.
    std::vector<int8_t> g(17, 1);
    g[16] = 0;
    Vec<int32_t> col(3, -1);
    pack_genotypes_32(17, g.data(), 2, col);
    EXPECT_EQ(bits(col(2)), 0x2u);
    EXPECT_EQ(col(3), -1);
    // No genotypes: one zero word.
    col.fill(-1);
    pack_genotypes_32(0, g.data(), 1, col);
    EXPECT_EQ(col(1), 0);
    EXPECT_EQ(col(2), -1);
}

TEST(GenotypeCodes, ReadAndUnpack) {
    // 3 and 4 read back as missing; pack64 entries 17..32 come from the upper half.
    std::vector<int8_t> g(40);
    for (int i = 0; i < 40; ++i) g[i] = static_cast<int8_t>(i % 6);
    Vec<int64_t> c64(2);
    pack_genotypes_64(40, g.data(), 2, c64);
    for (int32_t i = 1; i <= 40; ++i) {
        const int32_t want = g[i - 1] <= 2 ? g[i - 1] : 5;
        EXPECT_EQ(get_genotype_64(c64, i), want) << i;
    }
    EXPECT_NE(static_cast<uint64_t>(c64(1)) >> 32, 0u);
    Vec<int8_t> out(6, 99);
    unpack_genotypes_64(5, out, 1, c64);
    EXPECT_EQ(out, (Vec<int8_t>{0, 1, 2, 5, 5, 99}));
}

// Random columns of every awkward length: the three packers equal the slot-by-slot reference,
// a strided view packs like a contiguous copy, and unpacking gives the values back.
TEST(GenotypeCodes, PackersAgainstSlotReference) {
    std::mt19937 rng(7);
    for (int32_t n : {1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 70}) {
        std::vector<int8_t> g(n);
        for (auto& v : g) v = static_cast<int8_t>(rng() % 6);
        std::vector<int8_t> strided(3 * n);  // g as row 2 of a 3 x n matrix
        for (int32_t i = 0; i < n; ++i) strided[3 * i + 1] = g[i];
        Vec<int8_t> c8(packed_words_needed(n, 1));
        Vec<int32_t> c32(packed_words_needed(n, 4)), s32(c32.size());
        Vec<int64_t> c64(packed_words_needed(n, 8));
        pack_genotypes_8(n, g.data(), 0, c8);
        pack_genotypes_32(n, g.data(), 0, c32);
        pack_genotypes_32(n, quarnel::strided<const int8_t>(strided.data() + 1, 3), 0, s32);
        pack_genotypes_64(n, g.data(), 0, c64);
        const auto r8 = reference_words<int8_t>(g, n);
        const auto r32 = reference_words<int32_t>(g, n);
        const auto r64 = reference_words<int64_t>(g, n);
        for (int64_t w = 1; w <= c8.size(); ++w) EXPECT_EQ(bits(c8(w)), r8[w - 1]);
        for (int64_t w = 1; w <= c32.size(); ++w) EXPECT_EQ(bits(c32(w)), r32[w - 1]);
        for (int64_t w = 1; w <= c64.size(); ++w) EXPECT_EQ(bits(c64(w)), r64[w - 1]);
        EXPECT_EQ(c32, s32);
        Vec<int8_t> back(n);
        unpack_genotypes_32(n, back, 0, c32);
        for (int32_t i = 1; i <= n; ++i) EXPECT_EQ(back(i), g[i - 1] <= 2 ? g[i - 1] : 5);
        unpack_genotypes_8(n, back, 0, c8);
        for (int32_t i = 1; i <= n; ++i) EXPECT_EQ(back(i), g[i - 1] <= 2 ? g[i - 1] : 5);
    }
}

TEST(CodeTables, BuiltInTablesAndRawCodes) {
    const std::vector<int8_t> g = {2, 0, 1, 5, 2, 3, 0, 1, 1, 2, 0, 5, 2, 2, 1, 0, 1, 4, 2};
    const int32_t n = static_cast<int32_t>(g.size());
    const int32_t enc32[] = {2, 3, 1, 0, 0, 0};
    const int64_t enc64[] = {2, 3, 1, 0, 0, 0};
    const int8_t enc8[] = {2, 3, 1, 0, 0, 0};
    Vec<int32_t> a32(2), b32(2);
    Vec<int64_t> a64(1), b64(1);
    Vec<int8_t> a8(5), b8(5);
    pack_genotypes_32(n, g.data(), 2, a32);
    pack_genotypes_table_32(n, g.data(), 2, b32, enc32);
    pack_genotypes_64(n, g.data(), 1, a64);
    pack_genotypes_table_64(n, g.data(), 1, b64, enc64);
    pack_genotypes_8(n, g.data(), 5, a8);
    pack_genotypes_table_8(n, g.data(), 5, b8, enc8);
    EXPECT_EQ(a32, b32);
    EXPECT_EQ(a64, b64);
    EXPECT_EQ(a8, b8);
    const genotype_decode_table builtin = {5, 2, 0, 1}, raw = {0, 1, 2, 3}, neg = {-1, 2, 0, 1};
    Vec<int8_t> u1(n), u2(n);
    unpack_genotypes_32(n, u1, 2, a32);
    unpack_genotypes_table_32(n, u2, 2, a32, builtin);
    EXPECT_EQ(u1, u2);
    for (int32_t i = 1; i <= n; ++i) {
        EXPECT_EQ(get_genotype_table_64(a64, i, builtin), get_genotype_64(a64, i));
        EXPECT_EQ(get_genotype_table_8(a8, i, builtin), get_genotype_8(a8, i));
    }
    EXPECT_EQ(get_genotype_table_32(a32, 4, neg), -1);  // a missing code through the byte FF
    // The raw codes of the word 0x139, and the same through the decode table 0, 1, 2, 3.
    Vec<int32_t> w = {0x139};
    Vec<int32_t> codes(6, -9);
    packed_codes_32(5, 1, w, codes);
    EXPECT_EQ(codes, (Vec<int32_t>{1, 2, 3, 0, 1, -9}));
    Vec<int8_t> codes8(5);
    unpack_genotypes_table_32(5, codes8, 1, w, raw);
    EXPECT_EQ(codes8, (Vec<int8_t>{1, 2, 3, 0, 1}));
    // pack8: one full byte and two slots of the next; the spare slots are not read.
    Vec<int8_t> bytes = {static_cast<int8_t>(0x39), static_cast<int8_t>(0xF6)};
    packed_codes_8(6, 2, bytes, codes);
    EXPECT_EQ(codes, (Vec<int32_t>{1, 2, 3, 0, 2, 1}));
    Vec<int64_t> upper = {int64_t(0x2) << 32};  // entry 17 of a pack64 word: code 10
    EXPECT_EQ(get_genotype_table_64(upper, 17, builtin), 0);
    EXPECT_EQ(get_genotype_table_64(upper, 1, builtin), 5);
}

TEST(CodeTables, CallerTableGuards) {
    // Values without an entry pack as 00; entries are taken modulo 4 in every word alike.
    const int32_t enc[] = {1, 6};  // 0 -> 01, 1 -> 6 mod 4 = 10
    std::vector<int8_t> g(17, 1);
    g[0] = 0;
    g[1] = 2;   // no entry
    g[2] = -3;  // no entry
    Vec<int32_t> col(2);
    pack_genotypes_table_32(17, g.data(), 2, col, enc);
    EXPECT_EQ(bits(col(1)), 0xAAAAAA81u);
    EXPECT_EQ(bits(col(2)), 0x2u);
}

TEST(MaskPackers, RecodeAndPack) {
    Vec<int8_t> g = {0, 1, 2, 3, 4, 5, -1, 9};
    Vec<int32_t> col(1, -1);
    pack_genotypes_masked_32(8, g, 1, col);
    EXPECT_EQ(g, (Vec<int8_t>{2, 3, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bits(col(1)), 0x1Eu);
    // Recoded over the whole vector, packed over the first n only; n = 0 writes nothing.
    Vec<int8_t> h = {2, 2, 2, 0, 1};
    Vec<int64_t> c64(1, -1);
    pack_genotypes_masked_64(3, h, 1, c64);
    EXPECT_EQ(h, (Vec<int8_t>{1, 1, 1, 2, 3}));
    EXPECT_EQ(bits(c64(1)), 0x15u);
    Vec<int8_t> e = {0, 1};
    Vec<int8_t> c8(1, 0x33);
    pack_genotypes_masked_8(0, e, 1, c8);
    EXPECT_EQ(c8(1), 0x33);
    EXPECT_EQ(e, (Vec<int8_t>{2, 3}));
    // Caller tables: the first matching rule wins.
    struct Case {
        mask_value_table t;
        Vec<int8_t> in, out;
    };
    const Case cases[] = {
        {{3, 2, 1, 0}, {3, 2, 1, 0, 5}, {1, 0, 2, 3, 3}},
        {{0, 0, 2, 3}, {0, 2, 1, 3, 5}, {2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Vec<int8_t> v = c.in;
        Vec<int32_t> w(1);
        pack_genotypes_masked_table_32(5, v, 1, w, c.t);
        EXPECT_EQ(v, c.out);
    }
    // For values 0..5 the mask packers give the words of the table packers.
    std::mt19937 rng(3);
    for (int32_t n : {16, 17, 33, 70}) {
        Vec<int8_t> v(n);
        for (auto& x : v) x = static_cast<int8_t>(rng() % 6);
        Vec<int64_t> t64(packed_words_needed(n, 8)), m64(t64.size());
        Vec<int32_t> t32(packed_words_needed(n, 4)), m32(t32.size());
        pack_genotypes_64(n, v, 0, t64);
        pack_genotypes_32(n, v, 0, t32);
        Vec<int8_t> v2 = v;
        pack_genotypes_masked_64(n, v, 0, m64);
        pack_genotypes_masked_32(n, v2, 0, m32);
        EXPECT_EQ(t64, m64);
        EXPECT_EQ(t32, m32);
    }
}

TEST(MaskPackers, KeepMasks) {
    Vec<uint8_t> flags(20, 1);
    flags(2) = 0;
    flags(3) = 2;     // lowest bit clear: dropped
    flags(18) = 255;  // -1: kept
    flags(19) = 0;
    for (int32_t words : {1, 2, 3}) {
        Vec<int32_t> mask(3, -5);
        pack_mask_32(20, flags, words, mask);
        EXPECT_EQ(bits(mask(1)), 0xFFFFFFC3u);
        if (words >= 2) {
            EXPECT_EQ(bits(mask(2)), 0xCFu);  // flags 17..20 in slots 0..3
        }
        if (words == 3) {
            EXPECT_EQ(mask(3), 0);
        }
        for (int32_t w = words + 1; w <= 3; ++w) EXPECT_EQ(mask(w), -5);
    }
    Vec<int64_t> m64(1);
    pack_mask_64(20, flags, 1, m64);
    EXPECT_EQ(bits(m64(1)), 0xCFFFFFFFC3u);
}

TEST(CodeRecoders, PlinkAndPackCodes) {
    int8_t b = 0x1B;
    plink_codes_to_pack_8(b);
    EXPECT_EQ(bits(b), 0x8Du);
    pack_codes_to_plink_8(b);
    EXPECT_EQ(bits(b), 0x1Bu);
    swap_code_bits_8(b);
    EXPECT_EQ(bits(b), 0x27u);
    // Every width: the bytes of the word recode as single bytes would, and the two recoders
    // undo each other.
    const uint64_t image = 0x1B8D27E4'00FF5AA5ull;
    int16_t w16 = static_cast<int16_t>(image);
    int32_t w32 = static_cast<int32_t>(image);
    int64_t w64 = static_cast<int64_t>(image);
    plink_codes_to_pack_16(w16);
    plink_codes_to_pack_32(w32);
    plink_codes_to_pack_64(w64);
    for (int k = 0; k < 8; ++k) {
        int8_t byte = static_cast<int8_t>(image >> (8 * k));
        plink_codes_to_pack_8(byte);
        EXPECT_EQ((bits(w64) >> (8 * k)) & 0xFF, bits(byte));
        if (k < 4) {
            EXPECT_EQ((bits(w32) >> (8 * k)) & 0xFF, bits(byte));
        }
        if (k < 2) {
            EXPECT_EQ((bits(w16) >> (8 * k)) & 0xFF, bits(byte));
        }
    }
    pack_codes_to_plink_64(w64);
    EXPECT_EQ(bits(w64), image);
    swap_code_bits_32(w32);
    swap_code_bits_16(w16);
    swap_code_bits_64(w64);
    EXPECT_EQ(bits(w64), 0x274E1BD800FFA55Aull);
}

}  // namespace
}  // namespace quarnel
