// The APY inverse kernels (whole P, block-wise, dense G): exact inverses where APY is exact,
// numpy's APY inverse of a general G, the non-positive term policies, printers, thread counts.
#include "genomic/apy/apy_inverse.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dense/timed_lapack.h"
#include "genomic/apy/apy_dense.h"
#include "genomic/apy/apy_tiles.h"
#include "genomic/state/apy_record.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// G in block order with its non-core block equal to Gpy' inv(Gpp) Gpy plus a positive
// diagonal: Gpp = A (SPD), Gpy = A P, Gyy = P' A P + D. For such a G the APY inverse is exact.
struct apy_exact {
    // Numbers of core and non-core animals.
    int32_t nc, ny;
    Mat<double> G;  // block order, order nc + ny
};

// The Schur complement Gyy - Gpy' inv(Gpp) Gpy of this G is the diagonal D. APY assumes just that,
// so the kernels' result can be checked by multiplying it with G, with no reference numbers.
apy_exact exact_case(int32_t nc, int32_t ny) {
    const int32_t n = nc + ny;
    Mat<double> A(nc, nc), P(nc, ny);
    // A is positive definite by diagonal dominance. Its diagonal is at least nc + 0.7, while an
    // off-diagonal element is at most 0.3 / 2 = 0.15 in size, so a row's other elements add up to
    // no more than 0.15 (nc - 1).
    for (int32_t j = 1; j <= nc; ++j)
        for (int32_t i = 1; i <= nc; ++i)
            A(i, j) = (i == j ? nc + 1.0 : 0.0) + 0.3 / (1.0 + std::abs(i - j)) * ((i + j) % 3 - 1);
    for (int32_t j = 1; j <= nc; ++j)
        for (int32_t i = j + 1; i <= nc; ++i) A(j, i) = A(i, j);
    for (int32_t j = 1; j <= ny; ++j)
        for (int32_t i = 1; i <= nc; ++i) P(i, j) = std::sin(1.0 + i * 0.7 + j * 1.3) * 0.5;
    // Starts from zero because the loop adds into it. A P serves twice, as the block Gpy and as a
    // factor of P' A P below.
    Mat<double> AP(nc, ny, 0.0);
    for (int32_t j = 1; j <= ny; ++j)
        for (int32_t i = 1; i <= nc; ++i)
            for (int32_t k = 1; k <= nc; ++k) AP(i, j) += A(i, k) * P(k, j);
    Mat<double> G(n, n, 0.0);
    for (int32_t j = 1; j <= nc; ++j)
        for (int32_t i = 1; i <= nc; ++i) G(i, j) = A(i, j);
    for (int32_t j = 1; j <= ny; ++j) {
        for (int32_t i = 1; i <= nc; ++i) G(i, nc + j) = G(nc + j, i) = AP(i, j);
        // Fills the whole non-core block, including pairs of different animals. D is 0.5 + 0.1 j,
        // so the first non-core animal gets 0.6 and the kernels meet strictly positive Mendelian
        // terms.
        for (int32_t l = 1; l <= ny; ++l) {
            double s = 0.0;
            for (int32_t k = 1; k <= nc; ++k) s += P(k, j) * AP(k, l);
            G(nc + j, nc + l) = s + (j == l ? 0.5 + 0.1 * j : 0.0);
        }
    }
    return {nc, ny, G};
}

// Cuts G into the three blocks the kernels work on. Of the non-core block just the diagonal is
// passed on, so the kernels never see the elements between non-core animals. The kernels overwrite
// the blocks, so callers split again before another run.
void split(const apy_exact& e, Mat<double>& Gpp, Mat<double>& Gpy, Vec<double>& gyy) {
    Gpp.resize(e.nc, e.nc);
    Gpy.resize(e.nc, e.ny);
    gyy.assign(e.ny, 0.0);
    for (int32_t j = 1; j <= e.nc; ++j)
        for (int32_t i = j; i <= e.nc; ++i) Gpp(i, j) = e.G(i, j);  // lower triangle only
    for (int32_t j = 1; j <= e.ny; ++j) {
        for (int32_t i = 1; i <= e.nc; ++i) Gpy(i, j) = e.G(i, e.nc + j);
        gyy(j) = e.G(e.nc + j, e.nc + j);
    }
}

