// The set-up driver's phases with G given by hand: GimA22i against numpy
// (tests/tools/setup_driver_reference.py), the cross-reference file's index vectors and stops,
// and the blend of matrices of different orders.
#include "genomic/setup/setup_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/units.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Runs the set-up driver's phases on a matrix G made by formula, and checks the results and the
// stops. The fixture enters a scratch directory, writes the pedigree and an empty genotype file,
// and switches on the matrices to make. setup_genotyped_animals must come first, since it turns
// the cross-reference file into index vectors; setup_a22 then builds A22, from which hand_g
// derives G for the blend and the inverses. The phases share their results through genomic().data,
// which is why the loops reset it between passes.
constexpr int ped_unit = 51;
// 13 is named as a parent but has no line of its own, so the pedigree counts 12 animals and an
// identifier of 13 is out of range in the cross-reference test.
const char* const pedigree =
    "1 0 0\n2 0 0\n3 1 2\n4 1 2\n5 3 4\n6 13 2\n7 5 0\n8 8 6\n9 5 6\n10 7 9\n11 3 4\n12 10 11\n";
// Genotype positions follow the order of these lines, not the animal numbers: animal 12 is
// position 1 and animal 8 is position 6.
const char* const genotyped_xref = "12 a\n5 b\n9 c\n3 d\n11 e\n8 f\n";

// numpy: tau inv(0.95 G + 0.05 A22) - omega inv(A22), by columns.
const double gima22i_1_1[6][6] = {{-0.3970201121150838, -0.02746988218405702, 0.1877092119674914,
                                   -0.0653301862021576, 0.3365643747876792, 0.0},
                                  {-0.02746988218405763, -0.5273331127269361, 0.31350773614006866,
                                   0.2865102409385475, 0.08545100508966075, 0.0},
                                  {0.18770921196749168, 0.31350773614006866, -0.36265787867025945,
                                   0.006693749836930565, -0.1560703459301878, 0.0},
                                  {-0.0653301862021573, 0.28651024093854727, 0.006693749836930399,
                                   -0.6225208474909112, 0.31798337490531636, 0.0},
                                  {0.336564374787679, 0.08545100508966047, -0.15607034593018737,
                                   0.3179833749053165, -0.5259967897056126, 0.0},
                                  {0.0, 0.0, 0.0, 0.0, 0.0, -0.0453460620525058}};
// The same result at tau 2 and omega 0.5. Row 6 has nothing off the diagonal, so its element can
// be followed by hand: an A22 of 1 and a G of 0.8 + 0.25 = 1.05 blend to 1.0475, and 2 / 1.0475 -
// 0.5 = 1.40931. At tau and omega 1 it is 1 / 1.0475 - 1 = -0.04535.
const double gima22i_2_half[6][6] = {
    {1.9293640310889808, -0.3953652962830079, -0.3054326398948042, -0.13066037240431502,
     -0.688573378084216, 0.0},
    {-0.3953652962830084, 1.987886966035489, -0.4878781447411392, -0.6269795181229051,
     -0.25888522386323165, 0.0},
    {-0.305432639894804, -0.4878781447411394, 1.6848970086169284, -0.14661250032613907,
     -0.051715159945481703, 0.0},
    {-0.13066037240431475, -0.6269795181229052, -0.1466125003261392, 2.1949583050181776,
     -0.6440332501893677, 0.0},
    {-0.6885733780842163, -0.258885223863232, -0.05171515994548133, -0.6440332501893676,
     1.9888574844185622, 0.0},
    {0.0, 0.0, 0.0, 0.0, 0.0, 1.4093078758949884}};

class SetupDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        reset_units();
        here_.emplace(testing::scratch_folder("setup_driver"));
        testing::write_file("ped.txt", pedigree);
        // An empty genotype file is enough: G comes from hand_g, and the file has only to exist,
        // as the missing-file test shows.
        testing::write_file("snp.txt", "");
        open_unit(ped_unit, "ped.txt");
        genomic_options& o = genomic().opt;
        o.H_method = 3;
        o.snp_file = fit("snp.txt", 100);
        o.xref_file = fit("snp.txt_XrefID", 100);
        o.a22_available = true;
        // Tuning off keeps G as hand_g made it until the blend, which the expected matrices
        // assume.
        o.tunedG_on = false;
        o.tunedG = 0;
        for (matrix_descriptor* d : {&o.G, &o.Gi, &o.A22, &o.A22i, &o.GimA22i}) d->make = true;
    }
    void TearDown() override {
        reset_units();
        here_.reset();
        reset_genomic_state();
    }
    std::optional<testing::scoped_directory> here_;
};

// G = 0.8 A22 + diagonal 0.25 + 0.02 ((i j) mod 3) off the diagonal, as the reference builds it.
densem hand_g(const densem& A22) {
    densem G;
    INIT_DENSEM(G, A22.n);
    for (int32_t j = 1; j <= A22.n; ++j) {
        for (int32_t i = 1; i <= A22.n; ++i) {
            // The product i * j keeps G symmetric, and its remainder varies the added part: 0.04
            // at (1,2), 0 at (2,3), 0.02 at (1,4). Row and column 6 get nothing extra off the
            // diagonal, since 6 is a multiple of 3.
            G.x(i, j) = 0.8 * A22.x(i, j) + (i == j ? 0.25 : 0.02 * ((i * j) % 3));
        }
    }
    return G;
}

