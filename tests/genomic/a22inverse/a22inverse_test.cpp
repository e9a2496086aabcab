// The A22-inverse components: A22^-1 through the blocks against dense references (numbers from
// tests/tools/a22inverse_reference.py), diagonals, sampling, scaling and their stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "base/array.h"
#include "base/runtime.h"
#include "genomic/a22inverse/a22_utils.h"
#include "genomic/a22inverse/a22i_diag_exact.h"
#include "genomic/a22inverse/a22i_diag_sampling.h"
#include "genomic/a22inverse/a22i_fixture.h"
#include "genomic/a22inverse/a22i_products.h"
#include "genomic/a22inverse/a22ic.h"
#include "genomic/a22inverse/henderson_ainverse.h"
#include "sparsepack/tornixer4.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

const double logdet_a22 = -0.8629286750738925;
// Stored by column in the genotyped order 9, 7, 10, 4. Mirrored entries differ in the last digits,
// so comparisons need a tolerance.
const double upg_a22i[16] = {
    1.2742435488800594,  -0.7069816181286295, 0.09780378116403961, -0.6650657119154694,
    -0.7069816181286293, 1.0940051521634722,  -1.0367200803388201, 0.6496965463039777,
    0.09780378116403964, -1.0367200803388201, 1.3829454656595206,  -0.44402916648474,
    -0.6650657119154695, 0.6496965463039774,  -0.4440291664847401, 0.45939833209623226};
enum class kind { plain, groups, metafounders };

// Fills r for one of the three fixtures.
void fill(kind k, a22ic& r) {
    // The guard has to be in place before the components are computed, because the ordering writes
    // into the current directory.
    scoped_directory here(scratch_folder("a22ic"));  // the ordering writes "tornixe.ord"
    static Mat<int32_t> ped;
    ped = Mat<int32_t>(2, 10);
    // One size serves both sources, so the two pedigree tables must have the same type and length:
    // two parents for each of ten animals.
    std::memcpy(ped.data(), k == kind::plain ? plain_ped : group_ped, sizeof(plain_ped));
    // The position in this list is the index in the results: row 1 of A22^-1 is animal 9, row 4 is
    // animal 4. The reference matrices use the same order.
    const Vec<int32_t> list{9, 7, 10, 4};
    std::vector<double> F = F_animals;
    const Mat<double> gammainv = gamma_inverse();
    // The driver expects coefficients for the groups after those of the animals, and stops when
    // they are left out, as StopsAsTheDriverSays shows.
    if (k == kind::groups) F.insert(F.end(), {0.0, 0.0});
    if (k == kind::metafounders) F.insert(F.end(), mf_F.begin(), mf_F.end());
    run_captured([&] {
        reset_a22ic(r);
        if (k == kind::metafounders) {
            get_a22_inverse_components(list, ped.ref(), F, r, true, &gammainv);
        } else {
            get_a22_inverse_components(list, ped.ref(), F, r);
        }
    });
}

// Multiplies the implicit inverse by the identity to get its columns. C starts as NaN, so a
// product that computed 0 * C instead of overwriting it would carry the NaN into the comparisons.
Mat<double> dense_inverse(const a22ic& r, int threads) {
    Mat<double> I(r.ngen, r.ngen, 0.0), C(r.ngen, r.ngen, NAN);
    for (int32_t i = 1; i <= r.ngen; ++i) I(i, i) = 1.0;
    A22IC_TIMES_MATRIX(1.0, r, I.ref(), 0.0, C.ref(), threads);
    return C;
}

struct reference_case {
    kind k;
    const double* expected;
};

class A22icProducts : public ::testing::TestWithParam<reference_case> {};

TEST_P(A22icProducts, BlocksGiveTheDenseInverse) {
    a22ic r;
    fill(GetParam().k, r);
    ASSERT_EQ(r.ngen, 4);
    // Eight threads is more than the four columns, so some threads can be left without work.
    for (int threads : {1, 3, 8}) {
        const Mat<double> C = dense_inverse(r, threads);
        for (int k = 0; k < 16; ++k) {
            EXPECT_NEAR(C.data()[k], GetParam().expected[k], 1e-12) << k << " threads " << threads;
        }
    }
    // Every column of the matrix product is the vector product on that column.
    Vec<double> x{0.3, -1.0, 2.0, 0.5}, y(4, 7.0);
    Mat<double> X(4, 1), C(4, 1, 7.0);
    for (int i = 1; i <= 4; ++i) X(i, 1) = x(i);
    a22ic_times_vector(2.0, r, x, 0.5, y);
    A22IC_TIMES_MATRIX(2.0, r, X.ref(), 0.5, C.ref());
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(y(i), C(i, 1));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, A22icProducts,
                         ::testing::Values(reference_case{kind::plain, inv_a22},
                                           reference_case{kind::groups, upg_a22i},
                                           reference_case{kind::metafounders, mf_a22i}));