// The symmetric block matrix from the lower triangle of Gpp, Gpy and gyy.
Mat<double> assemble(int32_t nc, int32_t ny, const Mat<double>& Gpp, const Mat<double>& Gpy,
                     const Vec<double>& gyy) {
    // The zero fill is part of the result: elements between different non-core animals stay 0, as
    // the APY inverse has them.
    Mat<double> B(nc + ny, nc + ny, 0.0);
    // Takes the lower triangle because after the whole P kernel the strict upper triangle of Gpp
    // still holds inv(Gpp) without the non-core update.
    for (int32_t j = 1; j <= nc; ++j)
        for (int32_t i = j; i <= nc; ++i) B(i, j) = B(j, i) = Gpp(i, j);
    for (int32_t j = 1; j <= ny; ++j) {
        for (int32_t i = 1; i <= nc; ++i) B(i, nc + j) = B(nc + j, i) = Gpy(i, j);
        B(nc + j, nc + j) = gyy(j);
    }
    return B;
}

// Returns the largest absolute element of X G - I. Both matrices are read in full, so X must have
// both triangles filled; assemble sees to that for the block results.
double identity_error(const Mat<double>& X, const Mat<double>& G) {
    const int64_t n = G.rows();
    double worst = 0.0;
    for (int64_t j = 1; j <= n; ++j)
        for (int64_t i = 1; i <= n; ++i) {
            double s = 0.0;
            for (int64_t k = 1; k <= n; ++k) s += X(i, k) * G(k, j);
            worst = std::max(worst, std::abs(s - (i == j ? 1.0 : 0.0)));
        }
    return worst;
}

// With one animal on each side APY drops nothing, so the textbook 2 by 2 inverse is the answer.
// Here s = 1.5 - 0.36 / 2 = 1.32, which gives gyy = 0.757576, Gpy = -0.3 / 1.32 = -0.227273 and
// Gpp = 0.5 + 0.09 / 1.32 = 0.568182.
TEST(ApyInverse, TwoByTwoIsTheExactInverse) {
    const double a = 2.0, b = 0.6, d = 1.5;
    Mat<double> Gpp(1, 1, a), Gpy(1, 1, b);
    Vec<double> gyy(1, d);
    // The three blocks are input and output at once: G's elements go in and those of its inverse
    // come out.
    run_captured([&] { apy_inverse_kernel(1, 1, Gpp, Gpy, gyy); });
    const double s = d - b * b / a;
    EXPECT_NEAR(gyy(1), 1.0 / s, 1e-15);
    EXPECT_NEAR(Gpy(1, 1), -(b / a) / s, 1e-15);
    EXPECT_NEAR(Gpp(1, 1), 1.0 / a + (b / a) * (b / a) / s, 1e-15);
}

