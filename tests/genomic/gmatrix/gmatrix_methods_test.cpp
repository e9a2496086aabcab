// G by every method and scaling against numpy (tests/tools/gmatrix_reference.py), from the text,
// .ped and .bed versions of one fixture and from both layouts of the genotype matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "base/text.h"
#include "gmatrix_fixture.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Runs the road from genotype files to G and compares the result with independent figures: a table
// of reference matrices, plink's inbreeding coefficients and hand calculation. Each run starts
// from a new state and works in a scratch folder, because the road uses relative file names and
// writes there. Console output and stops are captured, then the units are closed again so that the
// next run can open them. The remaining tests cover refused input and frequencies read only for
// scaling.
constexpr int32_t n_animals = 8;

// A line that starts with a letter names a case, and the numbers on the lines after it are
// appended to that case until the next name. How the numbers are split over lines therefore does
// not matter, but no number line may start with a letter.
std::map<std::string, std::vector<double>> load_reference() {
    std::map<std::string, std::vector<double>> cases;
    std::ifstream f(gmatrix_data("g_reference.txt"));
    std::string line, name;
    while (std::getline(f, line)) {
        if (!line.empty() && std::isalpha(static_cast<unsigned char>(line[0]))) {
            name = line;
            continue;
        }
        std::istringstream s(line);
        double x;
        while (s >> x) cases[name].push_back(x);
    }
    return cases;
}

// numpy holds G by rows; G is symmetric, so row order and column order give the same list.
struct g_case {
    // Key into the map from load_reference. Several rows share a key, since file kind and matrix
    // layout must not change G.
    const char* reference;
    genotype_kind kind;
    bool transpose;
    int32_t method;
    int32_t whichfreq;
    int32_t whichScale;
    // Differs from whichfreq only in the rows that test centring and scaling with different
    // frequencies.
    int32_t whichfreqScale = -1;  // -1: the same as whichfreq
};

// Trailing values are whichfreq, whichScale and, where given, whichfreqScale: {..., 1, 2, 1, 1} is
// method 1 with whichfreq 2, whichScale 1 and whichfreqScale 1.
const g_case g_cases[] = {
    {"m1_obs_s1", genotype_kind::text, false, 1, 2, 1},
    {"m1_obs_s2", genotype_kind::text, false, 1, 2, 2},
    {"m1_obs_s3", genotype_kind::text, false, 1, 2, 3},
    {"m1_obs_s4", genotype_kind::text, false, 1, 2, 4},
    {"m1_file_s1", genotype_kind::text, false, 1, 0, 1},
    {"m1_half_s1", genotype_kind::text, false, 1, 1, 1},
    {"m1_obs_scalehalf_s1", genotype_kind::text, false, 1, 2, 1, 1},
    {"m1_half_scaleobs_s1", genotype_kind::text, true, 1, 1, 1, 2},
    {"m2_obs_s1", genotype_kind::text, false, 2, 2, 1},
    {"m3_obs_s1", genotype_kind::text, false, 3, 2, 1},
    {"m4_obs_s1", genotype_kind::text, false, 4, 2, 1},
    {"m5_obs_s4", genotype_kind::text, false, 5, 2, 4},
    {"m1_obs_s1", genotype_kind::text, true, 1, 2, 1},
    {"m1_obs_s3", genotype_kind::text, true, 1, 2, 3},
    {"m2_obs_s1", genotype_kind::text, true, 2, 2, 1},
    {"m3_obs_s1", genotype_kind::text, true, 3, 2, 1},
    {"m4_obs_s1", genotype_kind::text, true, 4, 2, 1},
    {"m5_obs_s4", genotype_kind::text, true, 5, 2, 4},
    {"m1_obs_s1", genotype_kind::ped, false, 1, 2, 1},
    {"m1_half_s1", genotype_kind::ped, false, 1, 1, 1},
    {"m1_obs_s1", genotype_kind::bed, false, 1, 2, 1},
    {"m1_half_s1", genotype_kind::bed, true, 1, 1, 1},
    {"m3_obs_s1", genotype_kind::bed, false, 3, 2, 1},
};

