// The hash-addressed sparse matrix: capacities, storage letters, element access, growth with
// its line and every value kept (against a plain accumulation), and the storage changes.
#include "sparse/hashm.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "sparse/entry_table.h"
#include "sparse/sparsem_options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Drives the hash matrix through its free functions and checks the result in three places: the
// struct's fields, the raw entry table and the text a call prints. In that table a column is one
// slot, with the row index in row 1, the value in row 3 and zeros where the slot is unused. Calls
// expected to print or stop run inside run_captured, which hands back the output and a stopped
// flag. The settings in sparsem_options are global, and both the tests and an initialisation
// change them, so the fixture resets them before and after each test to keep one test's hashing
// method out of the next.
class Hashm : public ::testing::Test {
  protected:
    void SetUp() override { reset_sparsem_options(); }
    void TearDown() override { reset_sparsem_options(); }
};

using testing::run_captured;

// A request that is already a power of two stays as it is, and one more goes to the next: 131072
// stays 131072 while 131073 becomes 262144. The 8-byte and 4-byte initialisers must agree with
// next_power_of_two on this.
TEST_F(Hashm, CapacityRounding) {
    struct {
        int64_t requested, slots;
    } cases[] = {{100000, 131072}, {131072, 131072}, {131073, 262144}, {2, 2},
                 {3, 4},           {5000, 8192},     {8192, 8192},     {8193, 16384}};
    for (const auto& c : cases) {
        sparse_hashm m;
        INIT_SPARSE_HASHM8(m, 5, c.requested);
        EXPECT_EQ(m.capacity, c.slots) << c.requested;
        EXPECT_EQ(m.entries.cols(), c.slots);
        EXPECT_EQ(next_power_of_two(c.requested), c.slots);
        sparse_hashm m4;
        INIT_SPARSE_HASHM(m4, 5, static_cast<int32_t>(c.requested));
        EXPECT_EQ(m4.capacity, c.slots);
    }
    // Runs past 32 bits on purpose: at k = 40 the argument is 2^40 + 1 and the result 2^41, so the
    // rounding has to be done in 8-byte integers throughout.
    for (int k = 1; k <= 40; ++k) {
        EXPECT_EQ(next_power_of_two((int64_t{1} << k) + 1), int64_t{1} << (k + 1));
        EXPECT_EQ(next_power_of_two(int64_t{1} << k), int64_t{1} << k);
    }
    sparse_hashm d;
    NULLIFY_SPARSE_HASHM(d);
    // With no capacity and none kept from an earlier use, the table gets 8192 slots and 'u'
    // storage.
    INIT_SPARSE_HASHM8(d, 4);
    EXPECT_EQ(d.capacity, 8192);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.storage, 'u');
}

TEST_F(Hashm, CapacityBelowTwoIsRefused) {
    // Two slots is the smallest capacity accepted, as the {2, 2} case of CapacityRounding shows;
    // 1, zero and a negative request must stop with the message.
    for (int64_t c : {1, 0, -5}) {
        sparse_hashm m;
        auto out = run_captured([&] { INIT_SPARSE_HASHM8(m, 3, c); });
        EXPECT_TRUE(out.stopped);
        EXPECT_NE(out.output.find("INIT_SPARSE_HASHM8: capacity below 2"), std::string::npos);
    }
}