TEST(A22ic, LogDeterminantOfA22AndCounts) {
    a22ic r;
    fill(kind::plain, r);
    // A22^-1 is the Schur complement of Ai11 in A^-1, so |A^-1| = |Ai11| * |A22^-1| and log|A22| =
    // logdetAi11 - logdetAinv.
    EXPECT_NEAR(r.logdetAi11 - r.logdetAinv, logdet_a22, 1e-12);
    // Ten animals less the four genotyped ones leave six in block 1.
    EXPECT_EQ(r.nnongen, 6);
    EXPECT_EQ(r.ngroups, 0);
    EXPECT_EQ(r.iperm.size(), 6);
    EXPECT_EQ(r.omega, 1.0);
    a22ic g;
    fill(kind::groups, g);
    EXPECT_EQ(g.ngroups, 2);
    // The two groups join the six non-genotyped animals in block 1, which makes 8.
    EXPECT_EQ(g.Ai11f.n, 8);
    EXPECT_EQ(g.Ai21.ncols, 8);
}

TEST(A22ic, AllGenotypedLeavesBlockOneEmpty) {
    scoped_directory here(scratch_folder("a22ic"));
    Mat<int32_t> ped(2, 3, 0);
    ped(1, 3) = 1, ped(2, 3) = 2;
    const Vec<int32_t> list{3, 1, 2};
    const std::vector<double> F(4, 0.0);
    a22ic r;
    const stop_result out =
        run_captured([&] { get_a22_inverse_components(list, ped.ref(), F, r); });
    ASSERT_FALSE(out.stopped) << out.output;
    EXPECT_EQ(r.Ai11f.n, 0);
    EXPECT_EQ(r.iperm.size(), 0);
    EXPECT_EQ(r.logdetAi11, 0.0);
    // With block 1 empty there is nothing to factorize, so the line reporting its log determinant
    // and rank must not appear.
    EXPECT_EQ(out.output.find("logdetAi11,rankAi11"), std::string::npos);
    // A22^-1 = Ai22: animal 3 (index 1) has diagonal 2, -1 to each parent, parents 1.5, 0.5.
    const Mat<double> C = dense_inverse(r, 1);
    EXPECT_EQ(C(1, 1), 2.0);
    EXPECT_EQ(C(1, 2), -1.0);
    EXPECT_EQ(C(2, 2), 1.5);
    // The parents are coupled through their offspring: its inverse Mendelian variance of 2 adds 2
    // / 4 = 0.5 between them, and also 0.5 to the 1 each founder has on its own diagonal.
    EXPECT_EQ(C(2, 3), 0.5);
}

TEST(A22ic, StopsAsTheDriverSays) {
    scoped_directory here(scratch_folder("a22ic"));
    Mat<int32_t> ped(2, 10);
    std::memcpy(ped.data(), group_ped, sizeof(group_ped));
    const Vec<int32_t> list{9, 7, 10, 4};
    a22ic r;
    // The metafounder flag and the removal of groups exclude each other, so setting both must stop
    // the driver.
    const stop_result both = run_captured(
        [&] { get_a22_inverse_components(list, ped.ref(), F_animals, r, true, nullptr, true); });
    EXPECT_TRUE(both.stopped);
    EXPECT_NE(both.output.find("mf and remove_upg"), std::string::npos);
    // F_animals is passed without the two group values that fill appends.
    const stop_result short_f =
        run_captured([&] { get_a22_inverse_components(list, ped.ref(), F_animals, r); });
    EXPECT_TRUE(short_f.stopped);
    EXPECT_NE(short_f.output.find("missing inbreeding coefficients for UPG"), std::string::npos);
}

TEST(A22ic, SecondFillReplacesTheFirstAndResetEmpties) {
    a22ic r;
    fill(kind::groups, r);
    // A diagonal and an omega of 2 are planted in the record so that anything surviving the second
    // fill would show.
    r.A22iD = Vec<double>(4, 1.0);
    scale_a22ic(2.0, r);
    fill(kind::plain, r);
    EXPECT_EQ(r.A22iD.size(), 0);
    EXPECT_EQ(r.omega, 1.0);
    EXPECT_EQ(r.Ai11f.n, 6);
    const double ld = r.logdetAinv;
    reset_a22ic(r);
    EXPECT_EQ(r.Ai22.n, 0);
    EXPECT_EQ(r.ngen, 0);
    // reset_a22ic empties the blocks and counts but leaves the log determinants alone, so a caller
    // cannot use logdetAinv to tell whether a record is filled.
    EXPECT_EQ(r.logdetAinv, ld);
}