TEST(GMatrixRoad, EveryMethodAndScalingMatchesNumpy) {
    const auto reference = load_reference();
    const std::string dir = scratch_folder("gmatrix");
    scoped_directory here(dir);
    for (const char* ext : {".snp", ".snp_XrefID", ".freq", ".ped", ".map", ".bed", ".bim", ".fam"})
        write_file(std::string("g_fixture") + ext,
                   read_file(gmatrix_data(std::string("g_fixture") + ext)));
    for (const g_case& c : g_cases) {
        SCOPED_TRACE(std::string(c.reference) + " kind " + std::to_string(int(c.kind)) +
                     (c.transpose ? " transposed" : ""));
        // The text kind takes the whole file name; for the PLINK kinds road_state adds .ped or
        // .bed to the bare prefix.
        const std::string prefix = c.kind == genotype_kind::text ? "g_fixture.snp" : "g_fixture";
        auto g = road_state(prefix, c.kind, n_animals);
        g->opt.transpose_markers = c.transpose;
        g->opt.whichScale = c.whichScale;
        // Resolves the -1 default: whichfreq 2 with -1 gives 2, while whichfreq 2 with 1 keeps 1.
        g->opt.whichfreqScale = c.whichfreqScale < 0 ? c.whichfreq : c.whichfreqScale;
        // Named for every row, though only m1_file_s1 has whichfreq 0.
        g->opt.FreqFile = fit("g_fixture.freq", 100);
        genotype_files files;
        std::vector<double> G;
        const stop_result r = run_captured([&] { G = run_road(*g, c.method, c.whichfreq, files); });
        // run_road closes the units only when it gets to its end, so they are closed here too,
        // before an assertion can leave the test.
        close_road_units(files);
        ASSERT_FALSE(r.stopped) << r.output;
        // at throws for a name that the reference file lacks, so a misspelt key cannot pass as an
        // empty case.
        const std::vector<double>& want = reference.at(c.reference);
        // 8 animals give 64 elements; the sizes must agree before the loop indexes both lists.
        ASSERT_EQ(G.size(), want.size());
        for (size_t k = 0; k < G.size(); ++k) EXPECT_NEAR(G[k], want[k], 1e-12) << "element " << k;
    }
}

