// Dense blocks held aside against the same additions through the hash: the compressed rows
// (order within each row and every value bit), the filled count and the printed lines are the
// same, whatever comes before, beside and after the blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "base/runtime.h"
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

// A fill: additions one by one, then the blocks (each between the additions of its position),
// then more additions.
struct fill {
    int32_t order = 0;
    int32_t capacity = 8;
    std::vector<addition> before;
    std::vector<hashm_dense_block> blocks;
    std::vector<std::vector<addition>> after;  // after block k
    int rect_bits = 15;  // below the blocks' name bits: their keys named by the triangle
};

// A block of n animals over `combos` combinations whose equations are scattered over the matrix
// (not in order, so that rows and columns of one pair cross the diagonal), every pair of
// combinations present unless `drop` names one, x with zeros, negative zeros and spread exponents.
struct block_case {
    int32_t n, combos, order;
    int drop;  // a pair (c1-1) combos + c2-1 left out, or -1
    uint32_t seed;
};

hashm_dense_block make_block(const block_case& c, std::vector<double>& x) {
    std::mt19937 g(c.seed);
    hashm_dense_block b;
    b.n = c.n;
    b.combos = c.combos;
    std::vector<int32_t> eqs(static_cast<size_t>(c.order));
    std::iota(eqs.begin(), eqs.end(), 1);
    std::shuffle(eqs.begin(), eqs.end(), g);
    b.eq.assign(eqs.begin(), eqs.begin() + static_cast<size_t>(c.n) * c.combos);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-30, 30);
    x.resize(static_cast<size_t>(c.n) * c.n);
    for (size_t k = 0; k < x.size(); ++k) {
        x[k] = k % 7 == 3 ? 0.0 : k % 11 == 5 ? -0.0 : std::ldexp(mant(g), expo(g));
    }
    b.x = x.data();
    b.weight = -0.75;
    for (int32_t c1 = 1; c1 <= c.combos; ++c1) {
        for (int32_t c2 = 1; c2 <= c.combos; ++c2) {
            if ((c1 - 1) * c.combos + c2 - 1 == c.drop) continue;
            b.pairs.push_back({c1, c2, c1 == c2 ? 2.5 : -0.3 * c1 + 0.1 * c2});
        }
    }
    return b;
}

// Random additions; `from` keys of the block are among them when `block` is given.
std::vector<addition> additions(int32_t order, int count, uint32_t seed,
                                const hashm_dense_block* block = nullptr, int from = 0) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int32_t> any(1, order);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::vector<addition> v;
    for (int k = 0; k < count; ++k) {
        int32_t i = any(g), j = any(g);
        if (block && k < from) {
            std::uniform_int_distribution<int32_t> in(0, block->n * block->combos - 1);
            i = block->eq[static_cast<size_t>(in(g))];
            j = block->eq[static_cast<size_t>(in(g))];
        }
        v.push_back({k % 13 == 4 ? -0.0 : std::ldexp(mant(g), k % 9), i, j});
    }
    return v;
}

struct result {
    sparse_ija rows, again;
    int64_t filled = 0;
    bool held = false;  // the blocks were still aside at the conversion
    std::string lines;
    bool stopped = false;
};

result run(const fill& f, hashm_kept_rows* record) {
    result r;
    sparse_hashm m;
    m.kept = record;
    const auto out = run_captured([&] {
        INIT_SPARSE_HASHM(m, f.order, f.capacity);
        for (const addition& a : f.before) ADD_ELEMENT_HASHM(a.value, a.i, a.j, m);
        for (size_t k = 0; k < f.blocks.size(); ++k) {
            if (!hashm_hold_block(m, f.blocks[k], f.rect_bits)) {
                hashm_add_block_elements(m, f.blocks[k]);
            }
            if (k < f.after.size()) {
                for (const addition& a : f.after[k]) ADD_ELEMENT_HASHM(a.value, a.i, a.j, m);
            }
        }
        r.filled = m.filled;
        r.held = hashm_aside_active(m);
        convert_hash_ija_keeping_rows(r.rows, m);
        // A second conversion of the same fill (the standard errors' one).
        CONVERT_HASH_IJA(r.again, m);
    });
    r.lines = out.output;
    r.stopped = out.stopped;
    return r;
}

void expect_same(const result& got, const result& want, const std::string& what) {
    ASSERT_FALSE(want.stopped) << what << want.lines;
    ASSERT_FALSE(got.stopped) << what << got.lines;
    EXPECT_EQ(got.lines, want.lines) << what;
    EXPECT_EQ(got.filled, want.filled) << what;
    testing::expect_same_rows(got.rows, want.rows, what);
    testing::expect_same_rows(got.again, want.rows, what + ", converted again");
}

