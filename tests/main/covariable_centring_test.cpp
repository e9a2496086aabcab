// Which class effect holds a covariable's centring, and the solutions of the model as written
// rebuilt from the centred ones against a hand computation.
#include "main/covariable_centring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/model.h"

namespace quarnel {
namespace {

// The upper triangle of the symmetric V (1-based, order N - 1) as the sparse inverse; with
// `falling`, each row's elements in falling column order.
template <std::size_t N>
sparse_ija upper_ija(const double (&V)[N][N], bool falling) {
    const auto n = static_cast<int32_t>(N - 1);
    sparse_ija inv;
    inv.n = n;
    inv.ia.assign(n + 1, 0);
    std::vector<int32_t> cols;
    std::vector<double> vals;
    for (int32_t i = 1; i <= n; ++i) {
        inv.ia(i) = static_cast<int32_t>(cols.size()) + 1;
        for (int32_t k = i; k <= n; ++k) {
            const int32_t j = falling ? n + i - k : k;
            cols.push_back(j);
            vals.push_back(V[i][j]);
        }
    }
    inv.ia(n + 1) = static_cast<int32_t>(cols.size()) + 1;
    inv.nel = static_cast<int32_t>(cols.size());
    inv.ja.assign(inv.nel, 0);
    inv.a.assign(inv.nel, 0.0);
    for (int32_t k = 1; k <= inv.nel; ++k) {
        inv.ja(k) = cols[static_cast<size_t>(k - 1)];
        inv.a(k) = vals[static_cast<size_t>(k - 1)];
    }
    return inv;
}

// One trait. Effect 1 a class in column 2, effect 2 a class in column 3, effect 3 the
// covariable in column 4 (nested in `nesting`), effect 2 random when `random2`, effect 1 in no
// column when `absent1`.
model_description three_effects(int32_t nesting, bool random2, bool absent1) {
    model_description m;
    allocate_model_arrays(m, 1, 3);
    for (int32_t e = 1; e <= 3; ++e) {
        m.nlev(e) = e == 3 && nesting == 0 ? 1 : 4;
        m.effect_type(e) = e == 3 ? 1 : 0;
        m.pos_eff(e, 1) = e + 1;
        m.random_type(e) = rt_none;
        m.group_size(e) = 0;
    }
    if (absent1) m.pos_eff(1, 1) = 0;
    m.nested_pos(3, 1) = nesting;
    if (random2) {
        m.random_type(2) = rt_diagonal;
        m.group_size(2) = 1;
    }
    return m;
}

TEST(CovariableCentring, TheHolderIsAFixedClassEffectOfTheNestingColumnOrTheFirst) {
    struct table_case {
        const char* name;
        int32_t nesting;
        bool random2, absent1;
        int32_t holder;
    } cases[] = {
        {"not nested: the first fixed class", 0, false, false, 1},
        {"not nested, the first class random", 0, true, false, 1},
        {"not nested, the first class absent", 0, false, true, 2},
        {"not nested, only a random class", 0, true, true, 0},
        {"nested in column 3: effect 2", 3, false, false, 2},
        {"nested in column 3, effect 2 random", 3, true, false, 0},
        {"nested in a column of no effect", 5, false, false, 0},
    };
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        const model_description m = three_effects(c.nesting, c.random2, c.absent1);
        covariable_centring cc;
        plan_covariable_centring(m, cc);
        EXPECT_EQ(cc.holder(3, 1), c.holder);
        EXPECT_EQ(cc.any, c.holder != 0);
        EXPECT_EQ(cc.holder(1, 1), 0);
    }
}

// Two centred covariables j = 4, 5 held by level 1 (equation 1); equation 2 takes one shift.
// var(h - c4 b4 - c5 b5) = V11 + c4^2 V44 + c5^2 V55 + 2 c4 c5 V45 - 2 c4 V14 - 2 c5 V15.
TEST(CovariableCentring, SolutionsAndStandardErrorsOfTheModelAsWritten) {
    const double V[6][6] = {
        {0, 0, 0, 0, 0, 0},   {0, 4.0, 0.5, 0, 0.3, -0.2},   {0, 0.5, 3.0, 0, 0.1, 0},
        {0, 0, 0, 1.0, 0, 0}, {0, 0.3, 0.1, 0, 0.02, 0.004}, {0, -0.2, 0, 0, 0.004, 0.05}};
    // The rows' elements in a shuffled order: the look-up must not lean on sorted rows.
    const sparse_ija inv = upper_ija(V, true);
    const double c4 = 1e7, c5 = -3.5;
    const std::vector<covariable_shift> shifts = {{1, 4, c4}, {1, 5, c5}, {2, 4, c4}};
    Vec<double> x(5, 0.0);
    x(1) = 10.0;
    x(2) = 20.0;
    x(3) = 30.0;
    x(4) = 0.002;
    x(5) = 1.5;
    Vec<double> se(5, 0.0);
    for (int32_t i = 1; i <= 5; ++i) se(i) = std::sqrt(V[i][i]);
    restore_covariable_solutions(shifts, x, &se, &inv);
    EXPECT_DOUBLE_EQ(x(1), 10.0 - 0.002 * c4 - 1.5 * c5);
    EXPECT_DOUBLE_EQ(x(2), 20.0 - 0.002 * c4);
    EXPECT_EQ(x(3), 30.0);
    EXPECT_EQ(x(4), 0.002);
    const double v1 =
        4.0 + c4 * c4 * 0.02 + c5 * c5 * 0.05 + 2 * c4 * c5 * 0.004 - 2 * c4 * 0.3 - 2 * c5 * -0.2;
    const double v2 = 3.0 + c4 * c4 * 0.02 - 2 * c4 * 0.1;
    EXPECT_NEAR(se(1), std::sqrt(v1), 1e-12 * std::sqrt(v1));
    EXPECT_NEAR(se(2), std::sqrt(v2), 1e-12 * std::sqrt(v2));
    EXPECT_EQ(se(3), 1.0);
    EXPECT_EQ(se(4), std::sqrt(0.02));
}

// After a move: equation 1 a dropped level held at 0, its share moved along w per unit of
// covariable 4, so u = s + w s_4; equations 5 and 6 covariables not moved. Row 2 is written
// u_2 - c u_4 - c' u_5 - c'' u_6 (a moved and two unmoved equations in one combination), row 3
// u_3 - c u_5. Written p = (I - S)(I + w e_4') s = M s, var(p) = diag(M V M'): a dense product.
TEST(CovariableCentring, StandardErrorsOfMovedSolutionsAreThoseOfTheSolutionsWritten) {
    constexpr int32_t n = 6;
    const double V[n + 1][n + 1] = {{0, 0, 0, 0, 0, 0, 0},
                                    {0, 0, 0, 0, 0, 0, 0},
                                    {0, 0, 5.0, 1.2, 0.3, -0.1, 0.05},
                                    {0, 0, 1.2, 4.0, -0.2, 0.08, 0.0},
                                    {0, 0, 0.3, -0.2, 0.1, 0.002, -0.001},
                                    {0, 0, -0.1, 0.08, 0.002, 0.04, 0.006},
                                    {0, 0, 0.05, 0.0, -0.001, 0.006, 0.02}};
    const sparse_ija inv = upper_ija(V, false);
    const double w[n + 1] = {0, 210.0, 0.7, -0.4, 0.01, 0.002, 0.0};
    covariable_moves moves;
    moves.equation = {4};
    moves.held = {1};
    for (int32_t i = 2; i <= n; ++i) {
        if (w[i] != 0.0) moves.direction.push_back({i, 4, w[i]});
    }
    const std::vector<covariable_shift> shifts = {
        {2, 4, 205.0}, {2, 5, 33.0}, {2, 6, -1.5}, {3, 5, 36.0}};

    double M[n + 1][n + 1] = {};
    for (int32_t i = 1; i <= n; ++i) {
        M[i][i] += 1.0;
        M[i][4] += w[i];
    }
    for (const covariable_shift& sh : shifts) {
        for (int32_t k = 1; k <= n; ++k) M[sh.target][k] -= sh.origin * M[sh.equation][k];
    }
    Vec<double> x(n, 1.0), se(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) se(i) = std::sqrt(V[i][i]);
    restore_covariable_solutions(shifts, x, &se, &inv, &moves);
    EXPECT_EQ(se(1), 0.0);  // held at 0
    for (int32_t i = 2; i <= n; ++i) {
        double var = 0.0;
        for (int32_t k = 1; k <= n; ++k) {
            for (int32_t l = 1; l <= n; ++l) var += M[i][k] * V[k][l] * M[i][l];
        }
        EXPECT_NEAR(se(i), std::sqrt(var), 1e-12 * std::sqrt(var)) << i;
    }
}

}  // namespace
}  // namespace quarnel
