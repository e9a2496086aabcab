// The word-at-a-time paths of the QC tool's genotype reading and marker counts, each against the
// plain code it stands for: the code check and packing against the byte loop and
// pack_genotypes_32, the one-pass marker counts against the column-by-column kernels, and the
// block line reader against the formatted unit's lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/units.h"
#include "genotypes/kernels/genotype_checks.h"
#include "genotypes/kernels/genotype_codes.h"
#include "qctool/checks/genotype_digits.h"
#include "qctool/checks/line_blocks.h"
#include "qctool/checks/packed_marker_counts.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Every character that is no code, at every position of a line longer than three words: the
// word loop and its tail must both see it.
TEST(QcGenotypeDigits, AnyCharacterOutsideTheCodesFailsTheLine) {
    const std::string good = "0123450123450123450123";
    ASSERT_TRUE(qc_all_codes_0_to_5(good.data(), good.size()));
    for (const char bad : {'6', '9', '/', ' ', '.', '-', ':', '\0', '\x80', '\xB0', 'p'}) {
        for (std::size_t at = 0; at < good.size(); ++at) {
            std::string line = good;
            line[at] = bad;
            EXPECT_FALSE(qc_all_codes_0_to_5(line.data(), line.size()))
                << "character " << static_cast<int>(static_cast<unsigned char>(bad)) << " at "
                << at;
            // the check reads only the n characters it is given
            EXPECT_TRUE(qc_all_codes_0_to_5(line.data(), at));
        }
    }
}

TEST(QcGenotypeDigits, PackingMatchesTheCodePacker) {
    std::mt19937 rng(7);
    for (const int32_t n : {1, 15, 16, 17, 31, 32, 33, 50, 257}) {
        std::string text(static_cast<std::size_t>(n), '0');
        Vec<genotype_code> codes(n);
        for (int32_t k = 0; k < n; ++k) {
            const int v = static_cast<int>(rng() % 6);
            text[static_cast<std::size_t>(k)] = static_cast<char>('0' + v);
            codes(k + 1) = static_cast<genotype_code>(v);
        }
        const int32_t words = (n - 1) / 16 + 1;
        Vec<int32_t> expected(words, -1), got(words, -1);
        pack_genotypes_32(n, codes, words, expected);
        qc_pack_code_digits_32(text.data(), n, got.data());
        for (int32_t w = 1; w <= words; ++w) EXPECT_EQ(got(w), expected(w)) << n << " word " << w;
    }
}

// Random pack32 columns over more markers than one block and more animals than a nibble
// counts (the first 16 markers heterozygous everywhere, so that a nibble kept too long
// overflows), with missing codes: calls, allele sums and heterozygotes as the kernels count them,
// with and without a marker and an animal selection, at one and at four threads.
TEST(QcPackedMarkerCounts, AgreeWithTheColumnKernelsAtEveryThreadCount) {
    const int32_t markers = 2100, animals = 47, words = (markers - 1) / 16 + 1;
    std::mt19937 rng(11);
    Mat<int32_t> g(words, animals, 0);
    Vec<genotype_code> codes(markers);
    for (int32_t j = 1; j <= animals; ++j) {
        for (int32_t k = 1; k <= markers; ++k) {
            const uint32_t r = rng() % 10;
            codes(k) = static_cast<genotype_code>(r < 3 ? 0 : r < 6 ? 1 : r < 9 ? 2 : 5);
            if (k <= 16) codes(k) = 1;  // every bit of the first word set in every column
        }
        pack_genotypes_32(markers, codes, words, strided_ref<int32_t>(g.col(j), 1, words));
    }
    Vec<int32_t> ref_called(markers, 0), ref_sum(markers, 0), ref_het(markers, 0);
    int32_t status = 0;
    ALLELE_COUNTS_32(g.ref(), 'T', ref_called, ref_sum, status);
    HETEROZYGOSITY_COUNTS_32(g.ref(), 'T', ref_het, status);

    Vec<int32_t> keep_marker(markers, 0), keep_animal(animals, 0);
    for (int32_t k = 1; k <= markers; ++k) keep_marker(k) = rng() % 4 != 0;
    for (int32_t j = 1; j <= animals; ++j) keep_animal(j) = rng() % 3 != 0;
    Vec<int32_t> ref2_called(markers, 0), ref2_sum(markers, 0);
    ALLELE_COUNTS2_32(g.ref(), 'T', keep_marker, keep_animal, ref2_called, ref2_sum, status);
    std::vector<uint32_t> keep(static_cast<std::size_t>(words), 0u);
    for (int32_t k = 1; k <= markers; ++k) {
        if (keep_marker(k))
            keep[static_cast<std::size_t>((k - 1) / 16)] |= 3u << (2 * ((k - 1) % 16));
    }
    const std::vector<int32_t> selected(keep_animal.data(), keep_animal.data() + animals);

    for (const int32_t threads : {1, 4}) {
        Vec<int32_t> called, sum, het;
        qc_packed_marker_counts(g.ref(), markers, {}, {}, threads, &called, &sum, &het);
        Vec<int32_t> called2, sum2;
        qc_packed_marker_counts(g.ref(), markers, keep, selected, threads, &called2, &sum2,
                                nullptr);
        for (int32_t k = 1; k <= markers; ++k) {
            ASSERT_EQ(called(k), ref_called(k)) << "marker " << k << ", " << threads;
            ASSERT_EQ(sum(k), ref_sum(k)) << "marker " << k << ", " << threads;
            ASSERT_EQ(het(k), ref_het(k)) << "marker " << k << ", " << threads;
            ASSERT_EQ(called2(k), ref2_called(k)) << "marker " << k << ", " << threads;
            ASSERT_EQ(sum2(k), ref2_sum(k)) << "marker " << k << ", " << threads;
        }
    }
}

