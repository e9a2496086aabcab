// Multi-key table sort against hand-worked orders and std::sort, its messages, word
// splitting and the CPU clock.
#include "sparse/sortmat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using quarnel::testing::run_captured;
using record = std::vector<int32_t>;

Mat<int32_t> make_table(const std::vector<record>& recs, int64_t nfields) {
    Mat<int32_t> t(nfields, static_cast<int64_t>(recs.size()));
    for (int64_t r = 1; r <= t.cols(); ++r) {
        for (int64_t f = 1; f <= nfields; ++f) t(f, r) = recs[r - 1][f - 1];
    }
    return t;
}

std::vector<record> records_of(const Mat<int32_t>& t) {
    std::vector<record> out;
    for (int64_t r = 1; r <= t.cols(); ++r) out.emplace_back(t.col(r), t.col(r) + t.rows());
    return out;
}

int32_t word_of(float x) { return std::bit_cast<int32_t>(x); }
float real_of(int32_t w) { return std::bit_cast<float>(w); }
int32_t word_of(const char (&s)[5]) {
    int32_t w;
    std::memcpy(&w, s, 4);
    return w;
}

TEST(Sortmat, FewRecordsAreLeftAlone) {
    for (int nrec : {0, 1}) {
        Mat<int32_t> t = make_table(std::vector<record>(nrec, record{9, 1}), 2);
        sortmat(t, Vec<int32_t>{1});
        EXPECT_EQ(t.cols(), nrec);
    }
    Mat<int32_t> t = make_table({{3}, {2}, {1}}, 1);
    const Mat<int32_t> before = t;
    sortmat(t, Vec<int32_t>{1}, 1);
    EXPECT_EQ(t, before);
    sortmat(t, Vec<int32_t>{1}, 0);
    EXPECT_EQ(t, before);
    sortmat(t, Vec<int32_t>{1}, 2);  // only the first two records
    EXPECT_EQ(records_of(t), (std::vector<record>{{2}, {3}, {1}}));
}

TEST(Sortmat, TiesAndEmptyKeyListsStillExchange) {
    struct row {
        std::vector<record> in;
        std::vector<int32_t> keys;
        std::vector<record> out;
    } rows[] = {
        // Equal keys stop both scans at once: the two records come back exchanged.
        {{{5, 100}, {5, 200}}, {1}, {{5, 200}, {5, 100}}},
        // No keys: every comparison is a tie.
        {{{1}, {2}, {3}}, {}, {{3}, {2}, {1}}},
        {{{1}, {2}, {3}, {4}}, {}, {{3}, {4}, {1}, {2}}},
    };
    for (const row& c : rows) {
        Mat<int32_t> t = make_table(c.in, static_cast<int64_t>(c.in[0].size()));
        Vec<int32_t> keys;
        for (int32_t k : c.keys) keys.raw().push_back(k);
        sortmat(t, keys);
        EXPECT_EQ(records_of(t), c.out);
    }
}

TEST(Sortmat, SecondKeyBreaksTiesOfTheFirst) {
    Mat<int32_t> t = make_table({{4, 0, 2}, {1, 0, 3}, {3, 0, 2}, {-7, 0, 3}, {2, 0, 1}}, 3);
    sortmat(t, Vec<int32_t>{3, 1}, std::nullopt, std::nullopt, "ii");
    EXPECT_EQ(records_of(t),
              (std::vector<record>{{2, 0, 1}, {3, 0, 2}, {4, 0, 2}, {-7, 0, 3}, {1, 0, 3}}));
}

TEST(Sortmat, TextKeysCompareByByteValue) {
    // Eight-character names in two words, one 'a' key per word.
    const std::vector<std::string> names = {"b",     "B",        " z",  "ab",
                                            "abcde", "abcdefgh", "abc", "Abcde"};
    std::vector<record> recs;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string s = names[k];
        s.resize(8, ' ');
        record r(3);
        std::memcpy(r.data(), s.data(), 8);
        r[2] = static_cast<int32_t>(k);
        recs.push_back(r);
    }
    Mat<int32_t> t = make_table(recs, 3);
    sortmat(t, Vec<int32_t>{1, 2}, std::nullopt, "a", "aa");
    std::vector<std::string> got;
    for (const record& r : records_of(t)) got.push_back(names[r[2]]);
    EXPECT_EQ(
        got, (std::vector<std::string>{" z", "Abcde", "B", "ab", "abc", "abcde", "abcdefgh", "b"}));
}

