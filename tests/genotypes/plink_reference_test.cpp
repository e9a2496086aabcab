// Against plink2 (numbers committed under data/, made by tests/tools/plink_reference.py):
// a .bed/.bim/.fam that plink2 made from a random .ped reads into the genotypes of the .ped once
// each marker's alleles are aligned through the .bim; a file set written here is byte for byte
// the one plink2 read, and plink2's ALT counts and frequencies are those of our genotypes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/units.h"
#include "genotypes/formats/plink_bed.h"
#include "genotypes/formats/plink_bed_bytes.h"
#include "genotypes/formats/plink_bed_packed.h"
#include "genotypes/formats/plink_ped.h"
#include "genotypes/formats/plink_writers.h"
#include "genotypes/kernels/genotype_codes.h"
#include "plink_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::string data(const std::string& name) { return std::string(QUARNEL_TEST_DATA) + "/" + name; }

// Whitespace-separated fields of every line of a text file.
std::vector<std::vector<std::string>> table_of(const std::string& path) {
    // A file that cannot be opened gives no rows, so a missing data file shows up as a wrong row
    // count.
    std::ifstream f(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(f, line);) {
        std::istringstream s(line);
        std::vector<std::string> row;
        for (std::string w; s >> w;) row.push_back(w);
        rows.push_back(row);
    }
    return rows;
}

// A failed ASSERT in the .ped loop returns with unit 30 still open; TearDown runs even then, so
// the units are reset before the next test.
class PlinkReference : public ::testing::Test {
  protected:
    void SetUp() override { reset_units(); }
    void TearDown() override { reset_units(); }
};