TEST(ApyInverse, InMemoryAndBlockwiseInvertAnExactApyG) {
    const apy_exact e = exact_case(6, 5);
    Mat<double> Gpp, Gpy;
    Vec<double> gyy;
    split(e, Gpp, Gpy, gyy);
    // Optional output of the kernel that keeps inv(Gpp) before the non-core animals are added to
    // it.
    Mat<double> copy(6, 6, 0.0);
    const auto r = run_captured([&] { apy_inverse_kernel(6, 5, Gpp, Gpy, gyy, 0, &copy); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_LT(identity_error(assemble(6, 5, Gpp, Gpy, gyy), e.G), 1e-10);
    EXPECT_NE(r.output.find(" ... M/P/Gpy Update elapsed time"), std::string::npos);
    // The copy holds inv(Gpp) of the entry block, as does the strict upper triangle of Gpp.
    EXPECT_NEAR(copy(1, 2), Gpp(1, 2), 0.0);

    // Covers single columns, uneven splits such as 2 + 2 + 1 for B = 2, and B = 6, which is more
    // than the 5 non-core columns and is reported as 5.
    for (int32_t B = 1; B <= 6; ++B) {
        // The run before left an inverse in the blocks, so they are filled from G again.
        split(e, Gpp, Gpy, gyy);
        const auto rb = run_captured([&] { apy_inverse_kernel_v1(6, 5, Gpp, Gpy, gyy, B); });
        ASSERT_FALSE(rb.stopped) << rb.output;
        EXPECT_LT(identity_error(assemble(6, 5, Gpp, Gpy, gyy), e.G), 1e-10) << "B=" << B;
        EXPECT_NE(rb.output.find(" Kernel of APY-inverse [v1] block size = " +
                                 std::to_string(std::min(B, 5)) + "\n"),
                  std::string::npos);
    }
}

// The fixture of tests/tools/apy_reference.py: a general G, core at file positions 2, 4, 5.
Mat<double> reference_G() {
    // G is Z Z' / 10 plus 0.5 on the diagonal. Z has 6 columns for 7 animals, so Z Z' alone is
    // singular and the 0.5 is what makes G invertible. The first row has a sum of squares of 7, so
    // G(1, 1) = 0.7 + 0.5 = 1.2, and G(1, 2) = 3 / 10 = 0.3.
    const double Z[7][6] = {{1, 0, 2, 1, -1, 0}, {0, 1, 1, 2, 1, -1}, {2, 1, 0, 0, 1, 1},
                            {1, 2, 1, -1, 0, 2}, {0, 0, 1, 1, 2, 1},  {-1, 1, 0, 2, 1, 0},
                            {1, -1, 2, 0, 0, 1}};
    Mat<double> G(7, 7);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j) {
            double s = 0.0;
            for (int k = 0; k < 6; ++k) s += Z[i][k] * Z[j][k];
            G(i + 1, j + 1) = s / 10.0 + (i == j ? 0.5 : 0.0);
        }
    return G;
}

// perm leads from file to block position and iperm back: the core animals 2, 4 and 5 take blocks 1
// to 3, and animals 1, 3, 6 and 7 take 4 to 7. The blocks Gpp, Gpy and gyy are left unset; callers
// that need them size them.
apy_record reference_split() {
    apy_record apy;
    apy.nGen = 7;
    apy.nCore = 3;
    apy.nNoncore = 4;
    apy.is_proven = {0, 1, 0, 1, 1, 0, 0};
    apy.perm = {4, 1, 5, 2, 3, 6, 7};
    apy.iperm = {2, 4, 5, 1, 3, 6, 7};
    return apy;
}

// Element (i, j), counted from 0, is at j * 7 + i. The zeros sit between pairs of the non-core
// animals 1, 3, 6 and 7, so a change of the core set needs a new table.
const double numpy_gi[49] = {  // tests/tools/apy_reference.py, by columns
    0.90997177402367613,
    -0.22665037704848964,
    0,
    -0.1305978009015461,
    0.021485444664447913,
    0,
    0,
    -0.22665037704848964,
    1.1081783823305764,
    -0.054821829055569364,
    0.10663694416508751,
    -0.22024995039210715,
    -0.44731821072715688,
    0.059133564725543132,
    0,
    -0.054821829055569364,
    1.0765013705457263,
    -0.38375280338898565,
    -0.18689259905307751,
    0,
    0,
    -0.1305978009015461,
    0.10663694416508748,
    -0.38375280338898565,
    0.83010510693485073,
    -0.056456795081196429,
    0.074199703201187184,
    -0.14140635043064659,
    0.021485444664447913,
    -0.22024995039210715,
    -0.18689259905307751,
    -0.056456795081196429,
    1.099595737114859,
    -0.24485902056391776,
    -0.22753567296567687,
    0,
    -0.44731821072715688,
    0,
    0.074199703201187184,
    -0.24485902056391776,
    1.1447954208183166,
    0,
    0,
    0.059133564725543132,
    0,
    -0.14140635043064659,
    -0.22753567296567687,
    0,
    0.92556883918241428};

TEST(ApyInverse, DenseRouteEqualsNumpyForAGeneralG) {
    const apy_record apy = reference_split();
    Mat<double> G = reference_G();
    // Neither the strict upper triangle nor two non-core animals' element is read.
    G(1, 3) = 99.0;
    // File positions 6 and 7 are both non-core. This element is in the lower triangle, so it is
    // ignored for being a non-core pair and not for its triangle.
    G(7, 6) = -99.0;
    Mat<double> Gi(7, 7, 0.0);
    const auto r = run_captured([&] { compute_dense_apy_ginverse(Gi, G, apy, 0); });
    ASSERT_FALSE(r.stopped) << r.output;
    // The two lines are 16 characters each, newline included. Output after them is not compared.
    EXPECT_EQ(r.output.substr(0, 32), " np           3\n ny           4\n");
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(Gi(i + 1, j + 1), numpy_gi[j * 7 + i], 1e-10);
}

// Does by hand the steps from a dense G to a dense inverse, with the block-wise kernel in the
// middle, and expects the numbers of the dense route.
TEST(ApyInverse, BlockwiseKernelEqualsNumpyForAGeneralG) {
    const apy_record apy = reference_split();
    const Mat<double> G = reference_G();
    // Four non-core columns are taken one at a time, as 3 + 1, and in a single block far larger
    // than needed.
    for (int32_t B : {1, 3, 4096}) {
        Mat<double> Gpp(3, 3), Gpy(3, 4), Gi(7, 7, 0.0);
        Vec<double> gyy(4);
        const auto r = run_captured([&] {
            // The order is fixed: extraction goes from file to block order with perm, the kernel
            // works in place on the blocks, and insertion returns to file order with iperm.
            extract_apy_blocks(G, 3, 4, apy.is_proven, apy.perm, Gpp, Gpy, gyy);
            apy_inverse_kernel_v1(3, 4, Gpp, Gpy, gyy, B);
            insert_apy_blocks(Gi, 3, 4, apy.iperm, Gpp, Gpy, gyy);
        });
        ASSERT_FALSE(r.stopped) << r.output;
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 7; ++i)
                EXPECT_NEAR(Gi(i + 1, j + 1), numpy_gi[j * 7 + i], 1e-10) << "B=" << B;
    }
}

