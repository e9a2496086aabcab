// The set-up's APY phases driven directly: the block APY G tuned, blended and adjusted, and the
// block APY G-inverse made, scaled, saved and read back, against numpy on the 12-animal pedigree
// of the APY A22 blocks test (tests/tools/apy_setup_reference.py); the core selection's stop.
#include "genomic/setup/setup_apy_phases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/units.h"
#include "genomic/apy/apy_a22_fixture.h"
#include "genomic/relationships/genomic_pedigree.h"
#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Drives the two APY set-up phases on a hand-loaded apy record and compares the blocks with dense
// reference matrices. The fixture reads a pedigree, registers six genotyped animals and has
// load_blocks split a dense matrix into core and non-core blocks with their sums. A test then sets
// options, runs setup_apy_g_blocks or setup_apy_block_ginverse, and checks blocks, printed lines
// and saved files. The phases overwrite the shared record in genomic().data.apy, so load_blocks
// has to run again before a further case. expect_blocks undoes the core-first ordering, which lets
// the reference tables stay in file order.
constexpr int ped_unit = 62;

const char* const fixture = testing::apy_fixture_pedigree;
const std::vector<int32_t>& genotyped = testing::apy_fixture_genotyped;

// Numbers of tests/tools/apy_setup_reference.py (file order of the six genotyped animals).
const double g_fixture[6][6] = {
    {1.0815709969788521, -0.14199395770392748, 0.0030211480362537769, -0.26888217522658608,
     -0.1963746223564955, -0.47734138972809659},
    {-0.14199395770392748, 1.2990936555891235, -0.24169184290030216, -0.078549848942598158,
     -0.4954682779456191, -0.34138972809667684},
    {0.0030211480362537769, -0.24169184290030216, 0.99093655589123864, -0.36858006042296082,
     -0.13293051359516611, -0.25075528700906352},
    {-0.26888217522658608, -0.078549848942598158, -0.36858006042296082, 1.2628398791540782,
     -0.35045317220543809, -0.19637462235649542},
    {-0.1963746223564955, -0.4954682779456191, -0.13293051359516611, -0.35045317220543809,
     1.1903323262839876, -0.015105740181268897},
    {-0.47734138972809659, -0.34138972809667684, -0.25075528700906352, -0.19637462235649542,
     -0.015105740181268897, 1.280966767371601},
};
const double case_first[6][6] = {
    {1.0972525598781182, 0.50907992754393416, 0.57113881359835594, 0.44442683974631514,
     0.49030003277352602, 0.3187914097930839},
    {0.50907992754393416, 1.1989346389597504, 0.46475428713151923, 0.53984397144274376,
     0.34794811153628125, 0.38136614671910424},
    {0.57113881359835594, 0.46475428713151923, 1.0508485685941042, 0.39385119933390017,
     0.50231407667233552, 0.42308263800311785},
    {0.44442683974631514, 0.53984397144274376, 0.39385119933390017, 1.1697480424461451,
     0.41469449759070287, 0.44811253277352603},
    {0.49030003277352602, 0.34794811153628125, 0.50231407667233552, 0.41469449759070287,
     1.148874849418934, 0.53154551534155325},
    {0.3187914097930839, 0.38136614671910424, 0.42308263800311785, 0.44811253277352603,
     0.53154551534155325, 1.1780913407029479},
};
const double case_after[6][6] = {
    {1.0943721622512721, 0.50316372628911754, 0.56887028221012303, 0.44055941668540688,
     0.48074178070506329, 0.32812105110116985},
    {0.50316372628911754, 1.1971751512196587, 0.4571707686789156, 0.53369439834790411,
     0.33813401141604493, 0.39189074249199346},
    {0.56887028221012303, 0.4571707686789156, 1.0495445864281832, 0.39148052810292971,
     0.50201465984702409, 0.43440387008587594},
    {0.44055941668540688, 0.53369439834790411, 0.39148052810292971, 1.173998038237555,
     0.40615501556625672, 0.45991174664220547},
    {0.48074178070506329, 0.33813401141604493, 0.50201465984702409, 0.40615501556625672,
     1.1461593981069997, 0.54493800182997032},
    {0.32812105110116985, 0.39189074249199346, 0.43440387008587594, 0.45991174664220547,
     0.54493800182997032, 1.1825006637563318},
};
// Method 4 without a blend. The numbers follow a + (1 - a/2) * g with a = 0.56684: element (1,1)
// is 0.56684 + 0.71658 * 1.08157 = 1.34187.
const double case_method4[6][6] = {
    {1.3418722725746897, 0.46509026728768044, 0.56900517161799258, 0.37416472599865724,
     0.42612217816381337, 0.22478705102383356},
    {0.46509026728768044, 1.4977446290701577, 0.39364877056059078, 0.51055303793219209,
     0.21179768798254461, 0.32220727383350112},
    {0.56900517161799258, 0.39364877056059078, 1.2769254573682445, 0.30272322927156758,
     0.47158494880832497, 0.38715408903994625},
    {0.37416472599865724, 0.51055303793219209, 0.30272322927156758, 1.4717659029875796,
     0.31571259231285664, 0.42612217816381337},
    {0.42612217816381337, 0.21179768798254461, 0.47158494880832497, 0.31571259231285664,
     1.4198084508224236, 0.55601580857670363},
    {0.22478705102383356, 0.32220727383350112, 0.38715408903994625, 0.42612217816381337,
     0.55601580857670363, 1.4847552660288685},
};
// In file order, with positions 3 and 4 as the core. Zeros stand between different non-core
// animals, such as (1,2) and (5,6), because the APY inverse keeps only a diagonal for the non-core
// block; rows and columns 3 and 4 are full.
const double apy_inverse[6][6] = {
    {0.98243842520648772, 0, 0.083919629840907686, 0.23367276240183774, 0, 0},
    {0, 0.82308636604012964, 0.24656224867829521, 0.12315990396123301, 0, 0},
    {0.083919629840907686, 0.24656224867829521, 1.3882853047831145, 0.55755542286441373,
     0.25840660887527889, 0.30511888342732468},
    {0.23367276240183774, 0.12315990396123301, 0.55755542286441373, 1.1426828971873482,
     0.34473271051281679, 0.22510248705554731},
    {0, 0, 0.25840660887527889, 0.34473271051281679, 0.97045402337563236, 0},
    {0, 0, 0.30511888342732468, 0.22510248705554731, 0, 0.87489747401669471},
};

