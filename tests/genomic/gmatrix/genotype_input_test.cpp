// The text genotype file's layout check and read formats, the code checks and recodes, and the
// readers' refusals of short, long, unreadable and wrongly shaped input.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/gmatrix_road.h"
#include "genomic/gmatrix/snp_layout.h"
#include "gmatrix_fixture.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

struct layout_case {
    const char* name;
    std::string text;
    int32_t markers;  // expected when no stop
    int32_t column;
    int32_t width;          // 0 for integer codes
    const char* stop_text;  // nullptr: no stop
};

std::string far_line() { return std::string(252, ' ') + "0120"; }

TEST(SnpLayout, CasesOfTheLayoutCheck) {
    const std::string dir = scratch_folder("gmatrix");
    const layout_case cases[] = {
        {"two lines", "A  0120\nBB 1125\n", 4, 4, 0, nullptr},
        {"leading blanks", "  A    012\n BBBB  210\n", 3, 8, 0, nullptr},
        {"empty file", "", 0, 0, 0, nullptr},
        {"real values", "HOL1 2.001.000.00\nH2   0.501.502.00\n", 3, 6, 4, nullptr},
        {"blank line", "A  0120\n\nB  0120\n", 0, 0, 0, "Error: no animal ID found at line"},
        {"tab separator", "A\t0120\n", 0, 0, 0, "Error: no delimiter spaces found at line"},
        {"one dot", "A  2.0\n", 0, 0, 0, "was found but not real SNPs at line"},
        {"shifted string", "A  0120\nBBB 0120\n", 0, 0, 0, "Genotype file with wrong format !!!"},
        {"shorter string", "A  0120\nB  012\n", 0, 0, 0, " SNP pos at genotype: 2 is: 4"},
        {"beyond column 251", "X" + far_line() + "\n", 0, 0, 0, "should be at most: 251"},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir + "/layout.snp";
        write_file(file, c.text);
        genomic_module_state g;
        open_unit(40, file);
        int32_t markers = -5, column = 0, width = 0;
        const stop_result r = run_captured(
            [&] { check_snp_file_format(40, markers, &column, &width, std::nullopt, false, g); });
        close_unit(40);
        if (c.stop_text) {
            EXPECT_TRUE(r.stopped);
            EXPECT_NE(r.output.find(c.stop_text), std::string::npos) << r.output;
            continue;
        }
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(markers, c.markers);
        if (c.markers > 0) {
            EXPECT_EQ(column, c.column);
        }
        EXPECT_EQ(g.data.real_genotypes, c.width > 0);
        if (c.width > 0) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(g.opt.verify_parentage, 0);  // real genotypes switch parentage off
        }
    }
}

TEST(SnpLayout, ReadFormatsAndTheMarkerLimit) {
    genomic_module_state g;
    snp_read_formats f;
    std::string out;
    g.data.n_markers = 60;
    const stop_result ok = run_captured([&] { build_snp_read_format(10, f, 4, g); });
    EXPECT_EQ(trim(f[0]), "(9x,400000i1)");
    EXPECT_EQ(trim(f[1]), "(a9,400000i1)");
    EXPECT_EQ(trim(f[2]), "(a9)");
    EXPECT_EQ(trim(f[3]), "(9x,400000f4.2)");
    EXPECT_EQ(trim(f[4]), "(a9,400000f4.2)");
    EXPECT_EQ(f[0].size(), 50u);
    EXPECT_NE(ok.output.find("    Number of SNPs: 60\n"), std::string::npos);
    g.data.n_markers = -1;
    const stop_result too_long = run_captured([&] { build_snp_read_format(10, f, {}, g); });
    EXPECT_TRUE(too_long.stopped);
    EXPECT_NE(too_long.output.find("Number of SNPs greater than \"maxsnp\": 400000"),
              std::string::npos);
}

// The direct code reader reads what "(3x,<m>i1)" reads from a file, value for value.
TEST(SnpLayout, DirectCodeReaderAgreesWithTheFormat) {
    const std::string dir = scratch_folder("gmatrix");
    const std::vector<std::string> lines = {"ID 0125", "ID 0 25", "ID 01", "ID 0,25",
                                            "ID 01x5", "ID +125", "ID",    "ID 9999"};
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    write_file(dir + "/codes.txt", text);
    open_unit(41, dir + "/codes.txt");
    for (const std::string& l : lines) {
        SCOPED_TRACE(l);
        std::vector<int32_t> by_format(4, -7), direct(4, -7);
        std::vector<fmt_target> t;
        for (int32_t& v : by_format) t.emplace_back(&v);
        const int st = read_format(41, "(3x,400000i1)", t);
        const int sd = read_code_line(l, 3, direct.data(), 4);
        EXPECT_EQ(st == iostat_ok, sd == iostat_ok);
        if (st == iostat_ok) {
            EXPECT_EQ(direct, by_format);
        }
    }
    close_unit(41);
}

TEST(SnpLayout, CodeChecksAndRecodes) {
    struct code_case {
        std::vector<int32_t> codes;
        bool qmsim, aipl;
        std::vector<int32_t> want;  // empty: the check stops
    };
    const code_case cases[] = {
        {{0, 1, 2, 5}, false, false, {0, 1, 2, 5}},
        {{0, 3, 2}, false, false, {}},
        {{0, 3, 4}, true, false, {0, 1, 1}},
        {{0, 3, 4}, false, true, {0, 5, 5}},
        {{3, 4}, true, true, {1, 1}},
        {{0, -1, 2}, false, false, {}},
        {{6}, true, true, {}},
    };
    for (const code_case& c : cases) {
        std::vector<int32_t> v = c.codes;
        const strided_ref<int32_t> r(v.data(), 1, static_cast<int64_t>(v.size()));
        const stop_result s = run_captured([&] {
            if (c.qmsim) recode_3_4_to_1(r);
            if (c.aipl) recode_3_4_to_missing(r);
            check_genotype_codes(r);
        });
        if (c.want.empty()) {
            EXPECT_TRUE(s.stopped);
            EXPECT_EQ(s.output, " Genotypes should only contain 0, 1, 2 and 5\n");
        } else {
            EXPECT_FALSE(s.stopped);
            EXPECT_EQ(v, c.want);
        }
    }
}

