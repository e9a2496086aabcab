// The heritability-of-gene-content test against numpy's likelihoods
// (tests/tools/qc_gene_content_reference.py), at 1 and 4 threads, with its file and codes.
#include "genomic/quality/gene_content_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "genomic/relationships/inverse_driver.h"
#include "qc_fixture.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Simulates a small population with its relationship matrix, computes each marker's log-likelihood
// at heritabilities 0.97, 0.98 and 0.99 and compares the results with stored numpy values. The
// simulation has to draw the same numbers in the same order as the reference script, so the
// genotype sums are checked before the likelihoods. Direct calls of gene_content_log_likelihoods
// need the inverse of A22, made by this helper or left behind by an earlier H2GC. Other tests
// cover the codes and file of H2GC, the markers it skips and an allocation that fails inside the
// threads.
void create_inverse_for_test(genomic_module_state& g) {
    create_inverse(g.data.A22i, g.data.A22, 9);
}

// The generator of the reference script: s := 1664525 s + 1013904223 (mod 2^32), value s >> 8.
struct lcg {
    uint32_t s = 12345;
    uint32_t draw(uint32_t k) {
        // Unsigned arithmetic wraps at 2^32, which is the modulus of the generator.
        s = 1664525u * s + 1013904223u;
        return (s >> 8) % k;
    }
};

// n animals in three generations of n / 3, 8 markers (1-4 inherited, 5-7 drawn anew for every
// animal, 8 all missing), A22 the tabular relationship matrix.
std::unique_ptr<genomic_module_state> reference_state(int n) {
    const int nm = 8, gen = n / 3;
    lcg r;
    std::vector<int> sire(n, 0), dam(n, 0);
    for (int a = gen; a < n; ++a) {
        // Parents come from before the animal's own generation, whose first animal is hi. With n =
        // 60, gen is 20: animals 20 to 39 draw from 0 to 19, and animals 40 to 59 from 10 to 39.
        const int lo = a < 2 * gen ? 0 : gen / 2, hi = a - a % gen;
        const auto span = static_cast<uint32_t>(hi - lo);
        // Parents are stored counting from 1, because 0 stands for unknown.
        sire[a] = lo + static_cast<int>(r.draw(span)) + 1;
        // The dam is drawn again until she differs from the sire. That takes at least two
        // candidates, so n must be 6 or more, and each extra draw moves the sequence on for all
        // that follows.
        dam[a] = lo + static_cast<int>(r.draw(span)) + 1;
        while (dam[a] == sire[a]) dam[a] = lo + static_cast<int>(r.draw(span)) + 1;
    }
    std::vector<std::vector<double>> markers(nm, std::vector<double>(n));
    for (int m = 0; m < nm; ++m) {
        // The allele frequency rises in steps of 0.05, from 0.20 for the first marker to 0.55 for
        // the eighth.
        const uint32_t per_mille = 200 + 50 * static_cast<uint32_t>(m);
        auto& z = markers[static_cast<size_t>(m)];
        for (int i = 0; i < n; ++i) {
            // m counts from 0, so m >= 4 means markers 5 to 8, which are drawn without regard to
            // the parents.
            if (m >= 4 || i < gen) {
                const int c1 = r.draw(1000) < per_mille, c2 = r.draw(1000) < per_mille;
                z[static_cast<size_t>(i)] = c1 + c2;
            } else {
                int t = 0;
                for (int p : {sire[i] - 1, dam[i] - 1}) {
                    const double c = z[static_cast<size_t>(p)];
                    // A parent with 2 passes one copy, a parent with 0 none, and one with 1 passes
                    // a copy by a draw of 0 or 1. Only that last case uses up a number, and the
                    // sequence depends on it.
                    t += c == 2 ? 1 : (c == 1 ? static_cast<int>(r.draw(2)) : 0);
                }
                z[static_cast<size_t>(i)] = t;
            }
        }
    }
    // Single genotypes are set to missing after the inheritance loop, so that no 5 is passed on to
    // progeny. The remainder fits the places to either size: with 60 animals 417 becomes 57 and
    // 1059 becomes 39.
    for (auto [i, m] : {std::pair{3, 0}, {417, 2}, {944, 5}, {1059, 6}, {30, 1}}) {
        markers[static_cast<size_t>(m)][static_cast<size_t>(i % n)] = 5;
    }
    for (double& v : markers[7]) v = 5;
    auto g = testing::state_with_genotypes(markers);
    densem& a = g->data.A22;
    a.n = n;
    a.x = Mat<double>(n, n);
    for (int i = 1; i <= n; ++i) {
        const int s = sire[i - 1], d = dam[i - 1];
        for (int j = 1; j < i; ++j) {
            // The relationship of i with an earlier animal j is the mean of j's relationships with
            // the parents of i. The parents come before i, so their rows are already complete.
            const double v = 0.5 * ((s ? a.x(j, s) : 0.0) + (d ? a.x(j, d) : 0.0));
            a.x(i, j) = a.x(j, i) = v;
        }
        // The diagonal is 1 plus half the relationship between the parents; founders get 1.
        a.x(i, i) = 1.0 + (s && d ? 0.5 * a.x(s, d) : 0.0);
    }
    return g;
}