class SetupApyPhases : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        dir_ = testing::scratch_folder("setup_apy_phases");
        testing::write_file(dir_ + "/ped.txt", fixture);
        open_unit(ped_unit, dir_ + "/ped.txt");
        ASSERT_FALSE(run_captured([] { GET_PED(std::nullopt, ped_unit); }).stopped);
        auto& d = genomic().data;
        d.n_genotyped = 6;
        d.genId = Vec<int32_t>(6, 0);
        // Indexed by animal number rather than by genotype position, so slot 0 stays unused and
        // the list is longer than the six genotyped animals.
        d.orig_ids.assign(14, std::string(25, ' '));
        for (int32_t i = 1; i <= 6; ++i) {
            d.genId(i) = genotyped[i - 1];
            d.pedigree_array(genotyped[i - 1], 4) = i;
            d.orig_ids[genotyped[i - 1]] = "ANIMAL" + std::to_string(genotyped[i - 1]);
        }
        genomic().opt.A22.which = 4;  // the fixture is not parents first
        load_blocks(g_fixture);
    }
    void TearDown() override {
        close_unit(ped_unit);
        reset_genomic_state();
    }
    // The split with file positions 3 and 4 as core, blocks and sums from the dense x.
    static void load_blocks(const double (&x)[6][6]) {
        apy_record& apy = genomic().data.apy;
        // Starts from an empty record, since the sums below are accumulated with += and a second
        // load would otherwise add to the first.
        apy = apy_record{};
        apy.nGen = 6;
        apy.nCore = 2;
        apy.nNoncore = 4;
        apy.is_proven = Vec<uint8_t>(6, 0);
        apy.is_proven(3) = apy.is_proven(4) = 1;
        apy.perm = Vec<int32_t>(6, 0);
        apy.iperm = Vec<int32_t>(6, 0);
        int32_t pc = 0, py = 2;
        // Core animals take places 1 and 2 and the others 3 to 6, both in file order: perm becomes
        // 3, 4, 1, 2, 5, 6, and iperm, its inverse, is here the same list.
        for (int32_t i = 1; i <= 6; ++i) apy.perm(i) = apy.is_proven(i) ? ++pc : ++py;
        for (int32_t i = 1; i <= 6; ++i) apy.iperm(apy.perm(i)) = i;
        apy.Gpp = Mat<double>(2, 2, 0.0);
        apy.Gpy = Mat<double>(2, 4, 0.0);
        apy.gyy = Vec<double>(4, 0.0);
        for (int32_t i = 1; i <= 6; ++i) {
            // All 36 elements are visited, so the core to non-core sum takes both triangles: 2 + 2
            // elements for the core, 16 across, and 4 + 12 for the non-core part.
            for (int32_t j = 1; j <= 6; ++j) {
                const double v = x[i - 1][j - 1];
                const int32_t p = apy.perm(i), q = apy.perm(j);
                apy.sumG_all += v;
                if (p <= 2 && q <= 2) {
                    apy.Gpp(p, q) = v;
                    (p == q ? apy.sum_diag_pp : apy.sum_offd_pp) += v;
                } else if (p <= 2) {
                    apy.Gpy(p, q - 2) = v;
                    apy.sum_offd_py += v;
                } else if (q > 2) {
                    // Only the diagonal of the non-core block is stored; its off-diagonal elements
                    // survive just in the sum.
                    if (p == q) apy.gyy(p - 2) = v;
                    (p == q ? apy.sum_diag_yy : apy.sum_offd_yy) += v;
                } else {
                    apy.sum_offd_py += v;
                }
            }
        }
    }
    std::string dir_;
};

