// Compressed rows: every conversion against a dense reference of the same random matrices
// (missing diagonals, empty rows), the order of elements within rows, the two forms, copies,
// sorting, element access and the refusals.
#include "sparse/ija.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include "base/console.h"
#include "sparse/sparsem_options.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;
using key_map = std::map<std::pair<int32_t, int32_t>, double>;

// A random upper-stored hash matrix of order n (some diagonals missing, rows 2 and n-1
// empty) and the same elements in a map.
sparse_hashm random_upper(int32_t n, int elements, unsigned seed, key_map& want) {
    // The seed fixes the generator's raw sequence, but the standard leaves the distributions'
    // algorithm to the library. Drawn elements can therefore differ between platforms, so checks
    // have to go through the map and not through literal values.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> idx(1, n);
    std::uniform_real_distribution<double> val(-2.0, 2.0);
    sparse_hashm h;
    INIT_SPARSE_HASHM(h, n, 8);
    console_capture quiet;  // the growth lines
    for (int k = 0; k < elements; ++k) {
        int32_t i = idx(rng), j = idx(rng);
        // Folding the draw into the upper triangle keeps i <= j in each key: a draw of (7, 3) is
        // stored as (3, 7). The row tests below rely on this, since they look at i after the swap.
        if (i > j) std::swap(i, j);
        // Only the row is barred, so columns 2 and n-1 can still hold elements such as (1, 2). Row
        // n stays available too; for n = 40 its diagonal may be stored because 40 is not a
        // multiple of 3.
        if (i == 2 || i == n - 1) continue;
        if (i == j && i % 3 == 0) continue;  // those diagonals stay absent
        // Draws 0, 17, 34 and so on add an explicit zero. If nothing else hits that position, the
        // key exists with value 0, and the conversions are expected to keep it as an element.
        const double v = (k % 17 == 0) ? 0.0 : val(rng);
        ADD_ELEMENT_HASHM(v, i, j, h);
        // Repeated positions accumulate in the map in the same order as in the hash matrix, which
        // is why the tests can compare the sums with exact equality.
        want[{i, j}] += v;
    }
    return h;
}

// Slot of each stored key, from a scan of the table.
std::map<std::pair<int32_t, int32_t>, int64_t> slot_of(const sparse_hashm& h) {
    std::map<std::pair<int32_t, int32_t>, int64_t> s;
    for (int64_t k = 1; k <= h.capacity; ++k) {
        // Slots are numbered from 1, and a row index of 0 marks an empty one. The indices sit in
        // the same double array as the values, hence the casts back to int32_t.
        if (h.entries(1, k) != 0.0) s[{int32_t(h.entries(1, k)), int32_t(h.entries(2, k))}] = k;
    }
    return s;
}

// Checks one upper-stored conversion, for either pointer width. Walking each row proves that its
// elements exist in the reference with the right values, and the strictly rising hash slots rule
// out repeats; comparing the count afterwards shows that none is missing.
template <class P>
void expect_upper_conversion(const sparse_ija_form<P>& m, const sparse_hashm& h,
                             const key_map& want) {
    const int32_t n = h.n;
    ASSERT_EQ(m.n, n);
    auto slots = slot_of(h);
    int64_t offdiag = 0;
    // The comparison adds 1 for each key strictly above the diagonal, explicit zeros included.
    // Diagonals are left out because each row contributes exactly one, stored or not, which gives
    // n + offdiag below.
    for (const auto& [k, v] : want) offdiag += k.first < k.second;
    EXPECT_EQ(m.nel, n + offdiag);
    EXPECT_EQ(m.ia(1), 1);
    EXPECT_EQ(m.ia(n + 1), m.nel + 1);
    for (int32_t i = 1; i <= n; ++i) {
        // Even an empty row owns its diagonal position, so row pointers must rise strictly. This
        // is an ASSERT because the next lines read the element at ia(i) as belonging to row i.
        ASSERT_LT(m.ia(i), m.ia(i + 1));
        EXPECT_EQ(m.ja(m.ia(i)), i);  // the diagonal first, also when absent
        auto d = want.find({i, i});
        EXPECT_EQ(m.a(m.ia(i)), d == want.end() ? 0.0 : d->second);
        int64_t last_slot = 0;
        int64_t count = 0;
        for (int64_t k = m.ia(i) + 1; k < m.ia(i + 1); ++k) {
            const int32_t j = m.ja(k);
            ASSERT_GT(j, i);
            EXPECT_EQ(m.a(k), want.at({i, j}));
            const int64_t s = slots.at({i, j});
            EXPECT_GT(s, last_slot);  // slot order within the row
            last_slot = s;
            ++count;
        }
        int64_t expected = 0;
        // The map is ordered by row and then column, so the walk starts at the first key to the
        // right of the diagonal and ends when the row changes.
        for (auto it = want.lower_bound({i, i + 1}); it != want.end() && it->first.first == i;
             ++it) {
            ++expected;
        }
        EXPECT_EQ(count, expected) << "row " << i;
    }
}

