// Packed genotype codes of the APY module: the encode/decode table, the centring decoders and
// the centred value table; frequencies and denominators against numpy across the thread
// threshold (numbers from tests/tools/apy_packed_reference.py).
#include "genomic/apy/apy_packed_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/runtime.h"
#include "genomic/apy/apy_packed_stats.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// One input and the words it must pack to. Each marker takes two bits, the first marker in the
// lowest ones, so a 32-bit word holds 16 markers and a 64-bit word 32.
struct code_case {
    std::vector<int32_t> g;
    std::vector<uint32_t> w32;  // expected words
    std::vector<uint64_t> w64;
};

std::vector<int32_t> rep(int n, int32_t v) { return std::vector<int32_t>(size_t(n), v); }
// Takes a by value, so the caller's vector is not extended.
std::vector<int32_t> cat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ApyPackedCodes, EncodeDecodeTable) {
    // The codes are 10 for genotype 0, 11 for 1, 01 for 2 and 00 for anything else. Genotypes 0,
    // 1, 2, 5 give 2 + (3 << 2) + (1 << 4) + 0 = 30 = 0x1E. Lengths 16, 17, 32 and 33 stand on
    // both sides of the word limits, and an empty input still takes one zero word.
    const std::vector<code_case> cases = {
        {{0, 1, 2, 5}, {0x1Eu}, {0x1Eu}},
        {rep(16, 1), {0xFFFFFFFFu}, {0xFFFFFFFFull}},
        {rep(16, 0), {0xAAAAAAAAu}, {0xAAAAAAAAull}},
        {rep(16, 2), {0x55555555u}, {0x55555555ull}},
        {cat(rep(16, 1), {2}), {0xFFFFFFFFu, 0x1u}, {0x1FFFFFFFFull}},
        {rep(32, 0), {0xAAAAAAAAu, 0xAAAAAAAAu}, {0xAAAAAAAAAAAAAAAAull}},
        {cat(rep(32, 1), {0}), {0xFFFFFFFFu, 0xFFFFFFFFu, 0x2u}, {~0ull, 0x2ull}},
        {{3, 4, 1}, {0x30u}, {0x30u}},
        {{}, {0u}, {0u}},
    };
    for (const auto& c : cases) {
        const int32_t n = int32_t(c.g.size());
        SCOPED_TRACE(n);
        std::vector<int8_t> g1(c.g.begin(), c.g.end());
        // One word more than needed, filled with a marker value, shows whether an encoder writes
        // past its last word.
        std::vector<uint32_t> a(c.w32.size() + 1, 0xDEADBEEFu), b = a;
        std::vector<uint64_t> a64(c.w64.size() + 1, 7), b64 = a64;
        encode_packed_genotypes32(strided_ref<uint32_t>(a.data()), 0,
                                  strided_ref<const int32_t>(c.g.data()), n);
        encode_packed_genotypes32_i1(strided_ref<uint32_t>(b.data()), 0,
                                     strided_ref<const int8_t>(g1.data()), n);
        encode_packed_genotypes64(strided_ref<uint64_t>(a64.data()), 0,
                                  strided_ref<const int32_t>(c.g.data()), n);
        encode_packed_genotypes64_i1(strided_ref<uint64_t>(b64.data()), 0,
                                     strided_ref<const int8_t>(g1.data()), n);
        for (size_t k = 0; k < c.w32.size(); ++k) EXPECT_EQ(a[k], c.w32[k]) << k;
        for (size_t k = 0; k < c.w64.size(); ++k) EXPECT_EQ(a64[k], c.w64[k]) << k;
        EXPECT_EQ(a.back(), 0xDEADBEEFu);  // nothing past the word count
        // Input as 4-byte and as 1-byte integers must pack to the same words. The comparison
        // includes the extra word, so it covers the end of b as well.
        EXPECT_EQ(a, b);
        EXPECT_EQ(a64, b64);
        // The empty case expects 1 here, not 0, so callers can size a buffer from this count
        // without a special case.
        EXPECT_EQ(packed_words32(n), int32_t(c.w32.size()));

        // Decoding gives the input back with 3 and 4 as 5 and writes entries 1..n only.
        std::vector<int32_t> want(c.g);
        for (auto& v : want) v = (v == 3 || v == 4) ? 5 : v;
        // The spare last entry and the fill of -9, which no code decodes to, reveal a write past
        // marker n.
        std::vector<int32_t> d32(size_t(n) + 1, -9), d64(size_t(n) + 1, -9);
        std::vector<int8_t> i1(size_t(n) + 1, -9), i64(size_t(n) + 1, -9);
        std::vector<double> r8(size_t(n) + 1, -9.0);
        decode_packed_genotypes32(strided_ref<const uint32_t>(a.data()), 0,
                                  strided_ref<int32_t>(d32.data()), n);
        decode_packed_genotypes64(strided_ref<const uint64_t>(a64.data()), 0,
                                  strided_ref<int32_t>(d64.data()), n);
        decode_packed_genotypes32_i1(strided_ref<const uint32_t>(a.data()), 0,
                                     strided_ref<int8_t>(i1.data()), n);
        decode_packed_genotypes64_i1(strided_ref<const uint64_t>(a64.data()), 0,
                                     strided_ref<int8_t>(i64.data()), n);
        // The real decoder is given the number of words as well as the number of markers; the next
        // test shows what happens when the words are too few.
        decode_packed_genotypes32_r8(strided_ref<const uint32_t>(a.data()), packed_words32(n),
                                     strided_ref<double>(r8.data()), n);
        for (int32_t k = 0; k < n; ++k) {
            EXPECT_EQ(d32[k], want[k]);
            EXPECT_EQ(d64[k], want[k]);
            EXPECT_EQ(i1[k], want[k]);
            EXPECT_EQ(i64[k], want[k]);
            EXPECT_EQ(r8[k], double(want[k]));
        }
        EXPECT_EQ(d32[n], -9);
        EXPECT_EQ(i64[n], -9);
        EXPECT_EQ(r8[n], -9.0);
    }
}