TEST(ApyInverse, DenseRouteInvertsAnExactApyG) {
    // The exact case in file order: block position p sits at file position iperm(p).
    const apy_exact e = exact_case(3, 4);
    apy_record apy = reference_split();
    Mat<double> G(7, 7);
    // Moves both indices, so symmetry is kept. Block element (1, 4) lands at file element (2, 1),
    // since iperm(1) = 2 and iperm(4) = 1.
    for (int32_t j = 1; j <= 7; ++j)
        for (int32_t i = 1; i <= 7; ++i) G(apy.iperm(i), apy.iperm(j)) = e.G(i, j);
    Mat<double> Gi(7, 7, 0.0);
    run_captured([&] { compute_dense_apy_ginverse(Gi, G, apy, 0); });
    EXPECT_LT(identity_error(Gi, G), 1e-10);
    // Positions 1 and 3 are both non-core in the reference split, so the element between them must
    // be exactly 0.
    EXPECT_NEAR(get_apy_g_element(1, 3,
                                  [&] {
                                      // Works on a copy so that apy itself keeps its unsized
                                      // blocks. The 1.0 in gyy would show up if a diagonal element
                                      // were returned by mistake.
                                      apy_record a = apy;
                                      a.Gpp.resize(3, 3);
                                      a.Gpy.resize(3, 4);
                                      a.gyy.assign(4, 1.0);
                                      return a;
                                  }()),
                0.0, 0.0);
}

TEST(ApyInverse, ThreeAnimalSplitFollowsPerm) {
    // Core animal at file position 2: perm = iperm = (2, 1, 3).
    Mat<double> G(3, 3);
    // The value spells its own row and column, and the matrix is not symmetric on purpose. Reading
    // the upper triangle would give 12 and 23 for Gpy, where the lower one gives 21 and 32.
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) G(i, j) = 10 * i + j;
    Mat<double> Gpp(1, 1), Gpy(1, 2);
    Vec<double> gyy(2);
    run_captured([&] { extract_apy_blocks(G, 1, 2, {0, 1, 0}, {2, 1, 3}, Gpp, Gpy, gyy); });
    EXPECT_EQ(Gpp(1, 1), G(2, 2));
    EXPECT_EQ(Gpy(1, 1), G(2, 1));
    EXPECT_EQ(Gpy(1, 2), G(3, 2));
    EXPECT_EQ(gyy(1), G(1, 1));
    EXPECT_EQ(gyy(2), G(3, 3));
    // Two non-core animals need a 1 by 2 Gpy, so a 1 by 1 block must end the run with the size it
    // was given.
    const auto bad = run_captured([&] {
        Mat<double> small(1, 1);
        extract_apy_blocks(G, 1, 2, {0, 1, 0}, {2, 1, 3}, Gpp, small, gyy);
    });
    EXPECT_TRUE(bad.stopped);
    EXPECT_NE(bad.output.find("ERROR: Gpy allocated size mismatch       1       1\n"),
              std::string::npos);
}

