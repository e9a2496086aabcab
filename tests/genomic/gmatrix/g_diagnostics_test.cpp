// Statistics, tuning, regressions, off-diagonal agreement, spectra and principal components of
// G on a 6-animal fixture whose reference numbers come from tests/tools/g_diagnostics_reference.py
// (numpy), and the worked cases of the 2 x 2 statistics and of G = 2 A22 + 0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/units.h"
#include "genomic/gmatrix/g_agreement.h"
#include "genomic/gmatrix/g_eigen.h"
#include "genomic/gmatrix/g_regression.h"
#include "genomic/gmatrix/g_statistics.h"
#include "genomic/gmatrix/g_tuning.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// A22 of the 12-animal pedigree fixture of the genomic-pedigree tests, genotype order.
const double a22_fixture[6][6] = {{1.21875, 0.71875, 0.625, 0.59375, 0.84375, 0.0},
                                  {0.71875, 1.25, 0.75, 0.75, 0.75, 0.0},
                                  {0.625, 0.75, 1.125, 0.5, 0.5, 0.0},
                                  {0.59375, 0.75, 0.5, 1.0, 0.75, 0.0},
                                  {0.84375, 0.75, 0.5, 0.75, 1.25, 0.0},
                                  {0.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
// Genotypes of the 6 animals at 8 markers; G = ZZ'/(2 sum pq) with Z = M - 2p.
const double genotypes[6][8] = {{2, 1, 0, 1, 2, 1, 0, 1}, {1, 1, 0, 2, 2, 0, 1, 1},
                                {2, 0, 1, 1, 1, 1, 0, 2}, {1, 1, 0, 1, 2, 1, 1, 1},
                                {2, 1, 0, 2, 2, 1, 0, 1}, {0, 2, 2, 0, 0, 1, 2, 0}};

densem from_rows(const double (*rows)[6], int n = 6) {
    densem m;
    INIT_DENSEM(m, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) m.x(i, j) = rows[i - 1][j - 1];
    return m;
}

Mat<double> centred_z() {
    Mat<double> z(6, 8);
    for (int k = 1; k <= 8; ++k) {
        double s = 0.0;
        for (int i = 1; i <= 6; ++i) s += genotypes[i - 1][k - 1];
        for (int i = 1; i <= 6; ++i) z(i, k) = genotypes[i - 1][k - 1] - s / 6.0;
    }
    return z;
}

densem fixture_g() {
    double sum2pq = 0.0;
    for (int k = 1; k <= 8; ++k) {
        double s = 0.0;
        for (int i = 1; i <= 6; ++i) s += genotypes[i - 1][k - 1];
        const double p = s / 12.0;
        sum2pq += 2.0 * p * (1.0 - p);
    }
    const Mat<double> z = centred_z();
    densem g;
    INIT_DENSEM(g, 6);
    for (int i = 1; i <= 6; ++i)
        for (int j = 1; j <= 6; ++j) {
            double s = 0.0;
            for (int k = 1; k <= 8; ++k) s += z(i, k) * z(j, k);
            g.x(i, j) = s / sum2pq;
        }
    return g;
}

bool has_line(const std::string& out, const std::string& line) {
    return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

class GDiagnostics : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        auto& d = genomic().data;
        d.n_genotyped = 6;
        d.genId = Vec<int32_t>{12, 5, 9, 3, 11, 8};
        // Sire and dam of the 12 pedigree animals (column 1 own number, 4 genotype position).
        const int ped[12][2] = {{0, 0}, {0, 0}, {1, 2}, {1, 2}, {3, 4}, {13, 2},
                                {5, 0}, {8, 6}, {5, 6}, {7, 9}, {3, 4}, {10, 11}};
        d.pedigree_array = Mat<int32_t>(12, 4, 0);
        for (int a = 1; a <= 12; ++a) {
            d.pedigree_array(a, 1) = a;
            d.pedigree_array(a, 2) = ped[a - 1][0];
            d.pedigree_array(a, 3) = ped[a - 1][1];
        }
        for (int k = 1; k <= 6; ++k) d.pedigree_array(d.genId(k), 4) = k;
        A = from_rows(a22_fixture);
        G = fixture_g();
        dir_ = testing::scratch_folder("g_diagnostics");
    }
    void TearDown() override {
        reset_units();
        reset_genomic_state();
    }
    densem A, G;
    std::string dir_;
};

TEST_F(GDiagnostics, StatisticsOfTheTwoByTwoCaseAndOfTheFixtureAgreeWithTheirReferences) {
    const double small[2][6] = {{1.0, 0.1}, {0.1, 1.2}};
    const densem m = from_rows(small, 2);
    const densem before = m;
    auto r = run_captured([&] { matrix_statistics(m, genomic().opt.G); });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output,
              "\n Statistic of Genomic Matrix\n"
              "                                N      Mean       Min       Max       Var\n"
              "     Diagonal                   2     1.100     1.000     1.200     0.020\n"
              "     Off-diagonal               2     0.100     0.100     0.100     0.000\n\n");
    EXPECT_EQ(m.x, before.x);

    r = run_captured([&] { matrix_statistics(G, genomic().opt.G); });
    EXPECT_TRUE(has_line(
        r.output, "     Diagonal                   6     0.985     0.215     3.169     1.205"));
    EXPECT_TRUE(has_line(
        r.output, "     Off-diagonal              30    -0.197    -1.169     0.354     0.168"));

    // An off-diagonal element above every diagonal element is the off-diagonal maximum only.
    const double tall[2][6] = {{1.0, 5.0}, {5.0, 1.2}};
    r = run_captured([&] { matrix_statistics(from_rows(tall, 2), genomic().opt.A22); });
    EXPECT_NE(r.output.find(" Statistic of Rel. Matrix A22\n"), std::string::npos);
    EXPECT_TRUE(has_line(
        r.output, "     Diagonal                   2     1.100     1.000     1.200     0.020"));
    EXPECT_TRUE(has_line(
        r.output, "     Off-diagonal               2     5.000     5.000     5.000     0.000"));
}

