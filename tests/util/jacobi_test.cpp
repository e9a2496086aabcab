// Jacobi eigen-decomposition, negative-eigenvalue removal and the small helpers.
#include "util/jacobi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/test_support.h"

namespace quarnel {
namespace {

// Tests the eigenvalue helpers on small matrices whose answers are known or can be rebuilt.
// jacobi_eigen puts the eigenvalues in d and their vectors in the columns of v; it uses up the
// upper triangle of a and leaves the lower one. remove_negative_eigenvalues then works from the
// same a, d and v, so it has to follow jacobi_eigen on those arrays. The remaining tests cover a 2
// by 2 rotation, a QR factorisation, row printing and mirroring, each by itself.
constexpr int L = 20;  // leading dimension the module uses

// Owns the storage, zeroed and sized for order 20. A(n) and V(n) are views into it with a column
// step of L, so the object has to outlive them.
struct small {
    std::vector<double> a = std::vector<double>(L * L), v = std::vector<double>(L * L);
    std::vector<double> d = std::vector<double>(L);
    MatRef<double> A(int n) { return {a.data(), n, n, L}; }
    MatRef<double> V(int n) { return {v.data(), n, n, L}; }
    // Needs at least n * n values, column after column; the iterator is not checked against the
    // end of the list.
    void set(int n, std::initializer_list<double> by_columns) {
        auto it = by_columns.begin();
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) A(n)(i, j) = *it++;
    }
};

TEST(Jacobi, TwoByTwoOneRotation) {
    small m;
    m.set(2, {2, 1, 1, 2});
    // Starts at -1 so that a call that leaves the count unset is noticed.
    int32_t nrot = -1;
    jacobi_eigen(m.A(2), 2, m.d.data(), m.V(2), nrot);
    EXPECT_EQ(nrot, 1);
    EXPECT_DOUBLE_EQ(m.d[0], 1.0);
    EXPECT_DOUBLE_EQ(m.d[1], 3.0);
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(m.V(2)(1, 1), h, 1e-15);
    EXPECT_NEAR(m.V(2)(2, 1), -h, 1e-15);
    EXPECT_NEAR(m.V(2)(1, 2), h, 1e-15);
    EXPECT_NEAR(m.V(2)(2, 2), h, 1e-15);
    // The rotation clears the element above the diagonal, while its mirror image below keeps the
    // input value 1.
    EXPECT_EQ(m.A(2)(1, 2), 0.0);
    EXPECT_EQ(m.A(2)(2, 1), 1.0);
}

TEST(Jacobi, DiagonalAndOrderOne) {
    small m;
    m.set(3, {5, 0, 0, 0, -1, 0, 0, 0, 2});
    int32_t nrot = -1;
    jacobi_eigen(m.A(3), 3, m.d.data(), m.V(3), nrot);
    EXPECT_EQ(nrot, 0);
    // The eigenvalues stay in diagonal order, 5, -1, 2; they are not sorted.
    EXPECT_EQ(m.d[0], 5.0);
    EXPECT_EQ(m.d[1], -1.0);
    EXPECT_EQ(m.V(3)(2, 2), 1.0);
    EXPECT_EQ(m.V(3)(1, 2), 0.0);
    small o;
    o.set(1, {7});
    jacobi_eigen(o.A(1), 1, o.d.data(), o.V(1), nrot);
    EXPECT_EQ(nrot, 0);
    EXPECT_EQ(o.d[0], 7.0);
    EXPECT_EQ(o.V(1)(1, 1), 1.0);
}

// Eigenvalues: tests/tools/canonical_reference.py (numpy eigvalsh).
TEST(Jacobi, FourByFourAgainstReference) {
    small m;
    m.set(4, {4, 1, -2, 0.5, 1, 3, 0, 1, -2, 0, 5, -1, 0.5, 1, -1, 2});
    // Kept because the decomposition overwrites part of m.a.
    const std::vector<double> input = m.a;
    int32_t nrot = 0, nneg = -1;
    jacobi_eigen(m.A(4), 4, m.d.data(), m.V(4), nrot);
    std::vector<double> d(m.d.begin(), m.d.begin() + 4);
    // Sorted for the comparison, as the order in which the eigenvalues come out is not fixed. m.d
    // itself keeps its order, which must match the columns of v.
    std::sort(d.begin(), d.end());
    const double want[] = {1.0471386409290864, 2.3609454269745447, 3.6025744003397606,
                           6.989341531756606};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(d[i], want[i], 1e-13);
    // v diag(d) v' rebuilds the input, and the repair restores the upper triangle.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            double s = 0.0;
            for (int k = 1; k <= 4; ++k) s += m.V(4)(i, k) * m.d[k - 1] * m.V(4)(j, k);
            EXPECT_NEAR(s, input[(j - 1) * L + i - 1], 1e-13);
        }
    remove_negative_eigenvalues(m.A(4), 4, m.d.data(), m.V(4), nneg);
    EXPECT_EQ(nneg, 0);
    // Exact equality: with no negative eigenvalue the elements are restored and not recomputed
    // with rounding.
    EXPECT_EQ(m.a, input);
}