TEST_F(Hashm, UpperAndFullStorage) {
    sparse_hashm u;
    INIT_SPARSE_HASHM(u, 5, 16);
    // In 'u' storage a key with i > j is ignored on writing and reads back as 0. It claims no
    // slot, so filled stays 0, and the value is not moved to (2, 3) either.
    SET_ELEMENT_HASHM(4.0, 3, 2, u);
    EXPECT_EQ(u.filled, 0);
    EXPECT_EQ(GET_ELEMENT_HASHM(3, 2, u), 0.0);
    SET_ELEMENT_HASHM(4.0, 2, 3, u);
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 3, u), 4.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(3, 2, u), 0.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, u), 0.0);  // never set: 0, nothing counted
    EXPECT_EQ(u.filled, 1);
    SET_ELEMENT_HASHM(6.0, 2, 3, u);  // replaced, not added
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 3, u), 6.0);
    EXPECT_EQ(u.filled, 1);
    ADD_ELEMENT_HASHM(1.0, 3, 2, u);  // dropped, not transposed
    ADD_ELEMENT_HASHM(2.0, 2, 3, u);
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 3, u), 8.0);
    // filled counts claimed slots, not nonzero values: (2, 3) was the first and (4, 4) with value
    // 0 is the second.
    ADD_ELEMENT_HASHM(0.0, 4, 4, u);  // a zero still claims its slot
    EXPECT_EQ(u.filled, 2);

    sparse_hashm f;
    INIT_SPARSE_HASHM(f, 5, 16, "f");
    EXPECT_EQ(f.storage, 'f');
    ADD_ELEMENT_HASHM(1.0, 3, 2, f);
    ADD_ELEMENT_HASHM(5.0, 2, 3, f);
    EXPECT_EQ(GET_ELEMENT_HASHM(3, 2, f), 1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 3, f), 5.0);
    EXPECT_EQ(f.filled, 2);
    sparse_hashm other;
    // A letter other than "f" does not stop the program; "x" gives upper storage.
    INIT_SPARSE_HASHM(other, 5, 16, "x");
    EXPECT_EQ(other.storage, 'u');
}

TEST_F(Hashm, ReinitialisationKeepsOrReplacesTheTable) {
    sparse_hashm m;
    INIT_SPARSE_HASHM(m, 10, 100);
    for (int i = 1; i <= 10; ++i) ADD_ELEMENT_HASHM(i, i, 10, m);
    const double* before = m.entries.data();
    // Same order and same capacity reuse the allocation, so the data pointer must not move, but
    // the old contents have to go. Rows 1 and 3 are both checked, since additions accumulate and a
    // value left behind could leak into a later sum.
    INIT_SPARSE_HASHM(m, 10, 100);
    EXPECT_EQ(m.entries.data(), before);
    EXPECT_EQ(m.filled, 0);
    for (int64_t s = 1; s <= m.entries.cols(); ++s) {
        EXPECT_EQ(m.entries(1, s), 0.0);
        EXPECT_EQ(m.entries(3, s), 0.0);
    }
    EXPECT_EQ(GET_ELEMENT_HASHM(3, 10, m), 0.0);
    // A larger capacity for the same order gets a table that holds it.
    INIT_SPARSE_HASHM(m, 10, 1000);
    EXPECT_EQ(m.capacity, 1024);
    EXPECT_GE(m.entries.cols(), 1024);
    // A smaller one keeps the larger table, whose extra slots are never addressed.
    INIT_SPARSE_HASHM(m, 10, 100);
    EXPECT_EQ(m.capacity, 128);
    EXPECT_EQ(m.entries.cols(), 1024);
    // Ten elements in 128 slots stay far below the fill limit, so no growth interferes and the
    // slots from 129 on show whether probing respects the capacity rather than the table's width.
    for (int i = 1; i <= 10; ++i) ADD_ELEMENT_HASHM(1.0, i, i, m);
    for (int64_t s = 129; s <= 1024; ++s) EXPECT_EQ(m.entries(1, s), 0.0);
    // Without a capacity the kept capacity stays; another order gets a new table.
    INIT_SPARSE_HASHM8(m, 10);
    EXPECT_EQ(m.capacity, 128);
    INIT_SPARSE_HASHM(m, 11, 100);
    EXPECT_EQ(m.entries.cols(), 128);
    EXPECT_EQ(m.n, 11);
}

