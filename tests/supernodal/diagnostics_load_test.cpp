// Loading a matrix into the hand-built two-supernode factor and checking it: either triangle
// gives the same values, constrained equations, refusals, and the exact check's report.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "supernodal/diagnostics/factor_element.h"
#include "supernodal/diagnostics/factor_load.h"
#include "supernodal/driver/kelpo_module.h"
#include "supernodal/driver/kelpo_status.h"
#include "supernodal/factor_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// The factor's structure seen in the caller's numbering (factor position = 6 - equation):
// the symmetric matrix A(i, j) = 100*max + min on these places.
const int pairs[][2] = {{5, 5}, {5, 4}, {4, 4}, {5, 1}, {4, 1}, {3, 3},
                        {3, 2}, {3, 1}, {2, 2}, {2, 1}, {1, 1}};
// Symmetric in i and j, and different for each pair of equations up to 5 (a_value(1, 2) and
// a_value(2, 1) are both 201), so a value stored at a wrong place cannot go unnoticed.
double a_value(int i, int j) { return 100.0 * std::max(i, j) + std::min(i, j); }

enum class triangle { lower, upper, both };

struct csr8 {
    Vec<int64_t> ia, ja;
    Vec<double> a;
};
// Each place in pairs has i >= j, so it goes to row i for the lower triangle and to row j for the
// upper. Columns keep the order of pairs and are not sorted: row 5 of the lower triangle is 5, 4,
// 1.
csr8 matrix(triangle t, std::vector<std::array<int, 2>> extra = {}) {
    std::vector<std::vector<int>> rows(6);
    for (const auto& p : pairs) {
        const int i = p[0], j = p[1];
        if (t != triangle::upper) rows[i].push_back(j);
        if (t != triangle::lower && i != j) rows[j].push_back(i);
        // The diagonal needs its own line for the upper triangle, because the first test skips
        // that case and the second excludes i == j. With both triangles it is still added only
        // once.
        if (t == triangle::upper && i == j) rows[i].push_back(j);
    }
    // Extras go to the end of their row. One in row 5 therefore becomes the last element of the
    // whole matrix, which the tests use to set its value through m.a(m.a.size()).
    for (const auto& e : extra) rows[e[0]].push_back(e[1]);
    csr8 m;
    m.ia.assign(6, 0);
    m.ia(1) = 1;
    std::vector<int64_t> ja;
    std::vector<double> a;
    for (int r = 1; r <= 5; ++r) {
        for (int c : rows[r]) {
            ja.push_back(c);
            a.push_back(a_value(r, c));
        }
        m.ia(r + 1) = static_cast<int64_t>(ja.size()) + 1;
    }
    m.ja.assign(static_cast<int64_t>(ja.size()), 0);
    m.a.assign(static_cast<int64_t>(a.size()), 0.0);
    for (size_t k = 0; k < ja.size(); ++k) {
        m.ja(static_cast<int64_t>(k) + 1) = ja[k];
        m.a(static_cast<int64_t>(k) + 1) = a[k];
    }
    return m;
}
template <class T>
Vec<T> narrow(const Vec<int64_t>& v) {
    Vec<T> out(v.size());
    for (int64_t k = 1; k <= v.size(); ++k) out(k) = static_cast<T>(v(k));
    return out;
}

// Loads through the 4-byte array form into the fixture's factor; returns the status.
int32_t load4(const csr8& m, const Vec<int32_t>& flags, Vec<int64_t>* positions = nullptr) {
    // Works on the module's factor, so ELNZ is overwritten and a test must install the fixture
    // first. The status starts at -1 so that a call that never sets it cannot look like success.
    sx2_factor& f = kelpo_module().factor;
    int32_t status = -1;
    load_sx2_factor_ija(5, narrow<int32_t>(m.ia), narrow<int32_t>(m.ja), m.a, f.iperm, f.EXTLNZ,
                        f.XBSUB, f.BSUB, f.ELNZ, f.panel_size, f.sol2snode, 2, f.snode, flags,
                        status, positions);
    return status;
}

