// The packed genotype file (record sizes, the 32/64-bit exchange, statuses, a rewrite over a
// longer file) and the direct character coders of the stream readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "genotypes/kernels/genotype_codes.h"
#include "genotypes/text/packed_genotype_file.h"
#include "genotypes/text/packed_text_readers.h"
#include "genotypes/text/stream_reader.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// 3 animals x n markers of seeded genotypes 0, 1, 2, 5 packed by the library's packer.
Mat<int32_t> packed32(int32_t n) {
    Mat<int32_t> m(packed_words_needed(n, 4), 3, 0);
    uint32_t x = 12345;
    for (int a = 1; a <= 3; ++a) {
        std::vector<int8_t> g(std::size_t(std::max(n, 1)));
        for (auto& v : g) {
            x = x * 1103515245u + 12345u;
            v = static_cast<int8_t>(std::vector<int>{0, 1, 2, 5}[(x >> 16) & 3u]);
        }
        pack_genotypes_32(n, strided_ref<const int8_t>(g.data()), 0,
                          strided_ref<int32_t>(m.col(a)));
    }
    return m;
}

TEST(PackedGenotypeFile, RecordsAndWordSizes) {
    const std::string dir = testing::scratch_folder("packed_file");
    for (int32_t n : {1, 4, 5, 16, 17, 33, 40}) {
        SCOPED_TRACE(n);
        const std::string file = dir + "/g" + std::to_string(n) + ".bin";
        const Mat<int32_t> m = packed32(n);
        Mat<int32_t> copy = m;
        int32_t status = 9;
        packed_genotype_file_write32(file, n, copy.ref(), status);
        ASSERT_EQ(status, 0);
        const int64_t L = (n - 1) / 4 + 1;
        EXPECT_EQ(testing::read_file(file).size(), std::size_t(3 * L));
        // The first record is the first column's bytes, little-endian, cut after L bytes.
        const std::string bytes = testing::read_file(file);
        EXPECT_EQ(std::memcmp(bytes.data(), m.col(1), std::size_t(L)), 0);

        Mat<int32_t> back(m.rows(), 4, -1);
        packed_genotype_file_read32(file, n, back.ref(), status);
        EXPECT_EQ(status, 0);
        for (int a = 1; a <= 3; ++a)
            for (int w = 1; w <= m.rows(); ++w) EXPECT_EQ(back(w, a), m(w, a));
        EXPECT_EQ(back(1, 4), -1);  // only as many columns as records

        // The same file into 64-bit words: word w holds 32-bit words 2w-1 and 2w.
        Mat<int64_t> wide(packed_words_needed(n, 8), 3, -1);
        packed_genotype_file_read64(file, n, wide.ref(), status);
        EXPECT_EQ(status, 0);
        for (int a = 1; a <= 3; ++a) {
            for (int w = 1; w <= wide.rows(); ++w) {
                const uint64_t lo = uint32_t(m(2 * w - 1, a));
                const uint64_t hi = 2 * w <= m.rows() ? uint32_t(m(2 * w, a)) : 0u;
                EXPECT_EQ(uint64_t(wide(w, a)), lo | (hi << 32));
            }
        }
    }
}

