// Group contributions Q by every builder against numpy's forward recursion Q(a) = Q(s)/2 +
// Q(d)/2, and their products with the genomic inverses (tests/tools/apy_a22_upg_reference.py).
#include "genomic/mme/group_contributions.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "genomic/mme/group_products.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

// Animals 1..10, groups 11, 12, 13: 4 and 5 full sibs, so 6 reaches groups 11 and 12 along two
// paths; 3 has group 13 twice; 8 has unknown parents.
const int32_t ped_rows[10][2] = {{11, 12}, {11, 0}, {13, 13}, {1, 2}, {1, 2},
                                 {4, 5},   {6, 3},  {0, 0},   {7, 8}, {9, 12}};
// Each row is half the sum of the parents' rows. Animal 10 has parents 9 and group 12, so its
// second value is 0.0625 / 2 + 1 / 2 = 0.53125. An unknown parent adds nothing, so a row need not
// sum to 1: animal 2 reaches 0.5 and animal 8 stays at 0.
const double q_ref[10][3] = {{0.5, 0.5, 0.0},         {0.5, 0.0, 0.0},  {0.0, 0.0, 1.0},
                             {0.5, 0.25, 0.0},        {0.5, 0.25, 0.0}, {0.5, 0.25, 0.0},
                             {0.25, 0.125, 0.5},      {0.0, 0.0, 0.0},  {0.125, 0.0625, 0.25},
                             {0.0625, 0.53125, 0.125}};

Mat<int32_t> pedigree() {
    // One column per animal, with its two parent codes in rows 1 and 2. Codes 1 to 10 are animals,
    // higher ones are groups and 0 is unknown, so the column count decides where groups begin.
    Mat<int32_t> p(2, 10, 0);
    for (int a = 1; a <= 10; ++a) p(1, a) = ped_rows[a - 1][0], p(2, a) = ped_rows[a - 1][1];
    return p;
}

// The reference row of a listed code: an animal's row, a group's unit row, 0 for code 0.
std::vector<double> ref_row(int32_t c) {
    if (c > 10) return {c == 11 ? 1.0 : 0.0, c == 12 ? 1.0 : 0.0, c == 13 ? 1.0 : 0.0};
    if (c < 1) return {0, 0, 0};
    return {q_ref[c - 1][0], q_ref[c - 1][1], q_ref[c - 1][2]};
}

