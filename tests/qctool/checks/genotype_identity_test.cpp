// Identity kernels: every storage at 1 and 4 threads gives, as a set, the pairs and counts of
// plink1.9 --genome full (IBS2 and IBS0+IBS1+IBS2, tests/tools/qc_identity_plink.sh and .out)
// and of a brute-force comparison across two sets; line layout, threshold and letter statuses;
// the same file at every thread count; failed allocations and writes reach the caller.
#include "qctool/checks/genotype_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "base/units.h"
#include "genotypes/kernels/genotype_codes.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Animals 2 and 5 are one sample with two differences; animal 8 has no called genotype.
const std::vector<std::string> fixture_lines = {
    "201212010001222250251005", "220202202251121002022251", "122202551022120225552020",
    "110202002211022202202522", "220002202251121005022251", "221221120222155222211110",
    "220111100555025121022500", "555555555555555555555555"};

// plink1.9 --genome full: first and second animal, IBS0, IBS1, IBS2 (pairs with animal 8 have
// nothing compared and are left out).
const int plink_pairs[][5] = {{1, 2, 8, 6, 5},  {1, 3, 4, 7, 6}, {1, 4, 5, 7, 8}, {1, 5, 8, 6, 4},
                              {1, 6, 4, 8, 7},  {1, 7, 3, 8, 5}, {2, 3, 5, 5, 7}, {2, 4, 4, 5, 12},
                              {2, 5, 1, 0, 20}, {2, 6, 6, 8, 6}, {2, 7, 2, 8, 8}, {3, 4, 5, 5, 8},
                              {3, 5, 6, 5, 6},  {3, 6, 2, 7, 8}, {3, 7, 2, 7, 5}, {4, 5, 5, 5, 10},
                              {4, 6, 5, 11, 5}, {4, 7, 6, 8, 5}, {5, 6, 7, 8, 4}, {5, 7, 2, 7, 8},
                              {6, 7, 2, 9, 7}};

using pair_line = std::tuple<int, int, int, int>;  // i, j, matches, compared

struct storages {
    int32_t n = 8, m = 24;
    Mat<double> real{8, 24};  // animals x markers
    Mat<int8_t> bytes{24, 8};
    Mat<int32_t> p32{2, 8};
    Mat<int64_t> p64{1, 8};
    storages() {
        for (int32_t j = 1; j <= n; ++j) {
            Vec<genotype_code> codes(m);
            for (int32_t k = 1; k <= m; ++k) {
                codes(k) = static_cast<genotype_code>(fixture_lines[j - 1][k - 1] - '0');
                real(j, k) = codes(k);
                bytes(k, j) = codes(k);
            }
            pack_genotypes_32(m, codes, 2, strided_ref<int32_t>(p32.col(j)));
            pack_genotypes_64(m, codes, 1, strided_ref<int64_t>(p64.col(j)));
        }
    }
};

enum class kernel { real64, int8, k32, k64, k32_v1 };

// Runs one kernel on columns first..last of the second set (mode 'D') or the whole set ('S').
std::vector<std::string> run(kernel k, const storages& s, char mode, double threshold,
                             int32_t threads, int64_t& pairs, int32_t& status, int32_t lo = 1,
                             int32_t hi = 8, char orientation = 0) {
    const std::string file = testing::scratch_folder("qc") + "/pairs.txt";
    open_unit(91, file, open_options{file_status::replace});
    const int32_t cnt = hi - lo + 1;
    switch (k) {
        case kernel::real64: {
            MatRef<const double> a = s.real.ref();
            MatRef<const double> b{s.real.data() + (lo - 1), cnt, s.m, s.real.ld()};
            QC_CHECK_GENOMIC_IDENTITY_KERNEL_REAL64(a, mode == 'S' ? a : b,
                                                    orientation ? orientation : 'N', mode,
                                                    threshold, pairs, 91, status, threads);
            break;
        }
        case kernel::int8: {
            MatRef<const int8_t> a = s.bytes.ref();
            MatRef<const int8_t> b{s.bytes.col(lo), s.m, cnt, s.m};
            QC_CHECK_GENOMIC_IDENTITY_KERNEL_INT8(a, mode == 'S' ? a : b,
                                                  orientation ? orientation : 't', mode, threshold,
                                                  pairs, 91, status, threads);
            break;
        }
        case kernel::k32:
        case kernel::k32_v1: {
            MatRef<const int32_t> a = s.p32.ref();
            MatRef<const int32_t> b{s.p32.col(lo), 2, cnt, 2};
            auto f = k == kernel::k32 ? QC_CHECK_GENOMIC_IDENTITY_KERNEL_32
                                      : QC_CHECK_GENOMIC_IDENTITY_KERNEL_32_V1;
            f(a, mode == 'S' ? a : b, orientation ? orientation : 'T', mode, threshold, pairs, 91,
              status, threads);
            break;
        }
        case kernel::k64: {
            MatRef<const int64_t> a = s.p64.ref();
            MatRef<const int64_t> b{s.p64.col(lo), 1, cnt, 1};
            QC_CHECK_GENOMIC_IDENTITY_KERNEL_64(a, mode == 'S' ? a : b,
                                                orientation ? orientation : 'T', mode, threshold,
                                                pairs, 91, status, threads);
            break;
        }
    }
    close_unit(91);
    std::vector<std::string> lines;
    std::istringstream in(testing::read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::set<pair_line> parse(const std::vector<std::string>& lines) {
    std::set<pair_line> out;
    for (const std::string& l : lines) {
        EXPECT_EQ(l.size(), 48u) << l;
        std::istringstream in(l);
        int i, j, e, c;
        in >> i >> j >> e >> c;
        out.insert({i, j, e, c});
    }
    return out;
}

const kernel all_kernels[] = {kernel::real64, kernel::int8, kernel::k32, kernel::k64,
                              kernel::k32_v1};

TEST(GenotypeIdentity, WithinOneSetEqualsPlinkGenome) {
    std::set<pair_line> expected;
    for (const auto& p : plink_pairs) expected.insert({p[0], p[1], p[4], p[2] + p[3] + p[4]});
    const storages s;
    for (kernel k : all_kernels) {
        for (int32_t threads : {1, 4}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(k)) + " threads " +
                         std::to_string(threads));
            int64_t pairs = -1;
            int32_t status = -9;
            const auto lines = run(k, s, 'S', -1.0, threads, pairs, status);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(pairs, 21);
            EXPECT_EQ(parse(lines), expected);
        }
    }
}