TEST_F(GDiagnostics, TuningMethodsGiveTheReferenceCoefficientsAndRewriteG) {
    struct tuning_case {
        int method;
        double a, b;
    };
    // numpy, selection of all animals.
    const tuning_case cases[] = {{1, 0.16666666666666663, 0.84635416666666663},
                                 {2, 0.5668402777777779, 0.58275010850694431},
                                 {3, 0.56684027777777779, 1.0},
                                 {4, 0.56684027777777779, 1.0},
                                 {9, 0.10000000149011612, 0.89999997615814209}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        genomic().opt.tunedG_mean = static_cast<double>(0.1f);
        genomic().opt.tunedG_scale = static_cast<double>(0.9f);
        densem g = fixture_g();
        const auto r = run_captured([&] { tune_g(g, A, c.method); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NEAR(genomic().opt.tunedG_mean, c.a, 1e-13);
        EXPECT_NEAR(genomic().opt.tunedG_scale, c.b, 1e-13);
        for (int j = 1; j <= 6; ++j)
            for (int i = 1; i <= 6; ++i) {
                const double g0 = G.x(i, j);
                const double want = c.method == 4 ? c.a + (1.0 - c.a / 2.0) * g0 : c.a + c.b * g0;
                EXPECT_NEAR(g.x(i, j), want, 1e-13);
            }
        EXPECT_NE(r.output.find(" Tuning: Scale G matrix according to A22 -  Method: " +
                                std::to_string(c.method) + "\n"),
                  std::string::npos);
        EXPECT_NE(r.output.find(" Number of individual selected: 6\n"), std::string::npos);
        EXPECT_EQ(r.output.find("New Alpha"), std::string::npos);
    }
    // Method 2 puts the diagonal and off-diagonal means of G on those of A22.
    densem g = fixture_g();
    run_captured([&] { tune_g(g, A, 2); });
    double dg = 0, og = 0, da = 0, oa = 0;
    for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 6; ++i)
            (i == j ? dg : og) += g.x(i, j), (i == j ? da : oa) += A.x(i, j);
    EXPECT_NEAR(dg, da, 1e-12);
    EXPECT_NEAR(og, oa, 1e-12);
}

// The means come from the selected animals only, while every animal is rescaled. Genotyped
// animal 3 (position 4) loses both parents and animal 12 (position 1) its dam: choice 2 leaves
// out position 4, choice 3 positions 1 and 4. References from numpy.
TEST_F(GDiagnostics, TuningMeansComeFromTheSelectedAnimals) {
    auto& d = genomic().data;
    d.pedigree_array(3, 2) = 0;
    d.pedigree_array(3, 3) = 0;
    d.pedigree_array(12, 3) = 0;
    const struct {
        int choice, method, selected;
        double a, b;
    } cases[] = {{2, 2, 5, 0.56417483660130718, 0.53104575163398682},
                 {2, 3, 5, 0.56013461538461529, 1.0},
                 {3, 2, 4, 0.51867492492492484, 0.48188813813813813},
                 {3, 3, 4, 0.49675480769230768, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("choice " + std::to_string(c.choice) + " method " + std::to_string(c.method));
        genomic().opt.select_ind_tunedG = c.choice;
        densem g = fixture_g();
        const auto r = run_captured([&] { tune_g(g, A, c.method); });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find(" Number of individual selected: " + std::to_string(c.selected)),
                  std::string::npos);
        EXPECT_NEAR(genomic().opt.tunedG_mean, c.a, 1e-13);
        EXPECT_NEAR(genomic().opt.tunedG_scale, c.b, 1e-13);
        for (int j = 1; j <= 6; ++j)
            for (int i = 1; i <= 6; ++i) EXPECT_NEAR(g.x(i, j), c.a + c.b * G.x(i, j), 1e-13);
    }
}

TEST_F(GDiagnostics, TuningSelectionsAndRefusals) {
    // Choice 2: known sire or dam (all six genotyped animals have one); choice 3: both parents
    // known, which animal 8 (own sire 8, dam 6) has and 12, 5, 9, 3, 11 have too.
    genomic().data.pedigree_array(12, 3) = 0;  // animal 12 loses its dam
    genomic().opt.msg = 1;
    auto r = run_captured([] { EXPECT_EQ(selectIndividualA22(2).size(), 6); });
    EXPECT_NE(r.output.find("selectIndividualA22"), std::string::npos);
    run_captured([] {
        const Vec<int32_t> s = selectIndividualA22(3);
        EXPECT_EQ(s, (Vec<int32_t>{2, 3, 4, 5, 6}));
    });
    genomic().opt.msg = 0;

    // An unknown method stops before anything is printed or changed.
    densem g = fixture_g();
    r = run_captured([&] { tune_g(g, A, 5); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " wrong option\n");
    EXPECT_EQ(g.x, G.x);

    // An empty selection gives coefficients that are not numbers: table, then a stop, G kept.
    genomic().opt.select_ind_tunedG = 4;
    r = run_captured([&] { tune_g(g, A, 2); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find(" Number of individual selected: 0\n"), std::string::npos);
    EXPECT_NE(r.output.find("ERROR: tune_g()"), std::string::npos);
    EXPECT_EQ(g.x, G.x);

    // Tuning after blending prints the blending weights it amounts to.
    genomic().opt.select_ind_tunedG = 1;
    genomic().opt.tunedG_first = false;
    r = run_captured([&] { tune_g(g, A, 3); });
    EXPECT_NE(r.output.find("    New Alpha:   0.950   New Beta:   0.050\n"), std::string::npos);
}

TEST_F(GDiagnostics, RegressionOfTwiceA22PlusATenthAndOfTheFixture) {
    densem g;
    INIT_DENSEM(g, 6);
    for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 6; ++i) g.x(i, j) = 2.0 * A.x(i, j) + 0.1;
    auto r = run_captured([&] { RegGonADiag(g, A); });
    EXPECT_NE(r.output.find("    Regression coefficients b0 b1 =      0.100     2.000\n"),
              std::string::npos);
    EXPECT_NE(r.output.find("    Correlation diagonal elements G & A     1.000\n"),
              std::string::npos);
    r = run_captured([&] { RegGonA(g, A, true); });
    EXPECT_EQ(r.output,
              "\n All elements - Diagonal / Off-Diagonal\n"
              "    Estimating Regression Coefficients G = b0 11' + b1 A + e\n"
              "    Regression coefficients b0 b1 =      0.100     2.000\n\n"
              "    Correlation all elements G & A     1.000\n");
    for (int j = 1; j <= 6; ++j)
        for (int i = 1; i <= 6; ++i) EXPECT_NEAR(g.x(i, j), A.x(i, j), 1e-14);

    // The fixture against numpy's polyfit and corrcoef.
    densem f = fixture_g();
    r = run_captured([&] { RegGonA_3(f, A, false); });
    EXPECT_NE(r.output.find("b0 b1 =     -0.674     1.190\n"), std::string::npos);
    EXPECT_NE(r.output.find("G & A     0.675\n"), std::string::npos);
    EXPECT_EQ(f.x, G.x);
    r = run_captured([&] { RegGonADiag(f, A); });
    EXPECT_NE(r.output.find("b0 b1 =      6.404    -4.751\n"), std::string::npos);
    EXPECT_NE(r.output.find("G & A    -0.511\n"), std::string::npos);
}

TEST_F(GDiagnostics, RegressionRefusals) {
    densem a4, g3;
    INIT_DENSEM(a4, 4);
    INIT_DENSEM(g3, 3);
    auto r = run_captured([&] { RegGonA(g3, a4, false); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, " RegGonA: error matrix dimension not match           4           3\n");
    r = run_captured([&] { RegGonADiag(g3, a4); });
    EXPECT_EQ(r.output, " RegGonADiag: error matrix dimension not match           4           3\n");
    r = run_captured([&] { COR_OFFDIAG(g3, a4); });
    EXPECT_EQ(r.output, " RegGonA: error matrix dimension not match           4           3\n");
    // A constant A22 leaves no line to invert: adjusting stops and G stays as it was.
    densem ones;
    INIT_DENSEM(ones, 6);
    ones.x.fill(1.0);
    densem g = fixture_g();
    r = run_captured([&] { RegGonA(g, ones, true); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(g.x, G.x);
    // Adjustment of an empty matrix changes nothing and does not stop.
    densem e1, e2;
    r = run_captured([&] { RegGonA(e1, e2, true); });
    EXPECT_FALSE(r.stopped);
}

TEST_F(GDiagnostics, OffDiagonalAgreementCountsSumsAndBoxes) {
    // Default thresholds: 20 pairs reach 0.02; numpy's b0, b1 and correlation on them; the
    // correlation 0.343 is below the warning threshold and above the stop threshold.
    auto r = run_captured([&] { COR_OFFDIAG(G, A); });
    EXPECT_FALSE(r.stopped);
    const std::string stars = " " + std::string(71, '*');
    EXPECT_EQ(r.output,
              "\n Off-Diagonal\n    Using 20 elements from A22 >= .02000\n\n"
              "    Estimating Regression Coefficients G = b0 11' + b1 A + e\n"
              "    Regression coefficients b0 b1 =     -0.379     0.590\n\n"
              "    Correlation Off-Diagonal elements G & A     0.343\n\n" +
                  stars +
                  "\n * CORRELATION FOR OFF-DIAGONALS G & A22 IS LOW THAN  0.50  !!!!!  *\n"
                  " * MISIDENTIFIED GENOMIC SAMPLES OR POOR QUALITY GENOMIC DATA *\n" +
                  stars + "\n");

    struct threshold_case {
        double t, warn, stop;
        const char* using_line;
        bool no_elements, warned, stopped;
    };
    const threshold_case cases[] = {
        {0.0, 0.0, -1.0, "    Using 30 elements from A22 >= .00000", false, false, false},
        {0.9, 0.5, 0.3, "    Using 0 elements from A22 >= .90000", true, false, false},
        {-1.0, 0.0, -1.0, "    Using 36 elements from A22 >= -1.00000", false, false, false},
        {0.02, 0.5, 0.4, "    Using 20 elements from A22 >= .02000", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.using_line);
        genomic().opt.thrCorAG = c.t;
        genomic().opt.thrWarnCorAG = c.warn;
        genomic().opt.thrStopCorAG = c.stop;
        r = run_captured([&] { COR_OFFDIAG(G, A); });
        EXPECT_TRUE(has_line(r.output, c.using_line)) << r.output;
        EXPECT_EQ(has_line(r.output, "    NO ELEMENTS to estimate statistics !!!"), c.no_elements);
        EXPECT_EQ(r.output.find("IS LOW THAN  0.50") != std::string::npos, c.warned);
        EXPECT_EQ(r.stopped, c.stopped);
        EXPECT_EQ(r.output.find(" * STOP CORRELATION FOR OFF-DIAGONALS G & A22 IS LOW THAN  0.40"
                                "  !!!!!  *") != std::string::npos,
                  c.stopped);
        if (c.no_elements) {
            EXPECT_NE(r.output.find("b0 b1 =      0.000     0.000\n"), std::string::npos);
        }
    }
    // The counts and sums at message level 1.
    genomic().opt.thrCorAG = 0.02;
    genomic().opt.thrStopCorAG = -1.0;
    genomic().opt.msg = 1;
    r = run_captured([&] { COR_OFFDIAG(G, A); });
    EXPECT_NE(
        r.output.find(" direct count                   20\n do loop count                   20\n"),
        std::string::npos);
    EXPECT_NE(r.output.find(" sumAG,covAG"), std::string::npos);
}

TEST_F(GDiagnostics, InbreedingCorrelationOffDiagonalDifferenceAndInverseCheck) {
    Vec<double> dg(6), da(6), ones(6, 1.0);
    for (int i = 1; i <= 6; ++i) dg(i) = G.x(i, i), da(i) = A.x(i, i);
    auto r = run_captured([&] { cor_genomic_pedigree_inbreeding(dg, dg); });
    EXPECT_TRUE(has_line(r.output, "     Correlation:     1.0000"));
    r = run_captured([&] { cor_genomic_pedigree_inbreeding(dg, da); });
    EXPECT_TRUE(has_line(r.output, "     Correlation:    -0.5114"));
    genomic().opt.msg = 1;
    r = run_captured([&] { cor_genomic_pedigree_inbreeding(dg, ones); });
    EXPECT_TRUE(has_line(r.output, "     Variance of Y is Zero !!"));
    EXPECT_TRUE(has_line(r.output, "     Correlation:     0.0000"));

    testing::scoped_directory here(dir_);
    run_captured([&] { avg_offdiag_gma22("GmA22stat", G, A); });
    double d = -1.0;
    std::sscanf(testing::read_file(dir_ + "/GmA22stat").c_str(), "%lf", &d);
    EXPECT_NEAR(d, 0.48670073656311641, 1e-15);
    run_captured([&] { avg_offdiag_gma22("GmA22stat", A, A); });
    std::sscanf(testing::read_file(dir_ + "/GmA22stat").c_str(), "%lf", &d);
    EXPECT_EQ(d, 0.0);
    // A file that cannot be written ends the run, naming it and why: a folder that does not
    // exist, another user's pipe at its name in a folder that every user may write (as one put
    // there during the run); the pipe stays as it is.
    ::mkdir("shared", 0777);
    ::chmod("shared", 01777);
    const bool root = ::geteuid() == 0;
    if (root) {
        ::mkfifo("shared/GmA22stat", 0666);
        ::lchown("shared/GmA22stat", 65534, 65534);
    }
    const struct {
        const char* file;
        const char* why;
    } unwritable[] = {{"no_such_dir/GmA22stat", "No such file or directory"},
                      {"shared/GmA22stat", "named pipe of nobody"}};
    for (const auto& u : unwritable) {
        if (!root && std::string(u.file).rfind("shared/", 0) == 0) continue;  // needs root
        r = run_captured([&] { avg_offdiag_gma22(u.file, G, A); });
        EXPECT_TRUE(r.stopped) << u.file;
        EXPECT_EQ(r.status, 1) << u.file;
        EXPECT_TRUE(has_line(r.output, "ERROR: write error; file=" + std::string(u.file)))
            << r.output;
        EXPECT_NE(r.output.find(std::string("file \"") + u.file + "\""), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(u.why), std::string::npos) << r.output;
        reset_units();
    }
    if (root) {
        struct stat st {};
        EXPECT_EQ(::lstat("shared/GmA22stat", &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }

    // A diagonal X and its exact inverse.
    densem x, xi;
    INIT_DENSEM(x, 3);
    INIT_DENSEM(xi, 3);
    for (int i = 1; i <= 3; ++i) x.x(i, i) = 2.0 * i, xi.x(i, i) = 1.0 / (2.0 * i);
    r = run_captured([&] { check_inverse(x, xi, "A22i"); });
    EXPECT_EQ(r.output,
              " Check Inverse as Xinv*X=I of A22i\n"
              "              maxval:   1.000    \n"
              "              minval:   0.000    \n"
              "               trace:   3.000    \n"
              "    sum off-diagonal:   0.000    \n"
              "  max[abs(Xinv*X-I)]:   0.000    \n");
}

// Eigenvalues in a file written as (i8, es12.4, f10.4): the second field of each line.
std::vector<double> second_fields(const std::string& text) {
    std::vector<double> v;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        int r = 0;
        double e = 0;
        if (std::sscanf(text.substr(pos, end - pos).c_str(), "%d %lf", &r, &e) == 2) v.push_back(e);
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return v;
}

// The rows of a spectrum file (rank, singular value, eigenvalue) below its header line.
struct spectrum_row {
    int rank = 0;
    double sv = 0, eig = 0;
};
std::vector<spectrum_row> spectrum_rows(const std::string& text) {
    std::vector<spectrum_row> v;
    size_t pos = text.find('\n');
    while (pos != std::string::npos && pos + 1 < text.size()) {
        spectrum_row r;
        if (std::sscanf(text.c_str() + pos + 1, "%d %lf %lf", &r.rank, &r.sv, &r.eig) == 3) {
            v.push_back(r);
        }
        pos = text.find('\n', pos + 1);
    }
    return v;
}

TEST_F(GDiagnostics, SpectraOfGAndOfTheGenotypesAgreeWithNumpy) {
    testing::scoped_directory here(dir_);
    auto r = run_captured([&] { calculate_eigenvalues(G, genomic().opt.G); });
    ASSERT_FALSE(r.stopped) << r.output;
    const double eig[6] = {4.0201741930584012, 1.2267463273756969,  0.40461470089615043,
                           0.2093845308186727, 0.04677255554338846, 0.0};
    const std::vector<double> got = second_fields(testing::read_file(dir_ + "/G_eigenvalues"));
    ASSERT_EQ(got.size(), 6u);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], eig[k], 5e-5 * eig[0]);
    EXPECT_NE(r.output.find(" Eigenvalues stored in \"G_eigenvalues\"\n"), std::string::npos);
    EXPECT_NE(
        r.output.find("   The first         3 eigenvalues accounted for 90% of variation in G\n"),
        std::string::npos);
    EXPECT_NE(r.output.find("   Total number of eigenvalues       =         6\n"),
              std::string::npos);
    EXPECT_EQ(r.output.find("G:"), std::string::npos);

    // Singular values of Z, keeping Z in a scratch file: Z comes back bit for bit.
    Mat<double> z = centred_z();
    const Mat<double> z0 = z;
    genomic().opt.svd_mode = 2;
    r = run_captured([&] { calculate_z_singular_values(z); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(z, z0);
    EXPECT_NE(r.output.find(" Recovering the original Z from a file; the file will be removed.\n"),
              std::string::npos);
    const double sv[6] = {3.810156912406014,   2.1047368703239662, 1.2087632696789667,
                          0.86954632178745694, 0.4109755406563641, 0.0};
    {
        const std::string t = testing::read_file(dir_ + "/snp_svd");
        size_t pos = t.find('\n') + 1;
        for (int k = 0; k < 6; ++k) {
            int rank = 0;
            double s = 0, d = 0;
            ASSERT_EQ(std::sscanf(t.c_str() + pos, "%d %lf %lf", &rank, &s, &d), 3);
            EXPECT_EQ(rank, k + 1);
            EXPECT_NEAR(s, sv[k], 5e-6 * sv[0]);
            pos = t.find('\n', pos) + 1;
        }
    }
    // Mode 1 keeps the copy in memory; mode 0 stops on purpose with status 0.
    genomic().opt.svd_mode = 1;
    run_captured([&] { calculate_z_singular_values(z); });
    EXPECT_EQ(z, z0);
    genomic().opt.svd_mode = 0;
    r = run_captured([&] { calculate_z_singular_values(z); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("This is the intended stop.\n"), std::string::npos);

    // Eigenvalues of Z'Z from both layouts: the same file, numpy's values.
    z = z0;
    r = run_captured([&] { calculate_zz_eigenvalues(z); });
    const std::string by_animal = testing::read_file(dir_ + "/snp_eigen");
    Mat<double> zt(8, 6);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 8; ++k) zt(k, i) = z(i, k);
    run_captured([&] { calculate_zz_eigenvalues(zt, true); });
    // The two layouts reach Z'Z through different BLAS calls, which may round differently. Z'Z
    // has rank 5: the last three eigenvalues are rounding noise whose digits and sign belong to
    // the processor's kernels. The rows agree within a bound far above the rounding of an 8 x 8
    // eigenproblem and far below the smallest true eigenvalue (0.17), plus one unit of the
    // printed sixth digit (a value on a rounding boundary may print either way).
    const std::string by_marker = testing::read_file(dir_ + "/snp_eigen");
    EXPECT_EQ(by_marker.substr(0, by_marker.find('\n')), by_animal.substr(0, by_animal.find('\n')));
    const auto rows_a = spectrum_rows(by_animal), rows_m = spectrum_rows(by_marker);
    ASSERT_EQ(rows_a.size(), 8u);
    ASSERT_EQ(rows_m.size(), rows_a.size());
    const double eig_tol = 1e-12 * rows_a[0].eig;
    for (size_t k = 0; k < rows_a.size(); ++k) {
        const spectrum_row &a = rows_a[k], &m = rows_m[k];
        EXPECT_EQ(m.rank, a.rank);
        EXPECT_NEAR(m.eig, a.eig, eig_tol + 1e-5 * std::fabs(a.eig)) << a.rank;
        // A singular value is the root of an eigenvalue: the roots of two values that differ by
        // d differ by at most the root of d.
        EXPECT_NEAR(m.sv, a.sv, std::sqrt(eig_tol) + 1e-5 * a.sv) << a.rank;
    }
    for (size_t k = 5; k < rows_a.size(); ++k)
        EXPECT_LT(std::fabs(rows_a[k].eig), eig_tol) << k + 1;
    EXPECT_NE(r.output.find("    Number of positive eigenvalues: "), std::string::npos);
    const double zz[5] = {14.517295697155328, 4.4299172933011279, 1.4611086421249873,
                          0.75611080573409517, 0.16890089501779096};
    size_t pos = by_animal.find('\n') + 1;
    for (int k = 0; k < 5; ++k) {
        int rank = 0;
        double s = 0, d = 0;
        ASSERT_EQ(std::sscanf(by_animal.c_str() + pos, "%d %lf %lf", &rank, &s, &d), 3);
        EXPECT_NEAR(d, zz[k], 5e-6 * zz[0]);
        pos = by_animal.find('\n', pos) + 1;
    }
    EXPECT_NE(r.output.find("    EIG 90%  "), std::string::npos);
}

// Genotypes centred by marker have rank one below the animals: with 40 animals and 120 markers,
// Z'Z has 39 positive eigenvalues and 81 that are zero, which the decomposition returns as
// rounding of either sign; Z has 39 positive singular values and one zero (numpy's matrix_rank
// of this Z and of Z'Z is 39).
TEST_F(GDiagnostics, PositiveCountsAreTheRankNotTheRoundingOfZero) {
    testing::scoped_directory here(dir_);
    const int k = 40, m = 120;
    Mat<double> z(k, m);
    uint32_t state = 12345;
    for (int j = 1; j <= m; ++j) {
        double sum = 0.0;
        for (int i = 1; i <= k; ++i) {
            state = state * 1103515245u + 12345u;
            z(i, j) = static_cast<double>((state >> 16) % 3);
            sum += z(i, j);
        }
        for (int i = 1; i <= k; ++i) z(i, j) -= sum / k;
    }
    auto r = run_captured([&] { calculate_zz_eigenvalues(z); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("    Number of positive eigenvalues: 39 out of 120\n"),
              std::string::npos)
        << r.output;
    genomic().opt.svd_mode = 1;
    r = run_captured([&] { calculate_z_singular_values(z); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("    Number of positive singular values: 39 out of 40\n"),
              std::string::npos)
        << r.output;
}

TEST_F(GDiagnostics, PrincipalComponentsEqualNumpyUpToSign) {
    testing::scoped_directory here(dir_);
    auto r = run_captured([&] { calculate_pca(G, false); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_NE(r.output.find("   PC:     1  4.020      68.05    \n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("   PC:     2  1.227      20.77    \n"), std::string::npos);
    const double pc1[6] = {-0.24375807508221431,  -0.11928715322261174, -0.16800441487505327,
                           -0.018675796825463567, -0.33615253242935633, 0.88587797243469912};
    const double pc2[6] = {0.054570187023977715, -0.53643840053442549, 0.79304154651127789,
                           -0.26039308733118338, -0.10038067564728242, 0.049600429977635363};
    const std::string t = testing::read_file(dir_ + "/pc1vspc2");
    std::vector<double> a, b;
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        double x = 0, y = 0;
        ASSERT_EQ(std::sscanf(t.c_str() + pos, "%lf %lf", &x, &y), 2);
        a.push_back(x), b.push_back(y);
        pos = t.find('\n', pos) + 1;
    }
    const double s1 = a[5] * pc1[5] > 0 ? 1.0 : -1.0, s2 = b[2] * pc2[2] > 0 ? 1.0 : -1.0;
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(a[i], s1 * pc1[i], 1e-12);
        EXPECT_NEAR(b[i], s2 * pc2[i], 1e-12);
    }
    EXPECT_EQ(testing::read_file(dir_ + "/f2"),
              "set title '  PC1 vs PC2'\n set nokey\n"
              "plot 'pc1vspc2'          using 1:2 w points pt 6 ps .5 t '\npause 600\n exit\n");

    // Fewer than six animals: only the components there are.
    const double small[2][6] = {{1.0, 0.1}, {0.1, 1.2}};
    r = run_captured([&] { calculate_pca(from_rows(small, 2), false); });
    EXPECT_FALSE(r.stopped);
    EXPECT_NE(r.output.find("   PC:     2"), std::string::npos);
    EXPECT_EQ(r.output.find("   PC:     3"), std::string::npos);
}

TEST_F(GDiagnostics, PrincipalComponentCategoriesAreSeriesWithSafeTitles) {
    testing::scoped_directory here(dir_);
    auto& opt = genomic().opt;
    opt.extra_info_pca = true;
    opt.plotpca_all = true;
    opt.pca_info_column = 2;
    opt.pca_info_file = "info.txt";
    genomic().data.animal_status = Vec<int32_t>{0, 0, 3, 0, 0, 0};
    // A category key that would close the quoted title and run a command.
    testing::write_file(dir_ + "/info.txt",
                        "a1 A x\na2 B x\na3 A x\na4 A x\na5 B';system('rm x') x\na6 B x\n");
    auto r = run_captured([&] { calculate_pca(G, false); });
    ASSERT_FALSE(r.stopped) << r.output;
    const std::string kept = testing::read_file(dir_ + "/pc1vspc2t");
    const std::string every = testing::read_file(dir_ + "/pc1vspc2t_all");
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 5);
    EXPECT_EQ(std::count(every.begin(), every.end(), '\n'), 6);
    EXPECT_NE(every.find(" a3 A x\n"), std::string::npos);
    EXPECT_EQ(kept.find(" a3 A x\n"), std::string::npos);
    const std::string f3 = testing::read_file(dir_ + "/f3");
    EXPECT_EQ(f3.find("system('"), std::string::npos);
    EXPECT_NE(f3.find("B__system_"), std::string::npos);
    EXPECT_EQ(
        f3.rfind("set title '  PC1 vs PC2'\nplot                     'pc1vspc2t' u 1:(($3==", 0),
        0u);
    EXPECT_NE(testing::read_file(dir_ + "/f4").find("'pc1vspc2t_all'"), std::string::npos);

    // A file one line short stops with the row-count message.
    testing::write_file(dir_ + "/info.txt", "a1 A\na2 B\na3 A\na4 A\na5 B\n");
    r = run_captured([&] { calculate_pca(G, false); });
    EXPECT_TRUE(r.stopped);
    EXPECT_TRUE(has_line(r.output,
                         " Error number of rows from extra information file for PCA does not match "
                         "number of Genotyped Animals"));
}

// Lines without the class's column put their animals in one class with an empty name: the run
// says how many and the first, and only then. Rows: the file, the warning ("" for none).
TEST_F(GDiagnostics, PrincipalComponentLinesWithoutTheColumnAreSaid) {
    testing::scoped_directory here(dir_);
    auto& opt = genomic().opt;
    opt.extra_info_pca = true;
    opt.pca_info_column = 3;
    opt.pca_info_file = "info.txt";
    genomic().data.animal_status = Vec<int32_t>{0, 0, 0, 0, 0, 0};
    const struct {
        const char* file;
        const char* warning;
    } rows[] = {
        {"a1 A x\na2 B y\na3 A x\na4 A x\na5 B y\na6 B x\n", ""},
        {"a1 A x\na2 B\na3 A x\na4 A\na5 B y\na6 B x\n",
         " Warning: OPTION extra_info_pca: 2 of the 6 lines of file info.txt have no field 3 (the "
         "first is line 2): their animals are plotted as one class with an empty name"},
        {"a1 A\na2 B\na3 A\na4 A\na5 B\na6 B\n",
         " Warning: OPTION extra_info_pca: 6 of the 6 lines of file info.txt have no field 3 (the "
         "first is line 1): their animals are plotted as one class with an empty name"},
    };
    for (const auto& w : rows) {
        testing::write_file(dir_ + "/info.txt", w.file);
        const auto r = run_captured([&] { calculate_pca(G, false); });
        ASSERT_FALSE(r.stopped) << r.output;
        if (*w.warning == '\0')
            EXPECT_EQ(r.output.find("Warning"), std::string::npos) << w.file << r.output;
        else
            EXPECT_TRUE(has_line(r.output, w.warning)) << w.file << r.output;
    }
}

}  // namespace
}  // namespace quarnel