TEST(GroupContributions, EveryBuilderEqualsTheForwardRecursion) {
    const Mat<int32_t> ped = pedigree();
    // This list mixes animals, group code 12 and the unknown code 0 in no particular order; the
    // sub-pedigree builder gets a second list made of animals only.
    const Vec<int32_t> animals{10, 6, 8, 3, 12, 0, 7};
    const Vec<int32_t> list{10, 6, 8, 3, 5};
    struct builder {
        const char* name;
        // Only a reference is kept, so the two lists must outlive the builders table.
        const Vec<int32_t>& rows;
        std::function<void(Mat<double>&)> run;
    };
    const std::vector<builder> builders = {
        {"CALCULATE_Q2", animals, [&](Mat<double>& Q) { CALCULATE_Q2(ped.ref(), animals, Q); }},
        {"CALCULATE_Q2 parallel", animals,
         [&](Mat<double>& Q) { CALCULATE_Q2(ped.ref(), animals, Q, true); }},
        {"COMPUTE_DENSE_Q2_FULL", animals,
         [&](Mat<double>& Q) { COMPUTE_DENSE_Q2_FULL(ped.ref(), animals, Q, 3, 1); }},
        {"calculate_q_sub_pedigree", list,
         [&](Mat<double>& Q) { calculate_q_sub_pedigree(ped.ref(), list, Q); }},
    };
    // Four threads make the parallel variants share out the rows; the setting is global to the
    // process and goes back to 1 after the loop.
    omp_set_num_threads(4);
    for (const builder& b : builders) {
        SCOPED_TRACE(b.name);
        // The filler 9.0 exposes a listed row that is not fully overwritten, such as the zero rows
        // of codes 8 and 0, and the additional last row shows what happens beyond the list.
        Mat<double> Q(b.rows.size() + 1, 3, 9.0);
        const auto r = run_captured([&] { b.run(Q); });
        ASSERT_FALSE(r.stopped) << r.output;
        for (int64_t i = 1; i <= b.rows.size(); ++i) {
            const std::vector<double> want = ref_row(b.rows(i));
            // Exact comparison is possible because the recursion only halves and adds, which
            // binary fractions of this size hold without rounding.
            for (int g = 1; g <= 3; ++g) EXPECT_EQ(Q(i, g), want[g - 1]) << i << "," << g;
        }
        // A row after the list: 0, or 9 where the routine only writes the listed rows.
        const double after = Q(b.rows.size() + 1, 1);
        EXPECT_TRUE(after == 0.0 || after == 9.0);
    }
    omp_set_num_threads(1);

    // Whole pedigree, and every row of the sub-pedigree of the list.
    Mat<double> Q(10, 3, 9.0);
    compute_dense_q_pedigree(ped.ref(), Q);
    for (int a = 1; a <= 10; ++a)
        for (int g = 1; g <= 3; ++g) EXPECT_EQ(Q(a, g), q_ref[a - 1][g - 1]);
    sub_pedigree subp;
    extract_sub_pedigree_nof(list, ped.ref(), subp);
    Mat<double> Qs(subp.nsub, 3, 9.0);
    const auto r = run_captured([&] { compute_dense_q2_subped(subp, Qs, 1); });
    EXPECT_NE(r.output.find("* Computing dense Q2 matrix with sub-pedigree"), std::string::npos);
    // Rows of Qs follow the sub-pedigree's own numbering, so rgenid(i) is needed to find the row
    // of list entry i; its expected values still come from the original animal number list(i).
    for (int32_t i = 1; i <= subp.nlist; ++i)
        for (int g = 1; g <= 3; ++g) EXPECT_EQ(Qs(subp.rgenid(i), g), q_ref[list(i) - 1][g - 1]);
}

TEST(GroupContributions, NoGroupsLeaveTheOutputUntouched) {
    const Mat<int32_t> ped = pedigree();
    // The number of groups is taken from the columns of Q. With none, the builders return before
    // looking at codes, so the group parents 11 to 13 in this pedigree raise no out-of-range stop.
    Mat<double> Q(3, 0);
    const auto r = run_captured([&] {
        CALCULATE_Q2(ped.ref(), Vec<int32_t>{1, 2, 3}, Q);
        COMPUTE_DENSE_Q2_FULL(ped.ref(), Vec<int32_t>{1, 2, 3}, Q, 1, 1);
        calculate_q_sub_pedigree(ped.ref(), Vec<int32_t>{1, 2, 3}, Q);
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "");
}

TEST(GroupContributions, CodesOutsideTheGroupsAndLoopsStop) {
    Mat<int32_t> ped = pedigree();
    Mat<double> Q2(2, 2);  // room for groups 11 and 12 only: animal 3's parents are group 13
    struct stop_case {
        std::function<void()> run;
        const char* message;
    } cases[] = {
        {[&] {
             // Animal 7 has parents 6 and 3, so the bad code is only met while walking up the
             // pedigree, and the message names animal 3, where it sits, rather than the listed
             // animal.
             CALCULATE_Q2(ped.ref(), Vec<int32_t>{1, 7}, Q2);
         },
         "CALCULATE_Q2: group code 13 of the parents of animal 3 is above the 10 animals and 2 "
         "groups\n"},
        {[&] { COMPUTE_DENSE_Q2_FULL(ped.ref(), Vec<int32_t>{14}, Q2); },
         "COMPUTE_DENSE_Q2_FULL: group code 14 of list entry 1 is above the 10 animals and 2 "
         "groups\n"},
        {[&] {
             Mat<double> Q(10, 2);
             compute_dense_q_pedigree(ped.ref(), Q);
         },
         "compute_dense_q_pedigree: group code 13 of a parent of animal 3 is above the 10 animals "
         "and 2 groups\n"},
    };
    for (const auto& c : cases) {
        const auto r = run_captured(c.run);
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output, c.message);
    }
    // Changed only after the cases above have run, because their lambdas refer to this same
    // pedigree.
    ped(1, 4) = 6;  // 4 -> 6 -> 4
    Mat<double> Q3(1, 3);
    const auto r = run_captured([&] { CALCULATE_Q2(ped.ref(), Vec<int32_t>{6}, Q3); });
    EXPECT_TRUE(r.stopped);
    // Just the start of the message is compared, which leaves open which animal of the loop gets
    // named.
    EXPECT_NE(r.output.find("CALCULATE_Q2: pedigree loop through animal"), std::string::npos);
}