class HashmAside : public ::testing::Test {
  protected:
    void SetUp() override { reset_sparsem_options(); }
    void TearDown() override { reset_sparsem_options(); }
};

TEST_F(HashmAside, BlocksHeldAsideGiveTheRowsOfTheHash) {
    struct {
        const char* what;
        block_case block;
        int before, pre;   // additions before the block, of which `pre` on block keys
        int after;         // additions after it (none on block keys)
        bool second;       // a second block with the same keys (other values)
        int32_t capacity;  // of the first table
    } cases[] = {
        {"one combination, growing from 8 slots", {40, 1, 300, -1, 1}, 200, 0, 0, false, 8},
        {"two traits, keys of the block already there", {30, 2, 400, -1, 2}, 500, 60, 0, false, 8},
        {"a pair left out, additions after", {25, 2, 200, 1, 3}, 100, 10, 300, false, 8},
        {"two blocks with the same keys", {20, 3, 150, 4, 4}, 80, 20, 50, true, 16},
        {"a table that never grows", {10, 2, 60, -1, 5}, 30, 5, 20, true, 4096},
        {"no addition before the block", {35, 2, 100, 2, 6}, 0, 0, 40, false, 8},
    };
    for (const auto& c : cases) {
        std::vector<double> x1, x2;
        fill f;
        f.order = c.block.order;
        f.capacity = c.capacity;
        f.blocks.push_back(make_block(c.block, x1));
        f.before = additions(f.order, c.before, 7, &f.blocks[0], c.pre);
        std::vector<addition> after = additions(f.order, c.after, 8);
        block_keys keys;
        ASSERT_TRUE(keys.build(f.blocks[0], f.order)) << c.what;
        std::erase_if(after, [&](const addition& a) {
            return keys.is_key(a.i, a.j) || (a.i > a.j && keys.is_key(a.j, a.i));
        });
        f.after.push_back(after);
        if (c.second) {
            block_case other = c.block;
            other.seed += 100;
            hashm_dense_block b2 = make_block(other, x2);
            b2.eq = f.blocks[0].eq;
            b2.pairs = f.blocks[0].pairs;
            b2.weight = 1.25;
            f.blocks.push_back(b2);
        }
        const result want = run(f, nullptr);
        if (c.capacity == 8) {
            EXPECT_NE(want.lines.find("hash matrix increased from"), std::string::npos) << c.what;
        }
        for (int variant = 0; variant < 4; ++variant) {
            const bool keep = variant % 2 == 1;
            f.rect_bits = variant < 2 ? 15 : 2;
            hashm_kept_rows record;
            record.keep = keep;
            const result got = run(f, &record);
            expect_same(got, want,
                        std::string(c.what) + (keep ? ", recorded" : "") +
                            (variant >= 2 ? ", triangle names" : ""));
            EXPECT_TRUE(got.held) << c.what;
            if (keep) {
                EXPECT_EQ(record.now, hashm_kept_rows::stage::ready) << c.what;
            }
        }
    }
}

// Whatever leaves the block aside (an addition to a block key after it, a block with other keys)
// turns the fill into the table of the hash, and the rows are still those of the hash.
TEST_F(HashmAside, AFillThatCannotHoldItsBlockAsideIsTheFillThroughTheHash) {
    std::vector<double> x1, x2;
    const block_case bc{20, 2, 120, -1, 9};
    fill f;
    f.order = bc.order;
    f.blocks.push_back(make_block(bc, x1));
    f.before = additions(f.order, 150, 10, &f.blocks[0], 15);
    // After the block, an addition to one of its keys between others.
    std::vector<addition> after = additions(f.order, 40, 11);
    const int32_t r = std::min(f.blocks[0].eq[3], f.blocks[0].eq[7]);
    const int32_t c = std::max(f.blocks[0].eq[3], f.blocks[0].eq[7]);
    after.insert(after.begin() + 20, {0.375, r, c});
    f.after.push_back(after);
    // Then a block with other keys.
    block_case other = bc;
    other.seed = 12;
    other.n = 5;
    f.blocks.push_back(make_block(other, x2));
    const result want = run(f, nullptr);
    hashm_kept_rows record;
    const result got = run(f, &record);
    expect_same(got, want, "settled");
    // The second block is held aside again, beside the table the first one settled into.
    EXPECT_TRUE(got.held);
    // The block's key added after it keeps the fill from being recorded.
    EXPECT_EQ(record.now, hashm_kept_rows::stage::recording);
}