TEST_F(Hashm, NotReadyAndOutOfRange) {
    sparse_hashm m;
    INIT_SPARSE_HASHM(m, 4, 8, "f");
    // Starts from "f" so that the return of the letter to 'u' is visible; status and capacity fall
    // to 0 as well, which is the state the three refused calls below meet.
    DESTROY_SPARSE_HASHM(m);
    EXPECT_EQ(m.storage, 'u');
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.capacity, 0);
    struct {
        std::function<void()> call;
        std::string message;
    } cases[] = {
        {[&] { SET_ELEMENT_HASHM(1, 1, 1, m); },
         " Structure sparse_hashm not ready; probably sorted\n"},
        {[&] { GET_ELEMENT_HASHM(1, 1, m); },
         " Structure sparse_hashm not ready; probably sorted\n"},
        {[&] { ADD_ELEMENT_HASHM(1, 1, 1, m); },
         " Structure sparse_hashm not ready; probably destroyed by solving\n"},
    };
    // The lambdas hold m by reference, so they act on the destroyed matrix here. The wording
    // differs by operation: set and get say "sorted", add says "destroyed by solving".
    for (const auto& c : cases) {
        auto out = run_captured(c.call);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output, c.message);
    }
    INIT_SPARSE_HASHM(m, 4, 8);
    // Status 2 marks a compacted table, set by hand here. An addition needs status 1, because
    // entries that have been moved together no longer sit at their hashed slots.
    m.status = 2;
    auto compacted = run_captured([&] { ADD_ELEMENT_HASHM(1, 1, 1, m); });
    EXPECT_EQ(compacted.output,
              " Structure sparse_hashm not ready; probably destroyed by solving\n");
    m.status = 1;
    // The order is 4, so the pairs try a row of 0, a column one past the end and a negative row.
    // The final check on filled shows that a refused element claims no slot.
    for (auto ij : {std::pair{0, 1}, std::pair{1, 5}, std::pair{-2, 3}}) {
        auto out = run_captured([&] { ADD_ELEMENT_HASHM(1, ij.first, ij.second, m); });
        EXPECT_TRUE(out.stopped);
        EXPECT_NE(out.output.find("ADD_ELEMENT_HASHM: element outside the matrix"),
                  std::string::npos);
    }
    EXPECT_EQ(m.filled, 0);
}

// The limit is 0.8 of 8192 = 6553.6 slots. With 6553 filled the table must stay silent and
// unchanged; the 6554th key gives 0.80005, passes the limit and doubles the table. The printed
// 0.8000 is that ratio rounded to four decimals.
TEST_F(Hashm, GrowthAtTheFillLimitPrintsItsLine) {
    sparse_hashm m;
    INIT_SPARSE_HASHM8(m, 1000);
    ASSERT_EQ(m.capacity, 8192);
    // Distinct upper keys (1, 1), (1, 2), ..., (1, 1000), (2, 2), ...
    int32_t i = 1, j = 0;
    auto next_key = [&] {
        // When a row is used up, j restarts at the new i, on the diagonal. A key below it would be
        // dropped by 'u' storage, and filled would no longer match the size of want.
        if (++j > 1000) j = ++i;
        return std::pair{i, j};
    };
    std::map<std::pair<int32_t, int32_t>, double> want;
    auto out_before = run_captured([&] {
        while (want.size() < 6553) {
            const auto k = next_key();
            // The right side of the assignment is evaluated before want[k] inserts the key, so the
            // values run 0.5, 1.5, 2.5 and differ for each key; a value moved to the wrong key in
            // growth would show.
            want[k] = double(want.size()) + 0.5;
            ADD_ELEMENT_HASHM(want[k], k.first, k.second, m);
        }
    });
    EXPECT_EQ(out_before.output, "");
    EXPECT_EQ(m.capacity, 8192);
    const auto k = next_key();
    want[k] = -3.25;
    auto out = run_captured([&] { ADD_ELEMENT_HASHM(-3.25, k.first, k.second, m); });
    EXPECT_EQ(
        out.output,
        "hash matrix increased from            8192 to           16384 % filled:     0.8000\n");
    EXPECT_EQ(m.capacity, 16384);
    EXPECT_EQ(m.filled, 6554);
    EXPECT_EQ(m.status, 1);
    // Exact comparison is right here: each key was added once, so growth only has to move the
    // value, not sum it.
    for (const auto& [key, v] : want) EXPECT_EQ(GET_ELEMENT_HASHM(key.first, key.second, m), v);
}