// Products: genotyped animals 10, 6, 8, 3; numpy's (wGi Gi + wA22i A22i) Q2 and Q2' of that.
const double gi[4][4] = {
    {2.0, 0.3, -0.2, 0.1}, {0.3, 1.5, 0.25, -0.1}, {-0.2, 0.25, 1.8, 0.05}, {0.1, -0.1, 0.05, 1.2}};
const double a22i[4][4] = {
    {1.6, -0.4, 0.1, 0.0}, {-0.4, 1.9, -0.3, 0.2}, {0.1, -0.3, 1.4, -0.1}, {0.0, 0.2, -0.1, 1.1}};
// Element (1,1) with weights 1 and -1 is (2.0 - 1.6) * 0.0625 + (0.3 + 0.4) * 0.5 = 0.375; the
// other two animals have no share of group 11.
const double gq_ref[4][3] = {{0.375, 0.38749999999999996, 0.15},
                             {-0.15624999999999994, 0.271875, -0.21250000000000005},
                             {0.25625000000000003, -0.021875000000000006, 0.11250000000000002},
                             {-0.14375000000000002, -0.021875000000000006, 0.11249999999999986}};
const double qgq_ref[3][3] = {{-0.05468749999999997, 0.16015625, -0.09687500000000003},
                              {0.16015625, 0.273828125, 0.026562499999999982},
                              {-0.09687500000000002, 0.02656249999999999, 0.13124999999999987}};
// With the G-inverse as APY blocks (core at file positions 2 and 4) and wGi = 0.5.
const double gq_apy[4][3] = {{0.0640625, -0.4554687500000001, -0.07187500000000001},
                             {-0.43437499999999996, -0.09218749999999998, 0.03125},
                             {0.19375, 0.046875, -0.03749999999999999},
                             {0.003125, 0.026562500000000003, -0.3437500000000001}};
const double qgq_apy[3][3] = {{-0.21318359374999998, -0.074560546875, 0.011132812499999999},
                              {-0.074560546875, -0.2650146484375, -0.03037109375},
                              {0.011132812499999999, -0.03037109375000001, -0.3527343750000001}};

// With lower_only the part above the diagonal is not filled in, so for gi 0.3 is set at (2,1) but
// not at (1,2), and a product has to take it from the lower element.
densem dense(const double (&a)[4][4], bool lower_only) {
    densem d;
    INIT_DENSEM(d, 4);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= (lower_only ? i : 4); ++j) d.x(i, j) = a[i - 1][j - 1];
    return d;
}