// The stored blocks (the lower triangle of Gpp, which the A22 blocks fill) against x times s.
void expect_blocks(const double (*x)[6], double s, double tol) {
    const apy_record& apy = genomic().data.apy;
    // Places are turned back into file positions through iperm: Gpy(1, 1), say, is held against
    // x[2][0], the pair of file positions 3 and 1.
    for (int32_t q = 1; q <= 2; ++q) {
        for (int32_t p = q; p <= 2; ++p)
            EXPECT_NEAR(apy.Gpp(p, q), s * x[apy.iperm(p) - 1][apy.iperm(q) - 1], tol) << p << q;
        for (int32_t j = 1; j <= 4; ++j)
            EXPECT_NEAR(apy.Gpy(q, j), s * x[apy.iperm(q) - 1][apy.iperm(2 + j) - 1], tol);
    }
    for (int32_t j = 1; j <= 4; ++j) {
        const int32_t i = apy.iperm(2 + j) - 1;
        EXPECT_NEAR(apy.gyy(j), s * x[i][i], tol);
    }
}

// One run of setup_apy_g_blocks: the options to set, then the expected matrix in file order, the
// expected sumG_all, and the mean (a) and scale (b) that tuning has to leave in the options.
struct blocks_case {
    const char* name;
    bool tuned_first;
    double alpha, beta, gamma, delta;
    int32_t method;
    const double (*want)[6];
    double sum, a, b;
    std::vector<std::string> lines;  // in this order in the output
};