TEST(GenotypeIdentity, AcrossTwoSetsEqualsBruteForce) {
    const storages s;
    // brute force: animals 1..8 against animals 4..7 of the same file, threshold 0.5
    std::set<pair_line> expected;
    for (int i = 1; i <= 8; ++i) {
        for (int j = 4; j <= 7; ++j) {
            int e = 0, c = 0;
            for (int k = 0; k < 24; ++k) {
                const char a = fixture_lines[i - 1][k], b = fixture_lines[j - 1][k];
                if (a == '5' || b == '5') continue;
                ++c;
                e += a == b;
            }
            if (c > 0 && static_cast<double>(e) / c > 0.5) expected.insert({i, j - 3, e, c});
        }
    }
    ASSERT_GT(expected.size(), 3u);
    for (kernel k : all_kernels) {
        for (int32_t threads : {1, 4}) {
            int64_t pairs = -1;
            int32_t status = -9;
            const auto lines = run(k, s, 'd', 0.5, threads, pairs, status, 4, 7);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(pairs, static_cast<int64_t>(expected.size()));
            EXPECT_EQ(parse(lines), expected);
        }
    }
}

TEST(GenotypeIdentity, LineLayoutThresholdAndOrder) {
    const storages s;
    int64_t pairs = 0;
    int32_t status = 0;
    // 20 of 21 passes 0.9; a threshold of exactly 20/21 does not report the pair
    EXPECT_EQ(run(kernel::k32, s, 'S', 0.9, 1, pairs, status),
              std::vector<std::string>{"         2         5        20        21 0.95238"});
    EXPECT_TRUE(run(kernel::real64, s, 'S', 20.0 / 21.0, 1, pairs, status).empty());
    EXPECT_EQ(pairs, 0);
    // one thread: sorted by i, then j
    const auto lines = run(kernel::int8, s, 'S', -1.0, 1, pairs, status);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

// pack32 columns of `animals` random animals of `markers` codes (one in ten missing); animals
// past `called` have no called code.
Mat<int32_t> random_pack32(int32_t animals, int32_t markers, uint32_t seed,
                           int32_t called = INT32_MAX) {
    const int32_t words = (markers - 1) / 16 + 1;
    std::mt19937 rng(seed);
    Mat<int32_t> g(words, animals, 0);
    Vec<genotype_code> codes(markers);
    for (int32_t j = 1; j <= animals; ++j) {
        for (int32_t k = 1; k <= markers; ++k) {
            const uint32_t r = rng() % 10;
            codes(k) = static_cast<genotype_code>(j > called || r == 9 ? 5 : r % 3);
        }
        pack_genotypes_32(markers, codes, words, strided_ref<int32_t>(g.col(j)));
    }
    return g;
}

// The bytes the 32-bit kernel writes for `a` against `b` (or within `a`, mode 'S').
std::string pack32_pairs(const Mat<int32_t>& a, const Mat<int32_t>& b, char mode, double threshold,
                         int32_t threads, int64_t& pairs) {
    const std::string file = testing::scratch_folder("qc") + "/pairs32.txt";
    open_unit(92, file, open_options{file_status::replace});
    int32_t status = -9;
    QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(a.ref(), mode == 'S' ? a.ref() : b.ref(), 'T', mode,
                                        threshold, pairs, 92, status, threads);
    close_unit(92);
    EXPECT_EQ(status, 0);
    return testing::read_file(file);
}

// The file is the same bytes at every thread count, its lines in the order of i, then j: within
// one set of 150 animals, and across a second set longer than one batch of rows holds (the rows
// then go through several teams, each written before the next starts).
TEST(GenotypeIdentity, FileIsTheSameAtEveryThreadCount) {
    struct order_case {
        const char* name;
        Mat<int32_t> a, b;
        char mode;
        double threshold;
    };
    std::vector<order_case> cases;
    cases.push_back({"within", random_pack32(150, 40, 5), {}, 'S', 0.4});
    // 2^21 + 5 second animals, the first 6 called: a batch holds one row a thread
    cases.push_back(
        {"across", random_pack32(7, 16, 6), random_pack32((1 << 21) + 5, 16, 7, 6), 'D', 0.2});
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        int64_t pairs1 = -1;
        const std::string one = pack32_pairs(c.a, c.b, c.mode, c.threshold, 1, pairs1);
        std::istringstream in(one);
        std::vector<pair_line> order;
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            int i, j, e, n;
            f >> i >> j >> e >> n;
            order.push_back({i, j, e, n});
        }
        ASSERT_EQ(static_cast<int64_t>(order.size()), pairs1);
        ASSERT_GT(pairs1, 10);
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
        for (const int32_t threads : {2, 3, 4, 7}) {
            int64_t pairs = -1;
            EXPECT_EQ(pack32_pairs(c.a, c.b, c.mode, c.threshold, threads, pairs), one)
                << threads << " threads";
            EXPECT_EQ(pairs, pairs1);
        }
    }
}