TEST(ApyPackedCodes, StridedInputAndShortRealDecode) {
    // Every second element of a vector, and the real decoder told of one word only.
    std::vector<int32_t> g(40, 9);
    for (int k = 0; k < 20; ++k) g[2 * k] = k % 3;
    // 20 markers need two words, 16 in the first and 4 in the second.
    std::vector<uint32_t> w(2);
    encode_packed_genotypes32(strided_ref<uint32_t>(w.data()), 0,
                              strided<const int32_t>(g.data(), 2), 20);
    std::vector<double> r(20, -1.0);
    // One word covers 16 markers, so the decoder must stop there although 20 are asked for, and
    // leave entries 16 to 19 at -1.
    decode_packed_genotypes32_r8(strided_ref<const uint32_t>(w.data()), 1,
                                 strided_ref<double>(r.data()), 20);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(r[k], double(k % 3));
    for (int k = 16; k < 20; ++k) EXPECT_EQ(r[k], -1.0);
    std::vector<int32_t> back(40, -1);
    decode_packed_genotypes32(strided_ref<const uint32_t>(w.data()), 0,
                              strided<int32_t>(back.data(), 2), 20);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(back[2 * k], k % 3);
    // An element between two strided ones must keep its fill.
    EXPECT_EQ(back[1], -1);
}