TEST(Henderson, TrioEntriesAndSelfing) {
    // Animal 3 of parents 1 and 2 (not inbred); animal 4 selfed on 1; all in block 1.
    Mat<int32_t> rped(2, 4, 0);
    rped(1, 3) = 1, rped(2, 3) = 2, rped(1, 4) = 1, rped(2, 4) = 1;
    const Vec<int32_t> oldid{1, 2, 3, 4};
    const std::vector<double> rf(5, 0.0);
    sparse_hashm H11, H21, H22;
    for (sparse_hashm* h : {&H11, &H21, &H22}) {
        NULLIFY_SPARSE_HASHM(*h);
        INIT_SPARSE_HASHM8(*h, 4);
    }
    const double ld = add_henderson_blocks(0, rped.ref(), oldid, rf, H11, H21, H22, false, false);
    // Founders have variance 1 and add log 1 = 0. Animals 3 and 4 each have a Mendelian variance
    // of 1/2 and add log 2.
    EXPECT_DOUBLE_EQ(ld, 2 * std::log(2.0));
    // An animal with inverse variance delta = 2 adds delta to its own diagonal, -delta/2 = -1
    // towards a parent and delta/4 = 0.5 between its parents.
    EXPECT_EQ(GET_ELEMENT_HASHM(3, 3, H11), 2.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 3, H11), -1.0);
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 2, H11), 0.5);
    // Animal 1: 1 (own) + 0.5 (from 3) + 2 * 0.5 * 2... selfing puts delta = 2 on 1's diagonal.
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 1, H11), 1.0 + 0.5 + 2.0);
    // Parent 1 fills both parent slots of animal 4, so the -1 arrives twice on the same element
    // and must be summed.
    EXPECT_EQ(GET_ELEMENT_HASHM(1, 4, H11), -2.0);
}

// Diagonal of the reference inverse.
double ref_diag(const double* m, int i) { return m[(i - 1) * 4 + (i - 1)]; }

TEST(A22iDiagonal, ExactMethodsAtEveryWidthAndThreadCount) {
    scoped_directory here(scratch_folder("a22ic"));
    for (const reference_case& c :
         {reference_case{kind::plain, inv_a22}, reference_case{kind::groups, upg_a22i}}) {
        a22ic r;
        fill(c.k, r);
        Vec<double> first;
        omp_set_threads(4);
        for (int threads : {1, 2, 4}) {
            // NaN makes an entry that no thread wrote fail the comparison.
            Vec<double> d(4, NAN);
            run_captured([&] {
                CALCULATEA22IDIAGONALSEXACT1A(d, r.Ai11f, r.Ai21, r.Ai22, r.iperm, threads);
            });
            for (int i = 1; i <= 4; ++i) EXPECT_NEAR(d(i), ref_diag(c.expected, i), 1e-12);
            // The first pass, with one thread, sets the reference. Wider runs must match it bit
            // for bit, so splitting the work may not change the order of the sums.
            if (first.empty()) first = d;
            EXPECT_EQ(std::memcmp(d.data(), first.data(), 4 * sizeof(double)), 0);
            // Widths around the four genotyped animals: 3 leaves a last block of one column, 16 is
            // wider than the whole matrix, and 0 must work as well.
            for (int k : {0, 1, 3, 16}) {
                Vec<double> d2(4, NAN);
                run_captured([&] {
                    CALCULATEA22IDIAGONALSEXACT2(d2, r.Ai11f, r.Ai21, r.Ai22, r.iperm, k, threads);
                });
                for (int i = 1; i <= 4; ++i) EXPECT_NEAR(d2(i), ref_diag(c.expected, i), 1e-12);
            }
        }
        // The package's own half-solve, on the factor it holds again for Ai11.
        Vec<double> d1(4, NAN);
        // The factorization must precede the diagonal, which solves with the factor held by the
        // package, and the reset must wait until d1 is complete.
        run_captured([&] {
            TORNIXER4("factorization", r.Ai11);
            CALCULATEA22IDIAGONALSEXACT1(d1, r.Ai11, r.Ai21, r.Ai22, r.iperm, 4);
            TORNIXER4("reset", r.Ai11);
        });
        omp_set_threads(1);
        for (int i = 1; i <= 4; ++i) EXPECT_NEAR(d1(i), ref_diag(c.expected, i), 1e-12);
    }
}

