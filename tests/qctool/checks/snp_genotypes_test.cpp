// Genotypes on the markers shared by chips and on the sex-chromosome sets: a 3-chip record read
// from its file against an independent computation, the map and all-marker cases, the chip
// names, the parameter and range stops and the verbosity lines.
#include "qctool/checks/snp_genotypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "qctool/checks/snp_info.h"
#include "records/db_hash.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// The first `n` entries of `v`, blank-separated.
std::string leading(const Vec<int8_t>& v, int64_t n) {
    std::ostringstream s;
    // Without the cast an int8_t would be streamed as a character, not as a number.
    for (int64_t i = 1; i <= n; ++i) s << (i > 1 ? " " : "") << static_cast<int>(v(i));
    return s.str();
}

std::string all_of(const Vec<int8_t>& v) { return leading(v, v.size()); }

// Four animals: 1 on chip A, 2 and 4 on chip B, 3 on chip C; s4 is excluded, s7 and s8 are on
// chromosome X (30), s9 on Y (31), so with the sex sets asked for they are out of use too.
const char* const chip_file =
    "SNP_ID CHR POS CHIP_A CHIP_B CHIP_C\n"
    "s1 1 100 1 0 1\n"
    "s2 1 200 2 1 0\n"
    "s3 2 50 3 2 2\n"
    "s4 2 80 4 0 3\n"
    "s5 3 10 5 3 0\n"
    "s6 3 20 0 4 4\n"
    "s7 30 5 6 5 0\n"
    "s8 30 9 7 0 5\n"
    "s9 31 3 0 6 6\n";

// The code under test works on module-wide state as well as on the snp_info argument, so each test
// starts and ends with that state reset. The tests run inside a scratch folder, which is why their
// file names are relative.
class SnpGenotypes : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_db_hash_module();
        reset_snp_info_module();
        // Set after the module's reset, so that the reset cannot undo them.
        db_hash_module().use_jenkins_hash = true;
        db_hash_module().power_of_two_sizes = true;
        dir_ = testing::scratch_folder("snp_genotypes");
        here_ = std::make_unique<testing::scoped_directory>(dir_);
    }
    void TearDown() override {
        // The scratch folder is left first, before the units and modules are reset.
        here_.reset();
        reset_units();
        reset_db_hash_module();
        reset_snp_info_module();
        reset_genomic_state();
    }
    // Reads the 3-chip file with the X and Y sets, then places the animals' chips, their chip
    // genotypes and the genotype matrix rows (values by chip position, 7 columns).
    void read_chips(snp_info& info) {
        // Both files must exist before read_snp_info runs, and the flags and chromosome numbers
        // below must be set by then as well.
        testing::write_file("exclude.txt", "s4\n");
        testing::write_file("snp_info.txt", chip_file);
        info.use_exclude_snp = true;
        info.exclude_snp_file = "exclude.txt";
        info.use_chrx = info.use_chry = true;
        info.chrx_number = 30;
        info.chry_number = 31;
        const auto r = run_captured([&] { read_snp_info(info, "snp_info.txt"); });
        // A failed ASSERT only returns from this helper, so callers test HasFatalFailure before
        // they go on.
        ASSERT_FALSE(r.stopped) << r.output;
        info.animal_chip = Vec<int32_t>{1, 2, 3, 2};
        // The lengths 7, 6, 6 and 6 match the marker counts of the animals' chips A, B, C and B.
        // The 258 of animal 4 does not fit an int8_t; its low byte is 2, and 2 is what the tests
        // expect.
        snp_info_module().animal_genotypes = Vec<Vec<int32_t>>{
            {0, 1, 2, 5, 1, 0, 2}, {2, 2, 1, 0, 5, 1}, {1, 0, 5, 2, 2, 0}, {0, 5, 258, 1, 1, 2}};
        // The values differ from the chip genotypes, so a result shows which source was read. Rows
        // of animals on chips with six markers end in a 5 as padding. The 1.7 must come out as 1,
        // cut off and not rounded.
        const double rows[4][7] = {{2.0, 0.0, 1.0, 1.0, 5.0, 2.0, 0.0},
                                   {1.0, 0.0, 2.0, 2.0, 1.0, 5.0, 5.0},
                                   {1.7, 2.0, 0.0, 1.0, 5.0, 2.0, 5.0},
                                   {2.0, 2.0, 0.0, 5.0, 1.0, 0.0, 5.0}};
        // This is a reference into the global state, so the values stay visible to the extraction
        // calls after the helper returns.
        Mat<double>& z = genomic().data.z_by_animal;
        z.resize(4, 7);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 7; ++j) z(i + 1, j + 1) = rows[i][j];
        }
    }
    std::string dir_;
    std::unique_ptr<testing::scoped_directory> here_;
};

