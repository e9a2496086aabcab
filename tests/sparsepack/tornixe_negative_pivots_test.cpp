// The pivots that the factorisation rejects as negative against their own equation's diagonal,
// on the default and the supernodal road: counted for equations that are not positive
// semi-definite, never for dependent or empty ones, whatever their units.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "sparsepack/package_fixture.h"

namespace quarnel::testing {
namespace {

enum class road { tornix, kelpo };

struct factorised {
    tornixe_negative_pivots found;
    int32_t rank = -1;
};

factorised factorise_on(road r, const mme_builder& b) {
    reset_tornixe_state();
    tornixe().use_kelpo = r == road::kelpo;
    sparse_ija A = to_ija(b.matrix(3));
    factorised f;
    TORNIXER4("factorize", A, {.rank = &f.rank});
    f.found = tornixe_find_negative_pivots(A);
    TORNIXER4("reset", A);
    return f;
}

mme_builder from_upper(int32_t n, const std::vector<std::vector<double>>& rows, double scale) {
    mme_builder b(0, n);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = i; j <= n; ++j) {
            const double v = rows[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
            if (v != 0.0 || i == j) b.add(i, j, v * scale);
        }
    }
    return b;
}

// By hand. (1 2; 2 1): whichever equation goes first, the other's pivot is 1 - 2 * 2 / 1 = -3,
// three times its diagonal below 0. A diagonal of -2 in A beside positive definite equations
// is its own pivot. Both in units a million times smaller: the same, relative to the diagonal.
TEST_F(PackageTest, NegativePivotsAreFoundOnBothRoads) {
    struct indefinite_case {
        std::string name;
        int32_t n;
        std::vector<std::vector<double>> upper;
        double scale;
        std::vector<int32_t> first;  // the equations the first may be
        double diagonal, pivot;
        double lowest;  // the lowest pivot/diagonal of a positive diagonal
    };
    const std::vector<indefinite_case> cases = {
        {"reduced pivot", 2, {{1, 2}, {0, 1}}, 1.0, {1, 2}, 1.0, -3.0, -3.0},
        {"reduced pivot, small units", 2, {{1, 2}, {0, 1}}, 1e-6, {1, 2}, 1e-6, -3e-6, -3.0},
        {"negative diagonal",
         4,
         {{4, 1, 0, 1}, {0, 3, 0, 0}, {0, 0, -2, 0}, {0, 0, 0, 2}},
         1.0,
         {3},
         -2.0,
         -2.0,
         0.0},
        {"negative diagonal, small units",
         4,
         {{4, 1, 0, 1}, {0, 3, 0, 0}, {0, 0, -2, 0}, {0, 0, 0, 2}},
         1e-6,
         {3},
         -2e-6,
         -2e-6,
         0.0},
    };
    for (const road r : {road::tornix, road::kelpo}) {
        for (const indefinite_case& c : cases) {
            SCOPED_TRACE(c.name + (r == road::kelpo ? ", supernodal road" : ", default road"));
            const factorised f = factorise_on(r, from_upper(c.n, c.upper, c.scale));
            EXPECT_EQ(f.rank, c.n - 1);
            EXPECT_EQ(f.found.count, 1);
            EXPECT_NE(std::find(c.first.begin(), c.first.end(), f.found.first), c.first.end())
                << f.found.first;
            EXPECT_DOUBLE_EQ(f.found.diagonal, c.diagonal);
            EXPECT_NEAR(f.found.pivot, c.pivot, 1e-12 * c.scale);
            EXPECT_NEAR(f.found.lowest_ratio, c.lowest, 1e-12);
            EXPECT_EQ(f.found.tolerance, 1e-4);
        }
    }
}

// By hand. An equation whose diagonal is 0 beside another value has a 2 by 2 minor (0 b; b c)
// of determinant -b^2: indefinite whatever the pivots. Found from the matrix on either road,
// in any units: in its row (1 2 0.5 as a user's matrix) or only in its column (values of
// groups in the animals' rows without the groups' own), two such equations beside each other,
// and the largest value beside the first. An empty equation (nothing stored but its diagonal
// 0) and one whose only other stored value is 0 are not counted.
TEST_F(PackageTest, ZeroDiagonalsBesideOtherValuesAreFoundOnBothRoads) {
    struct zero_case {
        std::string name;
        int32_t n;
        std::vector<std::vector<double>> upper;
        int64_t count;
        int32_t first, beside;
        double beside_value;
    };
    const std::vector<zero_case> cases = {
        {"in its row", 2, {{0, 0.5}, {0, 1}}, 1, 1, 2, 0.5},
        {"in its column", 3, {{1, 0, 0.5}, {0, 2, 0}, {0, 0, 0}}, 1, 3, 1, 0.5},
        {"two beside each other", 3, {{0, 1, 0}, {0, 0, 0}, {0, 0, 3}}, 2, 1, 2, 1.0},
        {"the largest beside it",
         4,
         {{4, -3, 0, 0}, {0, 0, 0, 2}, {0, 0, 5, 0}, {0, 0, 0, 6}},
         1,
         2,
         1,
         -3.0},
        {"empty", 3, {{2, 1, 0}, {0, 2, 0}, {0, 0, 0}}, 0, 0, 0, 0.0},
    };
    for (const road r : {road::tornix, road::kelpo}) {
        for (const double scale : {1.0, 1e-6, 1e6}) {
            for (const zero_case& c : cases) {
                SCOPED_TRACE(c.name + ", " + std::to_string(scale) +
                             (r == road::kelpo ? ", supernodal road" : ", default road"));
                const factorised f = factorise_on(r, from_upper(c.n, c.upper, scale));
                EXPECT_EQ(f.found.zero_diagonals, c.count);
                EXPECT_EQ(f.found.zero_first, c.first);
                EXPECT_EQ(f.found.beside, c.beside);
                EXPECT_EQ(f.found.beside_value, c.beside_value * scale);
            }
            SCOPED_TRACE(std::to_string(scale) + " stored 0" +
                         (r == road::kelpo ? ", supernodal road" : ", default road"));
            mme_builder stored(0, 3);
            stored.add(1, 1, 2.0 * scale);
            stored.add(1, 2, 0.0);
            stored.add(2, 2, 0.0);
            stored.add(2, 3, 0.0);
            stored.add(3, 3, 3.0 * scale);
            const factorised f = factorise_on(r, stored);
            EXPECT_EQ(f.rank, 2);
            EXPECT_EQ(f.found.zero_diagonals, 0);
            EXPECT_EQ(f.found.count, 0);
        }
    }
}

// X'X of six records whose fifth column is 0.3 times the first plus 0.7 times the second (a
// dependent equation, its pivot rounding near 0, below 0 here on both roads), and an equation
// without data (diagonal 0): both dropped, neither counted, in any units.
TEST_F(PackageTest, DependentAndEmptyEquationsAreNotNegative) {
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> digits(-99, 99);
    double X[6][5];
    for (auto& row : X) {
        for (int c = 0; c < 4; ++c) row[c] = digits(rng) / 10.0;
        row[4] = row[0] * 0.3 + row[1] * 0.7;
    }
    for (const double scale : {1.0, 1e-6, 1e6}) {
        mme_builder b(0, 6);
        for (int32_t i = 1; i <= 5; ++i) {
            for (int32_t j = i; j <= 5; ++j) {
                double s = 0.0;
                for (const auto& row : X) s += row[i - 1] * row[j - 1];
                b.add(i, j, s * scale);
            }
        }
        b.add(6, 6, 0.0);
        for (const road r : {road::tornix, road::kelpo}) {
            SCOPED_TRACE(std::to_string(scale) +
                         (r == road::kelpo ? ", supernodal road" : ", default road"));
            const factorised f = factorise_on(r, b);
            EXPECT_EQ(f.rank, 4);
            EXPECT_EQ(f.found.count, 0);
            EXPECT_EQ(f.found.first, 0);
            EXPECT_GT(f.found.lowest_ratio, -1e-13);
            // The dependent pivot went near 0, not its diagonal; the empty one holds nothing.
            EXPECT_EQ(f.found.zero_diagonals, 0);
        }
    }
}

}  // namespace
}  // namespace quarnel::testing