TEST(ApyInverse, NonPositiveTermsByMethod) {
    // One core animal (a = 1) and three non-core animals; the second has s = 0.5 - 1 < 0.
    const auto blocks = [](Mat<double>& Gpp, Mat<double>& Gpy, Vec<double>& gyy) {
        Gpp = Mat<double>(1, 1, 1.0);
        Gpy = Mat<double>(1, 3, 1.0);
        gyy = {2.0, 0.5, 3.0};
    };
    Mat<double> Gpp, Gpy;
    Vec<double> gyy;

    blocks(Gpp, Gpy, gyy);
    // Without a method argument the block-wise kernel treats a non-positive term as an error, and
    // its message gives the non-core number and the term.
    auto r = run_captured([&] { apy_inverse_kernel_v1(1, 3, Gpp, Gpy, gyy, 4096); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("zero or negative Mendelian sampling=         2 -5.0000E-01\n"),
              std::string::npos);

    blocks(Gpp, Gpy, gyy);
    // The whole P kernel stops on the same animal, but its message is not worded identically, so
    // each text is matched on its own.
    r = run_captured([&] { apy_inverse_kernel(1, 3, Gpp, Gpy, gyy); });
    EXPECT_NE(r.output.find("zero or negative Mendelian samplig=         2 -5.0000E-01\n"),
              std::string::npos);

    // Method 1: the term becomes 1.0, so w = 1 and the column is -P; the summary follows.
    blocks(Gpp, Gpy, gyy);
    // The trailing arguments are block size 2, no trace, method 1 and the replacement 1.0. The bad
    // animal closes the first block of two columns, and the third animal is alone in the second.
    r = run_captured([&] { apy_inverse_kernel_v1(1, 3, Gpp, Gpy, gyy, 2, 0, 1, 1.0); });
    ASSERT_FALSE(r.stopped) << r.output;
    EXPECT_EQ(gyy(2), 1.0);
    EXPECT_EQ(Gpy(1, 2), -1.0);
    // The averages are taken over the terms before replacement: the positive ones give (1 + 2) / 2
    // = 1.5, and the single negative one is -0.5.
    EXPECT_NE(r.output.find("zero or negative Mendelian samplig; number of such young animals ="
                            "         1\ngyy replaced with   1.0000E+00\n"
                            "average of positive gyy (Mi)   1.5000E+00\n"
                            "average of negative gyy (Mi)  -5.0000E-01\n"),
              std::string::npos);

    // A negative replacement would take the square root of a negative w: it stops instead.
    blocks(Gpp, Gpy, gyy);
    r = run_captured([&] { apy_inverse_kernel_v1(1, 3, Gpp, Gpy, gyy, 2, 0, 1, -2.0); });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("ERROR: negative inverse Mendelian sampling term"), std::string::npos);
    // So does a negative term that a method other than 0 or 1 keeps.
    blocks(Gpp, Gpy, gyy);
    r = run_captured([&] { apy_inverse_kernel_v1(1, 3, Gpp, Gpy, gyy, 2, 0, 2); });
    EXPECT_TRUE(r.stopped);
    // The stop must come before a square root of the negative weight can put a NaN into gyy.
    for (int32_t j = 1; j <= 3; ++j) EXPECT_FALSE(std::isnan(gyy(j)));
}

