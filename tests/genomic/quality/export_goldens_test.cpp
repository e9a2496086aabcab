// The genotype exports against golden files written straight from the file layouts
// (tests/tools/qc_export_goldens.py), in both genotype layouts and both identifier forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "genomic/quality/export_plink.h"
#include "genomic/quality/export_text.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::make_qc_fixture;
using testing::qc_golden;
using testing::read_file;

// The fixture after its checks: markers 3 (HWE) and 6 (by user) and animal 2 removed.
testing::qc_fixture checked_fixture(bool transpose) {
    testing::qc_fixture f = make_qc_fixture(transpose);
    // The codes are set by hand instead of by the checks, so the clean exports depend on the
    // writers alone.
    f.flags(3) = marker_hwe;
    f.flags(6) = marker_excluded_by_user;
    f.g->data.animal_status(2) = animal_call_rate;
    return f;
}

// The parameter is the genotype layout, false for animals by markers and true for markers by
// animals. Both are held to the same golden files.
class ExportGoldens : public ::testing::TestWithParam<bool> {};

// The third argument of write_plink_files picks the output: false gives toPlink_raw and true gives
// toPlink. In the loop std::nullopt takes the place of true and must lead to the same clean files.
TEST_P(ExportGoldens, PlinkInEveryModeAndIdentifierForm) {
    const std::string dir = testing::scratch_folder("qc");
    testing::scoped_directory in(dir);
    console_capture quiet;
    testing::qc_fixture f = checked_fixture(GetParam());
    for (int mode : {1, 2}) {
        for (bool orig : {false, true}) {
            f.g->opt.lorigID = orig;
            // The tag names the golden, for example _m1_num or _m2_orig, which makes four raw and
            // four clean .ped goldens.
            const std::string tag =
                std::string("_m") + std::to_string(mode) + (orig ? "_orig" : "_num");
            const testing::stop_result raw = testing::run_captured(
                [&] { write_plink_files(mode, f.flags, false, f.ped(), *f.g); });
            ASSERT_FALSE(raw.stopped) << raw.output;
            EXPECT_EQ(raw.output, "\n Extract data and store in PLINK format\n");
            write_plink_files(mode, f.flags, std::nullopt, f.ped(), *f.g);
            EXPECT_EQ(read_file("toPlink_raw.ped"), qc_golden("plink_raw" + tag + ".ped")) << tag;
            EXPECT_EQ(read_file("toPlink.ped"), qc_golden("plink_clean" + tag + ".ped")) << tag;
        }
    }
    // The maps are compared once, after the loop. They are then the ones written last, by mode 2
    // with original identifiers, and there is one golden for each whatever the mode.
    EXPECT_EQ(read_file("toPlink_raw.map"), qc_golden("plink_raw.map"));
    EXPECT_EQ(read_file("toPlink.map"), qc_golden("plink_clean.map"));
    // Without a map the writer still has to produce .map files, which are held to goldens of their
    // own.
    f.g->opt.map_given = false;
    write_plink_files(1, f.flags, false, f.ped(), *f.g);
    write_plink_files(1, f.flags, true, f.ped(), *f.g);
    EXPECT_EQ(read_file("toPlink_raw.map"), qc_golden("plink_raw_nomap.map"));
    EXPECT_EQ(read_file("toPlink.map"), qc_golden("plink_clean_nomap.map"));
}