// A kept fill whose block differs from the recorded one (other animals, a pair of combinations
// left out or added, a second block) turns back into the fill through the hash: its rows are
// those of the same fill made from scratch, and the next fill like it is kept again.
TEST_F(HashmAside, AKeptFillWithAnotherBlockGivesTheRowsOfAFillFromScratch) {
    const block_case recorded{24, 2, 160, -1, 21};
    std::vector<double> x0;
    fill first;
    first.order = recorded.order;
    first.blocks.push_back(make_block(recorded, x0));
    first.before = additions(first.order, 200, 22, &first.blocks[0], 20);
    std::vector<addition> after = additions(first.order, 60, 23);
    block_keys keys;
    ASSERT_TRUE(keys.build(first.blocks[0], first.order));
    std::erase_if(after, [&](const addition& a) { return keys.is_key(a.i, a.j); });
    first.after.push_back(after);

    struct {
        const char* what;
        void (*change)(fill&, std::vector<double>&);
    } cases[] = {
        {"the same block", [](fill&, std::vector<double>&) {}},
        {"other animals",
         [](fill& f, std::vector<double>&) { std::swap(f.blocks[0].eq[2], f.blocks[0].eq[40]); }},
        {"a pair left out",
         [](fill& f, std::vector<double>&) {
             f.blocks[0].pairs.erase(f.blocks[0].pairs.begin() + 1);
         }},
        {"a pair more",
         [](fill& f, std::vector<double>&) {
             f.blocks[0].pairs.erase(f.blocks[0].pairs.begin() + 2);
         }},
        {"a second block",
         [](fill& f, std::vector<double>&) {
             f.blocks.push_back(f.blocks[0]);
             f.blocks[1].weight = 3.0;
         }},
    };
    for (const auto& c : cases) {
        // "a pair more": the recorded fill lacks the pair the later one has.
        const bool more = std::string(c.what) == "a pair more";
        std::vector<double> x;
        fill rec = first, later = first;
        if (more) {
            c.change(rec, x);
        } else {
            c.change(later, x);
        }
        // The later fill's values differ from the recorded one's.
        for (addition& a : later.before) a.value *= -2.5;
        for (hashm_dense_block& b : later.blocks) b.weight *= 0.5;
        hashm_kept_rows record;
        const result r1 = run(rec, &record);
        ASSERT_FALSE(r1.stopped) << r1.lines;
        ASSERT_EQ(record.now, hashm_kept_rows::stage::ready) << c.what;
        const result want = run(later, nullptr);
        const result got = run(later, &record);
        ASSERT_FALSE(got.stopped) << got.lines;
        testing::expect_same_rows(got.rows, want.rows, c.what);
        testing::expect_same_rows(got.again, want.rows, std::string(c.what) + ", converted again");
        EXPECT_EQ(got.filled, want.filled) << c.what;
        const bool same = std::string(c.what) == "the same block";
        EXPECT_EQ(record.fallbacks, same ? 0 : 1) << c.what;
        // The fill that fell back was recorded: the same one again is a kept fill.
        const result third = run(later, &record);
        testing::expect_same_rows(third.rows, want.rows, std::string(c.what) + ", third fill");
        EXPECT_EQ(record.fallbacks, same ? 0 : 1) << c.what;
        EXPECT_EQ(record.fills, 2) << c.what;
    }
}

// The first touch of the rows, the placing of the rows and the blocks' terms go to the threads in
// fixed pieces: a block large enough to take them gives the same rows at 1, 4 and 12 threads,
// those of the hash. The block's work asks for 9 threads: at 12 the rows are placed in fewer
// pieces than there are threads.
TEST_F(HashmAside, TheRowsDoNotDependOnTheThreads) {
    std::vector<double> x;
    fill f;
    const block_case bc{1100, 2, 2300, -1, 31};
    f.order = bc.order;
    f.blocks.push_back(make_block(bc, x));
    f.before = additions(f.order, 3000, 32, &f.blocks[0], 100);
    const int threads = omp_max_threads();
    omp_set_threads(1);
    const result want = run(f, nullptr);
    for (const int t : {1, 4, 12}) {
        hashm_kept_rows record;
        record.keep = false;
        omp_set_threads(t);
        const result got = run(f, &record);
        omp_set_threads(threads);
        expect_same(got, want, std::to_string(t) + " threads");
    }
}

}  // namespace
}  // namespace quarnel