TEST(Ija, HashConversionsAgreeWithTheReference) {
    // The options are global and other tests change them, so the defaults are restored before any
    // matrix is built.
    reset_sparsem_options();
    for (unsigned seed : {1u, 2u, 3u}) {
        key_map want;
        const int32_t n = 40;
        sparse_hashm h = random_upper(n, 500, seed, want);
        sparse_ija m;
        CONVERT_HASH_IJA(m, h);
        expect_upper_conversion(m, h, want);
        EXPECT_EQ(m.tag, "IJA4");
        EXPECT_FALSE(m.sorted);
        sparse_ija8 m8;
        CONVERT_HASH_IJA8(m8, h);
        expect_upper_conversion(m8, h, want);
        EXPECT_EQ(m8.tag, "IJA8");
        sparse_ija g;
        CONVERT_HASH_IJA_GENERAL(g, h);
        // Without its last argument the general conversion must produce the upper form, element
        // for element in the same order; the call below shows that passing 0 selects the same
        // form.
        EXPECT_TRUE(g.ia == m.ia && g.ja == m.ja && g.a == m.a);
        CONVERT_HASH_IJA_GENERAL(g, h, 0);
        EXPECT_TRUE(g.ja == m.ja);
        // Back to dense: the symmetric matrix of the reference.
        densem d, d8;
        CONVERT_IJA_DENSEM(d, m);
        CONVERT_IJA8_DENSEM(d8, m8);
        for (int32_t i = 1; i <= n; ++i) {
            for (int32_t j = 1; j <= n; ++j) {
                // Only upper keys are in the map, so (5, 2) is looked up as (2, 5). This makes the
                // check cover the mirrored lower half of the dense result as well.
                auto it = want.find({std::min(i, j), std::max(i, j)});
                const double w = it == want.end() ? 0.0 : it->second;
                EXPECT_EQ(d.x(i, j), w);
                EXPECT_EQ(d8.x(i, j), w);
            }
        }
    }
}

TEST(Ija, FullSymmetricConversion) {
    reset_sparsem_options();
    key_map want;
    const int32_t n = 30;
    sparse_hashm h = random_upper(n, 300, 9, want);
    auto slots = slot_of(h);
    sparse_ija f;
    CONVERT_HASH_IJA_GENERAL(f, h, 1);
    sparse_ija8 f8;
    CONVERT_HASH_IJA_GENERAL8(f8, h, 1);
    int64_t offdiag = 0;
    for (const auto& [k, v] : want) offdiag += k.first < k.second;
    // Each off-diagonal element now appears in two rows, as (i, j) and as (j, i), while a diagonal
    // is still stored once.
    EXPECT_EQ(f.nel, n + 2 * offdiag);
    EXPECT_EQ(f8.nel, f.nel);
    for (int32_t i = 1; i <= n; ++i) {
        EXPECT_EQ(f.ja(f.ia(i)), i);
        key_map row;
        int64_t last_slot = 0;
        for (int32_t k = f.ia(i) + 1; k < f.ia(i + 1); ++k) {
            const int32_t j = f.ja(k);
            ASSERT_NE(j, i);
            row[{i, j}] = f.a(k);
            // Both copies of an off-diagonal element come from one hash slot, so the key is folded
            // back to its upper form before the lookup.
            const int64_t s = slots.at({std::min(i, j), std::max(i, j)});
            EXPECT_GT(s, last_slot);  // lower and upper mixed, in slot order
            last_slot = s;
            // The position is taken relative to the start of the row in each form, so element
            // order is compared row by row.
            EXPECT_EQ(f8.ja(f8.ia(i) + (k - f.ia(i))), j);
        }
        for (int32_t j = 1; j <= n; ++j) {
            if (j == i) continue;
            auto it = want.find({std::min(i, j), std::max(i, j)});
            if (it == want.end()) {
                EXPECT_EQ(row.count({i, j}), 0u);
            } else {
                EXPECT_EQ(row.at({i, j}), it->second);
            }
        }
    }
}

