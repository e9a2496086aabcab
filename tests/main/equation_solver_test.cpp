// The rounds' solver: solves and the sparse inverse against a dense Gauss-Jordan inverse, with a
// reused ordering and with equations that have no pivot.
#include "main/equation_solver.h"

#include <gtest/gtest.h>

#include "main/structure_reference.h"

namespace quarnel {
namespace {

// The upper triangle of a dense symmetric matrix as IJA4, every row with its diagonal.
sparse_ija upper_ija(const Mat<double>& a) {
    sparse_hashm h;
    const int32_t n = static_cast<int32_t>(a.rows());
    INIT_SPARSE_HASHM(h, n, 100);
    for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = i; j <= n; ++j)
            if (a(i, j) != 0.0 || i == j) ADD_ELEMENT_HASHM(a(i, j), i, j, h);
    sparse_ija m;
    CONVERT_HASH_IJA(m, h);
    return m;
}

// An arrow-shaped SPD matrix with a few extra couplings (order 6).
Mat<double> spd_matrix() {
    Mat<double> a(6, 6, 0.0);
    for (int i = 1; i <= 6; ++i) a(i, i) = 4.0 + i;
    for (int i = 2; i <= 6; ++i) a(1, i) = a(i, 1) = 1.0;
    a(3, 5) = a(5, 3) = -0.5;
    a(2, 6) = a(6, 2) = 0.25;
    return a;
}

TEST(EquationSolver, SolveAndInverseMatchDense) {
    const Mat<double> a = spd_matrix();
    const Mat<double> ainv = testing::dense_inverse(a);
    Vec<double> b(6, 0.0), x;
    for (int i = 1; i <= 6; ++i) b(i) = i - 2.5;
    sparse_ija m = upper_ija(a);
    equation_factor f;
    for (int round = 1; round <= 2; ++round) {  // the second round reuses the ordering
        factorize_equations(m, f);
        EXPECT_EQ(f.rank, 6);
        solve_equations(f, b, x);
        for (int i = 1; i <= 6; ++i) {
            double want = 0.0;
            for (int j = 1; j <= 6; ++j) want += ainv(i, j) * b(j);
            EXPECT_NEAR(x(i), want, 1e-13);
        }
    }
    invert_equations(m, f);
    for (int i = 1; i <= 6; ++i) {
        for (int j = i; j <= 6; ++j) {
            if (a(i, j) != 0.0) {
                EXPECT_NEAR(GET_ELEMENT_IJA(i, j, m), ainv(i, j), 1e-14);
            }
        }
    }
}

TEST(EquationSolver, EquationsWithoutPivotGiveZero) {
    // Equations 2 and 5 are empty (zero diagonal): 0 in the solution and in the inverse; the
    // others are solved as the system without them.
    Mat<double> a = spd_matrix();
    for (int j = 1; j <= 6; ++j) {
        a(2, j) = a(j, 2) = 0.0;
        a(5, j) = a(j, 5) = 0.0;
    }
    Mat<double> kept(4, 4);
    const int idx[4] = {1, 3, 4, 6};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) kept(i + 1, j + 1) = a(idx[i], idx[j]);
    const Mat<double> kinv = testing::dense_inverse(kept);
    Vec<double> b(6, 1.0), x;
    sparse_ija m = upper_ija(a);
    equation_factor f;
    factorize_equations(m, f);
    EXPECT_EQ(f.rank, 4);
    solve_equations(f, b, x);
    EXPECT_EQ(x(2), 0.0);
    EXPECT_EQ(x(5), 0.0);
    for (int i = 0; i < 4; ++i) {
        double want = 0.0;
        for (int j = 0; j < 4; ++j) want += kinv(i + 1, j + 1);
        EXPECT_NEAR(x(idx[i]), want, 1e-13);
    }
    invert_equations(m, f);
    EXPECT_EQ(GET_ELEMENT_IJA(2, 2, m), 0.0);
    EXPECT_NEAR(GET_ELEMENT_IJA(4, 4, m), kinv(3, 3), 1e-14);
}

}  // namespace
}  // namespace quarnel