TEST(ApyInverse, ZeroTermsStopOrWeighNothing) {
    // One core animal (a = 1, b = 1) and three non-core animals with s = gyy - 1: the middle one
    // has s exactly 0 for gyy = 1 and s = -0.5 for gyy = 0.5.
    struct row {
        const char* name;
        bool blockwise;
        double middle;  // gyy of the middle animal
        // 0 stops at a term that is not positive, 1 puts value in its place.
        int32_t method;
        double value;
        const char* stop_line;  // empty: the run goes on
    };
    const std::vector<row> rows = {
        {"whole, s = 0", false, 1.0, 0, 1.0,
         "zero or negative Mendelian samplig=         2  0.0000E+00\n"},
        {"blockwise, s = 0", true, 1.0, 0, 1.0,
         "zero or negative Mendelian sampling=         2  0.0000E+00\n"},
        {"blockwise, s = 0 replaced by 0", true, 1.0, 1, 0.0, ""},
        {"blockwise, s < 0 replaced by 0", true, 0.5, 1, 0.0, ""},
    };
    for (const row& w : rows) {
        // All elements are 1, so P = 1 for each animal and the terms are 1, middle - 1 and 2.
        Mat<double> Gpp(1, 1, 1.0), Gpy(1, 3, 1.0);
        Vec<double> gyy = {2.0, w.middle, 3.0};
        const auto r = run_captured([&] {
            if (w.blockwise) {
                apy_inverse_kernel_v1(1, 3, Gpp, Gpy, gyy, 4096, 0, w.method, w.value);
            } else {
                apy_inverse_kernel(1, 3, Gpp, Gpy, gyy);
            }
        });
        if (*w.stop_line) {
            EXPECT_TRUE(r.stopped) << w.name;
            EXPECT_NE(r.output.find(w.stop_line), std::string::npos) << w.name << "\n" << r.output;
            // A stopped run is judged by its message; its blocks are not compared.
            continue;
        }
        ASSERT_FALSE(r.stopped) << w.name << "\n" << r.output;
        // A replaced term of 0 weighs nothing: the animal's column is empty and the core block
        // gets only the other two animals' w = 1 and w = 1/2.
        EXPECT_EQ(gyy(2), 0.0) << w.name;
        EXPECT_EQ(Gpy(1, 2), 0.0) << w.name;
        // The kept animals have w = 1 / s, with s = 1 and 2, and their Gpy elements become -P w =
        // -1 and -0.5.
        EXPECT_DOUBLE_EQ(gyy(1), 1.0) << w.name;
        EXPECT_DOUBLE_EQ(gyy(3), 0.5) << w.name;
        EXPECT_DOUBLE_EQ(Gpy(1, 1), -1.0) << w.name;
        EXPECT_DOUBLE_EQ(Gpy(1, 3), -0.5) << w.name;
        // inv(Gpp) = 1 plus P w P of the three animals: 1 + 1 + 0 + 0.5 = 2.5.
        EXPECT_DOUBLE_EQ(Gpp(1, 1), 2.5) << w.name;
        EXPECT_NE(r.output.find("gyy replaced with   0.0000E+00\n"), std::string::npos) << w.name;
    }
}

// Blocks big enough for several tiles in every product.
struct thread_case {
    // Declared ahead of the matrices because members are initialised in declaration order and the
    // constructor sizes the matrices from these two.
    int32_t nc = 300, ny = 700;
    Mat<double> Gpp, Gpy;
    Vec<double> gyy;
    // The cosine is not symmetric in i and j, so the lower value is written to both triangles.
    // Off-diagonal elements are at most 0.5 / 300, which keeps Gpp diagonally dominant, and Gpy is
    // so small that the terms stay close to gyy = 2.
    thread_case() : Gpp(nc, nc), Gpy(nc, ny), gyy(ny, 2.0) {
        for (int32_t j = 1; j <= nc; ++j)
            for (int32_t i = j; i <= nc; ++i)
                Gpp(i, j) = Gpp(j, i) =
                    (i == j ? 2.0 : 0.0) + 0.5 * std::cos(i * 0.37 + j * 0.11) / nc;
        for (int32_t j = 1; j <= ny; ++j)
            for (int32_t i = 1; i <= nc; ++i) Gpy(i, j) = 0.1 * std::sin(i * 0.13 + j * 0.29) / nc;
    }
};