TEST_F(SetupApyPhases, BlockGIsTunedBlendedAndAdjustedAsNumpy) {
    // Tuning first leaves sumG_all at the sum of the untuned blocks, which is why this value is
    // taken before a run. In the other two cases the sum after tuning is expected: 36 elements
    // times a mean of 0.56684 make 20.40625.
    const double sum_g = genomic().data.apy.sumG_all;
    const blocks_case cases[] = {
        {"tuning first, default blend",
         true,
         0.95,
         0.05,
         0.0,
         0.0,
         2,
         case_first,
         sum_g,
         0.56684027777777779,
         0.48449679350907038,
         {" Tuning first for APY", " Tuning: Scale G matrix according to A22 -  Method: 2",
          "   Statistics for proven (core) animals:", "   Statistics for young (non-core) animals:",
          "   Statistics for relationship between proven and young animals:",
          " Blend G as alpha*G + beta*A22: (alpha,beta)     0.950     0.050",
          " Creating partial A22 for APY"}},
        {"blend, gamma, delta, then tuning",
         false,
         0.95,
         0.05,
         0.01,
         0.02,
         2,
         case_after,
         20.406250000000004,
         0.54214854398433665,
         0.49374895556403836,
         {" Blend G as alpha*G + beta*A22: (alpha,beta)     0.950     0.050",
          "Adjust G as G + I gamma      0.010", "Adjust G as G + delta      0.020",
          " Tuning: Scale G matrix according to A22 -  Method: 2", "    New Alpha:"}},
        {"no blend, method 4 after",
         false,
         1.0,
         0.0,
         0.0,
         0.0,
         4,
         case_method4,
         20.40625,
         0.56684027777777779,
         1.0,
         {" Calculating stats(A22) for tuned G without blending with A22",
          " Tuning: Scale G matrix according to A22 -  Method: 4"}},
    };
    // The diagonal file is written under a bare name, so the working directory must be the scratch
    // folder.
    testing::scoped_directory here(dir_);
    for (const blocks_case& c : cases) {
        SCOPED_TRACE(c.name);
        load_blocks(g_fixture);
        genomic_options& o = genomic().opt;
        o.tunedG_first = c.tuned_first;
        o.alpha = c.alpha;
        o.beta = c.beta;
        o.gamma = c.gamma;
        o.delta = c.delta;
        o.tunedG = c.method;
        o.saveDiagApyGRen = true;
        const testing::stop_result out = run_captured([] { setup_apy_g_blocks(1); });
        ASSERT_FALSE(out.stopped) << out.output;
        expect_blocks(c.want, 1.0, 1e-12);
        const apy_record& apy = genomic().data.apy;
        EXPECT_NEAR(apy.sumG_all, c.sum, 1e-12);
        EXPECT_NEAR(o.tunedG_mean, c.a, 1e-12);
        EXPECT_NEAR(o.tunedG_scale, c.b, 1e-12);
        // The search for a line begins where the last match ended, so the messages must come in
        // the listed order, which tells tuning first from blending first.
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t k = out.output.find(line, at);
            ASSERT_NE(k, std::string::npos) << line << "\n" << out.output;
            at = k + line.size();
        }
        // One line per animal in file order: genId and the block diagonal in F0.12.
        std::string want;
        for (int32_t i = 0; i < 6; ++i) {
            char v[40];
            std::snprintf(v, sizeof v, "%.12f", c.want[i][i]);
            want += std::to_string(genotyped[i]) + " " + v + "\n";
        }
        EXPECT_EQ(testing::read_file("DiagApyGRen.txt"), want);
    }
}