TEST(Sortmat, RealKeysAsRealsAndAsIntegers) {
    const std::vector<float> in = {1.5f, -0.0f, 2.0f, -2.0f, 0.0f, -1.5f};
    std::vector<record> recs;
    for (float x : in) recs.push_back({word_of(x)});

    Mat<int32_t> t = make_table(recs, 1);
    sortmat(t, Vec<int32_t>{1}, std::nullopt, std::nullopt, "r");
    std::vector<float> got;
    for (int64_t r = 1; r <= t.cols(); ++r) got.push_back(real_of(t(1, r)));
    EXPECT_EQ(got, (std::vector<float>{-2.0f, -1.5f, 0.0f, 0.0f, 1.5f, 2.0f}));  // -0 == 0
    EXPECT_TRUE(std::signbit(got[2]) != std::signbit(got[3]));

    // As integers the bit patterns of the negative reals order the other way round.
    t = make_table(recs, 1);
    sortmat(t, Vec<int32_t>{1});
    std::vector<int32_t> words;
    for (int64_t r = 1; r <= t.cols(); ++r) words.push_back(t(1, r));
    EXPECT_EQ(words, (std::vector<int32_t>{word_of(-0.0f), word_of(-1.5f), word_of(-2.0f),
                                           word_of(0.0f), word_of(1.5f), word_of(2.0f)}));
}