// Random additions with repeats, in both storages, against a plain accumulation.
TEST_F(Hashm, EveryValueSurvivesGrowth) {
    for (char storage : {'u', 'f'}) {
        // Seeding with the letter gives the two storages different but repeatable sequences.
        std::mt19937 rng(storage);
        const int32_t n = 400;
        std::uniform_int_distribution<int32_t> idx(1, n);
        std::uniform_real_distribution<double> val(-1.0, 1.0);
        sparse_hashm m;
        // The view is given length 1 explicitly because a lone char has no terminating zero.
        INIT_SPARSE_HASHM(m, n, 16, std::string_view(&storage, 1));
        std::map<std::pair<int32_t, int32_t>, double> want;
        int growths = 0;
        auto out = run_captured([&] {
            for (int k = 0; k < 60000; ++k) {
                int32_t i = idx(rng), j = idx(rng);
                // A third of the additions, 20000, fall on the diagonal or up to four columns
                // right of it. That band has fewer than 2000 keys, so many additions must find an
                // existing slot, before and after growth.
                if (k % 3 == 0) j = i + (j % 5);  // repeats near the diagonal
                if (j > n) j = n;
                const double v = val(rng);
                ADD_ELEMENT_HASHM(v, i, j, m);
                if (storage == 'f' || i <= j) want[{i, j}] += v;
            }
        });
        for (size_t p = out.output.find("hash matrix increased"); p != std::string::npos;
             p = out.output.find("hash matrix increased", p + 1)) {
            ++growths;
        }
        // Ten doublings from 16 slots reach 16384, so entries are rehashed many times over.
        EXPECT_GE(growths, 10);
        EXPECT_EQ(m.filled, static_cast<int64_t>(want.size()));
        EXPECT_LE(double(m.filled) / double(m.capacity), 0.8);
        for (const auto& [key, v] : want) {
            EXPECT_NEAR(GET_ELEMENT_HASHM(key.first, key.second, m), v, 1e-12);
        }
        densem d;
        CONVERT_HASH_DENSEM(d, m);
        for (int32_t i = 1; i <= n; ++i) {
            for (int32_t j = 1; j <= n; ++j) {
                // For 'u' storage the dense matrix is symmetric while want holds only i <= j, so a
                // cell below the diagonal gets its value from the mirrored key. The i != j
                // condition keeps a diagonal value from counting twice; 'f' storage takes no
                // mirror.
                double w = 0;
                auto it = want.find({i, j});
                if (it != want.end()) w += it->second;
                if (storage == 'u' && i != j) {
                    auto mirror = want.find({j, i});
                    if (mirror != want.end()) w += mirror->second;
                }
                ASSERT_NEAR(d.x(i, j), w, 1e-12) << storage << i << "," << j;
            }
        }
    }
}