// Each sample v_i (B v)_i equals B_ii plus the cross terms v_i v_j B_ij, which average to zero for
// random signs. The mean of N samples therefore has standard error sqrt(var / N).
TEST(A22iDiagonal, MonteCarloWithinFourStandardErrorsAndRepeatable) {
    a22ic r;
    fill(kind::plain, r);
    const int32_t N = 4000;
    run_captured([&] { compute_a22inverse_diag(r, N, nullptr, 1, 1); });
    for (int i = 1; i <= 4; ++i) {
        // Var(v_i (B v)_i) = sum over j != i of B_ij^2 for random signs.
        double var = 0.0;
        for (int j = 1; j <= 4; ++j) {
            if (j != i) var += inv_a22[(j - 1) * 4 + i - 1] * inv_a22[(j - 1) * 4 + i - 1];
        }
        EXPECT_LT(std::fabs(r.A22iD(i) - ref_diag(inv_a22, i)), 4 * std::sqrt(var / N)) << i;
    }
    omp_set_threads(4);
    Vec<double> a, b;
    run_captured([&] {
        compute_a22inverse_diag(r, N, nullptr, 3, 1);
        // The copy is taken between the runs because the second run writes r.A22iD again.
        a = r.A22iD;
        compute_a22inverse_diag(r, N, nullptr, 3, 1);
        b = r.A22iD;
    });
    omp_set_threads(1);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 4 * sizeof(double)), 0);
}

TEST(A22iDiagonal, OneSampleIsThePlainEstimator) {
    a22ic r;
    fill(kind::plain, r);
    // A mean over one sample is the sample itself, so the result can be rebuilt exactly from one
    // sign vector and one product.
    run_captured([&] { compute_a22inverse_diag(r, 1); });
    // Thread 0 starts at the default seeds plus 1, 2, 3, 4.
    uint32_t x = 123456789 + 1, y = 362436069 + 2, z = 521288629 + 3, w = 88675123 + 4;
    Vec<double> v(4), u(4);
    random_sign_vector(4, v, x, y, z, w);
    a22ic_times_vector(1.0, r, v, 0.0, u);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(r.A22iD(i), v(i) * u(i));
}

TEST(A22iDiagonal, SignVectorsTakeOneStepPer31Entries) {
    // Zero and 31 entries both take two steps, and entry 32 needs a third. The last state word is
    // the newest output, so comparing it alone shows whether the step counts agree.
    for (const auto& [n, steps] : std::vector<std::pair<int, int>>{{0, 2}, {31, 2}, {32, 3}}) {
        uint32_t x = 1, y = 2, z = 3, w = 4, a = 1, b = 2, c = 3, d = 4;
        // At least one element is allocated even when n is 0.
        Vec<double> v(std::max(n, 1));
        random_sign_vector(n, v, x, y, z, w);
        for (int s = 0; s < steps; ++s) xorshift128_next(a, b, c, d);
        EXPECT_EQ(w, d) << n;
    }
    // First output of the published default state.
    uint32_t x = 123456789, y = 362436069, z = 521288629, w = 88675123;
    // The step counts above use the same generator on both sides and would not notice a change in
    // its shifts. This fixed number does.
    EXPECT_EQ(xorshift128_next(x, y, z, w), 3701687786u);
}

// A refused allocation on one thread of four (its workspace or a product's vectors) reaches the
// caller as std::bad_alloc in every threaded member.
TEST(A22iDiagonal, FailedAllocationOnAThreadReachesTheCaller) {
    scoped_directory here(scratch_folder("a22ic"));
    a22ic r;
    fill(kind::plain, r);
    Vec<double> d(4, NAN);
    // Both matrices are zero here, despite the name I; the product only has to reach its
    // allocations.
    Mat<double> I(4, 4, 0.0), C(4, 4, 0.0);
    struct member {
        const char* name;
        std::function<void()> run;
    };
    const std::vector<member> members = {
        {"exact 1a",
         [&] { CALCULATEA22IDIAGONALSEXACT1A(d, r.Ai11f, r.Ai21, r.Ai22, r.iperm, 4); }},
        {"exact 2",
         [&] { CALCULATEA22IDIAGONALSEXACT2(d, r.Ai11f, r.Ai21, r.Ai22, r.iperm, 3, 4); }},
        {"sampling 1a",
         [&] {
             COMPUTE_A22INVERSE_DIAG_SAMPLING_1A(r.Ai11f, r.Ai21, r.Ai22, r.iperm, 16, d, nullptr,
                                                 4, 0);
         }},
        {"Monte Carlo 1a",
         [&] { CALCULATEA22IDIAGONALSMONTECARLO1A(d, r.Ai11f, r.Ai21, r.Ai22, r.iperm, 16, 4); }},
        {"Monte Carlo 2",
         [&] { CALCULATEA22IDIAGONALSMONTECARLO2(d, r.Ai11f, r.Ai21, r.Ai22, r.iperm, 16, 3, 4); }},
        {"products", [&] { A22IC_TIMES_MATRIX(1.0, r, I.ref(), 0.0, C.ref(), 4); }},
    };
    omp_set_threads(4);
    for (const member& m : members) {
        // The guard is created anew for each member, so one refusal is armed per call. The count
        // below confirms that the exception follows a refused allocation, and run_captured must
        // let it through.
        failing_region_allocations refuse(1);
        EXPECT_THROW(run_captured(m.run), std::bad_alloc) << m.name;
        EXPECT_GT(refuse.refused(), 0) << m.name;
    }
    omp_set_threads(1);
}