TEST(ApyPackedCodes, CentredDecoders) {
    // Markers 1..4 hold codes 11, 10, 01, 00 (genotypes 1, 0, 2, missing); the bits above
    // marker 4 are set and must change nothing.
    const uint32_t word = 0x1Bu | 0xFFFFFF00u;
    std::vector<int8_t> codes(4);
    decode_packed_genotypes32_i1(strided_ref<const uint32_t>(&word), 0,
                                 strided_ref<int8_t>(codes.data()), 4);
    EXPECT_EQ(codes, (std::vector<int8_t>{1, 0, 2, 5}));

    const double s = 1.5;
    const std::vector<double> c = {0.4, 0.9, 1.3, 0.7}, w = {2.0, 0.5, 3.0, 4.0};
    // Genotype minus centre, times the scale: 0.9, -1.35, 1.05. A missing marker gives exactly 0,
    // whatever its centre, so it adds nothing to a product or to the sum of squares.
    const std::vector<double> want = {(1 - 0.4) * s, (0 - 0.9) * s, (2 - 1.3) * s, 0.0};
    // The fifth entry is there to catch a write past marker 4.
    std::vector<double> z(5, 99.0), zw(5, 99.0), z64(5, 99.0);
    double ss = -1, ssw = -1, ss64 = -1;
    // Widening fills the upper half with zeros, so the 64-bit decoder sees the same four markers
    // and the same set bits above them.
    const uint64_t word64 = word;
    decode_centred_genotypes32(strided_ref<const uint32_t>(&word), 0, 4, missing_code_factors(s),
                               strided_ref<const double>(c.data()), strided_ref<double>(z.data()),
                               ss);
    decode_centred_weighted_genotypes32(
        strided_ref<const uint32_t>(&word), 0, 4, missing_code_factors(s),
        strided_ref<const double>(c.data()), strided_ref<const double>(w.data()),
        strided_ref<double>(zw.data()), ssw);
    decode_centred_genotypes64(strided_ref<const uint64_t>(&word64), 0, 4, missing_code_factors(s),
                               strided_ref<const double>(c.data()), strided_ref<double>(z64.data()),
                               ss64);
    // Added up in marker order, because the sums are compared exactly and another order could
    // round differently.
    double plain = 0.0, weighted = 0.0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(z[k], want[k]) << k;
        EXPECT_EQ(z64[k], want[k]) << k;
        // Allows a few units in the last place, since the decoder may multiply centre, scale and
        // weight in another order.
        EXPECT_DOUBLE_EQ(zw[k], want[k] * w[k]) << k;
        plain += want[k] * want[k];
        // This is the square of the weighted value, with the products grouped to round as the
        // decoder does. For marker 1 it is 2 * (2 * 0.81) = 3.24 = 1.8 * 1.8.
        weighted += w[k] * (w[k] * (want[k] * want[k]));
    }
    EXPECT_EQ(z[4], 99.0);
    EXPECT_EQ(ss, plain);  // the sum in marker order, exactly
    EXPECT_EQ(ss64, plain);
    EXPECT_EQ(ssw, weighted);

    // 17 markers: the second word gives marker 17 only; n = 0 writes nothing and gives 0.
    const uint32_t two[2] = {0xFFFFFFFFu, 0xFFFFFFF1u};  // marker 17: code 01 (two copies)
    // With a centre of 0.5 the values are 1 - 0.5 = 0.5 for markers 1 to 16 and 2 - 0.5 = 1.5 for
    // marker 17. They and their squares are exact in binary, so the sum 6.25 can be compared with
    // ==.
    std::vector<double> cz(17, 0.5), z17(18, 99.0);
    decode_centred_genotypes32(strided_ref<const uint32_t>(two), 0, 17, missing_code_factors(1.0),
                               strided_ref<const double>(cz.data()),
                               strided_ref<double>(z17.data()), ss);
    EXPECT_EQ(z17[15], 0.5);
    EXPECT_EQ(z17[16], 1.5);
    EXPECT_EQ(z17[17], 99.0);
    EXPECT_EQ(ss, 16 * 0.25 + 2.25);
    // ss still holds 6.25 from the call before, so the 0 checked below must come from this one,
    // while z17 has to keep its old values.
    decode_centred_genotypes32(strided_ref<const uint32_t>(two), 0, 0, missing_code_factors(1.0),
                               strided_ref<const double>(cz.data()),
                               strided_ref<double>(z17.data()), ss);
    EXPECT_EQ(ss, 0.0);
    EXPECT_EQ(z17[0], 0.5);
}