// Markers count when they are in use and present on the chip of every animal asked for. For
// animals 1 and 2 these are s2, s3 and s5: positions 2, 3, 5 on chip A give 1 2 1, and positions
// 1, 2, 3 on chip B give 2 2 1. Swapping the animals swaps the vectors but keeps the count.
TEST_F(SnpGenotypes, SharedMarkersOfThreeChipsEqualTheReference) {
    snp_info info;
    read_chips(info);
    ASSERT_FALSE(HasFatalFailure());
    // Reference numbers from tests/tools/snp_genotypes_reference.py.
    const struct {
        int32_t animal[3];
        int32_t count;
        // codes is expected from the integer version, which reads the chip genotypes, and matrix
        // from the real version, which reads the genotype matrix. Single animals have no matrix
        // entry because the real version is not called for them.
        std::vector<std::string> codes, matrix;
    } cases[] = {
        {{1, 0, 0}, 4, {"0 1 2 1"}, {}},
        {{2, 0, 0}, 4, {"2 2 1 0"}, {}},
        {{1, 2, 0}, 3, {"1 2 1", "2 2 1"}, {"0 1 5", "1 0 2"}},
        {{2, 1, 0}, 3, {"2 2 1", "1 2 1"}, {"1 0 2", "0 1 5"}},
        {{1, 3, 0}, 2, {"0 2", "1 0"}, {"2 1", "1 2"}},
        {{2, 4, 0}, 4, {"2 2 1 0", "0 5 2 1"}, {"1 0 2 2", "2 2 0 5"}},
        {{2, 3, 0}, 2, {"2 0", "0 2"}, {"0 2", "2 1"}},
        {{1, 2, 3}, 1, {"2", "2", "0"}, {"1", "0", "2"}},
        {{3, 1, 2}, 1, {"0", "2", "2"}, {"2", "1", "0"}},
        {{2, 4, 1}, 3, {"2 2 1", "0 5 2", "1 2 1"}, {"1 0 2", "2 2 0", "0 1 5"}},
    };
    for (const auto& c : cases) {
        // Animal 0 means not given, and animals are filled from the left, so the last nonzero
        // entry gives the number.
        const int n = c.animal[2] != 0 ? 3 : (c.animal[1] != 0 ? 2 : 1);
        SCOPED_TRACE(::testing::Message()
                     << c.animal[0] << " " << c.animal[1] << " " << c.animal[2]);
        int32_t count = -1;
        count_common_snp(info, count, c.animal[0], c.animal[1], c.animal[2]);
        EXPECT_EQ(count, c.count);

        // Old values 9 must be replaced by 5 after the count.
        Vec<Vec<int8_t>> v(3, Vec<int8_t>(8, 9));
        std::string name[3];
        count = -1;
        // Vectors of absent animals are passed as null, while all three name pointers are passed
        // each time, to show that a name without an animal is not written.
        extract_common_genotypes_int(info, count, c.animal[0], v(1), c.animal[1],
                                     n > 1 ? &v(2) : nullptr, c.animal[2], n > 2 ? &v(3) : nullptr,
                                     &name[0], &name[1], &name[2]);
        EXPECT_EQ(count, c.count);
        for (int m = 0; m < n; ++m) {
            EXPECT_EQ(leading(v(m + 1), count), c.codes[m]);
            for (int64_t k = count + 1; k <= 8; ++k) EXPECT_EQ(v(m + 1)(k), 5);
            const std::string chip = info.chip_name(info.animal_chip(c.animal[m]));
            // Names are padded with blanks to 50 characters.
            EXPECT_EQ(name[m], chip + std::string(50 - chip.size(), ' '));
        }
        for (int m = n; m < 3; ++m) EXPECT_EQ(name[m], "");  // no animal, no name
        // The real version takes its second vector by reference, so it needs at least two animals.
        if (n == 1) continue;

        Vec<Vec<int8_t>> w(3, Vec<int8_t>(8, 9));
        count = -1;
        extract_common_genotypes_real(info, count, c.animal[0], w(1), c.animal[1], w(2),
                                      c.animal[2], n > 2 ? &w(3) : nullptr);
        EXPECT_EQ(count, c.count);
        for (int m = 0; m < n; ++m) {
            EXPECT_EQ(leading(w(m + 1), count), c.matrix[m]);
            for (int64_t k = count + 1; k <= 8; ++k) EXPECT_EQ(w(m + 1)(k), 5);
        }
    }
}