// The eigenvalues are -1 and 2. Without the first, what is left is 2 * (1/sqrt 2) * (1/sqrt 2) = 1
// in each element, and the slot in d gets the marker removed_eigenvalue.
TEST(Jacobi, NegativeEigenvalueRemoved) {
    small m;
    m.set(2, {0.5, 1.5, 1.5, 0.5});
    int32_t nrot = 0, nneg = 0;
    jacobi_eigen(m.A(2), 2, m.d.data(), m.V(2), nrot);
    EXPECT_DOUBLE_EQ(m.d[0], -1.0);
    EXPECT_DOUBLE_EQ(m.d[1], 2.0);
    remove_negative_eigenvalues(m.A(2), 2, m.d.data(), m.V(2), nneg);
    EXPECT_EQ(nneg, 1);
    EXPECT_EQ(m.d[0], removed_eigenvalue);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_NEAR(m.A(2)(i, j), 1.0, 1e-15);
}

// t holds t11, t21, t12, t22 in that order, and the 99 in t21 must have no effect. In the three
// cases the result is the larger eigenvalue minus t11, 3 - 3, 3 - 1 and 3 - 2, and the first
// column of Q is its vector.
TEST(Jacobi, DominantRotation) {
    double t[4], q[4];
    MatRef<const double> T{t, 2, 2, 2};
    MatRef<double> Q{q, 2, 2, 2};
    t[0] = 3, t[1] = 99, t[2] = 0, t[3] = 1;  // diagonal, t11 >= t22
    EXPECT_EQ(dominant_rotation_2x2(T, Q), 0.0);
    EXPECT_EQ(q[0], 1.0);
    // Expects a negative zero, which a plain comparison with 0.0 cannot tell from a positive one.
    EXPECT_TRUE(std::signbit(q[2]) && q[2] == 0.0);
    EXPECT_EQ(q[3], 1.0);
    t[0] = 1, t[3] = 3;  // t11 < t22, t12 = 0
    EXPECT_EQ(dominant_rotation_2x2(T, Q), 2.0);
    EXPECT_EQ(q[0], 0.0);
    EXPECT_EQ(q[1], 1.0);
    EXPECT_EQ(q[2], -1.0);
    EXPECT_EQ(q[3], 0.0);
    t[0] = 2, t[2] = 1, t[3] = 2;  // eigenvalues 1 and 3: larger one's vector (1, 1)/sqrt 2
    EXPECT_DOUBLE_EQ(dominant_rotation_2x2(T, Q), 1.0);
    EXPECT_DOUBLE_EQ(q[0], std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(q[1], std::sqrt(0.5));
}

TEST(Jacobi, GramSchmidtFactors) {
    small m, q, r;
    m.set(3, {1, 1, 0, 1, 0, 1, 0, 1, 1});
    const std::vector<double> input = m.a;
    gram_schmidt_qr(m.A(3), q.A(3), r.A(3), 3);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double qr = 0.0, qq = 0.0;
            // The sum ends at j because r is upper triangular; elements below its diagonal are not
            // read.
            for (int k = 1; k <= j; ++k) qr += q.A(3)(i, k) * r.A(3)(k, j);
            for (int k = 1; k <= 3; ++k) qq += q.A(3)(k, i) * q.A(3)(k, j);
            EXPECT_NEAR(qr, input[(j - 1) * L + i - 1], 1e-15);
            EXPECT_NEAR(qq, i == j ? 1.0 : 0.0, 1e-15);
        }
    EXPECT_DOUBLE_EQ(r.A(3)(1, 1), std::sqrt(2.0));
}

TEST(Jacobi, PrintRows) {
    small m;
    // Given by columns, so the printed rows are 1 2 and 3 4.
    m.set(2, {1, 3, 2, 4});
    auto out = testing::run_captured([&] { print_matrix_rows(m.A(2), 2, 6); });
    EXPECT_EQ(out.output, "   1.00000   2.00000\n   3.00000   4.00000\n\n");
    out = testing::run_captured([&] { print_matrix_rows(m.A(2), 2, 6, " F4.1 "); });
    EXPECT_EQ(out.output, " 1.0 2.0\n 3.0 4.0\n\n");
    // Order 0 prints no rows, but the closing blank line remains.
    out = testing::run_captured([&] { print_matrix_rows(m.A(2), 0, 6); });
    EXPECT_EQ(out.output, "\n");
}

TEST(Jacobi, MirrorLower) {
    small m;
    // The 5 lies below the diagonal and the 9 above it, so the 9 is the one replaced.
    m.set(2, {1, 5, 9, 2});
    mirror_lower_triangle(m.A(2), 2);
    EXPECT_EQ(m.A(2)(1, 2), 5.0);
}

}  // namespace
}  // namespace quarnel
