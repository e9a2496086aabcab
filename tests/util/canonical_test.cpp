// Joint diagonalisation by plane rotations and the canonical transformation built on it.
#include "util/canonical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/test_support.h"
#include "util/simultaneous_diag.h"

namespace quarnel {
namespace {

constexpr int L = sd_order;

// Storage in the shape simultaneous_diagonalization takes: column by column with leading dimension
// L whatever p is, matrix i starting at (i - 1) * sd_stride. Indices count from 1, so s(2, 1, 3)
// is a[sd_stride + 2 * L]. The -9 in b marks entries that no call has written.
struct stack {
    std::vector<double> a = std::vector<double>(sd_stride * sd_matrices, 0.0);
    std::vector<double> b = std::vector<double>(sd_stride, -9.0);
    double& operator()(int i, int r, int c) { return a[(i - 1) * sd_stride + (c - 1) * L + r - 1]; }
    double& B(int r, int c) { return b[(c - 1) * L + r - 1]; }
};

// The rows pair bad arguments with the fault expected: 1 for k of 0 or 6, 2 for p of 1 or 21, 3
// for a second weight of 0 or -1, and -2 when the second matrix is not symmetric. The row {21, 6}
// has both p and k out of range and expects 1, so k is judged before p.
TEST(SimultaneousDiag, FaultsLeaveEverythingUntouched) {
    struct fault_case {
        int p, k;
        double w2;
        bool asym;
        int fault;
    };
    for (auto c : {fault_case{2, 0, 1, false, 1}, fault_case{21, 6, 1, false, 1},
                   fault_case{1, 2, 1, false, 2}, fault_case{21, 2, 1, false, 2},
                   fault_case{3, 2, 0, false, 3}, fault_case{3, 2, -1, false, 3},
                   fault_case{3, 2, 1, true, -2}}) {
        stack s;
        for (int i = 1; i <= 2; ++i)
            for (int r = 1; r <= 3; ++r) s(i, r, r) = r + i;
        s(2, 1, 3) = s(2, 3, 1) = 0.1;
        // The neighbouring double of 0.1 is the smallest difference there can be, so this row
        // holds the symmetry check to exact equality, without a tolerance.
        if (c.asym) s(2, 3, 1) = std::nextafter(0.1, 1.0);
        const auto a0 = s.a;
        const double w[5] = {1, c.w2, 1, 1, 1};
        // Both values are markers: 99 must be replaced by the fault, while 77 must survive, since
        // a rejected call may not touch sweeps.
        int32_t fault = 99, sweeps = 77;
        simultaneous_diagonalization(s.a.data(), w, s.b.data(), c.p, c.k, fault, sweeps);
        EXPECT_EQ(fault, c.fault);
        EXPECT_EQ(sweeps, 77);
        EXPECT_EQ(s.a, a0);
        EXPECT_EQ(s.b[0], -9.0);
    }
}

// Symmetric off-diagonal pairs: the first angle is -pi/4 with pi in single precision.
TEST(SimultaneousDiag, TwoOffDiagonalPairs) {
    stack s;
    // Both matrices are [0 1; 1 0], with eigenvalues 1 and -1. Which of them lands first on the
    // diagonal is left open, so the check below takes the absolute value.
    for (int i = 1; i <= 2; ++i) s(i, 1, 2) = s(i, 2, 1) = 1.0;
    const double w[5] = {1, 1, 1, 1, 1};
    int32_t fault = 9, sweeps = 0;
    simultaneous_diagonalization(s.a.data(), w, s.b.data(), 2, 2, fault, sweeps);
    EXPECT_EQ(fault, 0);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_NEAR(s(i, 1, 2), 0.0, 1e-15);
        // Exact equality on purpose: the two halves have to stay the same to the last bit, even
        // where the value itself is merely near zero.
        EXPECT_EQ(s(i, 1, 2), s(i, 2, 1));
        EXPECT_NEAR(std::fabs(s(i, 1, 1)), 1.0, 1e-15);
    }
}

// a_i = Q D_i Q' with Q orthogonal: the result recovers the D_i on the diagonals, b orthogonal.
TEST(SimultaneousDiag, CommonEigenvectorsAreFound) {
    const int p = 3;
    const double c1 = std::cos(0.3), s1 = std::sin(0.3), c2 = std::cos(1.1), s2 = std::sin(1.1);
    // Q = rotation (1,2) by 0.3 times rotation (2,3) by 1.1.
    double q[3][3] = {{c1, -s1 * c2, s1 * s2}, {s1, c1 * c2, -c1 * s2}, {0, s2, c2}};
    const double d[3][3] = {{1, 4, 9}, {2, 1, 3}, {5, 5, 1}};  // D_1, D_2, D_3
    stack s;
    for (int i = 1; i <= 3; ++i)
        for (int r = 1; r <= p; ++r)
            for (int c = 1; c <= p; ++c) {
                double v = 0.0;
                // Entry (r, c) of Q D_i Q' is the sum over m of q(r, m) * d(i, m) * q(c, m), so
                // column m of Q is the eigenvector that all three matrices share for their m-th
                // values.
                for (int m = 0; m < p; ++m) v += q[r - 1][m] * d[i - 1][m] * q[c - 1][m];
                s(i, r, c) = v;
            }
    // Rounding may leave the two halves of the products a last bit apart, which the exact symmetry
    // check would reject as a fault. The lower half is copied over the upper one.
    for (int i = 1; i <= 3; ++i)  // make them exactly symmetric
        for (int r = 1; r <= p; ++r)
            for (int c = 1; c < r; ++c) s(i, c, r) = s(i, r, c);
    // The unequal weight must not change the answer: one rotation makes all three matrices
    // diagonal at once, so there is no remainder for the weights to balance.
    const double w[5] = {1, 2, 1, 1, 1};
    int32_t fault = 9, sweeps = 0;
    simultaneous_diagonalization(s.a.data(), w, s.b.data(), p, 3, fault, sweeps);
    ASSERT_EQ(fault, 0);
    std::vector<std::vector<double>> got, want;
    for (int m = 1; m <= p; ++m) {
        // The values of one eigenvector are kept together across the matrices: (1, 2, 5), (4, 1,
        // 5) and (9, 3, 1). The order of the eigenvectors is free, so both lists are sorted before
        // they are compared. Their first values lie far apart, so rounding cannot change that
        // order, and a mix of two eigenvectors would show.
        got.push_back({s(1, m, m), s(2, m, m), s(3, m, m)});
        want.push_back({d[0][m - 1], d[1][m - 1], d[2][m - 1]});
        for (int i = 1; i <= 3; ++i)
            for (int c = 1; c <= p; ++c)
                if (c != m) {
                    EXPECT_NEAR(s(i, m, c), 0.0, 1e-12);
                }
        for (int c = 1; c <= p; ++c) {
            double bb = 0.0;
            // The columns of b are the eigenvectors, so b'b has to be the identity.
            for (int x = 1; x <= p; ++x) bb += s.B(x, m) * s.B(x, c);
            EXPECT_NEAR(bb, m == c ? 1.0 : 0.0, 1e-12);
        }
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    for (int m = 0; m < p; ++m)
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[m][i], want[m][i], 1e-12);
}

TEST(SimultaneousDiag, DiagonalInputRestartsFromTurnedStart) {
    stack s;
    // The input is diagonal already, so a plain run would find nothing to rotate. More than one
    // sweep is expected all the same, and the values 1, 2, 3 must come back in some order, hence
    // the sort.
    s(1, 1, 1) = 1, s(1, 2, 2) = 2, s(1, 3, 3) = 3;
    const double w[5] = {1, 1, 1, 1, 1};
    int32_t fault = 9, sweeps = 0;
    simultaneous_diagonalization(s.a.data(), w, s.b.data(), 3, 1, fault, sweeps);
    EXPECT_EQ(fault, 0);
    EXPECT_GT(sweeps, 1);  // the second run had work to do
    std::vector<double> diag{s(1, 1, 1), s(1, 2, 2), s(1, 3, 3)};
    std::sort(diag.begin(), diag.end());
    for (int m = 0; m < 3; ++m) EXPECT_NEAR(diag[m], m + 1.0, 1e-6);
    EXPECT_NEAR(s(1, 1, 2), 0.0, 1e-10);
}

TEST(SimultaneousDiag, CongruenceAndAngle) {
    std::vector<double> a(sd_stride, 0.0), b(sd_stride, 0.0);
    a[0] = 2, a[1] = 1, a[L] = 1, a[L + 1] = 3;  // [2 1; 1 3]
    b[0] = 1, b[1] = 1;                          // one column (1, 1)
    // The result b'ab replaces a. With b = (1, 1) it is the sum of the entries, 2 + 1 + 1 + 3 = 7,
    // which is exact in doubles.
    congruence_transform(a.data(), b.data(), 2, 1);
    EXPECT_EQ(a[0], 7.0);
    double t[20] = {}, q[4];
    t[10] = 1.0;  // block 1: t11 = t22 = 0, t12 = 1
    const double w[5] = {1, 1, 1, 1, 1};
    const double s = joint_rotation_angle(t, q, w, 1);
    // The angle is a quarter of pi rounded to single precision, negated. With pi in double
    // precision it would be -0.7853981633974483, about 2e-8 away, far more than the few last-place
    // units that EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(s, std::sin(-0.7853981852531433));
    EXPECT_EQ(q[2], -s);
}

// ---- canonical transformation ----

struct canon {
    // n and k are declared before the vectors because members are initialised in order of
    // declaration and the sizes are computed from them. Unlike `stack`, the matrices are packed
    // with leading dimension n: for n = 3, G(2, 1, 3) is g[9 + 6 + 0].
    int n, k;
    std::vector<double> g, r, t, ti, ratios;
    canon(int n_, int k_)
        : n(n_), k(k_), g(n * n * k), r(n * n), t(n * n), ti(n * n), ratios(n * k) {}
    double& G(int i, int a, int b) { return g[(i - 1) * n * n + (b - 1) * n + a - 1]; }
    double& R(int a, int b) { return r[(b - 1) * n + a - 1]; }
    // (t M t')(a, b)
    double form(const double* m, int a, int b) const {
        // Sums t(a, x) * m(x, y) * t(b, y) straight from the definition, so the checks do not lean
        // on the code under test.
        double s = 0.0;
        for (int x = 1; x <= n; ++x)
            for (int y = 1; y <= n; ++y)
                s += t[(x - 1) * n + a - 1] * m[(y - 1) * n + x - 1] * t[(y - 1) * n + b - 1];
        return s;
    }
};

// R = S S' and G_i = S D_i S': t R t' = I and every t G_i t' diagonal with the D_i pairs on it.
void check_exact_fixture(int n, int k) {
    // S is not singular and the entries of D are positive, so R and each G_i are positive
    // definite, as the transformation needs. The inverse of S is an exact solution. For n = 2 the
    // leading 2 by 2 part of S and the first two columns of D are used, which keep both
    // properties.
    const double S[3][3] = {{1.0, 0.4, -0.3}, {0.2, 1.5, 0.5}, {-0.6, 0.1, 0.9}};
    const double D[3][3] = {{0.5, 2.0, 0.1}, {1.5, 0.3, 0.7}, {0.9, 0.9, 4.0}};
    canon c(n, k);
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            double rr = 0.0;
            for (int m = 0; m < n; ++m) rr += S[a - 1][m] * S[b - 1][m];
            c.R(a, b) = rr;
            for (int i = 1; i <= k; ++i) {
                double gg = 0.0;
                for (int m = 0; m < n; ++m) gg += S[a - 1][m] * D[i - 1][m] * S[b - 1][m];
                c.G(i, a, b) = gg;
            }
        }
    double bw[5] = {}, bo[5] = {};
    auto out = testing::run_captured([&] {
        multiple_diagonalization(n, n, k, c.g.data(), c.r.data(), c.t.data(), c.ti.data(),
                                 c.ratios.data(), bw, bo);
    });
    // This returns from the helper alone, which is enough here because the tests that call it do
    // nothing after it.
    ASSERT_FALSE(out.stopped) << out.output;
    EXPECT_EQ(out.output, "");
    for (int a = 1; a <= n; ++a)
        for (int b = 1; b <= n; ++b) {
            EXPECT_NEAR(c.form(c.r.data(), a, b), a == b ? 1.0 : 0.0, 1e-6);
            for (int i = 1; i <= k; ++i) {
                const double v = c.form(c.g.data() + (i - 1) * n * n, a, b);
                if (a != b) {
                    EXPECT_NEAR(v, 0.0, 1e-6) << i << " " << a << " " << b;
                }
            }
            double tt = 0.0;  // t t_inverse = I
            // Multiplies row a of t by column b of ti. An inverse stored transposed would fail
            // here, as t is not symmetric in general.
            for (int m = 1; m <= n; ++m) tt += c.t[(m - 1) * n + a - 1] * c.ti[(b - 1) * n + m - 1];
            EXPECT_NEAR(tt, a == b ? 1.0 : 0.0, 1e-6);
        }
    std::vector<std::vector<double>> got, want;
    for (int j = 1; j <= n; ++j) {
        std::vector<double> gj, wj;
        for (int i = 1; i <= k; ++i) {
            gj.push_back(c.ratios[(i - 1) * n + j - 1]);
            // A ratio is the R variance over the G variance of a transformed trait. R becomes 1
            // and G_i becomes D_i, so D = 0.5 gives the ratio 2.
            wj.push_back(1.0 / D[i - 1][j - 1]);
            EXPECT_NEAR(1.0 / c.ratios[(i - 1) * n + j - 1],
                        c.form(c.g.data() + (i - 1) * n * n, j, j), 1e-6);
        }
        got.push_back(gj);
        want.push_back(wj);
    }
    // The order of the transformed traits is free. Each inner list holds one trait's ratios over
    // all effects, so sorting whole lists keeps them paired. For the first effect the wanted
    // ratios are 2, 0.5 and 10, too far apart for rounding to swap them.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    // The tolerance is relative to the wanted ratio: the ratio 10 may be off by 1e-5, the ratio
    // 0.5 by 5e-7.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < k; ++i) EXPECT_NEAR(got[j][i], want[j][i], 1e-6 * want[j][i]);
    for (int i = 0; i < k; ++i) {
        EXPECT_GE(bw[i], 1.0);
        EXPECT_LT(bo[i], 1e-6);
    }
}