// The sex-chromosome markers are out of use for the shared-marker calls but can be fetched here by
// chromosome. Chip A has s7 and s8 at positions 6 and 7, so animal 1 gives 0 2 from its chip
// genotypes; chip B has only s7, at position 5, so animal 2 gives 5.
TEST_F(SnpGenotypes, SexChromosomeGenotypesByChipEqualTheReference) {
    snp_info info;
    read_chips(info);
    ASSERT_FALSE(HasFatalFailure());
    // Reference numbers from tests/tools/snp_genotypes_reference.py; chip A has no Y marker.
    const struct {
        int32_t animal, chr, count;
        const char* codes;
    } cases[] = {
        {1, 30, 2, "0 2"}, {1, 31, 0, ""},  {2, 30, 1, "5"}, {2, 31, 1, "1"},
        {3, 30, 1, "2"},   {3, 31, 1, "0"}, {4, 30, 1, "1"}, {4, 31, 1, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.animal << " chr " << c.chr);
        // The old value 9 differs from every genotype in the data, so an entry that was not
        // written can be recognised.
        Vec<int8_t> v(4, 9);
        std::string name;
        int32_t count = -1;
        if (c.chr == 30) {
            extract_chrx_genotypes(info, count, c.animal, v, &name);
        } else {
            extract_chry_genotypes(info, count, c.animal, v, &name);
        }
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(leading(v, count), c.codes);
        for (int64_t k = count + 1; k <= 4; ++k) EXPECT_EQ(v(k), 9);  // not reset
        EXPECT_EQ(name, fit(info.chip_name(info.animal_chip(c.animal)), 50));
    }
}

