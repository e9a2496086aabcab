// The .bed writer (bytes worked out by hand, refused calls, a round trip through the packed
// reader) and the made-up .fam, .bim and .map files.
#include "genotypes/formats/plink_writers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/units.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/formats/plink_bed_packed.h"
#include "genotypes/kernels/genotype_codes.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::read_file;

class PlinkWriters : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        reset_units();
        dir = testing::scratch_folder("plink_writers");
    }
    void TearDown() override { reset_units(); }
};

// pack32 matrix of g(marker, animal).
Mat<int32_t> packed_matrix(const Mat<int8_t>& g) {
    const int32_t nm = static_cast<int32_t>(g.rows());
    Mat<int32_t> m(packed_words_needed(nm, 4), g.cols());
    for (int64_t j = 1; j <= g.cols(); ++j) {
        pack_genotypes_32(nm, strided_ref<const int8_t>(g.col(j)), 0,
                          strided_ref<int32_t>(m.col(j)));
    }
    return m;
}

TEST_F(PlinkWriters, BedBytes) {
    // 17 markers, 5 animals; marker 1 gives the genotypes 0, 1, 2, missing, 1 (pack codes 10, 11,
    // 01, 00, 11): PLINK codes 00, 10, 11, 01 | 10 -> bytes 0x78, 0x02.
    Mat<int8_t> g(17, 5, 2);
    const int8_t first[5] = {0, 1, 2, 5, 1};
    for (int j = 1; j <= 5; ++j) g(1, j) = first[j - 1];
    g(17, 3) = 0;
    const Mat<int32_t> m = packed_matrix(g);
    const std::string path = dir + "/w.bed";
    int32_t status = -9;
    write_plink_bed_pack32(17, 5, m.ref(), true, path, status);
    EXPECT_EQ(status, 0);
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 37u);
    EXPECT_EQ(bytes.substr(0, 5), std::string("\x6C\x1B\x01\x78\x02", 5));
    EXPECT_EQ(bytes.substr(5, 2), std::string("\xFF\x03", 2));   // marker 2: all 2
    EXPECT_EQ(bytes.substr(35, 2), std::string("\xCF\x03", 2));  // marker 17: animal 3 is 0
    EXPECT_FALSE(inquire_file(path).connected);
    // The same name again: status 1, the file stays.
    write_plink_bed_pack32(17, 5, m.ref(), true, path, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(read_file(path), bytes);
}

TEST_F(PlinkWriters, RefusedBeforeTheFileIsCreated) {
    const Mat<int32_t> m(2, 5, 0);
    struct Case {
        int32_t markers, animals;
        int64_t rows, cols;
        bool snp_major;
    };
    const Case cases[] = {
        {33, 5, 2, 5, true},   // 33 markers need 3 rows
        {17, 0, 2, 5, true},   // no animals
        {17, 6, 2, 5, true},   // fewer columns than animals
        {17, 5, 2, 5, false},  // the records are always SNP-major
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/refused.bed";
        int32_t status = -9;
        write_plink_bed_pack32(c.markers, c.animals, m.ref(), c.snp_major, path, status);
        EXPECT_EQ(status, 3);
        EXPECT_FALSE(inquire_file(path).exists);
    }
}

// Random genotypes of 70 markers x 13 animals written and read back give the same words.
TEST_F(PlinkWriters, RoundTripThroughPackedReader) {
    std::mt19937 rng(4);
    for (int32_t nm : {1, 16, 70}) {
        Mat<int8_t> g(nm, 13);
        for (int64_t k = 0; k < g.size(); ++k) g.data()[k] = "01255"[rng() % 5] - '0';
        const Mat<int32_t> m = packed_matrix(g);
        const std::string path = dir + "/rt" + std::to_string(nm) + ".bed";
        int32_t status = -9;
        write_plink_bed_pack32(nm, 13, m.ref(), true, path, status);
        ASSERT_EQ(status, 0);
        Mat<int32_t> back(m.rows(), m.cols(), -1);
        plink_read_bed_packed32(path, nm, 13, 'T', 'P', back.ref(), status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(back, m);
    }
}

TEST_F(PlinkWriters, TextFiles) {
    const std::string fam = dir + "/x.fam", bim = dir + "/x.bim", map = dir + "/x.map";
    testing::write_file(bim, "an older, longer file\nline 2\nline 3\n");
    write_plink_fam(2, fam);
    write_plink_bim(2, bim);
    write_plink_map(12, map);
    EXPECT_EQ(read_file(fam), "1 1 0 0 0 0\n1 2 0 0 0 0\n");
    EXPECT_EQ(read_file(bim), "0 snp1 0 1 C A\n0 snp2 0 2 C A\n");
    const std::string m = read_file(map);
    EXPECT_EQ(m.substr(0, 11), "0 snp1 0 1\n");
    EXPECT_EQ(m.substr(m.size() - 13), "0 snp12 0 12\n");
    EXPECT_FALSE(inquire_file(map).connected);
}

}  // namespace
}  // namespace quarnel
