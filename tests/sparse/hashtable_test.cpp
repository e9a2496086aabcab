// The generic hash table: entry numbers in order of first appearance, the size-10 example
// growing at the 8th key in memory and through a scratch file, slots after growth, printing of
// growth, text keys, reset; probe slots against tests/tools/probe_sequences.py.
#include "sparse/hashtable.h"

#include <gtest/gtest.h>

#include <set>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

Vec<int32_t> key3(int32_t a, int32_t b, int32_t c) { return Vec<int32_t>{a, b, c}; }

TEST(Hashtable, EntryNumbersInOrderOfFirstAppearance) {
    hashtable t;
    hashtable_init(t, 3);
    EXPECT_EQ(t.nentry, 65536);
    EXPECT_EQ(t.maxfill, 52428);  // 0.8f * 65536 = 52428.8, truncated
    EXPECT_EQ(t.storage, "fil");
    int32_t data = 0;
    int64_t slot = 0;
    for (int k = 1; k <= 3; ++k) {
        hashtable_add(key3(k, 10 * k, -k), t, data, slot);
        EXPECT_EQ(data, k);
        EXPECT_GE(slot, 1);
        EXPECT_LE(slot, t.nentry);
        EXPECT_EQ(t.table(4, slot), k);
        EXPECT_EQ(t.table(5, slot), -1);
        EXPECT_EQ(t.table(6, slot), -1);
        EXPECT_EQ(t.table(7, slot), -1);
    }
    hashtable_add(key3(1, 10, -1), t, data, slot);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(t.nfilled, 3);
    hashtable_find(key3(9, 9, 9), t, data, slot);
    EXPECT_EQ(data, 0);
    EXPECT_GE(slot, 1);
    EXPECT_LE(slot, t.nentry);
    hashtable_find(key3(2, 20, -2), t, data, slot);
    EXPECT_EQ(data, 2);
}

// Size 10 has maxfill 8; the eighth key doubles the table to 20 with maxfill 16, and every key
// keeps its entry number and data, in memory and through a file alike.
TEST(Hashtable, GrowsAtTheEighthKey) {
    std::vector<std::vector<int32_t>> tables;
    for (const char* storage : {"mem", "fil"}) {
        hashtable t;
        hashtable_init(t, 2, 10, std::nullopt, storage);
        EXPECT_EQ(t.maxfill, 8);
        int32_t data = 0;
        int64_t slot = 0;
        std::string printed;
        for (int k = 1; k <= 8; ++k) {
            auto out = run_captured([&] {
                hashtable_add(Vec<int32_t>{k, 100 - k}, t, data, slot);
            });
            printed += out.output;
            EXPECT_EQ(data, k);
            t.table(4, slot) = 1000 + k;  // the caller's data word, written through the slot
        }
        EXPECT_EQ(printed, std::string(storage) == "mem"
                               ? "   hash expanded on memory: entries from 10 to 20\n"
                               : "   hash expanded on file: entries from 10 to 20\n");
        EXPECT_EQ(t.nentry, 20);
        EXPECT_EQ(t.maxfill, 16);
        EXPECT_EQ(t.nfilled, 8);
        for (int k = 1; k <= 8; ++k) {
            hashtable_find(Vec<int32_t>{k, 100 - k}, t, data, slot);
            EXPECT_EQ(data, k);
            EXPECT_EQ(t.table(4, slot), 1000 + k);  // also for the eighth key
            EXPECT_EQ(t.table(5, slot), -1);
        }
        tables.push_back(std::vector<int32_t>(t.table.data(), t.table.data() + t.table.size()));
    }
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_FALSE(unit_connected(999));
}

TEST(Hashtable, QuietGrowthAndUnitsInUse) {
    hashtable t;
    hashtable_init(t, 1, 10, 6, "memory", false);
    EXPECT_EQ(t.storage, "mem");
    int32_t data;
    int64_t slot;
    auto out = run_captured([&] {
        for (int k = 1; k <= 20; ++k) hashtable_add(Vec<int32_t>{k}, t, data, slot);
    });
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(t.nentry, 40);
    EXPECT_EQ(t.table(6, slot), 0);  // data words beyond the fourth start at 0
    // Through a file while unit 999 is taken: unit 1000 serves.
    open_scratch(999);
    hashtable f;
    hashtable_init(f, 1, 10, std::nullopt, std::nullopt, false);
    for (int k = 1; k <= 8; ++k) hashtable_add(Vec<int32_t>{k}, f, data, slot);
    EXPECT_EQ(f.nentry, 20);
    EXPECT_FALSE(unit_connected(1000));
    close_unit(999);
}

