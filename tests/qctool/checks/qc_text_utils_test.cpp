// Line counts, skips, field splitting, random samples, companion sorts and genotype packing.
#include "qctool/checks/qc_text_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Both outputs start at -1, so the zero count for a missing file must have been written by the
// call. The missing file prints only the two heading lines, without a count or an elapsed time.
TEST(QcCountLine, PlainFiles) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/empty.txt", "");
    testing::write_file(dir + "/three.txt", "a\nb\nc");
    int32_t count = -1, status = -1;
    testing::stop_result r =
        testing::run_captured([&] { qc_count_line(dir + "/missing.txt", count, 1, status); });
    EXPECT_EQ(r.output, "\n* Counting lines of a file\n   file = " + dir + "/missing.txt\n");
    EXPECT_EQ(count, 0);
    // -1 whatever the cause, the status the driver's advice takes for a file it cannot open
    EXPECT_EQ(status, -1);
    // A directory is refused with the same status as a missing file.
    qc_count_line(dir, count, 0, status);
    EXPECT_EQ(status, -1);
    r = testing::run_captured([&] { qc_count_line(dir + "/empty.txt", count, 1, status); });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, 0);
    // Only the label of the elapsed time is matched, since its value changes from run to run.
    EXPECT_NE(r.output.find("   number of lines = 0\n   elapsed time = "), std::string::npos);
    r = testing::run_captured([&] { qc_count_line(dir + "/three.txt", count, 0, status); });
    // The text a, b, c has two newlines but counts as three lines: a last line without a newline
    // still counts.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(r.output, "");
    // Unit 10 must be free again after the counts, or a later open on that number could collide
    // with it.
    EXPECT_FALSE(unit_connected(10));
}

// The gzip counter differs from the plain one in two ways: it prints its zero count for a missing
// file too, and it reports an empty file as status -1, where the plain counter gives 0.
TEST(QcCountLine, GzipFiles) {
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/empty.txt", "");
    int32_t count = -1, status = 0;
    testing::stop_result r =
        testing::run_captured([&] { qc_count_gzip_line(dir + "/missing.gz", count, 1, status); });
    EXPECT_EQ(count, 0);
    EXPECT_EQ(status, -1);
    EXPECT_NE(r.output.find("* Counting lines of a (gzipped) text file"), std::string::npos);
    EXPECT_NE(r.output.find("   number of lines = 0"), std::string::npos);
    qc_count_gzip_line(dir + "/empty.txt", count, 0, status);
    EXPECT_EQ(status, -1);
    qc_count_gzip_line(std::string(QUARNEL_TEST_DATA) + "/mixed.txt.gz", count, 0, status);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(status, 0);
}

// Status 0 means the lines were skipped, 1 that the unit is not open in the form the function
// needs, and 2 that the file ended first.
TEST(QcSkipLines, Modes) {
    reset_units();
    const std::string dir = testing::scratch_folder("qc");
    testing::write_file(dir + "/f.txt", "h1\nh2\ndata\n");
    open_unit(20, dir + "/f.txt");
    int32_t status = -1;
    qc_skip_lines_stream(20, 1, status);
    // The refused call must leave the position alone: the next skip of two lines still starts at
    // h1 and ends in front of data.
    EXPECT_EQ(status, 1);
    qc_skip_lines_formatted(20, 2, status);
    EXPECT_EQ(status, 0);
    std::string line;
    read_line(20, line);
    EXPECT_EQ(line, "data");
    qc_skip_lines_formatted(20, 1, status);
    EXPECT_EQ(status, 2);
    close_unit(20);
    open_options stream;
    stream.form = file_form::unformatted;
    stream.access = file_access::stream;
    open_unit(21, dir + "/f.txt", stream);
    qc_skip_lines_formatted(21, 1, status);
    EXPECT_EQ(status, 1);
    qc_skip_lines_stream(21, 0, status);
    EXPECT_EQ(status, 0);
    qc_skip_lines_stream(21, 2, status);
    EXPECT_EQ(status, 0);
    char c = 0;
    read_bytes(21, &c, 1);
    // Two skipped lines of three bytes each leave the stream at byte 7, the d of data.
    EXPECT_EQ(c, 'd');
    qc_skip_lines_stream(21, 2, status);
    // After the d only "ata" and its newline remain, which is one line, so a skip of two runs into
    // the end of the file.
    EXPECT_EQ(status, 2);
    qc_skip_lines_stream(99, 1, status);
    EXPECT_EQ(status, 1);
    reset_units();
}

TEST(QcRandomSample, ReproducibleAndExact) {
    Vec<int32_t> mask(10, 0);
    qc_random_sample(mask, 10);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 10);
    // A request for more than the ten entries still gives ten ones, not an error or a write past
    // the mask.
    qc_random_sample(mask, 11);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 10);
    // The mask is full of ones here, so a count of three shows that old marks are cleared.
    qc_random_sample(mask, 3);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 3);
    Vec<int32_t> again(10, 0);
    qc_random_sample(again, 3);
    // A fresh mask gets the same sample, so the result depends neither on the old contents nor on
    // the calls made before.
    EXPECT_TRUE(std::equal(mask.begin(), mask.end(), again.begin()));
    // The three smallest of the generator's first ten outputs as signed integers (made by
    // tests/tools/xorshift128_sample.py from the published recurrence).
    std::vector<int32_t> chosen;
    for (int32_t i = 1; i <= 10; ++i)
        if (mask(i)) chosen.push_back(i);
    EXPECT_EQ(chosen, (std::vector<int32_t>{3, 6, 7}));
    qc_random_sample(mask, 0);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 1), 0);
}