// Without non-genotyped animals A22^-1 is Ai22, and its diagonal is exact whatever the sample
// count: nothing is sampled, so no count is refused.
TEST(A22iDiagonal, EmptyBlockOneGivesTheExactDiagonalForAnySampleCount) {
    scoped_directory here(scratch_folder("a22ic"));
    Mat<int32_t> ped(2, 3, 0);
    ped(1, 3) = 1, ped(2, 3) = 2;
    const Vec<int32_t> list{3, 1, 2};
    a22ic r;
    run_captured([&] { get_a22_inverse_components(list, ped.ref(), std::vector<double>(4), r); });
    ASSERT_EQ(r.Ai11f.n, 0);
    // Counts of 0 and -7 are accepted here because sampling is skipped. With a filled block 1 a
    // count of 0 stops, as the next test shows.
    for (const int32_t nsamples : {0, -7, 1, 1000}) {
        const stop_result out =
            run_captured([&] { compute_a22inverse_diag(r, nsamples, nullptr, 2); });
        ASSERT_FALSE(out.stopped) << nsamples << out.output;
        ASSERT_EQ(r.A22iD.size(), 3) << nsamples;
        EXPECT_EQ(r.A22iD(1), 2.0) << nsamples;
        EXPECT_EQ(r.A22iD(2), 1.5) << nsamples;
        EXPECT_EQ(r.A22iD(3), 1.5) << nsamples;
    }
}

TEST(A22iDiagonal, StopsOnBadSampleCountsAndEmptyRecords) {
    a22ic r;
    fill(kind::plain, r);
    const stop_result zero = run_captured([&] { compute_a22inverse_diag(r, 0); });
    EXPECT_TRUE(zero.stopped);
    a22ic empty;
    const stop_result none = run_captured([&] { compute_a22inverse_diag(empty, 10); });
    EXPECT_TRUE(none.stopped);
    EXPECT_NE(none.output.find("ERROR: a22ic is not allocated."), std::string::npos);
}

TEST(A22icScale, ScalesTheProductAndOmega) {
    a22ic r;
    fill(kind::groups, r);
    const Mat<double> before = dense_inverse(r, 1);
    scale_a22ic(4.0, r);
    EXPECT_EQ(r.omega, 4.0);
    const Mat<double> after = dense_inverse(r, 1);
    // Scaling has to act on both terms of A22^-1 = Ai22 - Ai21 Ai11^-1 Ai12, or the product would
    // not grow by exactly 4.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(after.data()[k], 4 * before.data()[k], 1e-12);
    const stop_result neg = run_captured([&] { scale_a22ic(-1.0, r); });
    EXPECT_TRUE(neg.stopped);
    // A refused factor must leave omega as it was.
    EXPECT_EQ(r.omega, 4.0);
}

TEST(A22iElement, ElementsMatchTheProduct) {
    a22ic r;
    fill(kind::metafounders, r);
    // The reference is stored by column, so offset 1 * 4 + 2 is row 3 of column 2, which equals
    // element (2, 3) by symmetry.
    EXPECT_NEAR(a22i_element(2, 3, r.Ai11f, r.Ai21, r.Ai22, r.iperm), mf_a22i[1 * 4 + 2], 1e-12);
    Mat<double> C(4, 4, 1.0), Q(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) Q(i, i) = 1.0;
    A22i_times_Q(C.ref(), 2.0, r.Ai11f, r.Ai21, r.Ai22, r.iperm, Q.ref());
    // The product is added to C, so the starting 1.0 remains, plus twice element (4, 1) of the
    // reference.
    EXPECT_NEAR(C(4, 1), 1.0 + 2 * mf_a22i[3], 1e-12);
}

}  // namespace
}  // namespace quarnel::testing