TEST(Sortmat, DirectionHoldsForOneCallOnly) {
    Mat<int32_t> t = make_table({{2}, {5}, {1}, {4}, {3}}, 1);
    auto keys = [&] {
        std::vector<int32_t> v;
        for (int64_t r = 1; r <= t.cols(); ++r) v.push_back(t(1, r));
        return v;
    };
    sortmat(t, Vec<int32_t>{1}, std::nullopt, "d");
    EXPECT_EQ(keys(), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    sortmat(t, Vec<int32_t>{1}, std::nullopt, "ascending");
    EXPECT_EQ(keys(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    sortmat(t, Vec<int32_t>{1}, std::nullopt, "desc");
    sortmat(t, Vec<int32_t>{1});
    EXPECT_EQ(keys(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST(Sortmat, BadArgumentsStopWithTheirMessages) {
    const std::string order_msg =
        " sortmat: sort order is either 'a' for ascending or 'd' for descending\n";
    const std::string type_msg = " sortmat: types should contain only characters 'iar'\n";
    const std::string length_msg =
        " sortmat: ordering types of wrong length:'\\           1 <           2\n";
    struct row {
        std::optional<std::string> order, types;
        int32_t nkeys;
        bool stops;
        std::string output;
    } rows[] = {
        {"x", std::nullopt, 1, true, order_msg},
        {"", std::nullopt, 1, true, order_msg},
        {"A", std::nullopt, 1, true, order_msg},
        {"d", "iI", 2, true, type_msg},
        {std::nullopt, "ix", 1, false, ""},  // letters beyond the keys are not read
        {std::nullopt, "i", 2, true, length_msg + type_msg},
        {std::nullopt, "", 0, false, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.output);
        Mat<int32_t> t = make_table({{2, 9}, {1, 8}}, 2);
        const Mat<int32_t> before = t;
        Vec<int32_t> keys(c.nkeys, 1);
        const auto r = run_captured([&] {
            sortmat(t, keys, std::nullopt,
                    c.order ? std::optional<std::string_view>(*c.order) : std::nullopt,
                    c.types ? std::optional<std::string_view>(*c.types) : std::nullopt);
        });
        EXPECT_EQ(r.stopped, c.stops);
        EXPECT_EQ(r.output, c.output);
        if (c.stops) {
            EXPECT_EQ(t, before);
        }
    }
    EXPECT_EQ(length_msg.find("1 <") - 12, 42u);  // the text before the number
}

TEST(Sortmat, CompareCodes) {
    const std::vector<int32_t> a = {1, word_of(-2.0f)}, b = {1, word_of(-3.0f)};
    struct row {
        std::vector<int32_t> x, y;
        bool descending;
        std::optional<std::string> types;
        int32_t code;
    } rows[] = {
        {a, b, false, "ir", 3},
        {a, b, true, "ir", 1},
        {a, b, false, std::nullopt, 1},  // as integers the negative real is the larger word
        {a, b, false, "iz", 2},          // an unknown letter passes the key over
        {a, a, true, "ir", 2},
        {{}, {}, false, std::nullopt, 2},
        {{word_of(std::numeric_limits<float>::quiet_NaN())}, {word_of(1.0f)}, false, "r", 2},
        {{word_of("a   ")}, {word_of("A   ")}, false, "a", 3},
        {{word_of("ab  ")}, {word_of("ab\xe9 ")}, false, "a", 1},  // bytes are unsigned
    };
    for (const row& c : rows) {
        EXPECT_EQ(
            sortmat_compare(c.x, c.y, c.descending,
                            c.types ? std::optional<std::string_view>(*c.types) : std::nullopt),
            c.code);
    }
}

// Key order written independently of the sort: a tuple of typed values per record.
struct key_less {
    std::vector<int32_t> keys;  // 1-based fields
    std::string types;
    bool descending;
    // -1, 0, 1 for records x and y.
    int cmp(const record& x, const record& y) const {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const int32_t a = x[keys[k] - 1], b = y[keys[k] - 1];
            int c = 0;
            if (types[k] == 'i') {
                c = (a > b) - (a < b);
            } else if (types[k] == 'r') {
                c = (real_of(a) > real_of(b)) - (real_of(a) < real_of(b));
            } else {
                const std::string sa(reinterpret_cast<const char*>(&a), 4);
                const std::string sb(reinterpret_cast<const char*>(&b), 4);
                c = sa.compare(sb) < 0 ? -1 : (sa.compare(sb) > 0 ? 1 : 0);
            }
            if (c != 0) return descending ? -c : c;
        }
        return 0;
    }
    bool operator()(const record& x, const record& y) const { return cmp(x, y) < 0; }
};

TEST(Sortmat, RandomTablesAgreeWithStdSort) {
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 300; ++trial) {
        const int nfields = 1 + static_cast<int>(rng() % 5);
        const int nrec = static_cast<int>(rng() % 200);
        const int range = 1 + static_cast<int>(rng() % 20);  // small ranges make many ties
        std::vector<record> recs(nrec, record(nfields));
        for (record& r : recs) {
            for (int32_t& w : r) {
                const int v = static_cast<int>(rng() % range) - range / 2;
                switch (rng() % 3) {
                    case 0:
                        // Integers spaced so that every word is also an ordinary real (no NaN
                        // or denormal patterns, which would make the reference order unsound).
                        w = v * (1 << 24);
                        break;
                    case 1:
                        w = word_of(0.5f * static_cast<float>(v) + 0.25f);
                        break;
                    default: {
                        const char s[5] = {static_cast<char>('A' + v + range), ' ',
                                           static_cast<char>(rng() % 2 ? 'a' : '~'), 'x', 0};
                        w = word_of(s);
                    }
                }
            }
        }
        key_less less;
        const int nkeys = static_cast<int>(rng() % 4);
        for (int k = 0; k < nkeys; ++k) {
            less.keys.push_back(1 + static_cast<int32_t>(rng() % nfields));
            less.types += "iar"[rng() % 3];
        }
        less.descending = rng() % 2;

        Mat<int32_t> t = make_table(recs, nfields);
        Vec<int32_t> keys;
        for (int32_t k : less.keys) keys.raw().push_back(k);
        sortmat(t, keys, std::nullopt, less.descending ? "d" : "a", less.types);
        const std::vector<record> got = records_of(t);

        std::vector<record> want = recs;
        std::sort(want.begin(), want.end(), less);
        auto key_words = [&](const std::vector<record>& v) {
            std::vector<record> out;
            for (const record& r : v) {
                record k;
                for (int32_t f : less.keys) k.push_back(r[f - 1]);
                out.push_back(k);
            }
            return out;
        };
        ASSERT_EQ(key_words(got), key_words(want))
            << "trial " << trial << " types " << less.types << " desc " << less.descending;
        std::vector<record> a = got, b = recs;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        ASSERT_EQ(a, b) << "trial " << trial << ": not a permutation of the records";
    }
}

// Records 1..n with field 1 the key and field 2 the original position.
Mat<int32_t> keyed_table(const std::vector<int32_t>& key) {
    Mat<int32_t> t(2, static_cast<int64_t>(key.size()));
    for (int64_t r = 1; r <= t.cols(); ++r) {
        t(1, r) = key[r - 1];
        t(2, r) = static_cast<int32_t>(r);
    }
    return t;
}

void expect_sorted_permutation(const Mat<int32_t>& t, const std::vector<int32_t>& key) {
    std::vector<char> seen(key.size() + 1, 0);
    for (int64_t r = 1; r <= t.cols(); ++r) {
        ASSERT_EQ(t(1, r), key[t(2, r) - 1]) << "record " << r << " was torn apart";
        ASSERT_FALSE(seen[t(2, r)]) << "record " << t(2, r) << " appears twice";
        seen[t(2, r)] = 1;
        if (r > 1) {
            ASSERT_LE(t(1, r - 1), t(1, r)) << "at record " << r;
        }
    }
}

TEST(Sortmat, LargeOrderedAndConstantTablesComplete) {
    const int n = 100000;
    std::vector<int32_t> up(n), down(n), same(n, 7);
    for (int k = 0; k < n; ++k) {
        up[k] = k;
        down[k] = n - k;
    }
    for (const auto* key : {&up, &down, &same}) {
        Mat<int32_t> t = keyed_table(*key);
        sortmat(t, Vec<int32_t>{1});
        expect_sorted_permutation(t, *key);
    }
}

// A table on which every partition of (l, r) puts the two largest keys of the segment into a
// pushed right part (r-1, r) and continues on (l, r-2): about n/2 segments pend at once. The
// keys are assigned by following the positions that such partitions visit: the largest key
// at r, the second largest at the middle, which the partition exchanges with r-1. From about
// 105 records on, more than 50 segments pend.
std::vector<int32_t> deep_stack_keys(int n) {
    std::vector<int> label(n + 1);  // label[p]: the original position of the record now at p
    for (int p = 1; p <= n; ++p) label[p] = p;
    std::vector<int32_t> key(n + 1, 0);
    int32_t top = n;
    int l = 1, r = n;
    while (r - l >= 3) {
        const int m = (l + r) / 2;
        key[label[r]] = top--;
        key[label[m]] = top--;
        std::swap(label[m], label[r - 1]);
        r -= 2;
    }
    for (int p = l; p <= r; ++p) key[label[p]] = top--;
    return std::vector<int32_t>(key.begin() + 1, key.end());
}

// Keys that rise and then fall (an organ pipe): the middle pivot is near the top of every
// segment, and the pending segments pile up by the hundreds already for a thousand records.
std::vector<int32_t> organ_pipe_keys(int n) {
    std::vector<int32_t> key(n);
    for (int k = 0; k < n; ++k) key[k] = std::min(k, n - k);
    return key;
}

TEST(Sortmat, TablesWithManyPendingSegmentsComplete) {
    for (const std::vector<int32_t>& key :
         {deep_stack_keys(60), deep_stack_keys(107), deep_stack_keys(3001), organ_pipe_keys(200),
          organ_pipe_keys(5000)}) {
        Mat<int32_t> t = keyed_table(key);
        sortmat(t, Vec<int32_t>{1});
        expect_sorted_permutation(t, key);
    }
}

TEST(SplitWords, WordsAtBlanksOnly) {
    struct row {
        std::string text;
        std::vector<std::string> words;
    } rows[] = {
        {"chr_pos count", {"chr_pos", "count"}},
        {"a bb", {"a", "bb"}},
        {"  c  ", {"c"}},
        {" ", {}},
        {"", {}},
        {"x\ty z", {"x\ty", "z"}},  // a tab is no separator
        {"   lead   and    trail   ", {"lead", "and", "trail"}},
    };
    for (const row& c : rows) {
        Vec<std::string> words(20, std::string(50, '#'));
        int32_t count = -1;
        split_words(c.text, words, count);
        ASSERT_EQ(count, static_cast<int32_t>(c.words.size())) << c.text;
        for (int32_t k = 1; k <= count; ++k) EXPECT_EQ(words(k), fit(c.words[k - 1], 50));
        if (count < 20) {
            EXPECT_EQ(words(count + 1), std::string(50, '#'));  // untouched
        }
    }

    // Words are cut to the element length; words beyond the array are dropped.
    Vec<std::string> words(2, std::string(3, ' '));
    int32_t count = 0;
    split_words("alpha be gamma", words, count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(words(1), "alp");
    EXPECT_EQ(words(2), "be ");
}

TEST(CpuSeconds, ReadingsDoNotGoBack) {
    const float t0 = cpu_seconds2();
    volatile double s = 0;
    for (int k = 0; k < 20000000; ++k) s = s + 1e-9 * k;
    const float t1 = cpu_seconds2();
    EXPECT_GE(t0, 0.0f);
    EXPECT_GE(t1 - t0, 0.0f);
    EXPECT_GT(t1, 0.0f);
}

}  // namespace
}  // namespace quarnel
