// The APY G-inverse drivers and the "Pmatrix" file on 2 core and 3 non-core animals, against
// numpy (tests/tools/apy_a22_upg_reference.py).
#include "genomic/apy/apy_ginverse_drivers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "genomic/state/genomic_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Rows and columns follow the file order of the animals, counted from 0 here and from 1 in the Vec
// and Mat types. The table is symmetric, and both triangles are given in full.
const double G5[5][5] = {{1.2, 0.3, 0.1, 0.2, 0.05},
                         {0.3, 1.1, 0.2, 0.4, 0.1},
                         {0.1, 0.2, 1.3, 0.1, 0.3},
                         {0.2, 0.4, 0.1, 1.0, 0.2},
                         {0.05, 0.1, 0.3, 0.2, 0.9}};
// numpy: inv(G), and the APY inverse with core at file positions 2 and 4.
const double inv_ref[5][5] = {{0.9032961642772274, -0.20615611003564513, -0.03143059196662644,
                               -0.09595854971629132, 0.004524100358832599},
                              {-0.20615611003564513, 1.1341443378502902, -0.132008486259831,
                               -0.4030259088084234, 0.019001221507096877},
                              {-0.03143059196662644, -0.13200848625983097, 0.8530548392396655,
                               0.028644698587766335, -0.27430334807237605},
                              {-0.09595854971629131, -0.40302590880842337, 0.02864469858776635,
                               1.2238167691732564, -0.23139582782702697},
                              {0.00452410035883259, 0.01900122150709688, -0.2743033480723761,
                               -0.23139582782702695, 1.2516042697982965}};
// Animals 1, 3 and 5 are non-core here, so their mutual elements (1,3), (1,5) and (3,5) are
// exactly 0: the APY inverse keeps just a diagonal for the non-core block.
const double apy_ref[5][5] = {
    {0.9021113243761997, -0.21113243761996162, 0.0, -0.09596928982725529, 0.0},
    {-0.21113243761996162, 1.136714001436173, -0.13479359730412807, -0.39402925827055907,
     -0.024752475247524757},
    {0.0, -0.13479359730412807, 0.7919123841617522, -0.025273799494524005, 0.0},
    {-0.09596928982725529, -0.39402925827055907, -0.025273799494524005, 1.2238873966686716,
     -0.22277227722772275},
    {0.0, -0.024752475247524757, 0.0, -0.22277227722772275, 1.1633663366336633}};
// The values are P = inv(Gpp) Gpy, one row per core and non-core pair. For core 14 and 20, Gpp =
// (1.1 0.4; 0.4 1.0) has determinant 0.94; animal 11 has Gpy = (0.3, 0.2), which gives (0.3 -
// 0.08) / 0.94 = 0.23404255 and (-0.12 + 0.22) / 0.94 = 0.10638298.
const char* pmatrix_ref =
    "ii    jj  ID_ii   ID_jj   val\n"
    "           1           1          14          11          0.23404255\n"
    "           1           2          14          17          0.17021277\n"
    "           1           3          14          23          0.02127660\n"
    "           2           1          20          11          0.10638298\n"
    "           2           2          20          17          0.03191489\n"
    "           2           3          20          23          0.19148936\n";

// Builds the record a driver expects from the file positions of the core animals. Core animals
// take the first block positions and non-core animals the rest, both in file order: core {2, 4}
// gives perm = (3, 1, 4, 2, 5) and iperm = (2, 4, 1, 3, 5).
apy_record split(const std::vector<int32_t>& core) {
    apy_record apy;
    apy.nGen = 5;
    apy.nCore = static_cast<int32_t>(core.size());
    apy.nNoncore = 5 - apy.nCore;
    apy.is_proven = Vec<uint8_t>(5, 0);
    for (int32_t c : core) apy.is_proven(c) = 1;
    apy.perm = Vec<int32_t>(5, 0);
    apy.iperm = Vec<int32_t>(5, 0);
    // Both counters are raised before use, so the first core animal gets block position 1 and the
    // first non-core animal nCore + 1.
    int32_t pc = 0, py = apy.nCore;
    for (int32_t i = 1; i <= 5; ++i) apy.perm(i) = apy.is_proven(i) ? ++pc : ++py;
    for (int32_t i = 1; i <= 5; ++i) apy.iperm(apy.perm(i)) = i;
    apy.Gpp = Mat<double>(apy.nCore, apy.nCore, 0.0);
    apy.Gpy = Mat<double>(apy.nCore, apy.nNoncore, 0.0);
    apy.gyy = Vec<double>(apy.nNoncore, 0.0);
    for (int32_t q = 1; q <= 5; ++q) {
        for (int32_t p = 1; p <= 5; ++p) {
            // p and q are block positions; iperm turns them into file positions, and the -1 fits
            // the zero-based C array.
            const double v = G5[apy.iperm(p) - 1][apy.iperm(q) - 1];
            if (p <= apy.nCore && q <= apy.nCore) apy.Gpp(p, q) = v;
            if (p <= apy.nCore && q > apy.nCore) apy.Gpy(p, q - apy.nCore) = v;
            // Two different non-core animals have no place in the record, so their G element is
            // dropped. With five core animals Gpy has no columns and gyy is empty.
            if (p == q && p > apy.nCore) apy.gyy(p - apy.nCore) = v;
        }
    }
    return apy;
}