TEST(QcQuicksort, PairTripleAndDeepInput) {
    Vec<int32_t> keys{3, 1, 2}, comp{10, 20, 30};
    // Bounds are 1-based and inclusive. Key 1 stood second, so its companion 20 comes first; key 3
    // takes 10 to the end.
    qc_quicksort_pair(1, 3, keys, comp);
    EXPECT_EQ(std::vector<int32_t>(keys.begin(), keys.end()), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<int32_t>(comp.begin(), comp.end()), (std::vector<int32_t>{20, 30, 10}));
    // Random keys with duplicates and negatives: sorted, companions follow their keys.
    std::mt19937 gen(7);
    const int32_t n = 5000;
    Vec<int32_t> k(n), c1(n), c2(n);
    for (int32_t i = 1; i <= n; ++i) {
        // The cast comes before the subtraction because the generator's values are unsigned. Keys
        // run from -100 to 99, so 5000 of them must repeat.
        k(i) = static_cast<int32_t>(gen() % 200) - 100;
        c1(i) = i;
        c2(i) = k(i) * 3;
    }
    const Vec<int32_t> original = k;
    qc_quicksort_triple(1, n, k, c1, c2);
    EXPECT_TRUE(std::is_sorted(k.begin(), k.end()));
    for (int32_t i = 1; i <= n; ++i) {
        // c1 holds each key's starting position, so looking it up in the untouched copy must give
        // the key back. The order among equal keys is left open.
        EXPECT_EQ(original(c1(i)), k(i));
        EXPECT_EQ(c2(i), 3 * k(i));
    }
    // Sorted input (the partition's worst case, quadratic in time) must not nest one call per
    // key.
    const int32_t big = 30000;
    Vec<int32_t> sorted(big), idx(big);
    for (int32_t i = 1; i <= big; ++i) sorted(i) = idx(i) = i;
    qc_quicksort_pair(1, big, sorted, idx);
    EXPECT_EQ(idx(big), big);
}

// Each genotype takes two bits, the first in the lowest: 0 becomes 2, 1 becomes 3, 2 becomes 1 and
// missing becomes 0. For 0, 1, 2, 5 that is 2 + 12 + 16 + 0 = 0x1E.
TEST(QcPack, Pack32Table) {
    auto pack = [](std::vector<int8_t> g) {
        Vec<int8_t> v(static_cast<int64_t>(g.size()));
        for (std::size_t i = 0; i < g.size(); ++i) v(static_cast<int64_t>(i) + 1) = g[i];
        const int32_t n = static_cast<int32_t>(g.size());
        // One word holds 16 genotypes, so 16 need one word and 17 need two. The nonzero fill shows
        // whether the unused high bits are cleared, and with no genotypes whether the word is left
        // alone.
        Vec<uint32_t> w(n > 0 ? (n - 1) / 16 + 1 : 1, 0xDEADBEEFu);
        qc_pack_genotypes_pack32(n, v, w);
        return std::vector<uint32_t>(w.begin(), w.end());
    };
    EXPECT_EQ(pack({0, 1, 2, 5}), (std::vector<uint32_t>{0x1Eu}));
    EXPECT_EQ(pack(std::vector<int8_t>(16, 1)), (std::vector<uint32_t>{0xFFFFFFFFu}));
    std::vector<int8_t> g17(17, 0);
    g17[16] = 1;
    EXPECT_EQ(pack(g17), (std::vector<uint32_t>{0xAAAAAAAAu, 0x3u}));
    EXPECT_EQ(pack(std::vector<int8_t>(32, 2)), (std::vector<uint32_t>{0x55555555u, 0x55555555u}));
    // 8, 9 and 10 pack like 0, 1 and 2; 3, 4, 7 and -1 like missing.
    EXPECT_EQ(pack({8, 9, 10, 3, 4, 7, -1, 2}), (std::vector<uint32_t>{0x401Eu}));
    EXPECT_EQ(pack({}), (std::vector<uint32_t>{0xDEADBEEFu}));
    // The lowest byte is the first genotype, so this reads 0, 1, 2, 5 and then four zeros. The
    // result replaces the input in codes.
    uint64_t codes = 0x0000000005020100ull, valid = 0;
    qc_pack_eight_genotypes(codes, valid);
    EXPECT_EQ(codes, 0xAA1Eu);  // bytes 5 to 8 hold code 0
    // Each usable genotype sets its byte to 3; the fourth, a missing one, leaves 0.
    EXPECT_EQ(valid, 0x0303030300030303ull);
}

TEST(QcUpperCase, OnlyLetters) {
    // The digit, the underscore and the trailing blanks stay, so the length does not change.
    EXPECT_EQ(qc_upper_case("chr_1 x  "), "CHR_1 X  ");
    EXPECT_TRUE(qc_true());
}

}  // namespace
}  // namespace quarnel