TEST(Hashtable, ProbeSlotsFollowHandSequences) {
    // First slots from tests/tools/probe_sequences.py; a key that finds its first slots
    // taken by other keys lands on the next one of its sequence.
    struct {
        std::vector<int32_t> key;
        int32_t nentry;
        std::vector<int64_t> slots;
    } cases[] = {
        {{1}, 10, {8, 4, 3, 3, 2, 7}},
        {{3, 1, 4}, 65536, {58749, 16628, 49324, 10250, 29023, 29847}},
        {{-1, 2}, 20, {11, 19, 1, 12, 9, 10}},
    };
    for (const auto& c : cases) {
        const int32_t len = int32_t(c.key.size());
        Vec<int32_t> key(len);
        for (int32_t k = 0; k < len; ++k) key(k + 1) = c.key[size_t(k)];
        for (size_t k = 0; k < 3; ++k) {
            hashtable t;
            hashtable_init(t, len, c.nentry);
            std::set<int64_t> taken;
            for (size_t m = 0; m < k; ++m) {
                t.table(1, c.slots[m]) = 424242;
                t.table(len + 1, c.slots[m]) = 99;
                taken.insert(c.slots[m]);
            }
            int64_t want = 0;
            for (int64_t s : c.slots) {
                if (!taken.count(s)) {
                    want = s;
                    break;
                }
            }
            int32_t data;
            int64_t slot;
            hashtable_find(key, t, data, slot);
            EXPECT_EQ(data, 0);
            EXPECT_EQ(slot, want);
        }
    }
}

TEST(Hashtable, RefusalsAndReset) {
    hashtable t;
    auto small = run_captured([&] { hashtable_init(t, 2, 10, 3); });
    EXPECT_TRUE(small.stopped);
    EXPECT_NE(small.output.find("hashtable_init: datalen below 4"), std::string::npos);
    hashtable_init(t, 2, 10);
    hashtable_reset(t);
    EXPECT_EQ(t.nentry, -1);
    EXPECT_EQ(t.nfilled, 0);
    EXPECT_EQ(t.maxfill, 0);
    EXPECT_EQ(t.keylen, 0);
    EXPECT_EQ(t.table.size(), 0);
    EXPECT_EQ(t.datalen, 4);
    int32_t data;
    int64_t slot;
    auto after = run_captured([&] { hashtable_find(Vec<int32_t>{1, 2}, t, data, slot); });
    EXPECT_TRUE(after.stopped);
}

TEST(Hashtable, TextKeys) {
    Vec<int32_t> key;
    string_to_intkey(5, "ABCDE", key);
    ASSERT_EQ(key.size(), 2);
    EXPECT_EQ(key(1), 'A' | 'B' << 8 | 'C' << 16 | 'D' << 24);
    EXPECT_EQ(key(2), 'E' | ' ' << 8 | ' ' << 16 | ' ' << 24);
    std::string text;
    intkey_to_string(5, key, text);
    EXPECT_EQ(text, "ABCDE");
    std::string longer = "0123456789";
    intkey_to_string(5, key, longer);
    EXPECT_EQ(longer, "ABCDE56789");  // characters beyond L are not written
    Vec<int64_t> key8;
    string_to_intkey8(11, "animal_0042", key8);
    ASSERT_EQ(key8.size(), 2);
    std::string back8;
    intkey8_to_string(11, key8, back8);
    EXPECT_EQ(back8, "animal_0042");
    EXPECT_EQ(key8(2) & 0xFFFFFF, '0' | '4' << 8 | '2' << 16);  // "042" and blanks
    EXPECT_EQ(uint64_t(key8(2)) >> 56, uint64_t(' '));
}

TEST(Hashtable, FreeUnits) {
    EXPECT_EQ(hash_free_unit(), 10);
    EXPECT_EQ(hash_free_unit(20), 20);
    EXPECT_EQ(hash_free_unit(20, 999), 999);
    EXPECT_EQ(hash_free_unit(std::nullopt, 1001), -1);
    open_scratch(1000);
    EXPECT_EQ(hash_free_unit(std::nullopt, 1000), -1);
    close_unit(1000);
}

}  // namespace
}  // namespace quarnel