// numpy: log-likelihoods at 0.97, 0.98, 0.99 and the vertex, by marker; 1200 animals.
const double reference[8][4] = {
    {81.53710771665033, 81.21988109650658, 80.69452394647158, 0.9597583234637955},
    {-33.94253643389197, -33.58478765545556, -33.38017945642707, 0.9983608102933552},
    {-68.60110201197381, -68.18785501085779, -67.95390091248498, 0.9980487112516984},
    {-106.07933874641367, -106.19468598574542, -106.46785764885942, 0.9676914510263345},
    {-682.7450323267648, -690.7524484235911, -699.2727238435981, 0.818867375015265},
    {-643.8674125120733, -651.5622227946375, -659.7685074864792, 0.8245564668496312},
    {-675.8955004934262, -683.9130206281848, -692.4551464619374, 0.82217071786914},
    {NAN, NAN, NAN, NAN}};
// Missing genotypes count as 5 in these sums, so marker 8 has 1200 x 5 = 6000.
const std::vector<double> genotype_sums = {492, 638, 663, 729, 1020, 1062, 1224, 6000};
// The same for 60 animals.
const double reference_small[8][4] = {
    {4.408388867766547, 4.262589483891759, 4.100818374754894, 0.8837141781130158},
    {0.22535672977525323, 0.20306944210229005, 0.1693700895882202, 0.9554704586593338},
    {-2.9294900542386735, -2.9277318794726312, -2.9346743904018595, 0.977020753185378},
    {-10.953427852523326, -10.99051088235717, -11.037204201361064, 0.9364132614535979},
    {-31.09681386579991, -31.63889263029716, -32.2179788250999, 0.8285218049933454},
    {-39.89399985830835, -40.2329643590805, -40.58768236579738, 0.7598325692450929},
    {-27.791659909099696, -27.94412332575772, -28.10568017180415, 0.8073369071611896},
    {NAN, NAN, NAN, NAN}};
const std::vector<double> genotype_sums_small = {19, 28, 33, 42, 48, 64, 69, 300};

// The likelihood table at 1 and 4 threads: the two are the same bits.
Mat<double> table_at_1_and_4_threads(const genomic_module_state& g) {
    const int threads_before = omp_max_threads();
    const int64_t nm = g.data.n_markers;
    std::vector<Mat<double>> tables;
    for (int threads : {1, 4}) {
        omp_set_threads(threads);
        marker_flag_vector none(nm, 0);
        tables.push_back(gene_content_log_likelihoods(none, g));
        // Set back at once, so that later tests run with the thread count they would have had.
        omp_set_threads(threads_before);
    }
    // The bytes are compared because the rows of marker 8 are NaN, which is not equal to itself
    // under ==.
    EXPECT_EQ(std::memcmp(tables[0].data(), tables[1].data(), sizeof(double) * 3 * nm), 0);
    return tables[0];
}

// Markers 9.. repeat markers 1..8 in turn, so that the markers fill several blocks.
void repeat_markers(genomic_module_state& g, int64_t nm) {
    const int64_t n = g.data.n_genotyped;
    Mat<double> z(n, nm);
    for (int64_t j = 1; j <= nm; ++j) {
        // The remainder sends marker 9 to 1 and marker 16 to 8.
        for (int64_t i = 1; i <= n; ++i) z(i, j) = g.data.z_by_animal(i, (j - 1) % 8 + 1);
    }
    g.data.z_by_animal = std::move(z);
    // The count has to change with the matrix: table_at_1_and_4_threads sizes its flags by it.
    g.data.n_markers = static_cast<int32_t>(nm);
}