TEST(Canonical, TwoEffectsThreeTraits) { check_exact_fixture(3, 2); }
TEST(Canonical, ThreeEffectsThreeTraits) { check_exact_fixture(3, 3); }
TEST(Canonical, TwoEffectsTwoTraits) { check_exact_fixture(2, 2); }

// One random effect: one run with weight 1; ratios against scipy.linalg.eigh(G, R)
// (tests/tools/canonical_reference.py).
TEST(Canonical, OneEffectAgainstGeneralisedEigenvalues) {
    canon c(3, 1);
    c.r = {4.0, 1.2, 0.6, 1.2, 3.0, 0.9, 0.6, 0.9, 2.0};
    c.g = {1.0, 0.3, -0.2, 0.3, 0.8, 0.1, -0.2, 0.1, 0.5};
    // Both entry points work on the same canon: the second run overwrites t, ti and the ratios of
    // the first and has to meet the same checks.
    for (bool verbose : {false, true}) {
        auto out = testing::run_captured([&] {
            if (verbose) {
                multiple_diagonalization_verbose(3, 3, 1, c.g.data(), c.r.data(), c.t.data(),
                                                 c.ti.data(), c.ratios.data());
            } else {
                multiple_diagonalization(3, 3, 1, c.g.data(), c.r.data(), c.t.data(), c.ti.data(),
                                         c.ratios.data());
            }
        });
        ASSERT_FALSE(out.stopped) << out.output;
        std::vector<double> ratios = c.ratios;
        std::sort(ratios.begin(), ratios.end());
        // These are the reciprocals of the generalised eigenvalues, in rising order: 2.358 belongs
        // to the eigenvalue 0.424, the largest, and 6.850 to 0.146, the smallest.
        const double want[] = {2.358034384167524, 3.721745802571586, 6.850452371400424};
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(ratios[j], want[j], 1e-9);
        for (int a = 1; a <= 3; ++a)
            for (int b = 1; b <= 3; ++b) {
                EXPECT_NEAR(c.form(c.r.data(), a, b), a == b ? 1.0 : 0.0, 1e-6);
                if (a != b) {
                    EXPECT_NEAR(c.form(c.g.data(), a, b), 0.0, 1e-9);
                }
            }
        if (verbose) {
            // The heading with its leading space and line end is 52 characters long. The figures
            // printed after it are not compared.
            EXPECT_EQ(out.output.substr(0, 52),
                      " relative off-diagonals in G after diagonalization:\n");
        }
    }
}