TEST_F(SetupApyPhases, BlockGStopsOnAnUnknownMethodAndSkipsWithoutBlocks) {
    genomic().opt.tunedG = 0;
    const testing::stop_result bad = run_captured([] { setup_apy_g_blocks(1); });
    EXPECT_TRUE(bad.stopped);
    EXPECT_NE(bad.output.find("wrong option"), std::string::npos) << bad.output;
    // With an empty record the phase returns silently, although tunedG is still 0 from above:
    // missing blocks end it before the method can stop it.
    genomic().data.apy = apy_record{};
    const testing::stop_result none = run_captured([] { setup_apy_g_blocks(1); });
    EXPECT_FALSE(none.stopped);
    EXPECT_EQ(none.output, "");
}

TEST_F(SetupApyPhases, BlockInverseIsScaledSavedAndReadBackWithTau) {
    testing::scoped_directory here(dir_);
    genomic_options& o = genomic().opt;
    o.ApyGi.make = o.ApyGi.save = true;
    o.lbin = true;  // the reader finds the version of binary files only
    // With tau 2 the made blocks are twice the reference, as 1.96488 for 0.98244, and the doubled
    // blocks are what goes to the file.
    o.tau = 2.0;
    o.saveDiagApyGiRen = true;
    const testing::stop_result made = run_captured([] { setup_apy_block_ginverse(); });
    ASSERT_FALSE(made.stopped) << made.output;
    EXPECT_NE(made.output.find(" Adjusting APY G-inverse : Tau * G-inverse      2.000"),
              std::string::npos);
    EXPECT_NE(made.output.find(" Saving block APY G-inverse in file: \"ApyGi\""),
              std::string::npos);
    expect_blocks(apy_inverse, 2.0, 1e-12);
    // The diagonal in file order, in the record and (original identifiers, G0.10) on file.
    const apy_record& apy = genomic().data.apy;
    std::string lines = testing::read_file("DiagApyGi_ren.txt");
    for (int32_t i = 1; i <= 6; ++i) {
        EXPECT_NEAR(apy.diag(i), 2.0 * apy_inverse[i - 1][i - 1], 1e-12);
        // The first line is cut off in each round, so the saved lines have to follow the order of
        // the genotyped animals.
        const size_t eol = lines.find('\n');
        const std::string line = lines.substr(0, eol);
        lines.erase(0, eol + 1);
        const std::string id = "ANIMAL" + std::to_string(genotyped[i - 1]) + " ";
        ASSERT_EQ(line.substr(0, id.size()), id);
        // Ten significant digits leave a rounding error of up to 5e-10 on values between 1 and 10,
        // hence a tolerance of 1e-9 instead of 1e-12.
        EXPECT_NEAR(std::stod(line.substr(id.size())), 2.0 * apy_inverse[i - 1][i - 1], 1e-9);
    }

    // Read back at tau 0.5: the stored (doubled) blocks halved again.
    load_blocks(g_fixture);
    // The blocks now hold G again, so only the file can supply the expected inverse: 2 from the
    // first tau times 0.5 from this one gives a factor of 1.
    o.ApyGi.make = false;
    o.ApyGi.read = true;
    o.tau = 0.5;
    const testing::stop_result read = run_captured([] { setup_apy_block_ginverse(); });
    ASSERT_FALSE(read.stopped) << read.output;
    EXPECT_NE(read.output.find(" Reading block ApyGi from file: \"ApyGi\""), std::string::npos);
    EXPECT_NE(read.output.find(" Adjusting APY G-inverse : Tau * G-inverse      0.500"),
              std::string::npos);
    expect_blocks(apy_inverse, 1.0, 1e-11);
}

TEST_F(SetupApyPhases, BlockInverseWithoutBlocksStops) {
    genomic().opt.ApyGi.make = true;
    // An empty Gpp, with the rest of the record still loaded, is enough to count as missing
    // blocks.
    genomic().data.apy.Gpp = Mat<double>();
    const testing::stop_result out = run_captured([] { setup_apy_block_ginverse(); });
    EXPECT_TRUE(out.stopped);
    EXPECT_NE(out.output.find("the block APY G-inverse needs the G blocks"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