TEST(Ija, EmptyHashMatrixGivesZeroDiagonals) {
    reset_sparsem_options();
    sparse_hashm h;
    INIT_SPARSE_HASHM(h, 4, 8);
    sparse_ija m;
    CONVERT_HASH_IJA(m, h);
    EXPECT_EQ(m.nel, 4);
    // With no elements, each of the four rows holds one zero diagonal, so the pointers advance by
    // one and end at nel + 1 = 5.
    EXPECT_TRUE((m.ia == Vec<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE((m.ja == Vec<int32_t>{1, 2, 3, 4}));
    EXPECT_TRUE((m.a == Vec<double>{0, 0, 0, 0}));
}

// The last row pointer, n + off-diagonals + 1, must fit in 4 bytes: an order of 2147483647
// already leaves no room.
TEST(Ija, Ija4RowPointersMustFit) {
    reset_sparsem_options();
    sparse_hashm h;
    INIT_SPARSE_HASHM(h, INT32_MAX, 8);
    sparse_ija m;
    auto out = run_captured([&] { CONVERT_HASH_IJA(m, h); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output,
              " CONVERT_HASH_IJA_GENERAL: too many elements found in a hash matrix\n"
              " The upper limit & actual number of elements  2147483647           2147483647\n");
    // The refusal has to come before the target receives any arrays.
    EXPECT_FALSE(m.allocated());
}

// The element-count limit of the 4-byte conversions reads `filled` as the matrix states it:
// 2147483647 converts, one more stops with the two lines. The count is set, not filled, on a
// matrix that holds three elements.
TEST(Ija, FilledLimitOfTheFourByteConversions) {
    reset_sparsem_options();
    sparse_hashm h;
    INIT_SPARSE_HASHM(h, 3, 8);
    ADD_ELEMENT_HASHM(2.0, 1, 1, h);
    ADD_ELEMENT_HASHM(1.0, 1, 3, h);
    ADD_ELEMENT_HASHM(4.0, 3, 3, h);
    struct conversion {
        const char* name;
        std::function<void(sparse_ija&)> run;
    };
    // The lambdas hold h by reference, so they see the count that the loop below writes into it.
    // The names double as the expected prefix of the message.
    const conversion table[] = {
        {"CONVERT_HASH_IJA_GENERAL", [&](sparse_ija& m) { CONVERT_HASH_IJA(m, h); }},
        {"CONVERT_HASH_IJA_BLOCK",
         [&](sparse_ija& m) { CONVERT_HASH_IJA_BLOCK(m, h, 1, 3, 1, 3); }},
    };
    for (const conversion& c : table) {
        SCOPED_TRACE(c.name);
        // The sum is formed in 64 bits because INT32_MAX + 1 would overflow an int.
        for (const int64_t filled : {int64_t{INT32_MAX}, int64_t{INT32_MAX} + 1}) {
            h.filled = filled;
            sparse_ija m;
            const auto out = run_captured([&] { c.run(m); });
            if (filled == INT32_MAX) {
                EXPECT_FALSE(out.stopped) << out.output;
                EXPECT_EQ(out.output, "");
                EXPECT_EQ(m.n, 3);
                EXPECT_GE(m.nel, 2);
            } else {
                EXPECT_TRUE(out.stopped);
                EXPECT_EQ(out.output, std::string(" ") + c.name +
                                          ": too many elements found in a hash matrix\n"
                                          " The upper limit & actual number of elements  "
                                          "2147483647           2147483648\n");
            }
        }
    }
}

TEST(Ija, BlocksAgreeWithTheReference) {
    reset_sparsem_options();
    key_map want;
    const int32_t n = 12;
    sparse_hashm h = random_upper(n, 120, 4, want);
    auto value = [&](int32_t i, int32_t j) {
        auto it = want.find({i, j});
        // An optional keeps an absent element apart from one stored with value 0. Calling value()
        // on an absent one throws, so a converted element unknown to the reference fails the test.
        return it == want.end() ? std::optional<double>() : std::optional<double>(it->second);
    };
    // Diagonal block rows/columns 5..9.
    sparse_ija b;
    b.sorted = true;
    // Rows and columns are renumbered from 1 within the window, so local k stands for k + 4 in the
    // whole matrix: element (6, 8) becomes (2, 4). The equal ranges make this a diagonal block,
    // which keeps a diagonal position in each row and reports ncols as 0.
    CONVERT_HASH_IJA_BLOCK(b, h, 5, 9, 5, 9, "On conversion of Ai11");
    EXPECT_EQ(b.n, 5);
    EXPECT_EQ(b.ncols, 0);
    EXPECT_TRUE(b.sorted);  // a target without arrays keeps its flags
    for (int32_t k = 1; k <= 5; ++k) {
        EXPECT_EQ(b.ja(b.ia(k)), k);
        EXPECT_EQ(b.a(b.ia(k)), value(k + 4, k + 4).value_or(0.0));
        int count = 0;
        for (int32_t p = b.ia(k) + 1; p < b.ia(k + 1); ++p, ++count) {
            EXPECT_EQ(b.a(p), value(k + 4, b.ja(p) + 4).value());
        }
        int expected = 0;
        // Local row k is row k + 4, so k + 5 is the first column right of its diagonal. For k = 2
        // this counts columns 7 to 9 of row 6.
        for (int32_t j = k + 5; j <= 9; ++j) expected += value(k + 4, j).has_value();
        EXPECT_EQ(count, expected);
    }
    // Rectangular block rows 1..4 against columns 5..12: no diagonal positions.
    sparse_ija r;
    CONVERT_HASH_IJA_BLOCK(r, h, 1, 4, 5, 12);
    EXPECT_EQ(r.n, 4);
    EXPECT_EQ(r.ncols, 8);
    int64_t total = 0;
    // Row 2 was left empty by the generator, and without diagonal positions its pointer range is
    // empty here, so the innermost loop does not run for it.
    for (int32_t i = 1; i <= 4; ++i) {
        for (int32_t j = 5; j <= 12; ++j) {
            int found = 0;
            for (int32_t p = r.ia(i); p < r.ia(i + 1); ++p) {
                // Column 5 is the block's column 1, hence j - 4. Scanning the whole row and
                // counting the matches also catches an element stored twice.
                if (r.ja(p) == j - 4) {
                    ++found;
                    EXPECT_EQ(r.a(p), value(i, j).value());
                }
            }
            EXPECT_EQ(found, value(i, j).has_value() ? 1 : 0);
            total += found;
        }
    }
    EXPECT_EQ(r.nel, total);
    // Overlapping ranges: the diagonal elements inside the window are placed like the others.
    sparse_hashm o;
    INIT_SPARSE_HASHM(o, 8, 16);
    ADD_ELEMENT_HASHM(3.0, 3, 3, o);
    ADD_ELEMENT_HASHM(4.0, 3, 8, o);
    ADD_ELEMENT_HASHM(5.0, 1, 4, o);
    sparse_ija ov;
    // Columns shift by 2 and rows stay, so (3, 3), (3, 8) and (1, 4) become (3, 1), (3, 6) and (1,
    // 2). The total of 3 shows that rows 2 and 4 receive no zero diagonals although the ranges
    // overlap.
    CONVERT_HASH_IJA_BLOCK(ov, o, 1, 4, 3, 8);
    EXPECT_EQ(ov.nel, 3);
    EXPECT_EQ(GET_ELEMENT_IJA(3, 1, ov), 3.0);
    EXPECT_EQ(GET_ELEMENT_IJA(3, 6, ov), 4.0);
    EXPECT_EQ(GET_ELEMENT_IJA(1, 2, ov), 5.0);
}

TEST(Ija, AbnormalBlockRange) {
    reset_sparsem_options();
    sparse_hashm h;
    INIT_SPARSE_HASHM(h, 6, 8);
    sparse_ija b;
    auto out =
        run_captured([&] { CONVERT_HASH_IJA_BLOCK(b, h, 4, 3, 1, 2, "On conversion of Ai21   "); });
    EXPECT_TRUE(out.stopped);
    EXPECT_EQ(out.output,
              " On conversion of Ai21\n"
              " CONVERT_HASH_IJA_BLOCK: abnormal range specified\n"
              " nrows=           0 ; ncols=           2 ; n=           6\n"
              " ifst,ilst=           4           3\n"
              " jfst,jlst=           1           2\n");
    auto no_label = run_captured([&] { CONVERT_HASH_IJA_BLOCK(b, h, 1, 2, 0, 2); });
    EXPECT_EQ(no_label.output.substr(0, 50), " CONVERT_HASH_IJA_BLOCK: abnormal range specified\n");
    // Column 7 lies beyond the order 6; the call above tests the other end with column 0.
    auto beyond = run_captured([&] { CONVERT_HASH_IJA_BLOCK(b, h, 1, 2, 3, 7); });
    EXPECT_TRUE(beyond.stopped);
}

TEST(Ija, FullStorageIsRefused) {
    reset_sparsem_options();
    sparse_hashm f;
    INIT_SPARSE_HASHM(f, 3, 8, "f");
    sparse_ija m;
    // A marker value: if a refused call reset or filled the target, the final check on n would
    // notice.
    m.n = 77;
    sparse_ija8 m8;
    struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { CONVERT_HASH_IJA(m, f); },
         " CONVERT_HASH_IJA: not yet implemented for full-stored hash matrix\n"},
        {[&] { CONVERT_HASH_IJA_GENERAL(m, f, 1); },
         " CONVERT_HASH_IJA_GENERAL: not yet implemented for full-stored matrix\n"},
        {[&] { CONVERT_HASH_IJA8(m8, f); },
         " CONVERT_HASH_IJA8: not yet implemented for full-stored hash matrix\n"},
        {[&] { CONVERT_HASH_IJA_GENERAL8(m8, f); },
         " CONVERT_HASH_IJA_GENERAL8: not yet implemented for full-stored matrix\n"},
        {[&] { CONVERT_HASH_IJA_BLOCK(m, f, 1, 2, 1, 2); },
         " CONVERT_HASH_IJA_BLOCK: not yet implemented for full-stored matrix\n"},
    };
    for (const auto& c : cases) {
        auto out = run_captured(c.call);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output, c.message);
    }
    EXPECT_EQ(m.n, 77);  // untouched
}