TEST_F(SetupDriver, GimA22iFromAHandMadeGEqualsNumpy) {
    struct scaling {
        double tau, omega;
        const double (*want)[6];
    };
    for (const scaling& c : {scaling{1.0, 1.0, gima22i_1_1}, scaling{2.0, 0.5, gima22i_2_half}}) {
        SCOPED_TRACE(c.tau);
        testing::write_file("snp.txt_XrefID", genotyped_xref);
        genomic_options& o = genomic().opt;
        // Clears the vectors and matrices of the pass before, while the options given in SetUp
        // keep serving both passes.
        reset_genomic_setup_data();
        o.tau = c.tau;
        o.omega = c.omega;
        const auto r = run_captured([] {
            // The blend needs A22 beside G, the G inverse is taken of the blended G, and
            // setup_gima22i combines the two inverses, so these calls cannot change places.
            setup_genotyped_animals(ped_unit);
            setup_a22(1, ped_unit);
            densem G = hand_g(genomic().data.A22);
            setup_regress_and_tune(G);
            setup_blend(G);
            setup_a22_inverse();
            setup_g_inverse(G);
            setup_gima22i();
            // Closed by hand so that the next pass can open its files on the same units.
            close_unit(genotype_unit);
            close_unit(xref_unit);
        });
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find(" Blend G as alpha*G + beta*A22: (alpha,beta)     0.950     0.050"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(" No tuning before blending"), std::string::npos);
        const densem& R = genomic().data.GimA22i;
        ASSERT_EQ(R.n, 6);
        for (int j = 1; j <= 6; ++j) {
            for (int i = 1; i <= 6; ++i) EXPECT_NEAR(R.x(i, j), c.want[j - 1][i - 1], 1e-12);
        }
    }
}

TEST_F(SetupDriver, CrossReferenceGivesGenIdInRecordOrder) {
    // Trailing blank lines end the file like its end does.
    testing::write_file("snp.txt_XrefID", "7\n3,x\n+12 y\n\n  \n");
    // With H_method 5 the run also has to give the list of non-genotyped animals and an identity
    // matrix of the genotyped order. In the file above, a comma ends the first field as a blank
    // does, and a plus sign is accepted.
    genomic().opt.H_method = 5;
    const auto r = run_captured([] { setup_genotyped_animals(ped_unit); });
    ASSERT_FALSE(r.stopped) << r.output;
    const auto& d = genomic().data;
    ASSERT_EQ(d.n_genotyped, 3);
    EXPECT_EQ(d.genId(1), 7);
    EXPECT_EQ(d.genId(2), 3);
    EXPECT_EQ(d.genId(3), 12);
    EXPECT_EQ(d.pedigree_array(7, 4), 1);
    EXPECT_EQ(d.pedigree_array(3, 4), 2);
    ASSERT_EQ(d.nongenotyped_ids.size(), 9);
    const int32_t rest[9] = {1, 2, 4, 5, 6, 8, 9, 10, 11};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(d.nongenotyped_ids(k), rest[k - 1]);
    ASSERT_EQ(d.identity_h5.n, 3);
    EXPECT_EQ(d.identity_h5.x(2, 2), 1.0);
    EXPECT_EQ(d.identity_h5.x(1, 2), 0.0);
    EXPECT_NE(r.output.find(" Number of Genotyped Animals: 3\n"), std::string::npos) << r.output;
}