// Runs read_genotypes on `prefix` of `kind` for n animals; the console output and the stop.
stop_result read_only(const std::string& prefix, genotype_kind kind, int32_t n,
                      std::unique_ptr<genomic_module_state>& g) {
    g = road_state(prefix, kind, n);
    genotype_files files;
    const stop_result r = run_captured([&] {
        open_unit(files.snp_unit, trim(g->opt.snp_file));
        int32_t markers = 0;
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, *g);
    });
    close_road_units(files);
    return r;
}

void write_bed(const std::string& prefix, const std::vector<uint8_t>& bytes, int32_t markers) {
    write_file(prefix + ".bed", std::string(bytes.begin(), bytes.end()));
    std::string bim;
    for (int32_t j = 1; j <= markers; ++j) bim += "1 s" + std::to_string(j) + " 0 1 A G\n";
    write_file(prefix + ".bim", bim);
}

TEST(GenotypeInput, RefusesShortLongUnreadableAndMisshapenInput) {
    scoped_directory here(scratch_folder("gmatrix"));
    const std::string dir = ".";
    write_file(dir + "/three.snp", "A1 012\nA2 120\nA3 201\n");
    write_file(dir + "/bad.snp", "A1 012\nA2 1x0\nA3 201\n");
    write_bed(dir + "/imajor", {108, 27, 0, 0x1B, 0x1B, 0x1B}, 3);
    write_bed(dir + "/short", {108, 27, 1, 0x1B}, 2);
    struct refusal {
        std::string prefix;
        genotype_kind kind;
        int32_t n;
        const char* text;
    };
    const refusal cases[] = {
        {dir + "/three.snp", genotype_kind::text, 4, "ERROR: lines mismatch: snp_file and XrefID"},
        {dir + "/three.snp", genotype_kind::text, 2, "ERROR: lines mismatch: snp_file and XrefID"},
        {dir + "/bad.snp", genotype_kind::text, 3, "ERROR: wrong format in line=2"},
        {dir + "/imajor", genotype_kind::bed, 3, "ERROR: invalid PLINK bed"},
        {dir + "/short", genotype_kind::bed, 3, "ERROR: invalid PLINK bed"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<genomic_module_state> g;
        const stop_result r = read_only(c.prefix, c.kind, c.n, g);
        EXPECT_TRUE(r.stopped);
        EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
    }
}

TEST(GenotypeInput, BedRecordCodesAndThePackedRoadInBlockOrder) {
    scoped_directory here(scratch_folder("gmatrix"));
    const std::string dir = ".";
    // One record of 3 animals: bit pairs 11, 10, 01 (low first) are 2, 1, 5.
    write_bed(dir + "/three", {108, 27, 1, 0x1B}, 1);
    std::unique_ptr<genomic_module_state> g;
    ASSERT_FALSE(read_only(dir + "/three", genotype_kind::bed, 3, g).stopped);
    EXPECT_EQ(g->data.z_by_animal(1, 1), 2.0);
    EXPECT_EQ(g->data.z_by_animal(2, 1), 1.0);
    EXPECT_EQ(g->data.z_by_animal(3, 1), 5.0);

    // Four animals, 17 markers, core animals on lines 2 and 4: block order is 2, 4, 1, 3.
    std::string text;
    std::vector<std::string> rows = {"01201201201201201", "22222222222222221", "10101010101010105",
                                     "00000000000000002"};
    for (size_t i = 0; i < rows.size(); ++i) text += "A" + std::to_string(i) + " " + rows[i] + "\n";
    write_file(dir + "/four.snp", text);
    auto packed = road_state(dir + "/four.snp", genotype_kind::text, 4);
    packed->opt.apy_block = true;
    packed->data.apy.perm = {3, 1, 4, 2};
    genotype_files files;
    const stop_result r = run_captured([&] {
        open_unit(files.snp_unit, trim(packed->opt.snp_file));
        int32_t markers = 0;
        read_genotypes(files.snp_unit, markers, files.column, files.width, files.formats, *packed);
    });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    const apy_record& apy = packed->data.apy;
    ASSERT_EQ(apy.nWords, 2);
    const int line_of_column[4] = {2, 4, 1, 3};
    for (int k = 1; k <= 4; ++k) {
        const std::string& row = rows[static_cast<size_t>(line_of_column[k - 1] - 1)];
        for (int j = 1; j <= 17; ++j) {
            const uint32_t word = apy.Mp((j - 1) / 16 + 1, k);
            const uint32_t slot = (word >> (2 * ((j - 1) % 16))) & 3u;
            const uint32_t want = row[j - 1] == '0'   ? 2u
                                  : row[j - 1] == '1' ? 3u
                                  : row[j - 1] == '2' ? 1u
                                                      : 0u;
            EXPECT_EQ(slot, want) << "column " << k << " marker " << j;
        }
        EXPECT_EQ(apy.Mp(2, k) >> 2, 0u);  // spare slots of the last word stay 00
    }
}

}  // namespace
}  // namespace quarnel::testing
