// Prime-coefficient probes: start slots and stride-17 walks worked out by hand, the give-up
// behaviour, and the stride-1 fallback of the record-store probe on slot counts divisible by 17.
#include "sparse/hash_prime.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(HashmAddressPrime, StartSlotAndWalk) {
    Mat<double> table(3, 1000, 0.0);
    const double key[2] = {1, 1};
    int32_t count = 0;
    // h = trunc(trunc(5813 * 1) + 1039 * 1) = 6852; 6852 mod 1000 + 1 = 853.
    EXPECT_EQ(hashm_address_prime(key, 2, table.ref(), 1000, 3, 0, count), 0);
    EXPECT_EQ(hashm_address_prime(key, 2, table.ref(), 1000, 3, 2, count), 853);
    EXPECT_EQ(table(1, 853), 0.0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(hashm_address_prime(key, 2, table.ref(), 1000, 3, 1, count), 853);
    EXPECT_EQ(table(1, 853), 1.0);
    EXPECT_EQ(table(2, 853), 1.0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(hashm_address_prime(key, 2, table.ref(), 1000, 3, 1, count), 853);
    EXPECT_EQ(count, 1);
    // (2, 5) in 853 pushes (1, 1) on by 17: ((853 + 16) mod 1000) + 1 = 870, then 887.
    Mat<double> other(3, 1000, 0.0);
    other(1, 853) = 2;
    other(2, 853) = 5;
    other(1, 870) = 3;
    other(2, 870) = 3;
    count = 2;
    EXPECT_EQ(hashm_address_prime(key, 2, other.ref(), 1000, 3, 1, count), 887);
    EXPECT_EQ(count, 3);
    // Wrap-around: key (0, 1) in 40 slots starts at 1039 mod 40 + 1 = 40; taken, the walk
    // goes on to ((40 + 16) mod 40) + 1 = 17.
    Mat<double> small(3, 40, 0.0);
    small(1, 40) = 8;
    small(2, 40) = 8;
    const double key01[2] = {0, 1};
    EXPECT_EQ(hashm_address_prime(key01, 2, small.ref(), 40, 3, 2, count), 17);
}

TEST(HashmAddressPrime, NegativeSumAndReals) {
    // Key (-1, 0): h = -5813, remainder -813, start slot |-813| + 1 = 814.
    Mat<double> table(3, 1000, 0.0);
    const double key[2] = {-1, 0};
    int32_t count = 0;
    EXPECT_EQ(hashm_address_prime(key, 2, table.ref(), 1000, 3, 2, count), 814);
    // The stored word is truncated before the comparison: 1.7 stored matches key 1.
    table(1, 853) = 1.7;
    table(2, 853) = 1.2;
    const double one[2] = {1, 1};
    EXPECT_EQ(hashm_address_prime(one, 2, table.ref(), 1000, 3, 0, count), 853);
}

TEST(HashmAddressPrime, SeventeenSlotsGiveUpAfter5000) {
    // With 17 slots the stride-17 walk never leaves its start slot.
    Mat<double> table(3, 17, 0.0);
    const double key[2] = {1, 1};  // 6852 mod 17 = 1 -> slot 2
    table(1, 2) = 9;
    table(2, 2) = 9;
    int32_t count = 1;
    int32_t r = 0;
    auto out = testing::run_captured(
        [&] { r = hashm_address_prime(key, 2, table.ref(), 17, 3, 1, count); });
    EXPECT_FALSE(out.stopped);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(out.output, "");
}

TEST(HashvecAddressPrime, StartSlotsAndWrappedSums) {
    Mat<int32_t> store(4, 100, 0);
    int32_t count = 0;
    const int32_t one[1] = {1};  // 5813 mod 100 = 13 -> slot 14
    EXPECT_EQ(hashvec_address_prime(one, 1, store.ref(), 100, 4, 2, count), 14);
    EXPECT_EQ(hashvec_address_prime(one, 1, store.ref(), 100, 4, 1, count), 14);
    EXPECT_EQ(store(1, 14), 1);
    EXPECT_EQ(store(2, 14), 0);  // the payload is not touched
    EXPECT_EQ(count, 1);
    EXPECT_EQ(hashvec_address_prime(one, 1, store.ref(), 100, 4, 0, count), 14);
    // -5813 mod 100 = -13: the same start slot 14, now taken, so the walk goes on to 31.
    const int32_t minus_one[1] = {-1};
    EXPECT_EQ(hashvec_address_prime(minus_one, 1, store.ref(), 100, 4, 1, count), 31);
    // Two words, wrapping in 32 bits: 5813 * 400000 + 1039 * 7 = 2325207273 -> -1969760023
    // as a signed word; remainder mod 100 = -23 -> slot 24.
    const int32_t wrap[2] = {400000, 7};
    Mat<int32_t> fresh(2, 100, 0);
    EXPECT_EQ(hashvec_address_prime(wrap, 2, fresh.ref(), 100, 2, 2, count), 24);
}

TEST(HashvecAddressPrime, SeventeenSlotsFallBackToStrideOne) {
    // The start slot 17 (key 1: 5813 mod 17 = 16) is taken: the walk of stride 17 comes
    // straight back to it, and continues one slot at a time instead of giving up.
    Mat<int32_t> store(1, 17, 0);
    const int32_t one[1] = {1};
    const int32_t start = 5813 % 17 + 1;
    store(1, start) = 5;
    int32_t count = 1;
    const int32_t want = start % 17 + 1;
    EXPECT_EQ(hashvec_address_prime(one, 1, store.ref(), 17, 1, 1, count), want);
    EXPECT_EQ(count, 2);
    // 34 slots: the stride-17 walk alternates between two slots; both taken, the third found.
    Mat<int32_t> two(1, 34, 0);
    const int32_t s0 = 5813 % 34 + 1;
    const int32_t s1 = (s0 + 16) % 34 + 1;
    two(1, s0) = 5;
    two(1, s1) = 6;
    count = 2;
    EXPECT_EQ(hashvec_address_prime(one, 1, two.ref(), 34, 1, 1, count), s0 % 34 + 1);
}

TEST(HashvecAddressPrime, FullTableStops) {
    Mat<int32_t> store(1, 17, 7);
    const int32_t one[1] = {1};
    int32_t count = 17;
    auto out =
        testing::run_captured([&] { hashvec_address_prime(one, 1, store.ref(), 17, 1, 1, count); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " hash table search too slow\n");
}

TEST(PrimeProbes, RefuseKeysLongerThanTheirPrimeTables) {
    Mat<int32_t> store(11, 10, 0);
    int32_t key[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    int32_t count = 0;
    auto out = testing::run_captured(
        [&] { hashvec_address_prime(key, 11, store.ref(), 10, 11, 1, count); });
    EXPECT_TRUE(out.stopped);
    EXPECT_NE(out.output.find("hashvec_address_prime: key length must be 1 to 10"),
              std::string::npos);
}

}  // namespace
}  // namespace quarnel