TEST(FactorLoad, EitherTriangleGivesTheSameValues) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    const sx2_factor& f = kelpo_module().factor;
    const Vec<int32_t> none(5, 0);
    std::vector<Vec<double>> loaded;
    for (triangle t : {triangle::lower, triangle::upper, triangle::both}) {
        ASSERT_EQ(load4(matrix(t), none), 0);
        // Stores a copy, since the next load writes into the same ELNZ.
        loaded.push_back(f.ELNZ);
    }
    EXPECT_EQ(loaded[0], loaded[1]);
    // With both triangles each off-diagonal element arrives twice, so equality also shows that
    // repeated elements replace each other and are not added up.
    EXPECT_EQ(loaded[0], loaded[2]);
    // Every stored place holds A at the caller's equations; filler places are zero.
    const double F = 0;
    // Factor columns 1 and 2 take places 1 to 6: a 2 x 2 diagonal block by columns, then row 5.
    // Columns 3 to 5 follow with four places each, so column 3 is places 7 to 10, its three rows
    // and one filler, and column 5 starts at 15.
    const double expected[18] = {a_value(5, 5),
                                 a_value(5, 4),
                                 F,
                                 a_value(4, 4),
                                 a_value(5, 1),
                                 a_value(4, 1),
                                 a_value(3, 3),
                                 a_value(3, 2),
                                 a_value(3, 1),
                                 F,
                                 F,
                                 a_value(2, 2),
                                 a_value(2, 1),
                                 F,
                                 a_value(1, 1),
                                 F,
                                 F,
                                 F};
    for (int k = 1; k <= 18; ++k) EXPECT_EQ(f.ELNZ(k), expected[k - 1]) << k;

    // The 8-byte forms place the same values and report each element's place.
    Vec<double> E(18, 7.0);
    // E starts at 7.0 rather than zero, so the comparison with the first load also shows that the
    // filler places get cleared.
    Vec<int64_t> pos8(11, -1);
    int32_t status = -1;
    const csr8 m = matrix(triangle::lower);
    Vec<int64_t> p8(5);
    for (int i = 1; i <= 5; ++i) p8(i) = f.iperm(i);
    load_sx2_factor_int8(5, m.ia, m.ja, m.a, p8, f.EXTLNZ, f.XBSUB, f.BSUB, E, 2, f.sol2snode, 2,
                         f.snode, status, &pos8);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(E, loaded[0]);
    for (int64_t k = 1; k <= 11; ++k) EXPECT_EQ(E(pos8(k)), m.a(k)) << k;
}

TEST(FactorLoad, CheckPassesAndStopsOnTheLastBit) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    sx2_factor& f = kelpo_module().factor;
    const csr8 m = matrix(triangle::both);
    ASSERT_EQ(load4(m, Vec<int32_t>(5, 0)), 0);
    Vec<int64_t> p8(5);
    for (int i = 1; i <= 5; ++i) p8(i) = f.iperm(i);
    int32_t status = -1;
    Vec<int64_t> pos(m.a.size(), -1);
    // The check may end the run and print a message, so it is called inside a wrapper that records
    // both for the test.
    testing::stop_result r = testing::run_captured([&] {
        check_sx2_factor_values(5, m.ia, m.ja, m.a, p8, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2,
                                f.sol2snode, 2, f.snode, status, &pos);
    });
    EXPECT_FALSE(r.stopped);
    EXPECT_EQ(r.output, "check: done.\n");
    EXPECT_EQ(status, 0);
    for (int64_t k = 1; k <= m.a.size(); ++k) EXPECT_EQ(f.ELNZ(pos(k)), m.a(k));

    // L(5, 4) in factor order is A(1, 2) = 201, element 2 of row 1 of the full matrix.
    f.ELNZ(13) = std::nextafter(201.0, 1000.0);
    r = testing::run_captured([&] {
        check_sx2_factor_values(5, m.ia, m.ja, m.a, p8, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2,
                                f.sol2snode, 2, f.snode, status, nullptr);
    });
    EXPECT_TRUE(r.stopped);
    // Row 1 of the full matrix lists columns 5, 4, 3, 2, 1, so A(1, 2) is element k = 4. Equations
    // 2 and 1 lie at factor positions 4 and 5, the pair printed last.
    EXPECT_EQ(r.output,
              "different values between L and A:"
              "    2.01000000000000E+02    2.01000000000000E+02\n"
              "k=         4; ii,jj(IJA)=        2        1;  i,j(FACT)=        4        5\n");
}

TEST(FactorLoad, ZeroOutsideTheStructureEndsTheCheck) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    sx2_factor& f = kelpo_module().factor;
    csr8 m = matrix(triangle::lower, {{5, 3}});  // factor (3, 1): not stored
    m.a(m.a.size()) = 0.0;
    // The factor is loaded from the matrix without the extra element, because a load that meets a
    // place outside the structure returns 1.
    ASSERT_EQ(load4(matrix(triangle::lower), Vec<int32_t>(5, 0)), 0);
    Vec<int64_t> p8(5);
    for (int i = 1; i <= 5; ++i) p8(i) = f.iperm(i);
    int32_t status = -1;
    const testing::stop_result r = testing::run_captured([&] {
        check_sx2_factor_values(5, m.ia, m.ja, m.a, p8, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2,
                                f.sol2snode, 2, f.snode, status, nullptr);
    });
    EXPECT_FALSE(r.stopped);
    // The check ends early with status 1, neither stopping the run nor printing its closing line,
    // even though the outside element is zero.
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(status, 1);
}