TEST_F(PlinkReference, Plink2BedEqualsPed) {
    const auto bim = table_of(data("plink2_random.bim"));
    const int32_t nm = static_cast<int32_t>(bim.size());
    const int32_t na = static_cast<int32_t>(table_of(data("plink2_random.fam")).size());
    // Neither size fills its last unit of storage: 23 animals take 6 bytes per .bed record with 3
    // animals in the last, and 70 markers leave 6 in the last packed word.
    ASSERT_EQ(nm, 70);
    ASSERT_EQ(na, 23);
    // .ped: g(i, j) = copies of the .ped table's second allele.
    Mat<int8_t> ped(nm, na);
    // A blank entry is an allele not met yet. The table is shared by all lines, so a code means
    // the same allele for every animal.
    ped_allele_table alleles(nm, {' ', ' '});
    open_options opt;
    opt.status = file_status::old;
    opt.action = file_action::read;
    open_unit(30, data("random.ped"), opt);
    for (int32_t j = 1; j <= na; ++j) {
        int32_t status = -9;
        plink_read_ped_line(30, nm, alleles, strided_ref<int8_t>(ped.col(j)), status);
        ASSERT_EQ(status, 0);
    }
    // One more read must hit the end of the file, which proves that the .ped has as many lines as
    // the .fam.
    int32_t status = -9;
    Vec<int8_t> spare(nm);
    plink_read_ped_line(30, nm, alleles, spare, status);
    EXPECT_EQ(status, -1);
    close_unit(30);
    // Copies of the .bim column-6 allele, from the .ped.
    Mat<int8_t> want(nm, na);
    int32_t missing = 0;
    // Runs only after the last .ped line, since a marker's second allele may first turn up in a
    // late animal.
    for (int32_t i = 1; i <= nm; ++i) {
        // Only the first character is taken, as the .ped reader keeps one character per allele.
        const char a2 = bim[i - 1][5][0];
        for (int32_t j = 1; j <= na; ++j) {
            const int8_t g = ped(i, j);
            // Missing must be tested first: the flip below would turn 5 into -3.
            if (g == 5) {
                want(i, j) = 5;
                ++missing;
            } else if (alleles(i)[1] == a2) {
                want(i, j) = g;
            } else if (alleles(i)[0] == a2) {
                // The .ped code counts the other allele here, so 2 copies of that one become 0 of
                // the column-6 allele, and 1 stays 1.
                want(i, j) = static_cast<int8_t>(2 - g);
            } else {
                want(i, j) = 0;  // the column-6 allele never occurs here
            }
        }
    }
    // Without a missing genotype in the data, the comparisons below would not test that code.
    EXPECT_GT(missing, 0);
    const std::string bed = data("plink2_random.bed");
    EXPECT_EQ(testing::genotypes_by_record(bed, nm, na), want);
    // The -1 fill is no genotype code, so a cell the reader leaves unwritten fails the comparison.
    Mat<int8_t> tx(nm, na, -1);
    plink_read_bed_bytes(bed, nm, na, 'T', 'X', tx.ref(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(tx, want);
    // Two bits per genotype: 70 markers need 5 words of 32 bits, or 3 of 64 bits below.
    Mat<int32_t> m32(packed_words_needed(nm, 4), na);
    plink_read_bed_packed32(bed, nm, na, 'T', 'P', m32.ref(), status);
    EXPECT_EQ(status, 0);
    Mat<int64_t> m64(packed_words_needed(nm, 8), na);
    plink_read_bed_packed64(bed, nm, na, 'T', 'P', m64.ref(), status);
    EXPECT_EQ(status, 0);
    Vec<int8_t> col(nm);
    for (int32_t j = 1; j <= na; ++j) {
        unpack_genotypes_32(nm, col, 0, strided_ref<const int32_t>(m32.col(j)));
        for (int32_t i = 1; i <= nm; ++i) EXPECT_EQ(col(i), want(i, j));
        unpack_genotypes_64(nm, col, 0, strided_ref<const int64_t>(m64.col(j)));
        for (int32_t i = 1; i <= nm; ++i) EXPECT_EQ(col(i), want(i, j));
    }
}

TEST_F(PlinkReference, WrittenFilesReadByPlink2) {
    const auto rows = table_of(data("writer_genotypes.txt"));
    const int32_t na = static_cast<int32_t>(rows.size());
    // Each row's first field is a string of digits, one per marker, so its length is the marker
    // count.
    const int32_t nm = static_cast<int32_t>(rows[0][0].size());
    Mat<int8_t> g(nm, na);
    for (int32_t j = 1; j <= na; ++j) {
        for (int32_t i = 1; i <= nm; ++i)
            g(i, j) = static_cast<int8_t>(rows[j - 1][0][i - 1] - '0');
    }
    Mat<int32_t> m(packed_words_needed(nm, 4), na);
    for (int32_t j = 1; j <= na; ++j) {
        pack_genotypes_32(nm, strided_ref<const int8_t>(g.col(j)), 0,
                          strided_ref<int32_t>(m.col(j)));
    }
    const std::string dir = testing::scratch_folder("plink_reference");
    int32_t status = -9;
    // The writer refuses a name that already exists, so the scratch folder must not hold an
    // earlier w.bed.
    write_plink_bed_pack32(nm, na, m.ref(), true, dir + "/w.bed", status);
    ASSERT_EQ(status, 0);
    write_plink_bim(nm, dir + "/w.bim");
    write_plink_fam(na, dir + "/w.fam");
    for (const char* ext : {".bed", ".bim", ".fam"}) {
        EXPECT_EQ(testing::read_file(dir + "/w" + ext), testing::read_file(data("writer") + ext))
            << ext;
    }
    // Column-6 ("A") counts from the unpacked genotypes against plink2's ALT ("C") counts and
    // frequencies.
    const auto counts = table_of(data("writer_freq_counts.acount"));
    const auto freqs = table_of(data("writer_freq.afreq"));
    // The extra row is the header, which is why marker i is at index i here without the usual
    // minus 1.
    ASSERT_EQ(static_cast<int32_t>(counts.size()), nm + 1);
    ASSERT_EQ(static_cast<int32_t>(freqs.size()), nm + 1);
    Mat<int8_t> back(nm, na);
    for (int32_t j = 1; j <= na; ++j) {
        unpack_genotypes_32(nm, strided_ref<int8_t>(back.col(j)), 0,
                            strided_ref<const int32_t>(m.col(j)));
    }
    for (int32_t i = 1; i <= nm; ++i) {
        int32_t copies = 0, called = 0;
        for (int32_t j = 1; j <= na; ++j) {
            // A 5 added to the sum would count as five copies.
            if (back(i, j) == 5) continue;
            copies += back(i, j);
            ++called;
        }
        const auto& c = counts[i];
        // The complement below holds only if the counted allele is C, the one our genotypes do not
        // count.
        ASSERT_EQ(c[3], "C");
        EXPECT_EQ(std::stoi(c[5]), 2 * called) << "marker " << i;
        // With 10 called animals and 13 copies of A, plink2 must report 7 copies of C out of 20, a
        // frequency of 0.35.
        EXPECT_EQ(std::stoi(c[4]), 2 * called - copies) << "marker " << i;
        const double freq_a = double(copies) / (2.0 * called);
        EXPECT_NEAR(std::stod(freqs[i][4]), 1.0 - freq_a, 1e-6) << "marker " << i;
    }
}

}  // namespace
}  // namespace quarnel