TEST(Ija, DenseConversion) {
    densem d;
    INIT_DENSEM(d, 3);
    const double rows[3][3] = {{4, 0, 1}, {0, 0, 0}, {1, 0, 5}};
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) d.x(i, j) = rows[i - 1][j - 1];
    }
    sparse_ija m;
    CONVERT_DENSEM_IJA(m, d);
    // Row 2 is all zero and still gets its diagonal, at position 3. The 1 at (3, 1) lies below the
    // diagonal and is not stored, so row 3 holds only the 5.
    EXPECT_TRUE((m.ia == Vec<int32_t>{1, 3, 4, 5}));
    EXPECT_TRUE((m.ja == Vec<int32_t>{1, 3, 2, 3}));
    EXPECT_TRUE((m.a == Vec<double>{4, 1, 0, 5}));
    // A random matrix whose order is not a multiple of the row blocks, with a NaN.
    std::mt19937 rng(8);
    const int32_t n = 19;
    INIT_DENSEM(d, n);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) d.x(i, j) = (rng() % 3 == 0) ? double(rng() % 100) - 50 : 0.0;
    }
    // NaN compares unequal to 0, so it must be kept as an element. It sits above the diagonal,
    // where the conversion reads it.
    d.x(3, 7) = std::numeric_limits<double>::quiet_NaN();
    CONVERT_DENSEM_IJA(m, d);
    sparse_ija8 m8;
    CONVERT_DENSEM_IJA8(m8, d);
    // p is the position the next stored element must have. It runs on across rows, so at the start
    // of row i it equals the expected row pointer.
    int64_t p = 1;
    for (int32_t i = 1; i <= n; ++i) {
        EXPECT_EQ(m.ia(i), p);
        EXPECT_EQ(m8.ia(i), p);
        for (int32_t j = i; j <= n; ++j) {
            if (j != i && d.x(i, j) == 0.0) continue;
            EXPECT_EQ(m.ja(p), j);
            EXPECT_EQ(m8.ja(p), j);
            if (std::isnan(d.x(i, j))) {
                EXPECT_TRUE(std::isnan(m.a(p)));
            } else {
                EXPECT_EQ(m.a(p), d.x(i, j));
            }
            ++p;
        }
    }
    EXPECT_EQ(m.nel, p - 1);
    EXPECT_EQ(m8.nel, p - 1);
}