TEST(ApyPackedCodes, CentredValueTableAndPrint) {
    const std::vector<double> p = {0.5, 0.0, 1.0};
    // Each marker has four entries, 0 - 2p, 1 - 2p, 2 - 2p and 0 for missing. Three markers fill
    // 12, and the 13th keeps its 7 if the table ends where it should.
    std::vector<double> t(13, 7.0);
    centred_genotype_table(3, strided_ref<const double>(p.data()), strided_ref<double>(t.data()));
    // By marker: p = 0.5 gives -1, 0, 1; p = 0 gives 0, 1, 2; p = 1 gives -2, -1, 0; a 0 for
    // missing closes each group.
    EXPECT_EQ(t, (std::vector<double>{-1, 0, 1, 0, 0, 1, 2, 0, -2, -1, 0, 0, 7}));
    // No markers, so the table from the call before must be left as it is.
    centred_genotype_table(0, strided_ref<const double>(p.data()), strided_ref<double>(t.data()));
    EXPECT_EQ(t[0], -1.0);

    const uint32_t w = 0x1Eu;  // 0, 1, 2, missing
    // Prints one digit a marker after a leading blank, with 5 for the missing one.
    const auto r = testing::run_captured(
        [&] { print_packed_genotypes32(strided_ref<const uint32_t>(&w), 4); });
    EXPECT_EQ(r.output, " 0125\n");
}

// The genotype generator of tests/tools/apy_packed_reference.py.
Mat<int32_t> generated(int32_t animals, int32_t nm, uint64_t seed) {
    Mat<int32_t> X(nm, animals);
    // One sequence runs through all markers of animal 1, then animal 2 and so on. The loop order
    // is part of the data: swapping the loops would change X and break the match with the
    // reference numbers.
    uint64_t x = seed;
    for (int32_t a = 1; a <= animals; ++a) {
        for (int32_t j = 1; j <= nm; ++j) {
            // Unsigned arithmetic wraps modulo 2 to the 64th, which the generator relies on.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // Drops the low 33 bits, because the low bits of a generator of this kind repeat with
            // short periods.
            const uint64_t r = (x >> 33) % 10;
            // Out of ten draws, three give 0, four give 1, two give 2 and one gives missing. The
            // expected frequency is (4 + 2 * 2) / (2 * 9) = 0.444, close to the reference values
            // below.
            X(j, a) = r <= 2 ? 0 : r <= 6 ? 1 : r <= 8 ? 2 : 5;
        }
    }
    return X;
}

// Packs one animal to a column. 45 markers need packed_words32(45) = 3 rows, and the unused bits
// of the last word belong to no marker.
Mat<uint32_t> packed(const Mat<int32_t>& X) {
    const int32_t nm = int32_t(X.rows()), n = int32_t(X.cols());
    Mat<uint32_t> Mp(packed_words32(nm), n);
    for (int32_t a = 1; a <= n; ++a)
        encode_packed_genotypes32(strided_ref<uint32_t>(Mp.col(a)), 0,
                                  strided_ref<const int32_t>(X.col(a)), nm);
    return Mp;
}