// Gives each test a fresh global genomic state and its own working directory. The directory
// matters because the tests look for "Pmatrix" in dir_ while the calls that write it are given no
// path.
class ApyDrivers : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_genomic_state();
        auto& d = genomic().data;
        d.n_genotyped = 5;
        // Animal IDs by file position; the ID columns of "Pmatrix" come from here, so position 2
        // prints as 14.
        d.genId = Vec<int32_t>{11, 14, 17, 20, 23};
        INIT_DENSEM(G_, 5);
        for (int i = 1; i <= 5; ++i)
            for (int j = 1; j <= 5; ++j) G_.x(i, j) = G5[i - 1][j - 1];
        dir_ = testing::scratch_folder("apy_drivers");
        // getcwd returns its buffer on success and null on failure. The old directory must be
        // saved before the change below, since TearDown goes back to it.
        ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(cwd_), 0);
        reset_genomic_state();
    }
    densem G_;
    std::string dir_;
    char cwd_[4096];
};

TEST_F(ApyDrivers, DenseDriverAllCoreIsTheInverseAndSplitIsNumpysApy) {
    // With all five animals in the core there is no non-core block to approximate, so the APY
    // inverse must equal the ordinary inverse. The core {2, 4} tests the real approximation.
    struct c {
        std::vector<int32_t> core;
        // Points to the first row of a 5 by 5 table, so ref[i][j] indexes either reference.
        const double (*ref)[5];
    } cases[] = {{{1, 2, 3, 4, 5}, inv_ref}, {{2, 4}, apy_ref}};
    for (const auto& k : cases) {
        apy_record apy = split(k.core);
        densem Gi;
        ASSERT_FALSE(run_captured([&] { create_apy_ginverse_densem(Gi, G_, apy, 0, 0); }).stopped);
        for (int i = 1; i <= 5; ++i)
            for (int j = 1; j <= 5; ++j) EXPECT_NEAR(Gi.x(i, j), k.ref[i - 1][j - 1], 1e-13);
    }
}

TEST_F(ApyDrivers, BlockDriverWritesPmatrixAndKeepsGppForSnpEffects) {
    auto& g = genomic();
    g.opt.savePmatrix = true;
    g.opt.snpapy = true;
    // Runs once with a block size of 2 and once with the size left unset; both must give the same
    // file and the same inverse.
    for (std::optional<int32_t> block : {std::optional<int32_t>(2), std::optional<int32_t>()}) {
        // The driver replaces G's blocks by the inverse inside the record, so each pass needs a
        // newly split one.
        apy_record apy = split({2, 4});
        const auto r = run_captured([&] { create_apy_ginverse_blocks(apy, 0, block, 0, 1.0); });
        ASSERT_FALSE(r.stopped) << r.output;
        // The match is on the full text, so the second pass also shows that the file is replaced
        // and not appended to.
        EXPECT_EQ(testing::read_file(dir_ + "/Pmatrix"), pmatrix_ref);
        // The inverse blocks are numpy's APY inverse in block order.
        for (int q = 1; q <= 5; ++q) {
            // Walks the lower triangle in block order. Pairs of different non-core animals fall
            // through the branches below because the record stores no element for them.
            for (int p = q; p <= 5; ++p) {
                const double v = apy_ref[apy.iperm(p) - 1][apy.iperm(q) - 1];
                if (p <= 2) {
                    EXPECT_NEAR(apy.Gpp(p, q), v, 1e-13);
                } else if (q <= 2) {
                    // Gpy has core rows and non-core columns, so the lower triangle element (p, q)
                    // is read as (q, p - 2). For p = 3 and q = 1 that is Gpy(1, 1), animals 1 and
                    // 2 of the file, -0.2111.
                    EXPECT_NEAR(apy.Gpy(q, p - 2), v, 1e-13);
                } else if (p == q) {
                    EXPECT_NEAR(apy.gyy(p - 2), v, 1e-13);
                }
            }
        }
        // Gpp is G's core block, symmetric, and Gpp Gppi = I.
        const densem &Gpp = g.data.Gpp, &Gppi = g.data.Gppi;
        ASSERT_EQ(Gpp.n, 2);
        // Element (2, 4) of G5, the two core animals. It is copied without arithmetic, so equality
        // is exact.
        EXPECT_EQ(Gpp.x(1, 2), 0.4);
        EXPECT_EQ(Gpp.x(2, 1), 0.4);
        // Exact equality asks that both triangles hold the same bits, not just values that agree
        // to rounding.
        EXPECT_EQ(Gppi.x(1, 2), Gppi.x(2, 1));
        for (int i = 1; i <= 2; ++i) {
            for (int j = 1; j <= 2; ++j) {
                const double s = Gpp.x(i, 1) * Gppi.x(1, j) + Gpp.x(i, 2) * Gppi.x(2, j);
                EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
            }
        }
    }
}

TEST_F(ApyDrivers, PmatrixWithoutNonCoreAnimalsHoldsTheHeaderAlone) {
    // nNoncore is 0, so there is no pair of core and non-core animals to list.
    apy_record apy = split({1, 2, 3, 4, 5});
    ASSERT_FALSE(run_captured([&] { PRINTPMATRIX(apy); }).stopped);
    EXPECT_EQ(testing::read_file(dir_ + "/Pmatrix"), "ii    jj  ID_ii   ID_jj   val\n");
}

}  // namespace
}  // namespace quarnel