// Runs f at 1, 2 and 4 threads and compares the doubles it returns byte for byte.
template <class F>
bool same_at_every_thread_count(F&& f) {
    // The OpenMP setting is global to the process, so it is put back after the runs for the tests
    // that follow.
    const int saved = omp_get_max_threads();
    std::vector<std::vector<double>> results;
    // The run with one thread is the reference. f must start from the same input on each call, so
    // the callers copy whatever a kernel overwrites.
    for (int threads : {1, 2, 4}) {
        omp_set_num_threads(threads);
        results.push_back(f());
    }
    omp_set_num_threads(saved);
    // Sizes are compared first, since memcmp reads the length of the first result from both.
    // Comparing the 8 bytes of each double is stricter than ==, which would take 0.0 and -0.0 as
    // equal.
    for (size_t t = 1; t < results.size(); ++t)
        if (results[t].size() != results[0].size() ||
            std::memcmp(results[0].data(), results[t].data(), results[0].size() * 8) != 0)
            return false;
    return true;
}

TEST(ApyTiles, ProductsDoNotDependOnTheThreadCount) {
    const thread_case c;
    EXPECT_TRUE(same_at_every_thread_count([&] {
        // dsyrk updates C in place, so C starts as a copy of Gpp and the shared case stays as it
        // was for the next thread count.
        Mat<double> P(c.nc, c.ny, 0.0), C = c.Gpp;
        apy_tiled_dsymm(c.nc, c.ny, 1.0, c.Gpp.data(), c.nc, c.Gpy.data(), c.nc, 0.0, P.data(),
                        c.nc);
        apy_tiled_dsyrk(c.nc, c.ny, c.Gpy.data(), c.nc, C.data(), c.nc);
        // Gpy' is ny by nc and C is nc by nc, so the product is ny by nc and is stored with
        // leading dimension ny.
        apy_tiled_dgemm('T', 'N', c.ny, c.nc, c.nc, 0.5, c.Gpy.data(), c.nc, C.data(), c.nc, 0.0,
                        P.data(), c.ny);
        std::vector<double> all(P.data(), P.data() + P.size());
        all.insert(all.end(), C.data(), C.data() + C.size());
        return all;
    }));
}

TEST(ApyInverse, BlockwiseResultDoesNotDependOnTheThreadCount) {
    const thread_case c;
    // The kernel's own products are tiled; its core inversion belongs to the dense wrappers.
    const bool inverse_fixed = same_at_every_thread_count([&] {
        Mat<double> a = c.Gpp;
        int32_t status = 0;
        // Inverts a copy of the same core block on its own, to learn whether this step gives equal
        // bytes at 1, 2 and 4 threads.
        run_captured([&] { GETINVERSE(a.data(), c.nc, status); });
        return std::vector<double>(a.data(), a.data() + a.size());
    });
    // When the inversion itself varies, equal bytes cannot be asked of the whole kernel, so the
    // test is skipped and not failed.
    if (!inverse_fixed) GTEST_SKIP() << "the core inversion depends on the thread count";
    EXPECT_TRUE(same_at_every_thread_count([&] {
        Mat<double> Gpp = c.Gpp, Gpy = c.Gpy;
        Vec<double> gyy = c.gyy;
        // The 700 non-core columns go through as 256 + 256 + 188, so a short last block is covered
        // too.
        run_captured([&] { apy_inverse_kernel_v1(c.nc, c.ny, Gpp, Gpy, gyy, 256); });
        std::vector<double> all(Gpp.data(), Gpp.data() + Gpp.size());
        all.insert(all.end(), Gpy.data(), Gpy.data() + Gpy.size());
        all.insert(all.end(), gyy.begin(), gyy.end());
        return all;
    }));
}

