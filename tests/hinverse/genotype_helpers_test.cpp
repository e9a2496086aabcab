// Genotype files (.bed, text and gzip text) into packed words, frequencies and scale factors
// from packed words (values by hand), the tuning coefficients and the field splitter.
#include "hinverse/relmat/genotype_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "genotypes/gzip/zlib_interface.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Three animals x five markers (5 = missing):
//   a1: 0 1 2 5 2
//   a2: 2 2 1 5 5
//   a3: 1 0 0 5 1
// .bed (SNP-major, 2 bits an animal from the low end: 00 0, 10 1, 11 2, 01 missing) and the
// pack32 words (00 missing, 01 two copies, 10 none, 11 one; marker i at bits 2(i-1)).
const std::string bed_bytes = std::string("\x6c\x1b\x01", 3) + "\x2c\x0e\x0b\x15\x27";
const std::vector<int32_t> words{2 | 3 << 2 | 1 << 4 | 1 << 8, 1 | 1 << 2 | 3 << 4,
                                 3 | 2 << 2 | 2 << 4 | 3 << 8};

std::string bed_file() {
    const std::string path = testing::scratch_folder("hinverse") + "/g.bed";
    testing::write_file(path, bed_bytes);
    return path;
}

TEST(GenotypeHelpers, BedFileToPackedWords) {
    const std::string path = bed_file();
    Mat<int32_t> g(1, 3, -1);
    int32_t status = -9;
    read_genotype_file_packed32(path, 5, 3, g.ref(), status);
    ASSERT_EQ(status, 0);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(g(1, j), words[j - 1]) << "animal " << j;
    // With columns, animal i of the file goes to column columns(i).
    Vec<int32_t> columns{3, 1, 2};
    read_genotype_file_packed32(path, 5, 3, g.ref(), status, &columns);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(g(1, 3), words[0]);
    EXPECT_EQ(g(1, 1), words[1]);
    // The .bed reader's failure (a size for other counts) is 11; another file is -1.
    read_genotype_file_packed32(path, 6, 3, g.ref(), status);
    EXPECT_EQ(status, 11);
    const std::string junk = testing::scratch_folder("hinverse") + "/junk.bin";
    testing::write_file(junk, std::string("\x00\x01\x02", 3));
    read_genotype_file_packed32(junk, 5, 3, g.ref(), status);
    EXPECT_EQ(status, -1);
}

// The same genotypes as text lines (identifier, blank, one code a marker).
const std::string text_lines = "101 01252\n102 22155\n103 10051\n";