// A refused allocation on the comparing threads reaches the caller as std::bad_alloc, on every
// thread or on one, at one thread and at four: each row with a reported pair allocates.
TEST(GenotypeIdentity, FailedAllocationOnTheThreadsReachesTheCaller) {
    const storages s;
    struct failure_case {
        kernel k;
        int32_t threads;
        int thread;  // the refused thread, -1 every thread
    };
    const std::vector<failure_case> cases = {{kernel::k32, 1, -1},
                                             {kernel::k32, 4, -1},
                                             {kernel::k32, 4, 1},
                                             {kernel::real64, 4, 2},
                                             {kernel::k64, 3, -1}};
    for (const failure_case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.k)) + " threads " +
                     std::to_string(c.threads) + " refused " + std::to_string(c.thread));
        open_unit(93, testing::scratch_folder("qc") + "/refused.txt",
                  open_options{file_status::replace});
        int64_t pairs = -1;
        int32_t status = -9;
        {
            testing::failing_region_allocations refuse(c.thread);
            if (c.k == kernel::real64) {
                EXPECT_THROW(
                    QC_CHECK_GENOMIC_IDENTITY_KERNEL_REAL64(s.real.ref(), s.real.ref(), 'N', 'S',
                                                            -1.0, pairs, 93, status, c.threads),
                    std::bad_alloc);
            } else if (c.k == kernel::k64) {
                EXPECT_THROW(
                    QC_CHECK_GENOMIC_IDENTITY_KERNEL_64(s.p64.ref(), s.p64.ref(), 'T', 'S', -1.0,
                                                        pairs, 93, status, c.threads),
                    std::bad_alloc);
            } else {
                EXPECT_THROW(
                    QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(s.p32.ref(), s.p32.ref(), 'T', 'S', -1.0,
                                                        pairs, 93, status, c.threads),
                    std::bad_alloc);
            }
            EXPECT_GT(refuse.refused(), 0);
        }
        close_unit(93);
    }
}

// A write that fails (a full device) stops the run with the unit's message instead of ending
// the process from inside the threads: 210 animals give more lines than the unit buffers.
TEST(GenotypeIdentity, FailedWriteStopsTheRun) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const Mat<int32_t> g = random_pack32(210, 16, 8);
    open_unit(94, "/dev/full");
    const testing::stop_result r = testing::run_captured([&] {
        int64_t pairs = -1;
        int32_t status = -9;
        QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(g.ref(), g.ref(), 'T', 'S', -1.0, pairs, 94, status, 4);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("write failed: No space left on device"), std::string::npos)
        << r.output;
    testing::run_captured([] { close_unit(94); });
}

TEST(GenotypeIdentity, RefusedLetters) {
    const storages s;
    struct Case {
        kernel k;
        char orientation, mode;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {kernel::real64, 'X', 'S', -1}, {kernel::k32, 'N', 'S', -1},    {kernel::k64, 'n', 'D', -1},
        {kernel::int8, 'T', 'Q', -2},   {kernel::k32_v1, 'X', 'Q', -2},
    };
    for (const Case& c : cases) {
        int64_t pairs = 99;
        int32_t status = 0;
        EXPECT_TRUE(run(c.k, s, c.mode, -1.0, 1, pairs, status, 1, 8, c.orientation).empty());
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(pairs, 0);
    }
    // an empty second set: nothing, status 0
    int64_t pairs = 99;
    int32_t status = 9;
    MatRef<const int32_t> a = s.p32.ref();
    MatRef<const int32_t> none{s.p32.data(), 2, 0, 2};
    open_unit(91, testing::scratch_folder("qc") + "/empty.txt", open_options{file_status::replace});
    QC_CHECK_GENOMIC_IDENTITY_KERNEL_32(a, none, 'T', 'D', -1.0, pairs, 91, status, 4);
    close_unit(91);
    EXPECT_EQ(pairs, 0);
    EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace quarnel