TEST_P(ExportGoldens, CervusSpacedGenselHsphase) {
    const std::string dir = testing::scratch_folder("qc");
    testing::scoped_directory in(dir);
    console_capture quiet;
    testing::qc_fixture f = checked_fixture(GetParam());
    // Six values, one for each marker of the fixture; only write_gensel_files takes them.
    const Vec<double> p = {0.5, 0.5, 0.52, 0.25, 0.66, 0.4};
    for (bool orig : {false, true}) {
        f.g->opt.lorigID = orig;
        write_cervus_file(f.flags, f.ped(), *f.g);
        EXPECT_EQ(read_file("toCervus.csv"),
                  qc_golden(orig ? "cervus_orig.csv" : "cervus_num.csv"));
    }
    // The loop ended with original identifiers switched on, so the switch is set back before the
    // numeric forms below are compared.
    f.g->opt.lorigID = false;
    const testing::stop_result sp = testing::run_captured([&] { write_genotypes_spaced(*f.g); });
    EXPECT_EQ(sp.output, "\n Extract data and store genotypes with space delimiters\n");
    EXPECT_EQ(read_file("snps_sp"), qc_golden("snps_sp"));
    // With stored names switched off the writers fall back on labels, so each setting has its own
    // golden files.
    for (bool names : {true, false}) {
        f.g->data.map.names_stored = names;
        const std::string tag = names ? "names" : "labels";
        const testing::stop_result gs =
            testing::run_captured([&] { write_gensel_files(f.flags, p, f.ped(), *f.g); });
        EXPECT_EQ(gs.output,
                  "Creating files for GENSEL\nFiles gentoypes_2_gensel & map_2_gensel created\n");
        EXPECT_EQ(read_file("genotypes_2_gensel"), qc_golden("gensel_geno_" + tag));
        EXPECT_EQ(read_file("map_2_gensel"), qc_golden("gensel_map_" + tag));
        const testing::stop_result hs =
            testing::run_captured([&] { write_hsphase_files(f.flags, f.ped(), *f.g); });
        EXPECT_EQ(hs.output, "");
        EXPECT_EQ(read_file("genotypes_2_hsphase"), qc_golden("hsphase_geno_" + tag));
        EXPECT_EQ(read_file("map_2_hsphase"), qc_golden("hsphase_map_" + tag));
    }
}

// Runs both tests above once for each layout; the value reaches checked_fixture through GetParam.
INSTANTIATE_TEST_SUITE_P(Layouts, ExportGoldens, ::testing::Values(false, true));