TEST(GenotypeHelpers, TextFilesGiveTheWordsOfTheBed) {
    const std::string bed = bed_file();
    const std::string dir = bed.substr(0, bed.rfind('/'));
    const std::string text = dir + "/g.txt";
    testing::write_file(text, text_lines);
    // The same lines compressed.
    const std::string gzip = dir + "/g.txt.gz";
    gz_handle h = zlib_gzopen(gzip, "w");
    zlib_gzwrite(h, text_lines.data(), static_cast<int32_t>(text_lines.size()));
    zlib_gzclose(h);
    const Vec<int32_t> map{2, 3, 1};
    const std::vector<const Vec<int32_t>*> column_lists{nullptr, &map};
    for (const std::string& file : {text, gzip}) {
        SCOPED_TRACE(file);
        for (const Vec<int32_t>* columns : column_lists) {
            Mat<int32_t> from_bed(1, 3, -1), from_text(1, 3, -2);
            int32_t sb = -9, st = -9;
            read_genotype_file_packed32(bed, 5, 3, from_bed.ref(), sb, columns);
            read_genotype_file_packed32(file, 5, 3, from_text.ref(), st, columns);
            ASSERT_EQ(sb, 0);
            ASSERT_EQ(st, 0);
            EXPECT_EQ(from_text, from_bed);
            for (int i = 1; i <= 3; ++i)
                EXPECT_EQ(from_text(1, columns ? (*columns)(i) : i), words[i - 1])
                    << "animal " << i;
        }
    }
    // Another marker count, or real values, are refused before reading (status 1); a file with
    // fewer lines than asked fails in the reader (status 2).
    Mat<int32_t> g(1, 4, 7);
    int32_t status = -9;
    read_genotype_file_packed32(text, 6, 3, g.ref(), status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(g(1, 1), 7);
    const std::string reals = dir + "/r.txt";
    testing::write_file(reals, "101 0.50 1.25 2.00\n102 1.00 0.75 1.50\n");
    read_genotype_file_packed32(reals, 3, 2, g.ref(), status);
    EXPECT_EQ(status, 1);
    read_genotype_file_packed32(text, 5, 4, g.ref(), status);
    EXPECT_EQ(status, 2);
}

TEST(GenotypeHelpers, FrequenciesAndScaleFactorsByHand) {
    Mat<int32_t> g(1, 3);
    for (int j = 1; j <= 3; ++j) g(1, j) = words[j - 1];
    Vec<double> p(5, -1.0);
    int32_t status = -9;
    allele_frequencies_packed32(5, g.ref(), p, status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(p(1), 0.5);
    EXPECT_EQ(p(2), 0.5);
    EXPECT_EQ(p(3), 0.5);
    EXPECT_TRUE(std::isnan(p(4))) << "nobody called: 0 * 0.5 / 0";
    EXPECT_EQ(p(5), 0.75);

    const Vec<double> q{0.5, 0.5, 0.5, 0.2, 0.75};
    double sum2pq = 0, mean = 0;
    Vec<double> f(3, 0.0);
    genotype_scale_factors_packed32(5, 3, g.ref(), q, sum2pq, f, status, &mean);
    ASSERT_EQ(status, 0);
    const double s = 0.5 + 0.5 + 0.5 + 2 * 0.2 * 0.8 + 2 * 0.75 * 0.25;
    EXPECT_NEAR(sum2pq, s, 1e-15);
    EXPECT_NEAR(f(1), std::sqrt(s / 1.875), 1e-15);  // markers 1, 2, 3, 5 called
    EXPECT_NEAR(f(2), std::sqrt(s / 1.5), 1e-15);    // markers 1, 2, 3
    EXPECT_NEAR(f(3), std::sqrt(s / 1.875), 1e-15);
    EXPECT_NEAR(mean, (1.875 + 1.5 + 1.875) / 3, 1e-15);
    // Over the first three markers nobody is missing: every factor is 1.
    genotype_scale_factors_packed32(3, 3, g.ref(), q, sum2pq, f, status);
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(f(j), 1.0, 1e-15);
}

TEST(GenotypeHelpers, TuneCoefficients) {
    struct tune_case {
        int32_t method, n;
        double dG, oG, dA, oA, a, b;
    };
    const std::vector<tune_case> cases = {
        {1, 4, 1.5, 0.5, 0, 0, -0.5, 1.0},
        {2, 4, 1.5, 0.5, 1.2, 0.2, 1.2 - 1.5, 1.0},
        {2, 4, 2.0, 1.0, 1.5, 0.5, 1.5 - 2.0, 1.0},
        // overall means: A22 (1.2 + 3 * 0.2) / 4 = 0.45, G (1.0 + 3 * 0.1) / 4 = 0.325
        {3, 4, 1.0, 0.1, 1.2, 0.2, 0.45 - 0.325, 1.0},
        {4, 4, 1.0, 0.1, 1.2, 0.2, 0.45 - 0.325, 1.0},
        {7, 4, 1.0, 0.1, 1.2, 0.2, 0.0, 1.0},
    };
    for (const tune_case& c : cases) {
        double a = 9, b = 9;
        tune_g_coefficients(c.method, c.n, c.dG, c.oG, c.dA, c.oA, a, b);
        EXPECT_NEAR(a, c.a, 1e-15) << c.method;
        EXPECT_NEAR(b, c.b, 1e-15) << c.method;
    }
    double a, b;
    tune_g_coefficients(1, 4, 0.5, 0.5, 0, 0, a, b);
    EXPECT_FALSE(std::isfinite(b));
}

TEST(GenotypeHelpers, SplitFields) {
    struct split_case {
        const char* line;
        std::optional<char> delimiter;
        size_t slots;
        int32_t count;
        std::vector<std::string> fields;  // trimmed
    };
    const std::vector<split_case> cases = {
        {"a,b c", ',', 4, 3, {"a", "b", "c"}},
        {"     ", std::nullopt, 4, 0, {}},
        {"one two three four five", std::nullopt, 2, 2, {"one", "two"}},
        {"x\ty z", std::nullopt, 4, 2, {"x\ty", "z"}},
    };
    for (const split_case& c : cases) {
        Vec<std::string> fields(static_cast<int64_t>(c.slots), std::string("old"));
        int32_t count = -1;
        split_fields(c.line, count, fields, c.delimiter, 8);
        EXPECT_EQ(count, c.count) << c.line;
        for (int32_t k = 1; k <= count; ++k) {
            EXPECT_EQ(fields(k).size(), 8u);
            EXPECT_EQ(fields(k).substr(0, c.fields[k - 1].size()), c.fields[k - 1]);
            EXPECT_EQ(fields(k).find_first_not_of(' ', c.fields[k - 1].size()), std::string::npos);
        }
        if (count < static_cast<int32_t>(c.slots)) {
            EXPECT_EQ(fields(count + 1), "old") << "later elements keep their content";
        }
    }
}

}  // namespace
}  // namespace quarnel