TEST_F(Hashm, PrimeAddressingWhenHashMethodIsNotTwo) {
    sparsem_options.hash_method = 1;
    sparse_hashm m;
    INIT_SPARSE_HASHM(m, 100, 1000);
    EXPECT_EQ(m.capacity, 1000);  // no power-of-two rounding
    EXPECT_FALSE(sparsem_options.power_of_two);
    EXPECT_EQ(sparsem_options.growth_factor, 1.5f);
    // The remainder of 6852 by 1000 is 852, and slots are numbered from 1, hence 853.
    ADD_ELEMENT_HASHM(2.5, 1, 1, m);
    EXPECT_EQ(m.entries(1, 853), 1.0);  // 5813 + 1039 = 6852 -> slot 853
    EXPECT_EQ(m.entries(3, 853), 2.5);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, m), 2.5);
    // Fill limit 0.9 as a 4-byte real (0.8999999762): the insert that makes 900 of 1000 slots
    // occupied already passes it and grows the table by 1.5.
    std::string out;
    // Counts the (1, 1) element added above, which the loop skips. Both loops end as soon as
    // something is printed, so added is the number of the insertion that caused growth.
    int32_t added = 1;
    for (int32_t i = 1; i <= 100 && out.empty(); ++i) {
        for (int32_t j = i; j <= 100 && out.empty(); ++j) {
            if (i == 1 && j == 1) continue;
            out = run_captured([&] { ADD_ELEMENT_HASHM(1.0, i, j, m); }).output;
            ++added;
        }
    }
    EXPECT_EQ(added, 900);
    EXPECT_EQ(
        out,
        "hash matrix increased from            1000 to            1500 % filled:     0.9000\n");
    EXPECT_EQ(m.capacity, 1500);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, m), 2.5);
}

TEST_F(Hashm, CopyByStatus) {
    sparse_hashm s;
    INIT_SPARSE_HASHM(s, 6, 32);
    ADD_ELEMENT_HASHM(3.0, 2, 5, s);
    ADD_ELEMENT_HASHM(4.0, 1, 1, s);
    ADD_ELEMENT_HASHM(-1.0, 4, 6, s);
    sparse_hashm t;
    // A hashed source is copied slot for slot, so the two tables compare equal.
    COPY_HASHM(t, s);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.capacity, s.capacity);
    EXPECT_EQ(t.filled, 3);
    EXPECT_TRUE(t.entries == s.entries);

    // Compacted and sorted: the copy comes back hashed, with zero diagonals added.
    compact_entry_table8(s.entries.ref(), s.capacity, 3, s.filled);
    sort_entry_table8(s.entries.ref(), 3, s.capacity, s.filled, 3, Vec<int32_t>{1, 2}, 2);
    // Compaction and sorting are called on the bare table and cannot touch the struct, so the
    // status that tells COPY_HASHM which path to take is set here.
    s.status = 2;
    sparse_hashm c;
    COPY_HASHM(c, s);
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.filled, 3 + 5);  // three elements and the five absent diagonals
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 5, c), 3.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(4, 6, c), -1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, c), 4.0);

    sparse_hashm empty, target;
    auto out = run_captured([&] { COPY_HASHM(target, empty); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output, " sparse_hashm matrix empty\n");
}

TEST_F(Hashm, UpperFullAndBack) {
    sparse_hashm u;
    INIT_SPARSE_HASHM(u, 2, 8);
    ADD_ELEMENT_HASHM(4.0, 1, 1, u);
    ADD_ELEMENT_HASHM(1.0, 1, 2, u);
    sparse_hashm f;
    // The off-diagonal element is stored twice and the diagonal once, so 2 entries become 3; the
    // way back drops (2, 1) and returns to 2.
    HASHM_UPPER_FULL(f, u);
    EXPECT_EQ(f.storage, 'f');
    EXPECT_EQ(f.filled, 3);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, f), 4.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 2, f), 1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(2, 1, f), 1.0);
    sparse_hashm back;
    HASHM_FULL_UPPER(back, f);
    EXPECT_EQ(back.storage, 'u');
    EXPECT_EQ(back.filled, 2);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 2, back), 1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, back), 4.0);
    auto a = run_captured([&] { HASHM_UPPER_FULL(back, f); });
    EXPECT_EQ(a.output, " HASHM_UPPER_FULL: original matrix not upper\n");
    auto b = run_captured([&] { HASHM_FULL_UPPER(f, u); });
    EXPECT_EQ(b.output, " HASHM_FULL_UPPER: original matrix not full storage\n");
}