TEST(ApyInverse, TracesOnlyForSmallBlocks) {
    const apy_exact e = exact_case(10, 9);
    Mat<double> Gpp, Gpy;
    Vec<double> gyy;
    split(e, Gpp, Gpy, gyy);
    // The last argument turns the trace on. With 10 core and 9 non-core animals the matrices are
    // small enough to be printed.
    auto r = run_captured([&] { apy_inverse_kernel(10, 9, Gpp, Gpy, gyy, 1); });
    EXPECT_NE(r.output.find(" - Whole Gi_apy\n"), std::string::npos);
    const apy_exact big = exact_case(20, 2);
    split(big, Gpp, Gpy, gyy);
    // The same trace request with 20 core animals must leave inv(Gpp) out of the output.
    r = run_captured([&] { apy_inverse_kernel(20, 2, Gpp, Gpy, gyy, 1); });
    EXPECT_EQ(r.output.find(" - inv(Gpp)"), std::string::npos);
}

TEST(ApyPrinters, RowsWrapAtOneHundredValues) {
    // 250 values make rows of 100, 100 and 50. At 12 characters a value, the lines are 1200, 1200
    // and 600 long.
    std::vector<double> row(250, 1.25);
    const auto r = run_captured([&] { print_apy_matrix(1, 250, row.data(), "T"); });
    ASSERT_EQ(r.output.substr(0, 2), "T\n");
    std::vector<size_t> lengths;
    // Skips the title line, the letter T and its newline.
    size_t start = 2;
    for (size_t p; (p = r.output.find('\n', start)) != std::string::npos; start = p + 1)
        lengths.push_back(p - start);
    EXPECT_EQ(lengths, (std::vector<size_t>{1200, 1200, 600}));
    EXPECT_EQ(r.output.substr(2, 12), "  1.2500E+00");
    // With a format of its own the vector still goes out one value to a line, 10 characters wide,
    // despite the repeat count of 100.
    const auto v =
        run_captured([&] { print_apy_vector(2, row.data(), std::nullopt, "(100F10.5)"); });
    EXPECT_EQ(v.output, "   1.25000\n   1.25000\n");
}

// The order of summation is what is tested. Next to 1e16 a lone 1 is lost to rounding, so another
// grouping can give another sum; the expected expression is therefore written in the same groups.
TEST(ApyDdot, GroupsOfFiveAfterTheRemainder) {
    std::vector<double> x = {1e16, 1, -1e16, 1, 1, 1, 1}, y(7, 1.0);
    // mod(7,5) = 2 first: 1e16 + 1 = 1e16; then (-1e16 + 4) added: 0 + ... = 4.
    EXPECT_EQ(apy_ddot(7, x.data(), 1, y.data(), 1), (1e16 + 1.0) + (-1e16 + 1 + 1 + 1 + 1));
}

TEST(ApyCholesky, PrintsItsNoticeAndStops) {
    // The blocks are a valid 1 by 1 case, so the stop comes from the kernel itself and not from
    // bad data.
    Mat<double> Gpp(1, 1, 1.0), Gpy(1, 1, 0.0);
    Vec<double> gyy(1, 1.0);
    const auto r = run_captured([&] { apy_cholesky_kernel(1, 1, Gpp, Gpy, gyy); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, so the kernel must print nothing before or after this notice,
    // and a change to its wording must be made here too.
    EXPECT_EQ(r.output,
              " Kernel of APY-Cholesky \n"
              " This subroutine experimental. DPOTRF and DTRSM are temporality commented out.\n"
              " If you want to activate this subroutine, retrieve these 2 BLAS/LAPACK "
              "subroutiones\n"
              " and put a general interfece for the subroutines for non-MKL programs.\n");
}

// A tiled product with an illegal argument stops the run from inside the tiles' threads: the
// stop reaches the caller with its message instead of ending the process.
TEST(ApyTiles, StopInsideTheTilesReachesTheCaller) {
    // The sizes and leading dimensions are valid for 64 by 64 matrices, which leaves the transpose
    // letter X as the one illegal argument.
    std::vector<double> a(64 * 64, 1.0), c(64 * 64, 0.0);
    const testing::stop_result r = testing::run_captured([&] {
        apy_tiled_dgemm('X', 'N', 64, 64, 64, 1.0, a.data(), 64, a.data(), 64, 0.0, c.data(), 64);
    });
    EXPECT_TRUE(r.stopped);
    // The message has to name the BLAS routine that refused the argument.
    EXPECT_NE(r.output.find("DGEMM"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace quarnel