// The sums are small whole numbers, which a double holds exactly, so they are compared with ==. A
// failed ASSERT leaves this helper only; the calling test goes on.
void expect_generator(const genomic_module_state& g, const std::vector<double>& sums) {
    for (int m = 1; m <= 8; ++m) {
        double s = 0;
        for (int i = 1; i <= g.data.n_genotyped; ++i) s += g.data.z_by_animal(i, m);
        ASSERT_EQ(s, sums[static_cast<size_t>(m - 1)]) << "generator differs, marker " << m;
    }
}

TEST(GeneContentTest, SmallFixtureAgreesWithNumpyTo1e9) {
    auto g = reference_state(60);
    expect_generator(*g, genotype_sums_small);
    testing::run_captured([&] { create_inverse_for_test(*g); });
    // Repeated after the sums are checked; 300 markers are 37 full rounds of the eight and four
    // more.
    repeat_markers(*g, 300);
    const Mat<double> t = table_at_1_and_4_threads(*g);
    for (int64_t j = 1; j <= 300; ++j) {
        const int m = static_cast<int>((j - 1) % 8) + 1;
        for (int f = 1; f <= 3; ++f) {
            if (m == 8) {
                EXPECT_TRUE(std::isnan(t(j, f)));
            } else {
                EXPECT_NEAR(t(j, f), reference_small[m - 1][f - 1], 1e-9) << j;
            }
        }
    }
    for (int m = 1; m <= 7; ++m) {
        const double* ref = reference_small[m - 1];
        const double L[3] = {t(m, 1), t(m, 2), t(m, 3)};
        for (int f = 0; f < 3; ++f) EXPECT_NEAR(L[f], ref[f], 1e-9) << m << " " << f;
        EXPECT_NEAR(L[0] - L[1], ref[0] - ref[1], 1e-9) << m;
        // The vertex comes from the normal equations of the three-point fit, (Q Q')^- Q L, whose
        // matrix has a condition number near 1e9: about 1e-7 of it is rounding, against the
        // interpolating parabola of numpy's polyfit.
        EXPECT_NEAR(gene_content_vertex(L), ref[3], 1e-6) << m;
    }
    for (int f = 1; f <= 3; ++f) EXPECT_TRUE(std::isnan(t(8, f)));
}

TEST(GeneContentTest, CodesAndFileAgreeWithNumpyOnALargerFixture) {
    testing::scoped_directory in(testing::scratch_folder("qc_h2gc"));
    auto g = reference_state(1200);
    expect_generator(*g, genotype_sums);
    marker_flag_vector flags(8, 0);
    // No inverse is made beforehand: H2GC builds it from A22, and the direct call at the end of
    // this test relies on it.
    const auto r = testing::run_captured([&] { H2GC(flags, *g); });
    ASSERT_FALSE(r.stopped) << r.output;
    // Markers 5 to 7 lose between 7.6 and 8.1 in log-likelihood from 0.97 to 0.98 and get code 10.
    // Markers 1 and 4 also peak below 0.98, at 0.960 and 0.968, but lose less than 0.4 and stay at
    // 0.
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{0, 0, 0, 0, 10, 10, 10, 0}));
    EXPECT_NE(
        r.output.find(
            "   H2_Test         5 -682.74503 -690.75245 -699.27272    8.00742    0.81887 ***\n"),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("   Number of SNP with low heritability of gene content(<0.98) 3 "
                            "elapsed time:"),
              std::string::npos);

    // The file: every tested marker, values within the 5 decimals of its layout.
    std::istringstream file(testing::read_file("h2_gc_test"));
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line,
              "snp logL_h2_0.97 logL_h2_0.98 logL_h2_0.99 logL_h2_0.97-logL_h2_0.98 h2_max status");
    for (int m = 1; m <= 8; ++m) {
        ASSERT_TRUE(std::getline(file, line));
        // The marker takes 10 characters and the five values 11 each, 65 in all; " ok" makes it 68
        // and " ***" 69.
        EXPECT_EQ(line.size(), m == 8 ? 68u : (m >= 5 ? 69u : 68u)) << line;
        if (m == 8) {
            EXPECT_EQ(line, "         8        NaN        NaN        NaN        NaN        NaN ok");
            continue;
        }
        std::istringstream f(line);
        int j;
        double v[5];
        std::string status;
        f >> j >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> status;
        EXPECT_EQ(j, m);
        const double* ref = reference[m - 1];
        const double expect[5] = {ref[0], ref[1], ref[2], ref[0] - ref[1], ref[3]};
        // Rounding to 5 decimals moves a value by up to 5e-6, and the rest of the tolerance is for
        // the computation.
        for (int k = 0; k < 5; ++k) EXPECT_NEAR(v[k], expect[k], 6e-6) << line;
        EXPECT_EQ(status, m >= 5 ? "***" : "ok");
    }

    // Unrounded, where the likelihoods' conditioning (N ln s2 with s2 a small residual) lets two
    // computations differ by about 1e-10 relative.
    const Mat<double> t = gene_content_log_likelihoods(marker_flag_vector(8, 0), *g);
    for (int m = 1; m <= 7; ++m) {
        for (int f = 1; f <= 3; ++f) {
            EXPECT_NEAR(t(m, f), reference[m - 1][f - 1],
                        1e-9 * std::fabs(reference[m - 1][f - 1]));
        }
    }
}

