// Fills into kept rows against fills through the hash: the same compressed rows, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sparse/hashm.h"
#include "sparse/ija.h"
#include "sparse/sparsem_options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

struct addition {
    double value;
    int32_t i, j;
};

// Keys drawn from a band and a dense corner so that a table of 8 slots grows many times and
// probes collide; every tenth addition repeats an earlier key, and about half lie below the
// diagonal. Values carry a sign and an exponent spread so that the order of sums shows.
std::vector<addition> additions(int32_t n, int count, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int32_t> any(1, n), corner(n - 20, n), near(-3, 3);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-20, 20);
    std::vector<addition> v;
    for (int k = 0; k < count; ++k) {
        int32_t i, j;
        if (k % 10 == 9) {
            i = v[g() % v.size()].i;
            j = v[g() % v.size()].j;
        } else if (k % 3 == 0) {
            i = corner(g);
            j = corner(g);
        } else {
            i = any(g);
            j = std::min(n, std::max(1, i + near(g)));
        }
        v.push_back({std::ldexp(mant(g), expo(g)), i, j});
    }
    return v;
}

bool same_dense(const densem& x, const densem& y) {
    return x.n == y.n && std::memcmp(x.x.data(), y.x.data(),
                                     sizeof(double) * static_cast<size_t>(x.x.size())) == 0;
}

class HashmKept : public ::testing::Test {
  protected:
    void SetUp() override { reset_sparsem_options(); }
    void TearDown() override { reset_sparsem_options(); }
};

// Fills m with v, its values scaled by `scale`, and converts it (keeping rows when m has a record).
sparse_ija fill_and_convert(sparse_hashm& m, int32_t n, const std::vector<addition>& v,
                            double scale) {
    INIT_SPARSE_HASHM(m, n, 8);
    for (const addition& x : v) ADD_ELEMENT_HASHM(scale * x.value, x.i, x.j, m);
    sparse_ija rows;
    convert_hash_ija_keeping_rows(rows, m);
    return rows;
}

TEST_F(HashmKept, LaterFillsGiveTheRowsOfAFillThroughTheHash) {
    const int32_t n = 300;
    const std::vector<addition> v = additions(n, 20000, 11);
    hashm_kept_rows record;
    sparse_hashm kept;
    kept.kept = &record;
    std::string lines;
    const auto out = run_captured([&] {
        for (double scale : {1.0, -3.0, 0.1}) {
            const sparse_ija got = fill_and_convert(kept, n, v, scale);
            const int64_t filled = kept.filled;
            sparse_hashm plain;
            const sparse_ija want = fill_and_convert(plain, n, v, scale);
            testing::expect_same_rows(got, want, "scale " + std::to_string(scale));
            EXPECT_EQ(filled, plain.filled);
            // A second conversion of the same fill (the standard errors' one) gives it again.
            sparse_ija again;
            CONVERT_HASH_IJA(again, kept);
            testing::expect_same_rows(again, want, "converted again");
        }
    });
    EXPECT_FALSE(out.stopped) << out.output;
    EXPECT_EQ(record.fills, 2);
    EXPECT_EQ(record.fallbacks, 0);
    // The kept fills print no growth: only the first fill and the three plain ones grew.
    sparse_hashm probe;
    const auto one = run_captured([&] {
        INIT_SPARSE_HASHM(probe, n, 8);
        for (const addition& x : v) ADD_ELEMENT_HASHM(x.value, x.i, x.j, probe);
    });
    auto count = [](const std::string& s, const std::string& w) {
        int c = 0;
        for (size_t p = s.find(w); p != std::string::npos; p = s.find(w, p + 1)) ++c;
        return c;
    };
    const int per_fill = count(one.output, "hash matrix increased from");
    ASSERT_GT(per_fill, 0);
    EXPECT_EQ(count(out.output, "hash matrix increased from"), 4 * per_fill);
}

TEST_F(HashmKept, AnElementOutsideTheKeptRowsTurnsTheFillBackIntoTheHash) {
    const int32_t n = 200;
    const std::vector<addition> v = additions(n, 5000, 3);
    std::vector<addition> w = v;
    w.insert(w.begin() + 2500, {0.5, 1, n});  // not among v's keys
    w.push_back({0.25, 1, n});
    for (const addition& x : v) ASSERT_FALSE(x.i == 1 && x.j == n);
    hashm_kept_rows record;
    sparse_hashm kept;
    kept.kept = &record;
    const auto out = run_captured([&] {
        fill_and_convert(kept, n, v, 1.0);
        const sparse_ija got = fill_and_convert(kept, n, w, 2.0);
        sparse_hashm plain;
        const sparse_ija want = fill_and_convert(plain, n, w, 2.0);
        densem dg, dw;
        CONVERT_IJA_DENSEM(dg, got);
        CONVERT_IJA_DENSEM(dw, want);
        EXPECT_TRUE(same_dense(dg, dw));
        EXPECT_EQ(kept.filled, plain.filled);
        // The fill after it goes through the hash once more and is recorded again.
        EXPECT_EQ(record.now, hashm_kept_rows::stage::ready);
        const sparse_ija third = fill_and_convert(kept, n, w, 2.0);
        EXPECT_EQ(record.now, hashm_kept_rows::stage::filling);
        densem d3;
        CONVERT_IJA_DENSEM(d3, third);
        EXPECT_TRUE(same_dense(d3, dw));
    });
    EXPECT_FALSE(out.stopped) << out.output;
    EXPECT_EQ(record.fallbacks, 1);
}

TEST_F(HashmKept, ReadersOfTheTableAndOtherOrdersLeaveTheKeptFillAlone) {
    const std::vector<addition> v = additions(50, 500, 5);
    hashm_kept_rows record;
    sparse_hashm kept;
    kept.kept = &record;
    fill_and_convert(kept, 50, v, 1.0);
    INIT_SPARSE_HASHM(kept, 50, 8);
    ASSERT_TRUE(hashm_kept_filling(kept));
    // An element on or above the diagonal (below it nothing is looked up in 'u' storage).
    const auto upper =
        std::find_if(v.begin(), v.end(), [](const addition& x) { return x.i <= x.j; });
    ASSERT_NE(upper, v.end());
    const auto get = run_captured([&] { GET_ELEMENT_HASHM(upper->i, upper->j, kept); });
    EXPECT_TRUE(get.stopped);
    EXPECT_NE(get.output.find("its values are in kept rows"), std::string::npos) << get.output;
    // Another order drops the kept rows: a plain hash fill, recorded again.
    INIT_SPARSE_HASHM(kept, 60, 8);
    EXPECT_FALSE(hashm_kept_filling(kept));
    EXPECT_EQ(record.now, hashm_kept_rows::stage::recording);
    EXPECT_EQ(kept.entries.cols(), 8);
}

}  // namespace
}  // namespace quarnel