TEST(ApyPackedStats, FrequenciesAndDenominatorsAcrossTheThreadThreshold) {
    // 5001 animals x 45 markers; marker 3 missing everywhere, marker 4 only 2 or missing.
    Mat<int32_t> X = generated(5001, 45, 7);
    for (int32_t a = 1; a <= 5001; ++a) {
        X(3, a) = 5;
        // Missing calls are kept, so the frequency of marker 4 comes from called animals alone and
        // must be exactly 1.
        if (X(4, a) != 5) X(4, a) = 2;
    }
    const Mat<uint32_t> Mp = packed(X);
    const std::vector<double> want_p = {
        0.44616240266963292,
        0.4488496761224034,
        0,
        1,
        0.44638514260446605,
        0.44392627137463914,
        0.43507512895267997,
        0.43804226918798667,
        0.4413870246085011,
        0.44551495016611298,
        0.4435393885293461,
        0.43933987511150757,
        0.44565217391304346,
        0.44048943270300334,
        0.43627669039145905,
        0.44445673821641957,
        0.44617784711388453,
        0.43722369584438547,
        0.44530029024335788,
        0.44103303037020614,
        0.44860956618464959,
        0.44012042818911684,
        0.43809735496777064,
        0.44406367455228829,
        0.44903182728689073,
        0.43892706716914209,
        0.4350935093509351,
        0.45840727595385983,
        0.45246517797921731,
        0.44133333333333336,
        0.45091753261109885,
        0.45057752110173255,
        0.44969886236894935,
        0.44483749723634758,
        0.44945324704307077,
        0.44035165813487648,
        0.44242289771466609,
        0.44238912413639403,
        0.44361984935755427,
        0.45288075033497099,
        0.43907007492287353,
        0.44715083798882682,
        0.44600000000000001,
        0.44108527131782943,
        0.44888249612746184,
    };
    const std::vector<double> want_d = {
        18.272824010122971,
        18.760561974362631,
        20.24265713800369,
        95554.319607555517,
    };
    const int64_t want_missing = 26975;
    const int saved = omp_max_threads();
    // The two sizes stand on either side of the thread threshold. The smaller run uses the first
    // 5000 animals of the same data.
    for (int32_t animals : {5001, 5000}) {
        std::vector<std::vector<double>> ps, ds;
        std::vector<int64_t> ms;
        for (int threads : {1, 8}) {
            omp_set_threads(threads);
            // Two entries more than animals, preset to -1, so that the zeros expected after the
            // last animal must have been written by the call.
            Vec<double> p(45), d(animals + 2, -1.0);
            int64_t missing = -1;
            // A view of the first columns of Mp without a copy. The leading dimension stays the
            // row count of Mp.
            const MatRef<const uint32_t> m{Mp.data(), Mp.rows(), animals, Mp.rows()};
            // The frequencies must come first, because the denominators are computed from p.
            COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(animals, 45, 0, m, strided_ref<double>(p));
            COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(animals, 45, 0, 5, m,
                                                   strided_ref<const double>(p),
                                                   strided_ref<double>(d), 0.0, missing);
            ps.emplace_back(p.data(), p.data() + 45);
            ds.emplace_back(d.data(), d.data() + d.size());
            ms.push_back(missing);
        }
        omp_set_threads(saved);
        // One and eight threads must agree exactly, with no tolerance.
        EXPECT_EQ(ps[0], ps[1]);
        EXPECT_EQ(ds[0], ds[1]);
        EXPECT_EQ(ms[0], ms[1]);
        EXPECT_EQ(ds[0][size_t(animals)], 0.0);  // entries after nanim are zeroed
        // The numpy numbers belong to 5001 animals; for 5000 the test stops at the agreement
        // between thread counts.
        if (animals != 5001) continue;
        EXPECT_EQ(ps[0][2], 0.0);
        EXPECT_EQ(ps[0][3], 1.0);
        for (int j = 0; j < 45; ++j) EXPECT_NEAR(ps[0][j], want_p[j], 1e-15) << j;
        double sum = 0.0;
        for (int a = 0; a < 5001; ++a) sum += ds[0][a];
        EXPECT_NEAR(ds[0][0], want_d[0], 1e-12);
        EXPECT_NEAR(ds[0][2500], want_d[1], 1e-12);
        EXPECT_NEAR(ds[0][5000], want_d[2], 1e-12);
        // A wider tolerance than for single animals, as the rounding of 5001 terms adds up in a
        // total near 95554.
        EXPECT_NEAR(sum, want_d[3], 1e-8);
        // Marker 3 alone gives 5001 of these; the other 21974 are about a tenth of the 44 * 5001
        // remaining calls.
        EXPECT_EQ(ms[0], want_missing);
    }
}