TEST(Ija, FormsCopiesAndFlags) {
    reset_sparsem_options();
    key_map want;
    sparse_hashm h = random_upper(15, 80, 5, want);
    sparse_ija m;
    CONVERT_HASH_IJA(m, h);
    m.inverted = true;
    sparse_ija8 w;
    w.ncols = 3;
    // The source is unsorted, so finding this flag still set after the conversion shows that it
    // was not taken from m, whereas inverted is.
    w.sorted = true;
    CONVERT_IJA_IJA8(w, m);
    EXPECT_EQ(w.nel, m.nel);
    EXPECT_TRUE(w.inverted);
    EXPECT_EQ(w.ncols, 3);  // not copied
    EXPECT_TRUE(w.sorted);
    sparse_ija back;
    CONVERT_IJA8_IJA(back, w);
    EXPECT_TRUE(back.ia == m.ia && back.ja == m.ja && back.a == m.a);
    EXPECT_TRUE(back.inverted);
    // Converting into a target that holds arrays resets its flags first.
    back.sorted = true;
    CONVERT_HASH_IJA(back, h);
    EXPECT_FALSE(back.sorted);
    EXPECT_FALSE(back.inverted);
    // COPY_IJA carries both flags and ncols.
    m.sorted = true;
    m.ncols = 4;
    sparse_ija c;
    COPY_IJA(c, m);
    EXPECT_TRUE(c.sorted && c.inverted);
    EXPECT_EQ(c.ncols, 4);
    EXPECT_TRUE(c.ia == m.ia && c.ja == m.ja && c.a == m.a);
    sparse_ija8 c8;
    COPY_IJA8(c8, w);
    EXPECT_TRUE(c8.ia == w.ia && c8.tag == "IJA8");
    // Narrowing refuses counts whose last row pointer would not fit in 4 bytes.
    for (int64_t nel : {int64_t{2147483648}, int64_t{2147483647}}) {
        sparse_ija8 big;
        // Only the count is set and no arrays exist, so the refusal must come from nel alone. For
        // 2147483647 the count itself fits in 4 bytes, but the last row pointer, nel + 1, does
        // not.
        big.nel = nel;
        sparse_ija t;
        auto out = run_captured([&] { CONVERT_IJA8_IJA(t, big); });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output,
                  " CONVERT_IJA8_IJA: too many elements found in a ija8 matrix\n"
                  " The upper limit & actual number of elements  2147483647           " +
                      std::to_string(nel) + "\n");
    }
}

