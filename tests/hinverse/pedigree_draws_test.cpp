// Mendelian sampling factors, the sparse LDL' back solve and the threshold list by hand; the
// pedigree and multivariate-normal draws against the same deviates drawn again from the same seed.
#include "hinverse/hmatrix/pedigree_draws.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "distributions/random_deviates.h"
#include "distributions/random_generator.h"

namespace quarnel {
namespace {

TEST(PedigreeDraws, MendelianFactorsByParentKind) {
    // Columns: founder, sire only (F 0.25), both (F 0.25 and 0), group code 9 and dam 2, group
    // codes only, a negative code.
    Mat<int32_t> ped(2, 6, 0);
    const int parents[6][2] = {{0, 0}, {2, 0}, {2, 1}, {9, 1}, {9, 8}, {-1, 2}};
    for (int i = 1; i <= 6; ++i) {
        ped(1, i) = parents[i - 1][0];
        ped(2, i) = parents[i - 1][1];
    }
    const std::vector<double> F = {0.0, 0.0, 0.25, 0.0, 0.0, 0.0, 0.0};
    Vec<double> d(6);
    mendelian_sampling_factors_from_ped(ped.ref(), F, d);
    const double expect[6] = {1.0, 0.75 - 0.0625, 0.5 - 0.0625, 0.75, 1.0, 0.75 - 0.0625};
    for (int i = 1; i <= 6; ++i) EXPECT_DOUBLE_EQ(d(i), expect[i - 1]) << i;
}

TEST(PedigreeDraws, BackSolveAndThresholdListByHand) {
    // C = L D L' of order 3: d = (4, 9, 0), L(2,1) = 0.5, L(3,1) = 0.25, L(3,2) = 2.
    const Vec<int32_t> ia{1, 4, 6, 7};
    const Vec<int32_t> ja{0, 2, 3, 0, 3, 0};
    const Vec<double> a{4.0, 0.5, 0.25, 9.0, 2.0, 0.0};
    Vec<double> x{2.0, 3.0, 5.0};
    sparse_factor_back_solve(3, ia, ja, a, x);
    // r = 3: zero pivot, 5 kept; r = 2: 3/3 - 2*5 = -9; r = 1: 2/2 - 0.5*(-9) - 0.25*5 = 4.25.
    EXPECT_DOUBLE_EQ(x(3), 5.0);
    EXPECT_DOUBLE_EQ(x(2), -9.0);
    EXPECT_DOUBLE_EQ(x(1), 4.25);
    Vec<double> neg{1.0, 1.0};
    sparse_factor_back_solve(2, Vec<int32_t>{1, 2, 3}, Vec<int32_t>{0, 0}, Vec<double>{1.0, -1.0},
                             neg);
    EXPECT_TRUE(std::isnan(neg(2)));

    Vec<int32_t> list(5, 7);
    list_above_threshold(4, 2, Vec<int32_t>{3, 2, 5, 1}, list);
    const int32_t want[5] = {1, 3, 0, 0, 0};  // equal values not listed; the whole list cleared
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(list(i), want[i - 1]);
}

TEST(PedigreeDraws, DrawsFollowTheRecursionWithTheSameDeviates) {
    // Full pedigree 1..4 renumbered parents first: sub numbers 3 -> 1, 1 -> 2, 4 -> 3, 2 -> 4.
    // Sub animal 3 has parents 1 and 2, sub animal 4 parent 1 and group 9.
    sub_pedigree sp;
    sp.nanim = sp.nsub = 4;
    sp.rped = Mat<int32_t>(2, 4, 0);
    sp.rped(1, 3) = 1;
    sp.rped(2, 3) = 2;
    sp.rped(1, 4) = 1;
    sp.rped(2, 4) = 9;
    sp.rf = {0.0, 0.5, 0.0, 0.0, 0.0};
    sp.iperm = Vec<int32_t>{2, 4, 1, 3};  // row i of the result is sub animal iperm(i)
    Mat<double> V(2, 2);
    V(1, 1) = 4.0;
    V(2, 1) = V(1, 2) = 1.0;
    V(2, 2) = 1.25;
    Mat<double> u(5, 2, 7.0);
    set_all_seeds(12345, 6789);
    draw_bv_from_A(sp, V, u);
    set_all_seeds(12345, 6789);
    double z[4][2];
    for (auto& r : z) {
        r[0] = std_normal_deviate();
        r[1] = std_normal_deviate();
    }
    // C = [[2, 0], [0.5, 1]]: w = (2 z1, 0.5 z1 + z2).
    double s[5][2];
    const double m[4] = {1.0, 1.0, std::sqrt(0.5 - 0.25 * 0.5), std::sqrt(0.75 - 0.25 * 0.5)};
    for (int i = 0; i < 4; ++i) {
        for (int t = 0; t < 2; ++t) {
            const double w = t == 0 ? 2.0 * z[i][0] : 0.5 * z[i][0] + z[i][1];
            const double pa = i == 2 ? 0.5 * (s[0][t] + s[1][t]) : i == 3 ? 0.5 * s[0][t] : 0.0;
            s[i][t] = pa + m[i] * w;
        }
    }
    for (int i = 1; i <= 4; ++i) {
        for (int t = 1; t <= 2; ++t) EXPECT_NEAR(u(i, t), s[sp.iperm(i) - 1][t - 1], 1e-14);
    }
    EXPECT_EQ(u(5, 1), 0.0);  // rows beyond the animals are 0
    // A trait without genetic variance has a zero factor row: its values are 0.
    V(2, 1) = V(1, 2) = 0.0;
    V(2, 2) = 0.0;
    draw_bv_from_A(sp, V, u);
    set_all_seeds(2, 3);
    V(2, 1) = V(1, 2) = 1.0;
    V(2, 2) = 1.25;
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(u(i, 2), 0.0);

    Mat<double> X(3, 2);
    draw_mvn_rows(V, X);
    set_all_seeds(2, 3);
    Mat<double> Z(3, 2);
    fill_normal_matrix(Z);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(X(i, 1), 2.0 * Z(i, 1), 1e-14);
        EXPECT_NEAR(X(i, 2), 0.5 * Z(i, 1) + Z(i, 2), 1e-14);
    }
}

}  // namespace
}  // namespace quarnel