TEST_F(Hashm, DenseToHashAndBack) {
    densem d;
    INIT_DENSEM(d, 3);
    d.x(1, 1) = 2;
    d.x(1, 3) = 5;
    d.x(3, 1) = 5;  // below the diagonal: dropped
    // A NaN must count as an element to store and not be lost as if it were zero. With it filled
    // is 3: (1, 1), (1, 3) and (2, 3), the zero cells claiming nothing.
    d.x(2, 3) = std::numeric_limits<double>::quiet_NaN();
    sparse_hashm h;
    CONVERT_DENSEM_HASH(h, d);
    EXPECT_EQ(h.filled, 3);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 3, h), 5.0);
    EXPECT_TRUE(std::isnan(GET_ELEMENT_HASHM(2, 3, h)));

    sparse_hashm u;
    INIT_SPARSE_HASHM(u, 2, 8);
    ADD_ELEMENT_HASHM(7, 1, 2, u);
    densem du;
    CONVERT_HASH_DENSEM(du, u);
    EXPECT_EQ(du.x(1, 2), 7.0);
    EXPECT_EQ(du.x(2, 1), 7.0);
    sparse_hashm f;
    INIT_SPARSE_HASHM(f, 2, 8, "f");
    ADD_ELEMENT_HASHM(7, 1, 2, f);
    densem df;
    // Full storage is taken literally: (2, 1) stays 0, where the upper matrix above was mirrored.
    CONVERT_HASH_DENSEM(df, f);
    EXPECT_EQ(df.x(1, 2), 7.0);
    EXPECT_EQ(df.x(2, 1), 0.0);
}

TEST_F(Hashm, SettingsSwitchAtTheFirstInitialisation) {
    SET_SPARSEM_OPTIONS();
    EXPECT_EQ(sparsem_options.conv_criterion, 1e-10f);
    SET_SPARSEM_OPTIONS(std::nullopt, std::nullopt, 1.5f);
    EXPECT_EQ(sparsem_options.relaxation, 1.5f);
    EXPECT_EQ(sparsem_options.max_rounds, 1000);
    SET_SPARSEM_OPTIONS(1e-12f, 7, std::nullopt, false, 3);
    EXPECT_EQ(sparsem_options.conv_criterion, 1e-12f);
    EXPECT_EQ(sparsem_options.max_rounds, 7);
    EXPECT_FALSE(sparsem_options.zero_start);
    EXPECT_EQ(sparsem_options.residual_interval, 3);
    EXPECT_EQ(sparsem_options.growth_factor, 1.5f);
    EXPECT_EQ(sparsem_options.fill_limit, 0.9f);
    EXPECT_FALSE(sparsem_options.power_of_two);
    sparse_hashm m;
    // The values 1.5, 0.9 and false hold until a matrix is initialised; with the default hash
    // method that call switches them to 2, 0.8 and true. Doubling keeps a power-of-two capacity a
    // power of two, which a factor of 1.5 would not.
    INIT_SPARSE_HASHM(m, 1, 2);
    EXPECT_EQ(sparsem_options.growth_factor, 2.0f);
    EXPECT_EQ(sparsem_options.fill_limit, 0.8f);
    EXPECT_TRUE(sparsem_options.power_of_two);
    // The criterion is a 4-byte real.
    reset_sparsem_options();
    // Widening to double exposes the rounding of the 4-byte value; a criterion kept in 8 bytes
    // would give 1e-10 and fail.
    EXPECT_EQ(static_cast<double>(sparsem_options.conv_criterion), 1.000000013351432e-10);

    sparse_hashm f;
    INIT_SPARSE_HASHM(f, 3, 4, "f");
    NULLIFY_SPARSE_HASHM(f);
    EXPECT_EQ(f.storage, 'u');
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.n, 0);
    EXPECT_EQ(f.filled, 0);
}

}  // namespace
}  // namespace quarnel