TEST_F(SetupDriver, CrossReferenceStops) {
    struct bad {
        const char* file;
        const char* message;
    };
    // For the first file the message pairs record 3 with record 1, where the same level stood
    // before; two entries check its two messages. Bad fields are reported by line number. A blank
    // line stops the run here because another record follows it.
    const bad cases[] = {
        {"3\n5\n3\n", " Genotype repeated - level: 3 - # of genotypes: 3 1 \n"},
        {"3\n5\n3\n", "duplicated genotypes           1"},
        {"3\n13\n", "ERROR: ID in XrefID is bigger than the number of animals in pedigree."},
        {"3\n0\n", "ERROR: ID in XrefID is below 1, line           2"},
        {"3\n-4\n", "ERROR: ID in XrefID is below 1, line           2"},
        {"3\nA12 x\n5\n", "ERROR: the first field of XrefID is not an integer, line           2"},
        {"3\n4.5\n", "ERROR: the first field of XrefID is not an integer, line           2"},
        {"3\n\n5\n", "ERROR: blank line in XrefID before the end of the file, line           2"},
    };
    for (const bad& c : cases) {
        SCOPED_TRACE(c.file);
        // A stopped run may leave units open and vectors half filled, so both are cleared and the
        // pedigree is opened anew for the next case.
        reset_units();
        reset_genomic_setup_data();
        open_unit(ped_unit, "ped.txt");
        testing::write_file("snp.txt_XrefID", c.file);
        const auto r = run_captured([] { setup_genotyped_animals(ped_unit); });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
}

TEST_F(SetupDriver, MissingFilesStopGenotypesFirst) {
    // No cross-reference file is written here either, so the message shows that the genotype file
    // is looked for first.
    std::remove("snp.txt");
    const auto r = run_captured([] { setup_genotyped_animals(ped_unit); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("Error in open \"snp.txt\" file not exist"), std::string::npos)
        << r.output;
}

// After the blend (only with A22), gamma goes on the diagonal and delta on every element; the
// values are exact in binary so that a sign or a place gone wrong shows at once.
TEST_F(SetupDriver, GammaAndDeltaAdjustTheBlendedG) {
    testing::write_file("snp.txt_XrefID", genotyped_xref);
    for (const bool with_a22 : {true, false}) {
        SCOPED_TRACE(with_a22 ? "with A22" : "without A22");
        reset_units();
        reset_genomic_setup_data();
        open_unit(ped_unit, "ped.txt");
        genomic_options& o = genomic().opt;
        // Together the two adjustments add 0.25 - 0.125 = 0.125 to a diagonal element and take
        // 0.125 from the others.
        o.gamma = 0.25;
        o.delta = -0.125;
        densem A22, before, G;
        const auto r = run_captured([&] {
            setup_genotyped_animals(ped_unit);
            setup_a22(1, ped_unit);
            A22 = genomic().data.A22;
            before = G = hand_g(A22);
            // Changed only here, because setup_a22 must first build A22, from which hand_g makes
            // G; without A22 the blend leaves out the 0.95 and 0.05 weighting.
            o.a22_available = with_a22;
            setup_blend(G);
        });
        o.a22_available = true;
        ASSERT_FALSE(r.stopped) << r.output;
        EXPECT_NE(r.output.find("Adjust G as G + I gamma      0.250"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("Adjust G as G + delta     -0.125"), std::string::npos);
        for (int j = 1; j <= 6; ++j) {
            for (int i = 1; i <= 6; ++i) {
                const double blended =
                    with_a22 ? 0.95 * before.x(i, j) + 0.05 * A22.x(i, j) : before.x(i, j);
                EXPECT_NEAR(G.x(i, j), blended + (i == j ? 0.25 : 0.0) - 0.125, 1e-15)
                    << i << "," << j;
            }
        }
    }
}

// The table of G's diagonal counts the diagonals of the animals that quality control kept, 20
// classes of equal width from their least to their greatest value (the greatest in the last).
TEST_F(SetupDriver, DiagonalTableCountsTheKeptAnimals) {
    testing::write_file("snp.txt_XrefID", genotyped_xref);
    densem G;
    const auto r = run_captured([&] {
        setup_genotyped_animals(ped_unit);
        setup_a22(1, ped_unit);
        G = hand_g(genomic().data.A22);
        genomic().data.animal_status(4) = 1;  // removed: its diagonal is not counted
        setup_blend(G);
    });
    ASSERT_FALSE(r.stopped) << r.output;
    std::vector<double> kept;
    for (int32_t i = 1; i <= G.n; ++i)
        if (i != 4) kept.push_back(G.x(i, i));
    const double lo = *std::min_element(kept.begin(), kept.end());
    const double hi = *std::max_element(kept.begin(), kept.end());
    const double w = (hi - lo) / 20;
    // Counted by class number from 1, so slot 0 is unused; slot 21 stays 0, as the 21st row of the
    // table must.
    std::vector<int32_t> want(22, 0);
    for (const double v : kept) {
        // Climbs while the value is at or above the upper end of class k, so a value on a border
        // belongs to the class above. From 1 to 2 with width 0.05, 1.07 passes 1.05 but not 1.10
        // and lands in class 2; the greatest value stops at 20.
        int32_t k = 1;
        while (k < 20 && v >= static_cast<double>(k) * w + lo) ++k;
        ++want[static_cast<size_t>(k)];
    }

    const size_t at = r.output.find(" Frequency - Diagonal of G\n");
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("    N:           5 \n", at), std::string::npos) << r.output;
    std::istringstream table(r.output.substr(r.output.find("Count\n", at) + 6));
    for (int32_t k = 1; k <= 21; ++k) {
        // The count starts at -1, so that a row missing at the end of the output cannot pass as an
        // empty class.
        int32_t cls = 0, count = -1;
        double bound = 0.0;
        table >> cls >> bound >> count;
        EXPECT_EQ(cls, k);
        EXPECT_EQ(count, want[static_cast<size_t>(k)]) << "class " << k << "\n" << r.output;
    }
}

TEST_F(SetupDriver, BlendOfDifferentOrdersStops) {
    testing::write_file("snp.txt_XrefID", genotyped_xref);
    const auto r = run_captured([] {
        setup_genotyped_animals(ped_unit);
        setup_a22(1, ped_unit);
        densem G;
        // G has order 5 against the six genotyped animals of A22.
        INIT_DENSEM(G, 5);
        setup_blend(G);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Blend G and A22, Matrices with different dimesions"),
              std::string::npos)
        << r.output;
}

}  // namespace
}  // namespace quarnel