TEST(PackedGenotypeFile, StatusesAndRewrite) {
    const std::string dir = testing::scratch_folder("packed_file");
    const std::string file = dir + "/g.bin";
    Mat<int32_t> m = packed32(17);
    int32_t status = 9;
    packed_genotype_file_write32(file, 17, m.ref(), status);
    ASSERT_EQ(status, 0);
    // A one-column matrix written over the three-column file leaves exactly one record.
    Mat<int32_t> one(2, 1, 7);
    packed_genotype_file_write32(file, 17, one.ref(), status);
    EXPECT_EQ(testing::read_file(file).size(), 5u);

    Mat<int32_t> narrow(1, 3);
    packed_genotype_file_read32(file, 17, narrow.ref(), status);
    EXPECT_EQ(status, -2);  // 17 markers need 2 rows
    packed_genotype_file_write32(file, 17, narrow.ref(), status);
    EXPECT_EQ(status, -2);
    testing::write_file(dir + "/odd.bin", std::string(16, 'x'));  // 3 L + 1 bytes, L = 5
    packed_genotype_file_read32(dir + "/odd.bin", 17, m.ref(), status);
    EXPECT_EQ(status, -1);
    packed_genotype_file_read32(dir + "/missing.bin", 17, m.ref(), status);
    EXPECT_EQ(status, -1);
    packed_genotype_file_read32(dir + "/missing.bin", 4, m.ref(), status);
    EXPECT_EQ(status, 2);  // size -1 is -1 records of 1 byte; the open fails
    testing::write_file(dir + "/empty.bin", "");
    Mat<int32_t> untouched(2, 1, 3);
    packed_genotype_file_read32(dir + "/empty.bin", 17, untouched.ref(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(untouched(1, 1), 3);
}

TEST(DirectCoding, WordsStatusesAndMissingLines) {
    const std::string dir = testing::scratch_folder("packed_file");
    // 0012 -> codes 10 10 11 01 -> 2 + 4*2 + 16*3 + 64*1 = 122.
    testing::write_file(dir + "/c.txt", "0012\r\n0612\n");
    stream_reader r;
    int32_t status = 0;
    stream_reader_open(r, dir + "/c.txt", 3, status);
    Vec<int32_t> col(1, -1);
    stream_read_code_line_packed32(r, 0, 4, col, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(col(1), 122);
    stream_read_code_line_packed32(r, 0, 4, col, status);
    EXPECT_EQ(status, 2);  // the 6
    EXPECT_EQ(col(1), 2);  // the last word is stored after each character
    stream_reader_close(r);

    testing::write_file(dir + "/n.txt", "x5\n");
    stream_reader_open(r, dir + "/n.txt", 8, status);
    stream_reader_next_genotype_code(r, status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(stream_reader_next_genotype_code(r, status), 0);
    EXPECT_EQ(status, 0);
    stream_reader_next_genotype_code(r, status);
    EXPECT_EQ(status, 1);
    stream_reader_next_genotype_code(r, status);
    EXPECT_EQ(status, 1);  // the end of the data
    stream_reader_close(r);

    // Fewer lines than asked: the first missing line, whatever the ID width.
    testing::write_file(dir + "/two.txt", "A1 0120\nA2 2100\n");
    testing::write_file(dir + "/two0.txt", "0120\n2100\n");
    Mat<int64_t> m(1, 3, -1);
    stream_read_codes_packed64(dir + "/two.txt", 'T', 'N', 3, 4, 3, m.ref(), status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(m(1, 3), -1);
    stream_read_codes_packed64(dir + "/two0.txt", 'T', 'C', 0, 4, 3, m.ref(), status);
    EXPECT_EQ(status, 3);
    Mat<int32_t> m32(1, 3);
    for (const auto& [o, c, want] : std::vector<std::tuple<char, char, int32_t>>{
             {'N', 'N', -5}, {'x', 'N', -1}, {'T', 'q', -2}}) {
        stream_read_codes_packed32(dir + "/two.txt", o, c, 3, 4, 2, m32.ref(), status);
        EXPECT_EQ(status, want);
        stream_read_genotypes_packed32(dir + "/two.txt", o, c, 3, 4, 2, m32.ref(), status);
        EXPECT_EQ(status, want);
        read_text_genotypes_packed32(dir + "/two.txt", o, c, 3, 4, 2, m32.ref(), status);
        EXPECT_EQ(status, want);
    }
    stream_read_codes_packed32(dir + "/none.txt", 'T', 'N', 3, 4, 2, m32.ref(), status);
    EXPECT_EQ(status, -4);
    Mat<int32_t> short_rows(1, 2, -1);
    read_text_genotypes_packed32(dir + "/two.txt", 'T', 'N', 3, 17, 2, short_rows.ref(), status);
    EXPECT_EQ(status, -6);
    read_text_genotypes_packed32(dir + "/two.txt", 'T', 'N', 3, 4, 0, short_rows.ref(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(short_rows(1, 1), -1);
}

}  // namespace
}  // namespace quarnel