TEST(Ija, SortAccessAndRelease) {
    reset_sparsem_options();
    key_map want;
    sparse_hashm h = random_upper(25, 200, 6, want);
    sparse_ija m;
    CONVERT_HASH_IJA(m, h);
    sparse_ija s;
    COPY_IJA(s, m);
    SORT_IJA(s);
    EXPECT_TRUE(s.sorted);
    for (int32_t i = 1; i <= s.n; ++i) {
        // The comparison starts with the diagonal, which is the smallest column of an upper-stored
        // row and so stays in front after sorting.
        for (int32_t k = s.ia(i) + 1; k < s.ia(i + 1); ++k) EXPECT_LT(s.ja(k - 1), s.ja(k));
        for (int32_t j = 1; j <= s.n; ++j) {
            // The key is not folded here: for j < i the reference has nothing, so reading below
            // the diagonal must give 0 and not the mirrored element.
            auto it = want.find({i, j});
            const double w = it == want.end() ? 0.0 : it->second;
            EXPECT_EQ(GET_ELEMENT_IJA(i, j, m), w);
            EXPECT_EQ(GET_ELEMENT_IJA(i, j, s), w);
        }
    }
    EXPECT_EQ(GET_ELEMENT_IJA(2, 2, m), 0.0);  // row 2 holds only its diagonal
    sparse_ija8 s8;
    CONVERT_HASH_IJA8(s8, h);
    SORT_IJA8(s8);
    EXPECT_TRUE(s8.sorted);
    // Sorting removes the dependence on slot order; with distinct columns in each row, only one
    // arrangement is possible and both forms must agree on it.
    EXPECT_TRUE(s8.ja == s.ja && s8.a == s.a);
    EXPECT_EQ(GET_ELEMENT_IJA8(1, 1, s8), GET_ELEMENT_IJA(1, 1, s));
    // Both triangles: the lower elements come before the diagonal after sorting.
    sparse_ija f;
    CONVERT_HASH_IJA_GENERAL(f, h, 1);
    SORT_IJA(f);
    for (int32_t i = 1; i <= f.n; ++i) {
        for (int32_t k = f.ia(i); k < f.ia(i + 1); ++k) {
            if (f.ja(k) == i) {
                EXPECT_TRUE(k == f.ia(i) || f.ja(k - 1) < i);
            }
        }
    }

    sparse_ija never;
    never.ncols = 5;
    never.tag = "XXXX";
    // Releasing a matrix that has no arrays leaves its other fields alone, while destroying it
    // restores the defaults in any case. The odd ncols and tag make the difference visible.
    RELEASE_IJA(never);
    EXPECT_EQ(never.ncols, 5);
    EXPECT_EQ(never.tag, "XXXX");
    DESTROY_IJA(never);
    EXPECT_EQ(never.ncols, 0);
    EXPECT_EQ(never.tag, "IJA4");
    RELEASE_IJA(m);
    EXPECT_EQ(m.n, 0);
    EXPECT_FALSE(m.allocated());
    sparse_ija8 e8;
    e8.tag = "IJA4";
    NULLIFY_SPARSE_IJA8(e8);
    EXPECT_EQ(e8.tag, "IJA8");
    DESTROY_IJA8(s8);
    EXPECT_EQ(s8.nel, 0);
    EXPECT_FALSE(s8.sorted);
    auto out = run_captured([&] { GET_ELEMENT_IJA(26, 1, s); });
    EXPECT_TRUE(out.stopped);
    EXPECT_NE(out.output.find("GET_ELEMENT_IJA: row outside the matrix"), std::string::npos);
}