TEST(Canonical, OneTraitAndLimits) {
    // With a single trait the answer can be worked by hand: t = 1 / sqrt(4) = 0.5, its inverse is
    // 2, and the ratios are 4 / 2 = 2 and 4 / 8 = 0.5. These values are exact in binary, so
    // EXPECT_EQ is used without a tolerance.
    double g[2] = {2.0, 8.0}, r = 4.0, t = 0, ti = 0, ratios[2];
    auto out =
        testing::run_captured([&] { multiple_diagonalization(1, 1, 2, g, &r, &t, &ti, ratios); });
    EXPECT_EQ(out.output, "");
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(ti, 2.0);
    EXPECT_EQ(ratios[0], 2.0);
    EXPECT_EQ(ratios[1], 0.5);
    // One case has too many traits (21), the other too many effects (6). Both must stop with
    // status 1 and the same message.
    for (auto [n, k] : {std::pair{21, 1}, std::pair{2, 6}}) {
        canon c(n, k);
        // The 7 is a marker: it must still be there afterwards, which shows that the limits are
        // tested before t is written.
        c.t.assign(c.t.size(), 7.0);
        out = testing::run_captured([&] {
            multiple_diagonalization(n, n, k, c.g.data(), c.r.data(), c.t.data(), c.ti.data(),
                                     c.ratios.data());
        });
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.output, " nscr too low or too many random effects\n");
        EXPECT_EQ(c.t[0], 7.0);
    }
}

TEST(Canonical, NotPositiveDefiniteMessages) {
    canon c(2, 2);
    c.r = {1, 0, 0, 1};
    // R is the identity and G_2 = diag(1, 2) is positive definite, so G_1 alone gives cause for a
    // message, and the number 1 in the text must be its index.
    c.g = {1, 2, 2, 1, 1, 0, 0, 2};  // G_1 has eigenvalues 3 and -1
    auto out = testing::run_captured([&] {
        multiple_diagonalization(2, 2, 2, c.g.data(), c.r.data(), c.t.data(), c.ti.data(),
                                 c.ratios.data());
    });
    // Each of the two lines has 40 characters with its line end, hence 80. What is printed after
    // them is left open.
    EXPECT_EQ(out.output.substr(0, 80),
              " g(           1 ) not positive definite\n y(           1 ) not positive definite\n");
}

}  // namespace
}  // namespace quarnel