TEST(GroupProducts, DenseAndApyInversesEqualNumpy) {
    Mat<double> Q2(4, 3);
    const int32_t rows[] = {10, 6, 8, 3};
    for (int i = 1; i <= 4; ++i)
        for (int g = 1; g <= 3; ++g) Q2(i, g) = q_ref[rows[i - 1] - 1][g - 1];
    // Only the lower triangles are read.
    const densem Gi = dense(gi, true), A22i = dense(a22i, true);
    // The filler 7.0 must not show up in the results, since this call leaves zero_output at its
    // default and P and R start afresh.
    Mat<double> P(4, 3, 7.0), R(3, 3, 7.0);
    calculate_gi_q_products(Q2, P, R, 1.0, -1.0, &Gi, nullptr, &A22i);
    for (int i = 1; i <= 4; ++i)
        for (int g = 1; g <= 3; ++g) EXPECT_NEAR(P(i, g), gq_ref[i - 1][g - 1], 1e-15);
    for (int i = 1; i <= 3; ++i)
        for (int g = 1; g <= 3; ++g) EXPECT_NEAR(R(i, g), qgq_ref[i - 1][g - 1], 1e-15);

    apy_record apy;
    apy.nCore = 2, apy.nNoncore = 2, apy.nGen = 4;
    // Lists the core positions first, then the noncore ones: Gpp and the rows of Gpy refer to
    // genotypes 2 and 4, gyy and the columns of Gpy to genotypes 1 and 3.
    apy.iperm = Vec<int32_t>{2, 4, 1, 3};
    apy.Gpp = Mat<double>(2, 2, 0.0);
    apy.Gpp(1, 1) = 2.0, apy.Gpp(2, 1) = 0.4, apy.Gpp(2, 2) = 1.5;  // lower triangle
    apy.Gpy = Mat<double>(2, 2, 0.0);
    apy.Gpy(1, 1) = -0.3, apy.Gpy(1, 2) = 0.2, apy.Gpy(2, 1) = 0.1, apy.Gpy(2, 2) = -0.25;
    apy.gyy = Vec<double>{1.25, 0.8};
    // For genotype 1, a noncore animal, and group 11 the APY part is -0.3 * 0.5 + 1.25 * 0.0625 =
    // -0.071875. Halved by wGi and with the A22-inverse part +0.1 added, it gives 0.0640625.
    calculate_gi_q_products(Q2, P, R, 0.5, -1.0, nullptr, &apy, &A22i);
    for (int i = 1; i <= 4; ++i)
        for (int g = 1; g <= 3; ++g) EXPECT_NEAR(P(i, g), gq_apy[i - 1][g - 1], 1e-15);
    for (int i = 1; i <= 3; ++i)
        for (int g = 1; g <= 3; ++g) EXPECT_NEAR(R(i, g), qgq_apy[i - 1][g - 1], 1e-15);

    // No G-inverse source and zero_output false: the A22-inverse term is added to what P held;
    // with the G-inverse term alone (no A22-inverse) the two make numpy's sum.
    Mat<double> P2(4, 3, 1.0), P3(4, 3, 5.0);
    calculate_gi_q_products(Q2, P2, R, 1.0, -1.0, nullptr, nullptr, &A22i, nullptr, nullptr,
                            nullptr, nullptr, false);
    // The G-inverse term overwrites P3 even with zero_output false: its starting 5.0 is absent
    // from the sum below, where only the 1.0 kept in P2 is subtracted.
    calculate_gi_q_products(Q2, P3, R, 1.0, -1.0, &Gi, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, false);
    for (int i = 1; i <= 4; ++i)
        for (int g = 1; g <= 3; ++g)
            EXPECT_NEAR(P3(i, g) + P2(i, g) - 1.0, gq_ref[i - 1][g - 1], 1e-15);
    // g = 0: both cleared, nothing else.
    Mat<double> Q0(4, 0), P0(4, 0), R0(0, 0);
    calculate_gi_q_products(Q0, P0, R0, 1.0, -1.0, &Gi, nullptr, &A22i);

    // A missing Gpy stops.
    apy.Gpy = Mat<double>();
    const auto r = run_captured([&] { ApyGi_times_Q(P, 1.0, apy, Q2); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output, "ERROR: ApyGi_times_Q() Gpy is not associated.\n");
}

// An allocation that fails in the threads' rows (a walk's stack, a row of their own) reaches
// the caller as std::bad_alloc.
TEST(GroupContributions, FailedAllocationInTheRowsReachesTheCaller) {
    const Mat<int32_t> ped = pedigree();
    const Vec<int32_t> animals{10, 6, 8, 3, 12, 0, 7};
    Mat<double> Q(7, 3);
    // Declared after the pedigree, the list and Q so that their own allocations succeed and only
    // those made within the routine's parallel region are refused.
    testing::failing_region_allocations refuse;
    // An exception may not leave an OpenMP parallel region, so the routine has to catch it inside
    // the thread and throw it again once the region has ended.
    EXPECT_THROW(COMPUTE_DENSE_Q2_FULL(ped.ref(), animals, Q, 3, 1), std::bad_alloc);
    // Confirms that an allocation was really refused, so the exception has the intended cause.
    EXPECT_GT(refuse.refused(), 0);
}

}  // namespace
}  // namespace quarnel