// The UAR diagonal against plink 1.9's --ibc (1 + Fhat3; tests/tools/uar_plink_reference.py) on
// 20 animals whose markers 1 to 5 have an allele frequency of exactly 0.5: a heterozygote there
// centres to 0 like a missing genotype, yet adds -1 to the sum. plink prints six digits.
TEST(GMatrixRoad, UarDiagonalAgreesWithPlink) {
    // Twelve markers per animal, coded 0, 1 or 2, with 5 for missing. The ids are padded so that
    // every genotype string starts in the same column.
    const char* genotypes =
        "a1   011111022110\n"
        "a2   012005025220\n"
        "a3   101051125150\n"
        "a4   100512022112\n"
        "a5   251225021020\n"
        "a6   151012122200\n"
        "a7   122502111000\n"
        "a8   010112122001\n"
        "a9   002121121010\n"
        "a10  155202122221\n"
        "a11  050212121100\n"
        "a12  105502211200\n"
        "a13  211551111100\n"
        "a14  125125012120\n"
        "a15  251112252250\n"
        "a16  125522122210\n"
        "a17  110112151210\n"
        "a18  111021122110\n"
        "a19  252112020110\n"
        "a20  221200050010\n";
    // In animal order, a1 to a20; the test adds 1 to each before comparing.
    const double fhat3[] = {-0.392963,  0.591263,  -0.306173,  0.766599,  0.431667,
                            -0.0398286, 0.126599,  -0.0120988, 0.0388889, 0.190077,
                            0.0276094,  0.265522,  -0.508889,  0.0401111, 0.143913,
                            0.0761886,  -0.437404, -0.35963,   0.12513,   0.914837};
    const std::string dir = scratch_folder("gmatrix");
    scoped_directory here(dir);
    write_file("uar.snp", genotypes);
    std::string xref;
    for (int i = 1; i <= 20; ++i) xref += std::to_string(i) + " a" + std::to_string(i) + "\n";
    write_file("uar.snp_XrefID", xref);
    // Both layouts of the genotype matrix must reach the same diagonal.
    for (const bool transpose : {false, true}) {
        SCOPED_TRACE(transpose ? "markers by animals" : "animals by markers");
        auto g = road_state("uar.snp", genotype_kind::text, 20);
        g->opt.transpose_markers = transpose;
        genotype_files files;
        std::vector<double> G;
        const stop_result r = run_captured([&] { G = run_road(*g, 3, 2, files); });
        close_road_units(files);
        ASSERT_FALSE(r.stopped) << r.output;
        for (int i = 0; i < 20; ++i) {
            const double f = fhat3[i];
            // Half a unit in the sixth significant digit, which depends on the size of f:
            // -0.392963 has floor(log10) = -1 and gives 5e-7, -0.0398286 has -2 and gives 5e-8. A
            // zero in the table would have no logarithm to work from.
            const double half_unit = 5e-6 * std::pow(10.0, std::floor(std::log10(std::fabs(f))));
            // G is a 20 by 20 matrix laid out by columns, so diagonal element i is at i * 20 + i =
            // i * 21; animal 3 (i = 2) is at 42.
            EXPECT_NEAR(G[static_cast<size_t>(i * 21)], 1.0 + f, half_unit + 1e-12)
                << "animal " << i + 1;
        }
    }
    // Markers weighted 0 are out of G: with every weight 0 the diagonal is 1 (not 1 - 1, as
    // their value 0 read as a genotype equal to 2p would give).
    write_file("uar.weights", "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
    // A new state, so nothing prepared by the unweighted runs carries over.
    auto g = road_state("uar.snp", genotype_kind::text, 20);
    g->opt.weightedG = true;
    g->opt.snp_weight_file = "uar.weights";
    genotype_files files;
    std::vector<double> G;
    const stop_result r = run_captured([&] { G = run_road(*g, 3, 2, files); });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(G[static_cast<size_t>(i * 21)], 1.0) << "animal " << i + 1;
}

TEST(GMatrixRoad, FrequencyCorrectionOfTheWorkedExample) {
    const Vec<double> p = {0.1, 0.2, 0.3, 0.4};
    double x = 0.0;
    // The value leaves through x because run_captured returns the stop result; if the function
    // stopped, x would stay 0 and the checks would fail.
    run_captured([&] { x = scale_frequency_correction(p, 0); });
    // 4 * (0.25 + 12.25 * 0.35 / 10.25), by hand
    EXPECT_NEAR(x, 4.0 * (0.25 + 12.25 * 0.35 / 10.25), 1e-14);
    // The same figure written out, so the expression above is checked too: 12.25 * 0.35 / 10.25 =
    // 0.418293, plus 0.25 is 0.668293, times 4 is 2.673171.
    EXPECT_NEAR(x, 2.673170731707317, 1e-14);
}

TEST(GMatrixRoad, RefusesAnUnknownMethodAndAScaleThatIsNotFinite) {
    const std::string dir = scratch_folder("gmatrix");
    scoped_directory here(dir);
    genomic_module_state g;
    densem G;
    // An empty state is enough, as the method number must be refused before the heading is printed
    // or any data is needed.
    const stop_result six = run_captured([&] { calculate_g_matrix(G, 6, 2, g); });
    EXPECT_TRUE(six.stopped);
    EXPECT_EQ(six.output.find(" Calculating G Matrix "), std::string::npos);
    EXPECT_NE(six.output.find("G method not implemented           6"), std::string::npos);

    // Every animal has the same genotypes: the centred Z is 0, so is the trace of G.
    write_file("same.snp", "A 0120\nB 0120\n");
    auto s = road_state("same.snp", genotype_kind::text, 2);
    // Scale 2 divides by the mean diagonal. Codes 0, 1, 2, 0 in both animals give 2p = 0, 1, 2, 0,
    // so each centred value is 0 and the divisor is 0 as well.
    s->opt.whichScale = 2;
    genotype_files files;
    const stop_result r = run_captured([&] { run_road(*s, 1, 2, files); });
    // A stop while G is being built comes before run_road's own close, so the units must be closed
    // here.
    close_road_units(files);
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("ERROR: the scale of G by its mean diagonal"), std::string::npos)
        << r.output;
}

// A frequency file named only for the scale is read, and the scale then follows it.
TEST(GMatrixRoad, ScaleFrequenciesFromTheFileAlone) {
    const std::string dir = scratch_folder("gmatrix");
    scoped_directory here(dir);
    for (const char* f : {"g_fixture.snp", "g_fixture.freq"})
        write_file(f, read_file(gmatrix_data(f)));
    auto g = road_state("g_fixture.snp", genotype_kind::text, n_animals);
    // Only the scale asks for the file: run_road is still called with whichfreq 2.
    g->opt.whichfreqScale = 0;
    g->opt.FreqFile = fit("g_fixture.freq", 100);
    genotype_files files;
    const stop_result r = run_captured([&] { run_road(*g, 1, 2, files); });
    close_road_units(files);
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("24  records of allele frequencies read"), std::string::npos);
    std::ifstream f(gmatrix_data("g_fixture.freq"));
    int j;
    double q;
    // Indexes by position in the file, counted from 1, and reads j only to step over it. The
    // comparison is exact because the frequencies should be stored just as read.
    for (int64_t k = 1; f >> j >> q; ++k) EXPECT_EQ(g->data.scale_freq(k), q);
}

}  // namespace
}  // namespace quarnel::testing