// A refused allocation of a thread's counts (at the threads' size of the animals, and below it,
// where the region runs on one thread) reaches the caller as std::bad_alloc; p is left as the
// caller gave it.
TEST(ApyPackedStats, FailedAllocationOfTheFrequencyCountsReachesTheCaller) {
    const Mat<uint32_t> Mp = packed(generated(5001, 45, 7));
    const int saved = omp_max_threads();
    // Four threads, so that a thread number 2 exists for the refusal below.
    omp_set_threads(4);
    for (int32_t animals : {5001, 3}) {
        for (int thread : {-1, 2}) {
            SCOPED_TRACE(std::to_string(animals) + " animals, thread " + std::to_string(thread));
            // -1 cannot be a frequency, so any entry the call writes before it fails can be seen.
            Vec<double> p(45, -1.0);
            const MatRef<const uint32_t> m{Mp.data(), Mp.rows(), animals, Mp.rows()};
            // The small size runs its region on one thread, so the refusal is aimed at thread 0
            // there; aimed at thread 2 it would have nothing to hit.
            testing::failing_region_allocations refuse(animals >= 5001 ? thread : 0);
            EXPECT_THROW(
                COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(animals, 45, 0, m, strided_ref<double>(p)),
                std::bad_alloc);
            // Confirms that the exception follows from a refusal that was really made.
            EXPECT_GT(refuse.refused(), 0);
            EXPECT_TRUE(p == Vec<double>(45, -1.0));
        }
    }
    omp_set_threads(saved);
}

TEST(ApyPackedStats, EdgeColumns) {
    // Animal 1 missing everywhere: floor 1e-8 and nsnp missing; animal 2 called everywhere:
    // the total; animal 3 = animal 2 except marker 2 missing. The 64-bit twin agrees and zeroes
    // its output past nsnp.
    const Mat<int32_t> X = [] {
        Mat<int32_t> m(3, 3);
        // Stored by columns, three markers for each animal: (5, 5, 5), (0, 1, 2) and (0, 5, 2).
        // The frequencies are 0 / 4 = 0, then 1 / 2 = 0.5 from animal 2 alone, then 4 / 4 = 1.
        const int32_t v[9] = {5, 5, 5, 0, 1, 2, 0, 5, 2};
        for (int k = 0; k < 9; ++k) m.data()[k] = v[k];
        return m;
    }();
    const Mat<uint32_t> Mp = packed(X);
    // Three markers fit in one 64-bit word, hence a single row.
    Mat<uint64_t> Mp64(1, 3);
    for (int32_t a = 1; a <= 3; ++a)
        encode_packed_genotypes64(strided_ref<uint64_t>(Mp64.col(a)), 0,
                                  strided_ref<const int32_t>(X.col(a)), 3);
    // p64 is longer than the three markers and preset to 9, which makes the zeroing past the last
    // marker visible.
    Vec<double> p(3), p64(5, 9.0), d(3), d64(3);
    int64_t m = 0, m64 = 0;
    COMPUTE_FREQ_WITH_PACKED_GENOTYPES32(3, 3, 1, Mp.ref(), strided_ref<double>(p));
    COMPUTE_FREQ_WITH_PACKED_GENOTYPES64(3, 3, 1, Mp64.ref(), strided_ref<double>(p64));
    EXPECT_EQ(p(1), 0.0);
    EXPECT_EQ(p(2), 0.5);
    EXPECT_EQ(p(3), 1.0);
    EXPECT_EQ(p64(1), 0.0);
    EXPECT_EQ(p64(2), 0.5);
    EXPECT_EQ(p64(4), 0.0);
    COMPUTE_DENOMY_WITH_PACKED_GENOTYPES32(3, 3, 1, 9, Mp.ref(), strided_ref<const double>(p),
                                           strided_ref<double>(d), 0.0, m);
    COMPUTE_DENOMY_WITH_PACKED_GENOTYPES64(3, 3, 1, 9, Mp64.ref(), strided_ref<const double>(p),
                                           strided_ref<double>(d64), 0.0, m64);
    EXPECT_EQ(d(1), 1e-8);
    EXPECT_EQ(d(2), 0.5);  // only marker 2 is polymorphic: 2 (0.5)(0.5)
    // Its called markers 1 and 3 have frequencies 0 and 1, so 2p(1 - p) is 0 for both and the
    // floor takes over, as for an animal without calls.
    EXPECT_EQ(d(3), 1e-8);
    // Three missing calls of animal 1 and one of animal 3.
    EXPECT_EQ(m, 4);
    EXPECT_EQ(d64(2), d(2));
    EXPECT_EQ(m64, 4);
}

}  // namespace
}  // namespace quarnel