// A refused allocation of a block's counters reaches the caller as std::bad_alloc, whether the
// blocks run on one thread or on four (every thread refused, or only the second).
TEST(QcPackedMarkerCounts, FailedAllocationOfTheBlockCountersReachesTheCaller) {
    const int32_t markers = 4 * 2048, animals = 3, words = markers / 16;  // four blocks
    const Mat<int32_t> g(words, animals, 0);
    struct failure_case {
        int32_t threads;
        int thread;  // the refused thread, -1 every thread
    };
    for (const failure_case& c : std::vector<failure_case>{{1, -1}, {4, -1}, {4, 1}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, thread " + std::to_string(c.thread));
        Vec<int32_t> called, sum, het;
        testing::failing_region_allocations refuse(c.thread);
        EXPECT_THROW(
            qc_packed_marker_counts(g.ref(), markers, {}, {}, c.threads, &called, &sum, &het),
            std::bad_alloc);
        EXPECT_GT(refuse.refused(), 0);
    }
}

// The lines a block reader gives after skipping `skip` lines, `block` bytes a call.
std::vector<std::string> block_lines(const std::string& path, int32_t skip, std::size_t block) {
    qc_line_blocks source(block);
    EXPECT_TRUE(source.open(path));
    source.skip(skip);
    std::vector<std::string> got;
    std::vector<std::string_view> lines;
    while (source.next(lines)) {
        EXPECT_FALSE(lines.empty());
        for (const std::string_view l : lines) got.emplace_back(l);
    }
    return got;
}

// The lines of a file with a byte-order mark, carriage returns, empty lines, a line longer than
// the block and no final line feed, after 0 to 3 skipped lines: those of the formatted unit,
// from a file and through a pipe.
TEST(QcLineBlocks, GiveTheLinesOfTheFormattedUnit) {
    const std::string dir = testing::scratch_folder("qc_line_blocks");
    const std::string path = dir + "/lines.txt";
    const std::string text =
        "\xEF\xBB\xBFID1 012\r\n\nID2 " + std::string(100, '1') + "\nID3 2\r\n\r\n  last";
    testing::write_file(path, text);
    const std::string fifo = dir + "/lines.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const int32_t skip : {0, 1, 3}) {
        std::vector<std::string> expected;
        int ios = 0;
        const int unit = open_new_unit(path, open_options{file_status::old}, &ios);
        ASSERT_EQ(ios, 0);
        std::string_view line;
        int32_t k = 0;
        while (read_line_view(unit, line) == iostat_ok) {
            if (k++ >= skip) expected.emplace_back(line);
        }
        close_unit(unit);

        EXPECT_EQ(block_lines(path, skip, 16), expected) << "file, skip " << skip;
        std::thread writer([&] {
            std::ofstream out(fifo, std::ios::binary);
            out << text;
        });
        EXPECT_EQ(block_lines(fifo, skip, 16), expected) << "pipe, skip " << skip;
        writer.join();
    }
    qc_line_blocks missing;
    EXPECT_FALSE(missing.open(dir + "/none.txt"));
}

// A carriage return that no line feed follows stops the block reader as it stops the formatted
// unit, naming the same line and column, in a skipped line, across blocks or in the last line;
// one right before a line feed or at the end of the file ends its line, as there.
TEST(QcLineBlocks, LineEndsOfTheFormattedUnit) {
    const std::string dir = testing::scratch_folder("qc_line_blocks_cr");
    const std::string path = dir + "/cr.txt";
    const std::vector<std::string> texts = {
        "a1\nb2\rc3\n",    "\xEF\xBB\xBFx\ry\n", "a\r\nbb\ncc\rd", "a\nb\r\r",
        "a\r\nbbbbbbbb\r", "ab\rcd\ref",         "\r\n\rx\n",      "a\r\n\r"};
    for (const std::string& text : texts) {
        testing::write_file(path, text);
        for (const int32_t skip : {0, 1}) {
            for (const std::size_t block : {std::size_t{4}, std::size_t{16}}) {
                std::vector<std::string> expected, got;
                const testing::stop_result by_unit = testing::run_captured([&] {
                    const int unit = open_new_unit(path, open_options{file_status::old});
                    std::string_view line;
                    for (int32_t k = 0; read_line_view(unit, line) == iostat_ok; ++k) {
                        if (k >= skip) expected.emplace_back(line);
                    }
                });
                reset_units();
                const testing::stop_result by_blocks =
                    testing::run_captured([&] { got = block_lines(path, skip, block); });
                reset_units();
                EXPECT_EQ(by_blocks.stopped, by_unit.stopped) << text;
                EXPECT_EQ(by_blocks.output, by_unit.output) << text;
                if (!by_unit.stopped) {
                    EXPECT_EQ(got, expected) << text;
                }
            }
        }
    }
}

// A read that fails (here a folder, which opens but cannot be read) stops with the file's name
// instead of passing for the end of an empty file.
TEST(QcLineBlocks, FailedReadStopsNamingTheFile) {
    const std::string dir = testing::scratch_folder("qc_line_blocks_folder");
    qc_line_blocks blocks;
    ASSERT_TRUE(blocks.open(dir));
    std::vector<std::string_view> lines;
    const testing::stop_result r = testing::run_captured([&] { blocks.next(lines); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("qc_line_blocks: read failed on file \"" + dir + "\":"),
              std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace quarnel
