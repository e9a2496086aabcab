// Hash functions against independent byte-oriented implementations of the public-domain
// MurmurHash3 x86_32 and lookup3 algorithms (checked on their published vectors), and the
// probes' slot sequences against tests/tools/probe_sequences.py.
#include "sparse/hash_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "support/test_support.h"

namespace quarnel {
namespace {

// ---- Reference implementations, written from the published algorithms, byte by byte. ----
namespace ref {

// The count r must lie between 1 and 31, because r = 0 would shift by the full 32 bits, which is
// undefined in C++.
uint32_t rotl(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

// Four-byte blocks are scrambled and folded into h1 one after another, then the one to three
// leftover bytes, then the length. Building words from single bytes, lowest first, makes the
// result independent of the host's byte order and of the key's alignment.
uint32_t murmur3_x86_32(const void* key, size_t len, uint32_t seed) {
    const uint8_t* data = static_cast<const uint8_t*>(key);
    const size_t nblocks = len / 4;
    uint32_t h1 = seed;
    const uint32_t c1 = 0xcc9e2d51, c2 = 0x1b873593;
    for (size_t i = 0; i < nblocks; ++i) {
        const uint8_t* b = data + 4 * i;
        uint32_t k1 =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        k1 *= c1;
        k1 = rotl(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl(h1, 13);
        h1 = h1 * 5 + 0xe6546b64;
    }
    const uint8_t* tail = data + nblocks * 4;
    uint32_t k1 = 0;
    // The cases fall through on purpose. A 7-byte key has one block and enters at case 3,
    // collecting bytes 6, 5 and 4. The scrambling sits in case 1, which every non-empty tail
    // reaches; a length divisible by four skips the switch entirely.
    switch (len & 3) {
        case 3:
            k1 ^= uint32_t(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k1 ^= uint32_t(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k1 ^= tail[0];
            k1 *= c1;
            k1 = rotl(k1, 15);
            k1 *= c2;
            h1 ^= k1;
    }
    // The length separates keys whose tail adds nothing. With seed 0, a single zero byte leaves h1
    // at 0 just as an empty key does, and only this step makes it 1.
    h1 ^= uint32_t(len);
    // The final shifts and multiplications let high bits affect low ones. They map 0 to 0, which
    // is why the empty key with seed 0 hashes to 0.
    h1 ^= h1 >> 16;
    h1 *= 0x85ebca6b;
    h1 ^= h1 >> 13;
    h1 *= 0xc2b2ae35;
    h1 ^= h1 >> 16;
    return h1;
}

// clang-format off
#define REF_MIX(a, b, c)                    \
    {                                       \
        a -= c; a ^= rotl(c, 4);  c += b;   \
        b -= a; b ^= rotl(a, 6);  a += c;   \
        c -= b; c ^= rotl(b, 8);  b += a;   \
        a -= c; a ^= rotl(c, 16); c += b;   \
        b -= a; b ^= rotl(a, 19); a += c;   \
        c -= b; c ^= rotl(b, 4);  b += a;   \
    }
// Both macros change their arguments in place, so these must be plain uint32_t variables. They
// call rotl by its bare name, and macros ignore namespaces, so a user outside ref has to bring
// rotl into scope first.
#define REF_FINAL(a, b, c)                  \
    {                                       \
        c ^= b; c -= rotl(b, 14);           \
        a ^= c; a -= rotl(c, 11);           \
        b ^= a; b -= rotl(a, 25);           \
        c ^= b; c -= rotl(b, 16);           \
        a ^= c; a -= rotl(c, 4);            \
        b ^= a; b -= rotl(a, 14);           \
        c ^= b; c -= rotl(b, 24);           \
    }
// clang-format on

// hashlittle2, reading the key one byte at a time: (c, b) from the seeds *pc, *pb.
void hashlittle2(const void* key, size_t length, uint32_t* pc, uint32_t* pb) {
    uint32_t a, b, c;
    // The first seed enters all three words and the second only c. For an empty key with both
    // seeds 0xdeadbeef, b becomes 0xbd5b7dde and c 0x9c093ccd, the values in the published table
    // below.
    a = b = c = 0xdeadbeef + uint32_t(length) + *pc;
    c += *pb;
    const uint8_t* k = static_cast<const uint8_t*>(key);
    // The comparison is strict so that the last 1 to 12 bytes are left for the final step. A
    // 30-byte key goes round twice and leaves 6; a 12-byte key never enters.
    while (length > 12) {
        a += k[0] + (uint32_t(k[1]) << 8) + (uint32_t(k[2]) << 16) + (uint32_t(k[3]) << 24);
        b += k[4] + (uint32_t(k[5]) << 8) + (uint32_t(k[6]) << 16) + (uint32_t(k[7]) << 24);
        c += k[8] + (uint32_t(k[9]) << 8) + (uint32_t(k[10]) << 16) + (uint32_t(k[11]) << 24);
        REF_MIX(a, b, c);
        length -= 12;
        k += 12;
    }
    // Falling through adds every remaining byte to its word: with 6 left, bytes 5 and 4 go into b
    // and bytes 3 to 0 into a.
    switch (length) {
        case 12:
            c += uint32_t(k[11]) << 24;
            [[fallthrough]];
        case 11:
            c += uint32_t(k[10]) << 16;
            [[fallthrough]];
        case 10:
            c += uint32_t(k[9]) << 8;
            [[fallthrough]];
        case 9:
            c += k[8];
            [[fallthrough]];
        case 8:
            b += uint32_t(k[7]) << 24;
            [[fallthrough]];
        case 7:
            b += uint32_t(k[6]) << 16;
            [[fallthrough]];
        case 6:
            b += uint32_t(k[5]) << 8;
            [[fallthrough]];
        case 5:
            b += k[4];
            [[fallthrough]];
        case 4:
            a += uint32_t(k[3]) << 24;
            [[fallthrough]];
        case 3:
            a += uint32_t(k[2]) << 16;
            [[fallthrough]];
        case 2:
            a += uint32_t(k[1]) << 8;
            [[fallthrough]];
        case 1:
            a += k[0];
            break;
        // Only a key that was empty from the start arrives here, since the loop never leaves 0
        // bytes. It returns the initial state without the final mixing, a point where
        // hashvec_lookup3 differs.
        case 0:
            *pc = c;
            *pb = b;
            return;
    }
    REF_FINAL(a, b, c);
    *pc = c;
    *pb = b;
}

// With the second seed at 0, the c half of hashlittle2 is the one-word hash.
uint32_t hashlittle(const void* key, size_t length, uint32_t initval) {
    uint32_t c = initval, b = 0;
    hashlittle2(key, length, &c, &b);
    return c;
}

}  // namespace ref

TEST(ReferenceHashes, ReproducePublishedVectors) {
    // The key is a std::string because one case contains zero bytes, which need an explicit
    // length; a C string would end at the first of them.
    struct murmur_case {
        std::string key;
        uint32_t seed, hash;
    } murmur[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xffffffff, 0x81F16F39},
        {std::string("\0\0\0\0", 4), 0, 0x2362F9DE},
        {"aaaa", 0x9747b28c, 0x5A97808A},
        {"abcd", 0x9747b28c, 0xF0478627},
        {"a", 0x9747b28c, 0x7FA09EA6},
        {"Hello, world!", 0x9747b28c, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
        {"\xff\xff\xff\xff", 0, 0x76293B50},
        {"\x21\x43\x65\x87", 0, 0xF55B516B},
        {"\x21\x43\x65\x87", 0x5082EDEE, 0x2362F9DE},
    };
    for (const auto& m : murmur) {
        EXPECT_EQ(ref::murmur3_x86_32(m.key.data(), m.key.size(), m.seed), m.hash) << m.key;
    }
    // The driver values published with lookup3.
    const char* q = "Four score and seven years ago";
    // The seeds go in and the hashes come out through the same two variables, so each case lists
    // both pairs. Changing either seed by one changes both outputs for the sentence.
    struct lookup_case {
        const char* key;
        uint32_t c_in, b_in, c_out, b_out;
    } lookup[] = {
        {"", 0, 0, 0xdeadbeef, 0xdeadbeef},
        {"", 0, 0xdeadbeef, 0xbd5b7dde, 0xdeadbeef},
        {"", 0xdeadbeef, 0xdeadbeef, 0x9c093ccd, 0xbd5b7dde},
        {q, 0, 0, 0x17770551, 0xce7226e6},
        {q, 0, 1, 0xe3607cae, 0xbd371de4},
        {q, 1, 0, 0xcd628161, 0x6cbea4b3},
    };
    for (const auto& l : lookup) {
        uint32_t c = l.c_in, b = l.b_in;
        ref::hashlittle2(l.key, std::strlen(l.key), &c, &b);
        EXPECT_EQ(c, l.c_out) << l.key;
        EXPECT_EQ(b, l.b_out) << l.key;
    }
    // These equal the c_out values of the sentence rows with b_in = 0, as hashlittle fixes that
    // seed; 30 is the sentence's length in bytes.
    EXPECT_EQ(ref::hashlittle(q, 30, 0), 0x17770551u);
    EXPECT_EQ(ref::hashlittle(q, 30, 1), 0xcd628161u);
}

// The full 32-bit range is used, so about half the words are negative and sign handling gets
// exercised too.
std::vector<int32_t> random_words(std::mt19937& rng, int n) {
    std::vector<int32_t> w(static_cast<size_t>(n));
    for (auto& x : w) x = static_cast<int32_t>(rng());
    return w;
}

TEST(HashFunctions, MurmurAgreesWithReferenceOnWordKeys) {
    std::mt19937 rng(11);
    // Published vectors whose length is a multiple of four bytes.
    const int32_t zero = 0;
    // Lengths here count words, not bytes. With length 0 the pointer only has to be valid, as the
    // key contributes nothing.
    EXPECT_EQ(murmur3_hashvec(&zero, 0, 0), 0);
    EXPECT_EQ(static_cast<uint32_t>(murmur3_hashvec(&zero, 0, 1)), 0x514E28B7u);
    EXPECT_EQ(static_cast<uint32_t>(murmur3_hashvec(&zero, 1, 0)), 0x2362F9DEu);
    int32_t aaaa;
    // Copying the bytes avoids an aliasing cast, and since all four are equal the word is the same
    // in either byte order.
    std::memcpy(&aaaa, "aaaa", 4);
    EXPECT_EQ(static_cast<uint32_t>(murmur3_hashvec(&aaaa, 1, static_cast<int32_t>(0x9747b28c))),
              0x5A97808Au);
    for (int len = 0; len <= 12; ++len) {
        for (int rep = 0; rep < 20; ++rep) {
            auto w = random_words(rng, len);
            const int32_t seed = static_cast<int32_t>(rng());
            // The function returns a signed word, so it is cast before comparison with the
            // unsigned reference. The reference takes bytes, hence four times the word count, and
            // never uses its tail branch here.
            EXPECT_EQ(static_cast<uint32_t>(murmur3_hashvec(w.data(), len, seed)),
                      ref::murmur3_x86_32(w.data(), 4 * w.size(), static_cast<uint32_t>(seed)));
        }
    }
}

TEST(HashFunctions, HashwordAgreesWithReference) {
    std::mt19937 rng(5);
    const int32_t none = 0;
    EXPECT_EQ(static_cast<uint32_t>(lookup3_hashword(&none, 0, 0)), 0xdeadbeefu);
    // Up to 16 words crosses several three-word blocks and meets every possible remainder of the
    // last one.
    for (int len = 0; len <= 16; ++len) {
        for (int rep = 0; rep < 20; ++rep) {
            auto w = random_words(rng, len);
            const int32_t init = static_cast<int32_t>(rng());
            const uint32_t want = ref::hashlittle(w.data(), 4 * w.size(), uint32_t(init));
            EXPECT_EQ(static_cast<uint32_t>(lookup3_hashword(w.data(), len, init)), want);
            // The position variant takes the length first and drops the lowest bit, so its result
            // fits a non-negative int32_t: 0xdeadbeef would become 0x6f56df77.
            EXPECT_EQ(lookup3_hashword_pos(len, w.data(), init), static_cast<int32_t>(want >> 1));
        }
    }
}

// hashword2 on byte-swapped words with the seed's high half as *pc and low half as *pb;
// a key of length 0 still gets the final step.
int64_t hashvec_lookup3_reference(const std::vector<int32_t>& key, int64_t seed) {
    // Converting to unsigned first keeps the right shift free of sign extension.
    const uint32_t low = uint32_t(uint64_t(seed)), high = uint32_t(uint64_t(seed) >> 32);
    uint32_t c = high, b = low;
    // hashlittle2 returns early on an empty key, so this branch sets up the same state by hand,
    // with a zero length term, and applies the final step itself.
    if (key.empty()) {
        uint32_t a = 0xdeadbeef + high;
        b = c = a;
        c += low;
        using ref::rotl;
        REF_FINAL(a, b, c);
    } else {
        std::vector<uint32_t> swapped;
        // Reversing each word's bytes makes the byte reader see them in the opposite order, as the
        // tested variant does.
        for (int32_t w : key) swapped.push_back(__builtin_bswap32(uint32_t(w)));
        ref::hashlittle2(swapped.data(), 4 * swapped.size(), &c, &b);
    }
    // The c word forms the upper half. Shifting right by one clears the sign bit, so the hash is
    // never negative.
    return int64_t(((uint64_t(c) << 32) | b) >> 1);
}

TEST(HashFunctions, HashvecLookup3FollowsHashword2Variant) {
    std::mt19937_64 rng(3);
    for (int len = 0; len <= 10; ++len) {
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<int32_t> key(static_cast<size_t>(len));
            for (auto& x : key) x = static_cast<int32_t>(rng());
            // The shift keeps the random seeds non-negative, within 63 bits.
            const int64_t seed = static_cast<int64_t>(rng() >> 1);
            const int64_t h = hashvec_lookup3(len, key.data(), seed);
            EXPECT_GE(h, 0);
            EXPECT_EQ(h, hashvec_lookup3_reference(key, seed));
        }
    }
    // Values from tests/tools/probe_sequences.py.
    struct {
        std::vector<int32_t> key;
        int64_t seed, hash;
    } cases[] = {
        {{}, 0, 1791397496770012633},
        {{1}, 1, 1323256533450549457},
        {{1, 2, 3, 4}, 4, 828400246372203842},
        {{7, 8}, 123456789012345, 7958527145715400911},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hashvec_lookup3(int32_t(c.key.size()), c.key.data(), c.seed), c.hash);
    }
}

TEST(HashFunctions, Rot32wIsNoRotationAbove32Bits) {
    // The shifts work on 64 bits without cutting back to 32: 0x80000000 moved left by 1 gives
    // 0x100000000, and moved right by 31 gives 1.
    EXPECT_EQ(rot32w(0x80000000u, 1), 0x100000001ull);  // bit 31 moves up and also down
    EXPECT_EQ(rot32w(0x1ull << 40, 4), (0x1ull << 44) | (0x1ull << 12));
    // For an input below 2^32 the low half still equals the true 32-bit rotation.
    EXPECT_EQ(rot32w(0x12345678u, 8) & 0xFFFFFFFFu, rot32(0x12345678u, 8));
}

// ---- Probe sequences: occupy the first slots of a key's sequence with other keys; the
// insertion must land on the first slot of the sequence that is still free. ----

// Sequences from tests/tools/probe_sequences.py.
struct pair_seq {
    // Slots count from one up to the capacity, in the order the probe visits them.
    int64_t row, col, capacity;
    std::vector<int64_t> slots;
};
// A sequence may return to a slot: the first one visits 2 again at its fifth step. The expected
// slot is therefore searched for and not read off by index.
const pair_seq hashm_sequences[] = {
    {1, 1, 8, {2, 8, 4, 3, 2, 1}},
    {2, 5, 1024, {515, 682, 632, 622, 465, 980}},
    {100000, 100001, 1048576, {227990, 153051, 524942, 446678, 886438, 636740}},
    {7, 7, 131072, {94058, 24474, 40353, 50984, 90703, 53270}},
};

template <class Seq>
int64_t first_free(const Seq& seq, const std::set<int64_t>& occupied) {
    for (auto s : seq) {
        if (!occupied.count(s)) return s;
    }
    // The value -2 differs from the probe's own failure code -1, so an exhausted list cannot pass
    // as a matching result.
    return -2;
}

TEST(HashProbes, HashmLookup3FollowsHandSequences) {
    for (const auto& c : hashm_sequences) {
        // Each round blocks the first k listed slots. The last listed slot is never among them, so
        // a free one always exists.
        for (size_t k = 0; k < c.slots.size(); ++k) {
            // A fresh table per round keeps earlier insertions out. A zero column is an empty
            // slot; the first two rows hold the key.
            Mat<double> table(3, c.capacity, 0.0);
            std::set<int64_t> occupied;
            for (size_t m = 0; m < k; ++m) {  // other keys, never equal to the probed one
                table(1, c.slots[m]) = 999999.0;
                table(2, c.slots[m]) = 999999.0 + double(m);
                occupied.insert(c.slots[m]);
            }
            const double key[2] = {double(c.row), double(c.col)};
            int64_t filled = 0;
            const int64_t s = hashm_address_lookup3(key, table.ref(), c.capacity, 3, 1, filled);
            EXPECT_EQ(s, first_free(c.slots, occupied)) << c.row << "," << c.col << " k=" << k;
            // The counter rises only for the new key; the blocking columns were written directly
            // into the table and were never counted.
            EXPECT_EQ(filled, 1);
            EXPECT_EQ(table(1, s), double(c.row));
            EXPECT_EQ(table(2, s), double(c.col));
        }
    }
}

TEST(HashProbes, HashmLookup3Modes) {
    Mat<double> table(3, 8, 0.0);
    const double key[2] = {1, 1};
    int64_t filled = 0;
    // Mode 0 only looks up and returns 0 for an absent key. Mode 2 returns the slot the key would
    // take without writing it, and mode 1 inserts.
    EXPECT_EQ(hashm_address_lookup3(key, table.ref(), 8, 3, 0, filled), 0);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(hashm_address_lookup3(key, table.ref(), 8, 3, 2, filled), 2);  // locate
    EXPECT_EQ(table(1, 2), 0.0);
    EXPECT_EQ(hashm_address_lookup3(key, table.ref(), 8, 3, 1, filled), 2);
    EXPECT_EQ(filled, 1);
    // Inserting a key already present returns its slot and leaves the counter alone.
    EXPECT_EQ(hashm_address_lookup3(key, table.ref(), 8, 3, 1, filled), 2);
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(hashm_address_lookup3(key, table.ref(), 8, 3, 0, filled), 2);
    // Every slot held by other keys: the probe gives up after 5000 slots and says so.
    for (int s = 1; s <= 8; ++s) table(1, s) = table(2, s) = 50 + s;
    int64_t r = 0;
    auto out = testing::run_captured(
        [&] { r = hashm_address_lookup3(key, table.ref(), 8, 3, 1, filled); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out.output, " Pb 5000 collisions\n");
    EXPECT_EQ(filled, 1);
}

struct vec_seq {
    std::vector<int64_t> key;
    int64_t capacity;
    std::vector<int64_t> slots;
};

TEST(HashProbes, HashrvecLookup3FollowsHandSequences) {
    const vec_seq cases[] = {
        {{9}, 64, {47, 54, 33, 16, 52, 29}},
        {{3, 4}, 64, {11, 48, 17, 46, 64, 60}},
        {{1, 2, 3}, 256, {50, 64, 33, 70, 120, 241}},
        {{1, 2, 3, 4}, 256, {86, 28, 203, 133, 213, 18}},
        {{5, 6, 7, 8, 9}, 1024, {482, 597, 289, 738, 275, 506}},
        {{1, 2, 3, 4, 5, 6, 7}, 1024, {57, 626, 600, 74, 522, 942}},
    };
    for (const auto& c : cases) {
        const int64_t len = int64_t(c.key.size());
        std::vector<double> key(c.key.begin(), c.key.end());
        for (size_t k = 0; k < c.slots.size(); ++k) {
            // The table has one row more than the key has elements.
            Mat<double> table(len + 1, c.capacity, 0.0);
            std::set<int64_t> occupied;
            for (size_t m = 0; m < k; ++m) {
                // Setting row 1 alone is enough to block a slot, and the negative values differ
                // from the first element of every key tested.
                table(1, c.slots[m]) = -7.0 - double(m);
                occupied.insert(c.slots[m]);
            }
            int64_t filled = 0;
            const int64_t s =
                hashrvec_address_lookup3(key.data(), len, table.ref(), c.capacity, 0, 1, filled);
            EXPECT_EQ(s, first_free(c.slots, occupied));
            int32_t filled4 = 0;
            Mat<double> again(len + 1, c.capacity, 0.0);
            for (int64_t o : occupied) again(1, o) = -1.0;
            // The variant with 32-bit arguments must choose the same slot, so it gets its own
            // table with the same slots blocked.
            EXPECT_EQ(hashrvec_address_lookup3_4(key.data(), int32_t(len), again.ref(),
                                                 int32_t(c.capacity), 0, 1, filled4),
                      s);
            EXPECT_EQ(filled4, 1);
        }
    }
    // A full table: -1 without a message.
    Mat<double> full(2, 4, 3.0);
    const double key[1] = {9};
    int64_t filled = 4, r = 0;
    auto out = testing::run_captured(
        [&] { r = hashrvec_address_lookup3(key, 1, full.ref(), 4, 0, 1, filled); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out.output, "");
}

TEST(HashProbes, MurmurProbeFollowsHandSequences) {
    struct {
        std::vector<int32_t> key;
        int32_t capacity;
        std::vector<int64_t> slots;
    } cases[] = {
        {{1}, 16, {5, 4, 4, 1, 1, 9}},
        {{42, 7}, 1024, {472, 616, 11, 459, 524, 199}},
        {{-5, 0, 123456789}, 4096, {2248, 471, 773, 2144, 3620, 153}},
    };
    for (const auto& c : cases) {
        const int32_t len = int32_t(c.key.size());
        for (size_t k = 0; k < c.slots.size(); ++k) {
            // This table holds integers, with two rows more than the key length. Marking row 1
            // blocks a slot here too.
            Mat<int32_t> table(len + 2, c.capacity, 0);
            std::set<int64_t> occupied;
            for (size_t m = 0; m < k; ++m) {
                table(1, c.slots[m]) = 77777;
                occupied.insert(c.slots[m]);
            }
            int32_t filled = 0;
            const int32_t s =
                hashvec_address_murmur3(c.key.data(), len, table.ref(), c.capacity, 0, 1, filled);
            EXPECT_EQ(s, first_free(c.slots, occupied));
            EXPECT_EQ(filled, 1);
            // Looking the key up again must pass the same blocked slots and end where the
            // insertion did.
            EXPECT_EQ(
                hashvec_address_murmur3(c.key.data(), len, table.ref(), c.capacity, 0, 0, filled),
                s);
        }
    }
    // Every slot holds 5, which never matches the key 1. This probe reports giving up, unlike
    // hashrvec_address_lookup3, which returns -1 silently.
    Mat<int32_t> full(1, 4, 5);
    const int32_t key[1] = {1};
    int32_t filled = 4, r = 0;
    auto out = testing::run_captured(
        [&] { r = hashvec_address_murmur3(key, 1, full.ref(), 4, 0, 1, filled); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(out.output, " Pb 5000 collisions\n");
}

}  // namespace
}  // namespace quarnel