TEST(Ija, BackToHashAndDense) {
    reset_sparsem_options();
    key_map want;
    sparse_hashm h = random_upper(20, 150, 7, want);
    sparse_ija m;
    CONVERT_HASH_IJA(m, h);
    sparse_hashm back;
    CONVERT_IJA_HASH(back, m);
    EXPECT_EQ(back.capacity, 8192);
    // Absent diagonals became stored zeros on the way to compressed rows, so the rebuilt table can
    // hold more elements than the original.
    EXPECT_EQ(back.filled, m.nel);  // every stored element, zero diagonals included
    for (int32_t i = 1; i <= 20; ++i) {
        for (int32_t j = i; j <= 20; ++j) {
            auto it = want.find({i, j});
            EXPECT_EQ(GET_ELEMENT_HASHM(i, j, back), it == want.end() ? 0.0 : it->second);
        }
    }
    sparse_ija8 m8;
    CONVERT_IJA_IJA8(m8, m);
    sparse_hashm back8;
    CONVERT_IJA8_HASH(back8, m8);
    // Comparing the whole tables requires the same elements in the same slots, not merely equal
    // values on lookup.
    EXPECT_TRUE(back8.entries == back.entries);

    // Both (1, 2) and (2, 1) stored: only the upper one is used, mirrored.
    sparse_ija two;
    two.n = 2;
    two.nel = 4;
    // Row 1 takes positions 1 and 2, row 2 takes 3 and 4. The two off-diagonal values differ, 7
    // above and 9 below, so the result reveals which one was used.
    two.ia = Vec<int32_t>{1, 3, 5};
    two.ja = Vec<int32_t>{1, 2, 1, 2};
    two.a = Vec<double>{1, 7, 9, 2};
    densem d;
    CONVERT_IJA_DENSEM(d, two);
    EXPECT_EQ(d.x(1, 2), 7.0);
    EXPECT_EQ(d.x(2, 1), 7.0);
}

}  // namespace
}  // namespace quarnel