TEST(FactorLoad, ConstrainedEquationAndLastDuplicateWins) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    const sx2_factor& f = kelpo_module().factor;
    csr8 m = matrix(triangle::lower, {{5, 1}});  // (5, 1) again, last in row order
    // The first (5, 1) carries 501. The result expected below is -5 alone, not the sum 496.
    m.a(m.a.size()) = -5.0;
    Vec<int32_t> flags(5, 0);
    flags(3) = flag_true;  // factor position 3 = equation 3
    ASSERT_EQ(load4(m, flags), 0);
    int64_t q = 0;
    auto L = [&](int i, int j) {  // by the caller's equations
        // Equations become factor positions, and the larger one is passed as the row because only
        // the lower triangle is stored: L(5, 1) asks for row 5, column 1.
        const int64_t I = std::max(6 - i, 6 - j), J = std::min(6 - i, 6 - j);
        return get_sx2_factor_element(5, I, J, f.EXTLNZ, f.XBSUB, f.BSUB, f.ELNZ, 2, f.sol2snode,
                                      f.snode, q);
    };
    // The flagged equation gets 1.0 on its diagonal and 0.0 in the rest of its row and column; the
    // entries among the other equations keep their loaded values.
    EXPECT_EQ(L(3, 3), 1.0);
    EXPECT_EQ(L(3, 2), 0.0);
    EXPECT_EQ(L(3, 1), 0.0);
    EXPECT_EQ(L(2, 2), a_value(2, 2));
    EXPECT_EQ(L(2, 1), a_value(2, 1));
    EXPECT_EQ(L(5, 1), -5.0);
}

TEST(FactorLoad, ElementOutsideTheStructure) {
    testing::install_two_supernode_factor(STAT_SYMFAC);
    const sx2_factor& f = kelpo_module().factor;
    const csr8 m = matrix(triangle::lower, {{5, 3}});  // factor (3, 1)
    // Equations 5 and 3 lie at positions 1 and 3, and column 1 has no row 3 in the structure.
    EXPECT_EQ(load4(m, Vec<int32_t>(5, 0)), 1);
    // Placed before it: every element of rows 1 to 4 and row 5's first ones.
    EXPECT_EQ(f.ELNZ(15), a_value(1, 1));
    // The solver's entry: status 5 (its element count is 11, so take 11 elements).
    csr8 bad = matrix(triangle::lower);
    // bad.ia(6) - 1 is 11, the last element of row 5. Changing the column in place keeps the
    // element count, so the call gets past the count test and fails on the structure.
    bad.ja(bad.ia(6) - 1) = 3;  // (5, 5) becomes (5, 3)
    int32_t status = -1;
    load_matrix_to_sx2_factor(5, narrow<int32_t>(bad.ia), narrow<int32_t>(bad.ja), bad.a, status);
    EXPECT_EQ(status, 5);
}

TEST(FactorLoad, SolverEntry) {
    const csr8 m = matrix(triangle::lower);
    const Vec<int32_t> ia = narrow<int32_t>(m.ia), ja = narrow<int32_t>(m.ja);
    int32_t status = -1;
    testing::install_two_supernode_factor(STAT_ORD);
    const Vec<double> before = kelpo_module().factor.ELNZ;
    load_matrix_to_sx2_factor(5, ia, ja, m.a, status);
    // With only the ordering done the call is refused, and the comparison with the earlier copy
    // shows that ELNZ is not touched.
    EXPECT_EQ(status, kelpo_status::invalid_step);
    EXPECT_EQ(kelpo_module().factor.ELNZ, before);

    testing::install_two_supernode_factor(STAT_NUMFAC);
    // The matrix has 11 elements, so a count of 12 no longer agrees with it and the call is
    // refused before any value is placed.
    kelpo_module().kelpo_int_params(IP_NNZ) = 12;
    load_matrix_to_sx2_factor(5, ia, ja, m.a, status);
    EXPECT_EQ(status, kelpo_status::bad_arguments);
    EXPECT_EQ(kelpo_module().factor.ELNZ, before);

    // Installing again also restores the element count that was changed above.
    testing::install_two_supernode_factor(STAT_SYMFAC);
    load_matrix_to_sx2_factor(5, ia, ja, m.a, status);
    EXPECT_EQ(status, 0);
    // Loading values does not advance the solver's state; the factor still counts as symbolic
    // only.
    EXPECT_EQ(kelpo_module().kelpo_int_params(IP_STATE), STAT_SYMFAC);
    const Vec<double> by_solver = kelpo_module().factor.ELNZ;
    ASSERT_EQ(load4(m, Vec<int32_t>(5, 0)), 0);
    EXPECT_EQ(kelpo_module().factor.ELNZ, by_solver);
}

}  // namespace
}  // namespace quarnel