// With no chips read, both versions take their values from the genotype matrix. In map mode only
// the flags equal to 1 select markers, here positions 1 and 4, so the first animal gives 0 5;
// otherwise all five columns are used whatever their flags.
TEST_F(SnpGenotypes, WithoutChipsTheMarkersInUseOrAllMarkers) {
    Mat<double>& z = genomic().data.z_by_animal;
    z.resize(2, 5);
    const double rows[2][5] = {{0.0, 1.0, 2.0, 5.0, 1.0}, {2.0, 2.0, 5.0, 0.0, 1.0}};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 5; ++j) z(i + 1, j + 1) = rows[i][j];
    }
    // Flags other than 1 do not count; entries after the count keep their old values.
    const struct {
        bool mapfile_mode;
        int32_t count;
        const char *v1, *v2;
    } cases[] = {
        {true, 2, "0 5 9 9 9 9", "2 0 9 9 9 9"},
        {false, 5, "0 1 2 5 1 9", "2 2 5 0 1 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapfile_mode);
        snp_info info;
        info.mapfile_mode = c.mapfile_mode;
        info.snp_use_flag = Vec<int32_t>{1, 0, 2, 1, -1};
        info.verbosity = 3;  // no lines outside the chip case
        int32_t count = -1;
        count_common_snp(info, count, 1, 2);
        EXPECT_EQ(count, c.count);
        // Six entries for at most five markers, so one old value remains to be checked in either
        // mode.
        Vec<int8_t> a(6, 9), b(6, 9);
        const auto r =
            run_captured([&] { extract_common_genotypes_real(info, count, 1, a, 2, b); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(all_of(a), c.v1);
        EXPECT_EQ(all_of(b), c.v2);

        Vec<int8_t> d(6, 9);
        std::string n1, n2 = "untouched";
        count = -1;
        // The second animal is 0, so its name must stay as it was even though a string is
        // supplied.
        extract_common_genotypes_int(info, count, 2, d, 0, nullptr, 0, nullptr, &n1, &n2);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(all_of(d), c.v2);
        // Without chips the name is the generated one for chip 1, also for animal 2.
        EXPECT_EQ(n1, "Chip_1" + std::string(44, ' '));
        EXPECT_EQ(n2, "untouched");
    }
}

// A name is either built from the chip number or taken from the stored text, and is padded to 50
// characters in both cases.
TEST_F(SnpGenotypes, ChipNames) {
    std::string name;
    make_chip_name(name, 12);
    EXPECT_EQ(name, "Chip_12" + std::string(43, ' '));
    get_chip_name(name, 7);
    EXPECT_EQ(name, "Chip_7" + std::string(44, ' '));
    const std::string stored = "  Panel 50K   ";
    get_chip_name(name, 7, &stored);
    // The stored text wins over the number 7 and keeps its own leading and trailing blanks: 14
    // characters plus 36 more make 50.
    EXPECT_EQ(name, stored + std::string(36, ' '));
}

// The checks have to come before any output is touched. After each stop count is still -1 and the
// vectors still hold their nines, so a caller never sees half a result.
TEST_F(SnpGenotypes, ParameterAndRangeErrorsStopBeforeWriting) {
    snp_info info;
    read_chips(info);
    ASSERT_FALSE(HasFatalFailure());
    Vec<int8_t> a(8, 9), b(8, 9), c(8, 9);
    int32_t count = -1;
    const struct {
        const char* what;
        // The calls capture count and the vectors by reference, so the loop below inspects the
        // same objects they were given.
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"count: animal 3 without 2", [&] { count_common_snp(info, count, 1, 0, 3); },
         " Error in parameters\n"},
        {"int: animal 3 without 2",
         [&] { extract_common_genotypes_int(info, count, 1, a, 0, nullptr, 3, &c); },
         " Error in parameters\n"},
        {"int: animal 2 without its vector",
         [&] { extract_common_genotypes_int(info, count, 1, a, 2, nullptr); },
         " Error in parameters\n"},
        {"real: animal 3 without its vector",
         [&] { extract_common_genotypes_real(info, count, 1, a, 2, b, 3, nullptr); },
         " Error in parameters\n"},
        {"animal beyond the chips", [&] { count_common_snp(info, count, 5); },
         " ERROR: animal 5 outside the animal chips (1 to 4)\n"},
        {"vector shorter than the count",
         [&] {
             // Animal 2 has four markers in use on chip B, one more than this vector can hold. The
             // length check must come before count is stored, since count is still expected to be
             // -1.
             Vec<int8_t> short_v(3, 9);
             extract_common_genotypes_int(info, count, 2, short_v);
         },
         " ERROR: genotype vector of 3 entries for 4 markers\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const auto r = run_captured(k.call);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, k.message);
        EXPECT_EQ(count, -1);
        for (const Vec<int8_t>* v : {&a, &b, &c}) EXPECT_EQ(all_of(*v), "9 9 9 9 9 9 9 9");
    }
    // This comes after the loop because it changes the chip table that the cases above share.
    info.animal_chip(3) = 4;  // beyond the three chips
    const auto r = run_captured([&] { count_common_snp(info, count, 3); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " ERROR: chip 4 of animal 3 outside 1 to 3\n");
}

// No chip file is read here, so the number of chips is 0, which both messages show. The calls must
// stop without setting count.
TEST_F(SnpGenotypes, SexChromosomeExtractionsNeedChips) {
    snp_info info;
    Vec<int8_t> v(4, 9);
    int32_t count = -1;
    const auto y = run_captured([&] { extract_chry_genotypes(info, count, 1, v); });
    EXPECT_TRUE(y.stopped);
    EXPECT_EQ(y.output, " Extract chr_y with chips 0 not availalble\n");
    const auto x = run_captured([&] { extract_chrx_genotypes(info, count, 1, v); });
    EXPECT_TRUE(x.stopped);
    EXPECT_EQ(x.output, " Extract chr_x with chips 0 not available\n");
    EXPECT_EQ(count, -1);
}

// Each line shows the animal's chip number, the marker count and the first entries of its vector:
// 20 entries for one or two animals, 10 for three. The entries after the count show the fill value
// 5, not the old 9.
TEST_F(SnpGenotypes, VerbosityLines) {
    snp_info info;
    read_chips(info);
    ASSERT_FALSE(HasFatalFailure());
    info.verbosity = 2;
    // Longer than the 20 entries printed, so a line that ran to the end of the vector would be
    // noticed.
    Vec<int8_t> a(22, 9), b(22, 9), c(22, 9);
    int32_t count = 0;
    const auto two = run_captured([&] { extract_common_genotypes_real(info, count, 1, a, 2, b); });
    std::string tail;
    // Three shared markers plus 17 fill values make the 20 entries.
    for (int k = 0; k < 17; ++k) tail += "   5";
    EXPECT_EQ(two.output, "Index x1   1 size    3   0   1   5" + tail +
                              "\nIndex x2   2 size    3   1   0   2" + tail + "\n");
    const auto three =
        run_captured([&] { extract_common_genotypes_real(info, count, 1, a, 2, b, 3, &c); });
    std::string tail9;
    for (int k = 0; k < 9; ++k) tail9 += "   5";
    // Only s3 is on all three chips, so each line has one genotype and nine fill values. The
    // matrix gives 1, 0 and 2 for it.
    EXPECT_EQ(three.output, "Index x1   1 size    1   1" + tail9 + "\nIndex x2   2 size    1   0" +
                                tail9 + "\nIndex x3   3 size    1   2" + tail9 + "\n");
    // Three animals: the same layout from the chip genotypes.
    const auto three_int =
        run_captured([&] { extract_common_genotypes_int(info, count, 1, a, 2, &b, 3, &c); });
    EXPECT_EQ(three_int.output, "Index x1   1 size    1   2" + tail9 +
                                    "\nIndex x2   2 size    1   2" + tail9 +
                                    "\nIndex x3   3 size    1   0" + tail9 + "\n");
    const auto one = run_captured([&] { extract_common_genotypes_int(info, count, 4, a); });
    std::string tail16;
    for (int k = 0; k < 16; ++k) tail16 += "   5";
    // Animal 4 is on chip 2, which is the number printed. The count is set in a narrower field
    // here than in the lines for two or three animals, and the text is compared blank for blank.
    EXPECT_EQ(one.output, "Index x1   2 size  4   0   5   2   1" + tail16 + "\n");
}

}  // namespace
}  // namespace quarnel