// Without a map the HSPHASE export leaves out its map file and still writes the genotypes, while
// the GENSEL export stops with a message.
TEST(Exports, HsphaseWithoutMapOrMarkers) {
    const std::string dir = testing::scratch_folder("qc");
    testing::scoped_directory in(dir);
    testing::qc_fixture f = make_qc_fixture();
    f.g->opt.map_given = false;
    f.g->data.map = marker_map{};
    write_hsphase_files(f.flags, f.ped(), *f.g);
    EXPECT_FALSE(std::filesystem::exists("map_2_hsphase"));
    // The heading falls back on X and the marker number, and a missing genotype is written as 9.
    EXPECT_EQ(read_file("genotypes_2_hsphase"),
              "X1 X2 X3 X4 X5 X6\n3 0 1 2 9 1 0\n4 1 1 0 2 2 1\n5 2 0 1 1 9 2\n6 1 2 1 0 1 1\n");
    const Vec<double> p(6, 0.5);
    const testing::stop_result r =
        testing::run_captured([&] { write_gensel_files(f.flags, p, f.ped(), *f.g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "Creating files for GENSEL\nsaveGENSEL - No map file was provided\n");
    // With all six markers coded the heading becomes an empty line and each row keeps just the
    // animal's number.
    f.flags.fill(marker_call_rate);
    write_hsphase_files(f.flags, f.ped(), *f.g);
    EXPECT_EQ(read_file("genotypes_2_hsphase"), "\n3\n4\n5\n6\n");
}

TEST(Exports, BothLayoutsWriteTheSameFilesAcrossAnimalBlocks) {
    // 1100 animals span several gathering blocks of the animals-by-markers layout; the
    // markers-by-animals layout reads each animal whole, so the two must agree byte for byte.
    const std::string dir = testing::scratch_folder("qc");
    testing::scoped_directory in(dir);
    console_capture quiet;
    const int64_t ng = 1100, nm = 3;
    std::vector<std::vector<double>> z(nm, std::vector<double>(ng));
    uint32_t s = 12345;
    for (auto& m : z) {
        for (double& v : m) {
            s = s * 1103515245u + 12345u;
            // 1 and 2 are listed twice, so they come up about twice as often as 0 and the missing
            // value 5.
            const double vals[6] = {0, 1, 2, 5, 1, 2};
            // The low bits of a generator modulo 2^32 repeat after a short time, so the value is
            // taken from the upper 16. The fixed seed gives the same genotypes on each run.
            v = vals[(s >> 16) % 6];
        }
    }
    auto g = testing::state_with_genotypes(z);
    g->data.genId = Vec<int32_t>(ng, 0);
    // Columns 2 and 3, sire and dam, stay 0, so no animal has a known parent.
    Mat<int32_t> ped(ng, 4, 0);
    for (int64_t i = 1; i <= ng; ++i) {
        g->data.genId(i) = static_cast<int32_t>(i);
        ped(i, 1) = static_cast<int32_t>(i);
        ped(i, 4) = static_cast<int32_t>(i);
    }
    // Animal 700 is far from both ends, so the clean exports have to skip a row in mid-file in
    // either layout.
    g->data.animal_status(700) = animal_call_rate;
    const std::vector<std::string> ids;
    const export_pedigree p{ped, ids};
    marker_flag_vector flags(nm, 0);
    flags(2) = marker_maf;
    const Vec<double> freq(nm, 0.3);
    // The .map files are not in the list: snp_map is first filled after the PLINK calls of the
    // first pass, so the two passes do not write them from the same state.
    const std::vector<std::string> files = {"toPlink_raw.ped",    "toPlink.ped",
                                            "toCervus.csv",       "snps_sp",
                                            "genotypes_2_gensel", "genotypes_2_hsphase"};
    std::vector<std::string> by_layout[2];
    for (int t = 0; t < 2; ++t) {
        if (t == 1) {
            g->opt.transpose_markers = true;
            // The same values turned round: rows are now markers and columns animals.
            g->data.z_by_marker = Mat<double>(nm, ng);
            for (int64_t i = 1; i <= ng; ++i) {
                for (int64_t j = 1; j <= nm; ++j)
                    g->data.z_by_marker(j, i) = g->data.z_by_animal(i, j);
            }
            // Emptied so that a writer which still reads the old layout cannot find the genotypes
            // there.
            g->data.z_by_animal = Mat<double>();
        }
        write_plink_files(1, flags, false, p, *g);
        write_plink_files(1, flags, true, p, *g);
        write_cervus_file(flags, p, *g);
        write_genotypes_spaced(*g);
        g->opt.map_given = false;
        // A filled map lets the GENSEL writer run although map_given is off; with an empty one it
        // stops, as in the test above. Chromosome and position are 1 throughout, and only the
        // index in column 1 differs.
        g->data.map.snp_map = Mat<int32_t>(nm, 3, 1);
        for (int64_t j = 1; j <= nm; ++j) g->data.map.snp_map(j, 1) = static_cast<int32_t>(j);
        write_gensel_files(flags, freq, p, *g);
        write_hsphase_files(flags, p, *g);
        for (const std::string& f : files) by_layout[t].push_back(read_file(f));
    }
    for (size_t k = 0; k < files.size(); ++k) {
        EXPECT_EQ(by_layout[0][k], by_layout[1][k]) << files[k];
    }
    // Entry 3 is snps_sp, whose writer takes no flags: it has a line for each of the 1100 animals,
    // the coded animal 700 included.
    EXPECT_EQ(std::count(by_layout[0][3].begin(), by_layout[0][3].end(), '\n'), ng);
}

TEST(Exports, OddValuesGoThroughTheFormulas) {
    // A value outside 0, 1, 2, 5: PLINK alleles trunc(x/2+1), trunc((x+3)/2); the text exports
    // truncate first (5.5 counts as missing there, 3 stays 3).
    const std::string dir = testing::scratch_folder("qc");
    testing::scoped_directory in(dir);
    console_capture quiet;
    auto g = testing::state_with_genotypes({{3.0, 5.5}});
    g->data.genId = {1, 2};
    Mat<int32_t> ped(2, 4, 0);
    ped(1, 1) = 1;
    ped(2, 1) = 2;
    // Looked up by animal number, so entry 0 has to be there for animal 1 to find "A".
    const std::vector<std::string> ids = {"0", "A", "B"};
    const export_pedigree p{ped, ids};
    marker_flag_vector flags(1, 0);
    write_plink_files(1, flags, false, p, *g);
    // For 3.0 the alleles are trunc(2.5) = 2 and trunc(3.0) = 3; for 5.5 they are trunc(3.75) = 3
    // and trunc(4.25) = 4.
    EXPECT_EQ(read_file("toPlink_raw.ped"), "0 1 0 0 0 1  2 3\n0 2 0 0 0 1  3 4\n");
    write_genotypes_spaced(*g);
    // Here the truncated 5 is written as it is, while the HSPHASE file below turns it into 9.
    EXPECT_EQ(read_file("snps_sp"), " 3\n 5\n");
    write_hsphase_files(flags, p, *g);
    EXPECT_EQ(read_file("genotypes_2_hsphase"), "X1\n1 3\n2 9\n");
}

TEST(Exports, OriginalIdsThatBreakFieldsStopBeforeWriting) {
    const std::string dir = testing::scratch_folder("qc");
    testing::scoped_directory in(dir);
    struct row {
        int32_t animal;
        std::string id;
        int which;  // 0 PLINK, 1 CERVUS, 2 GENSEL
        bool stops;
    };
    // A blank or tab stops the PLINK export, also in the identifier of animal 7, which is not
    // among the genotyped ones. A comma is accepted there but stops the CERVUS file, whose fields
    // it would split. An empty identifier stops the export only if its animal is written: animal 4
    // is left out, animal 6 is not.
    const std::vector<row> rows = {
        {3, "AN I3", 0, true}, {7, "SIRE\tC", 0, true}, {5, "A,5", 0, false},
        {5, "A,5", 1, true},   {4, "", 2, false},       {6, "", 2, true},
    };
    for (const row& r : rows) {
        // A new fixture for each row, so that an identifier planted by one row does not reach the
        // next.
        testing::qc_fixture f = make_qc_fixture();
        f.g->data.animal_status(2) = animal_call_rate;  // animal 4 is not written
        f.g->opt.lorigID = true;
        f.orig_ids[static_cast<size_t>(r.animal)] = r.id;
        // A row that does not stop leaves its file behind, which would fail the existence checks
        // of a later row.
        std::remove("toPlink.ped");
        std::remove("toCervus.csv");
        std::remove("genotypes_2_gensel");
        const Vec<double> p(6, 0.5);
        const testing::stop_result s = testing::run_captured([&] {
            if (r.which == 0) write_plink_files(2, f.flags, true, f.ped(), *f.g);
            if (r.which == 1) write_cervus_file(f.flags, f.ped(), *f.g);
            if (r.which == 2) write_gensel_files(f.flags, p, f.ped(), *f.g);
        });
        EXPECT_EQ(s.stopped, r.stops) << r.id;
        if (!r.stops) continue;
        EXPECT_NE(s.output.find("Original ID \"" + std::string(r.id) + "\""), std::string::npos)
            << s.output;
        EXPECT_FALSE(std::filesystem::exists("toPlink.ped"));
        EXPECT_FALSE(std::filesystem::exists("toCervus.csv"));
        EXPECT_FALSE(std::filesystem::exists("genotypes_2_gensel"));
    }
}

TEST(Exports, PedigreeSexFollowsTheLastRole) {
    // Animal 7 is sire in row 10 and dam in row 20.
    Mat<int32_t> ped(20, 4, 0);
    for (int r = 1; r <= 20; ++r) ped(r, 1) = r;
    ped(10, 2) = 7;
    ped(15, 3) = 3;
    ped(20, 3) = 7;
    std::vector<int32_t> sex;
    const testing::stop_result s = testing::run_captured([&] { sex = derive_pedigree_sex(ped); });
    // Row 10 gave animal 7 sex 1; when row 20 names it as a dam, the old value is reported and 2
    // takes its place.
    EXPECT_EQ(s.output, " error in sex           7           1\n");
    EXPECT_EQ(sex[7], 2);
    EXPECT_EQ(sex[3], 2);
    // Animal 4 is nobody's parent and stays 0. Entry 0 must stay 0 too, although the unknown
    // parents in the pedigree are all written as 0.
    EXPECT_EQ(sex[4], 0);
    EXPECT_EQ(sex[0], 0);
}

}  // namespace
}  // namespace quarnel