TEST(GeneContentTest, MaskedAndCodedMarkersAreNotTested) {
    testing::scoped_directory in(testing::scratch_folder("qc_h2gc_mask"));
    // 4 animals, 3 markers; marker 2 on the sex chromosome, marker 3 coded 7 earlier.
    auto g = testing::state_with_genotypes({{0, 1, 2, 1}, {1, 1, 0, 2}, {2, 2, 1, 0}});
    g->data.A22.n = 4;
    g->data.A22.x = Mat<double>(4, 4);
    for (int i = 1; i <= 4; ++i) g->data.A22.x(i, i) = 1.0;
    g->data.A22.x(1, 2) = g->data.A22.x(2, 1) = 0.5;
    g->opt.sex_chr = 30;
    g->data.map.snp_map = Mat<int32_t>(3, 3);
    for (int m = 1; m <= 3; ++m) {
        g->data.map.snp_map(m, 1) = m;
        g->data.map.snp_map(m, 2) = m == 2 ? 30 : 1;
    }
    marker_flag_vector flags(3, 0);
    flags(3) = 7;
    testing::run_captured([&] { H2GC(flags, *g); });
    // Marker 2 comes back with 0 and marker 3 with its earlier 7, and the file below has just the
    // heading and the line of marker 1.
    EXPECT_EQ(flags.raw(), (std::vector<int8_t>{0, 0, 7}));
    const std::string file = testing::read_file("h2_gc_test");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 2);
    EXPECT_EQ(file.substr(file.find('\n') + 1, 10), "         1");
    // The A22 inverse is left in place.
    EXPECT_NEAR(g->data.A22i.x(1, 1), 4.0 / 3.0, 1e-14);
    // Animals 1 and 2 form a block with 1 on the diagonal and 0.5 beside it. Its determinant is
    // 0.75, which gives 1 / 0.75 = 4/3 and -0.5 / 0.75 = -2/3.
    EXPECT_NEAR(g->data.A22i.x(1, 2), -2.0 / 3.0, 1e-14);
}

// An allocation that fails in the threads' right-hand sides reaches the caller as
// std::bad_alloc.
TEST(GeneContentTest, FailedAllocationReachesTheCaller) {
    auto g = reference_state(60);
    // Made before allocations start to fail, so that the exception can only come from the
    // likelihoods.
    testing::run_captured([&] { create_inverse_for_test(*g); });
    const int threads_before = omp_max_threads();
    // An exception that leaves an OpenMP region ends the program, so a failure in a thread has to
    // be caught there and thrown again outside.
    omp_set_threads(4);
    {
        testing::failing_region_allocations refuse;
        marker_flag_vector none(g->data.n_markers, 0);
        EXPECT_THROW(gene_content_log_likelihoods(none, *g), std::bad_alloc);
        // Makes sure that an allocation was really refused while the call ran.
        EXPECT_GT(refuse.refused(), 0);
    }
    omp_set_threads(threads_before);
}

}  // namespace
}  // namespace quarnel
