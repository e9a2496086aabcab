// The samplers: the deviates each one draws (the generator state after a call against the same
// deviates drawn by hand), their results from those deviates, and moments over many draws
// against scipy.stats (tests/tools/random_reference.py, quantiles).
#include "distributions/random_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "distributions/normal.h"
#include "distributions/random_deviates.h"
#include "distributions/random_generator.h"
#include "distributions/sampler_mvn_single.h"
#include "distributions/sampler_truncated.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

class Sampling : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_rng_module();
        reset_gamma_module();
        reset_mvn_module();
        reset_normal_module();
    }
};

std::pair<int32_t, int32_t> seeds() {
    int32_t a = 0, b = 0;
    GETSD(a, b);
    return {a, b};
}

// Runs `sampler` and `by_hand` from the same seed: the generator must end in the same state.
void expect_same_draws(const char* name, const std::function<void()>& sampler,
                       const std::function<void()>& by_hand) {
    set_random_seed(8642);
    sampler();
    const auto after = seeds();
    set_random_seed(8642);
    by_hand();
    EXPECT_EQ(seeds(), after) << name;
}

Mat<double> mat2(double a, double b, double c, double d) {
    Mat<double> m(2, 2);
    m(1, 1) = a;
    m(2, 1) = b;
    m(1, 2) = c;
    m(2, 2) = d;
    return m;
}

// Each sampler draws exactly the deviates it documents, in its order.
TEST_F(Sampling, SamplersDrawTheirDeviates) {
    Mat<double> cov(3, 3, 0.5);
    for (int i = 1; i <= 3; ++i) cov(i, i) = 2.0;
    const Vec<double> mean = {0.0, 1.0, 2.0};
    const Vec<double> lo = {-1.0, 0.0, 0.0}, hi = {1.0, 0.0, 0.0};  // component 1 truncated
    float parm[10], x[3], work[3];
    auto normals = [](int k) {
        for (int i = 0; i < k; ++i) std_normal_deviate();
    };
    expect_same_draws(
        "random_normal", [] { random_normal(1.0, 2.0); }, [&] { normals(1); });
    expect_same_draws(
        "random_integer", [] { random_integer(1, 9); }, [] { uniform_deviate(); });
    expect_same_draws(
        "scaled chi2", [] { random_scaled_chi2(2.0, 5); }, [] { gamma_deviate(2.5f); });
    expect_same_draws(
        "random_mvn", [&] { random_mvn(mean, cov); }, [&] { normals(3); });
    expect_same_draws(
        "inv wishart", [&] { random_inv_wishart(cov.ref(), 5); },
        [&] {
            gamma_deviate(2.5f);
            gamma_deviate(2.0f);
            normals(1);
            gamma_deviate(1.5f);
            normals(2);
        });
    expect_same_draws(
        "GEN_TRUNC_NORMAL", [] { GEN_TRUNC_NORMAL(-1.0, 1.0, 0.0, 2.0); },
        [] { uniform_deviate(); });
    expect_same_draws(
        "truncated first", [&] { mvn_truncated_first(-1.0, 1.0, mean, cov.ref()); },
        [&] {
            uniform_deviate();
            normals(2);
        });
    expect_same_draws(
        "sequential", [&] { mvn_truncated_sequential(lo, hi, mean, cov.ref()); },
        [&] {
            uniform_deviate();
            normals(2);
        });
    expect_same_draws(
        "SETGMN draw",
        [&] {
            float c[9] = {2, 0.5f, 0.5f, 0.5f, 2, 0.5f, 0.5f, 0.5f, 2};
            const float m[3] = {0, 1, 2};
            SETGMN(m, c, 3, parm);
            mvn_deviate(parm, x, work);
        },
        [&] { normals(3); });
}

TEST_F(Sampling, FrontEndEdges) {
    set_random_seed(17);
    const auto start = seeds();
    EXPECT_EQ(start, std::make_pair(17, 17));
    const double u = random_uniform();
    set_random_seed(17);
    EXPECT_EQ(random_uniform_ab(), u);
    EXPECT_EQ(random_integer(3, 3), 3);  // still one deviate
    EXPECT_NE(seeds(), start);
    const auto before = seeds();
    EXPECT_EQ(random_normal(2.5, 0.0), 2.5);
    EXPECT_EQ(random_normal(2.5, -1.0), 2.5);
    EXPECT_EQ(seeds(), before);
    EXPECT_EQ(random_integer(7, 6), 7);  // N = 0
    set_random_seed(3);
    const double c = random_scaled_chi2(0.25, 4);
    set_random_seed(3);
    EXPECT_DOUBLE_EQ(random_scaled_inv_chi2(0.25, 4), 1.0 / c);
    for (int i = 0; i < 2000; ++i) {
        const int32_t k = random_integer(-2, 5);
        EXPECT_GE(k, -2);
        EXPECT_LE(k, 5);
        const double x = random_uniform_ab(4.0, 1.0);
        EXPECT_GE(x, 1.0);
        EXPECT_LE(x, 4.0);
    }
}

TEST_F(Sampling, MvnDrawsItsDeviatesBeforeTheFactor) {
    // Identity covariance: x = mean + z exactly, the deviates in the order drawn.
    Mat<double> I(3, 3, 0.0);
    for (int i = 1; i <= 3; ++i) I(i, i) = 1.0;
    const Vec<double> mean = {1.0, -2.0, 0.5};
    set_random_seed(99);
    const Vec<double> x = random_mvn(mean, I);
    set_random_seed(99);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(x(i), mean(i) + double(std_normal_deviate()));
    // [[1, 1], [1, 1]]: the second pivot is 0, component 2 is its mean.
    set_random_seed(99);
    const Vec<double> y = random_mvn(Vec<double>{3.0, 4.0}, mat2(1, 1, 1, 1));
    set_random_seed(99);
    EXPECT_EQ(y(1), 3.0 + double(std_normal_deviate()));
    EXPECT_EQ(y(2), 4.0);
    // Growing and reusing the work arrays: 3, then 2, then 5.
    EXPECT_EQ(mvn_module().mvn_capacity, 3);
    Mat<double> I5(5, 5, 0.0);
    for (int i = 1; i <= 5; ++i) I5(i, i) = 1.0;
    random_mvn(Vec<double>(5, 0.0), I5);
    EXPECT_EQ(mvn_module().mvn_capacity, 5);
    // n = 0 draws nothing.
    const auto before = seeds();
    EXPECT_EQ(random_mvn(Vec<double>(), Mat<double>()).size(), 0);
    EXPECT_EQ(seeds(), before);
}

TEST_F(Sampling, MvnMomentsOverManyDraws) {
    const Mat<double> cov = mat2(2.0, 0.6, 0.6, 1.0);
    const Vec<double> mean = {1.0, -1.0};
    set_random_seed(4321);
    const int n = 100000;
    double s1 = 0, s2 = 0, s11 = 0, s12 = 0, s22 = 0;
    for (int k = 0; k < n; ++k) {
        const Vec<double> x = random_mvn(mean, cov);
        s1 += x(1);
        s2 += x(2);
        s11 += (x(1) - 1) * (x(1) - 1);
        s12 += (x(1) - 1) * (x(2) + 1);
        s22 += (x(2) + 1) * (x(2) + 1);
    }
    EXPECT_NEAR(s1 / n, 1.0, 0.02);
    EXPECT_NEAR(s2 / n, -1.0, 0.015);
    EXPECT_NEAR(s11 / n, 2.0, 0.04);
    EXPECT_NEAR(s12 / n, 0.6, 0.02);
    EXPECT_NEAR(s22 / n, 1.0, 0.02);
}

// W from the Bartlett factor of the same deviates, drawn by hand in the documented order.
TEST_F(Sampling, WishartFromItsDeviatesByHand) {
    const Mat<double> S = mat2(2.0, 0.5, 0.5, 1.0);
    const int32_t df = 7;
    set_random_seed(11);
    const Mat<double> W = random_wishart(S.ref(), df);
    const auto after = seeds();
    set_random_seed(11);
    const float g1 = gamma_deviate(3.5f);
    const float g2 = gamma_deviate(3.0f);
    const float z = std_normal_deviate();
    EXPECT_EQ(seeds(), after);
    const double t11 = std::sqrt(g1 + g1), t22 = std::sqrt(g2 + g2), t21 = z;
    // L_S of S, then W = L_S T T' L_S'.
    const double l11 = std::sqrt(2.0), l21 = 0.5 / l11, l22 = std::sqrt(1.0 - l21 * l21);
    const double a11 = l11 * t11, a21 = l21 * t11 + l22 * t21, a22 = l22 * t22;
    EXPECT_NEAR(W(1, 1), a11 * a11, 1e-12 * W(1, 1));
    EXPECT_NEAR(W(2, 1), a11 * a21, 1e-12 * std::fabs(W(1, 1)));
    EXPECT_NEAR(W(2, 2), a21 * a21 + a22 * a22, 1e-12 * W(2, 2));
    EXPECT_NEAR(W(1, 2), W(2, 1), 1e-14);
    // The inverse draw consumes the same deviates and inverts the same W.
    set_random_seed(11);
    const Mat<double> Wi = random_inv_wishart(S.ref(), df);
    EXPECT_EQ(seeds(), after);
    const double det = W(1, 1) * W(2, 2) - W(2, 1) * W(2, 1);
    EXPECT_NEAR(Wi(1, 1), W(2, 2) / det, 1e-12 * Wi(1, 1));
    EXPECT_NEAR(Wi(2, 1), -W(2, 1) / det, 1e-12 * Wi(1, 1));
    // n = 1: a scaled chi-square; a zero S gives W = 0 and an inverse of 0.
    set_random_seed(11);
    const Mat<double> one = random_wishart(Mat<double>(1, 1, 3.0).ref(), 5);
    set_random_seed(11);
    const float g = gamma_deviate(2.5f);
    EXPECT_NEAR(one(1, 1), 3.0 * double(std::sqrt(g + g)) * double(std::sqrt(g + g)), 1e-12);
    EXPECT_EQ(random_inv_wishart(Mat<double>(2, 2, 0.0).ref(), 4), Mat<double>(2, 2, 0.0));
}

TEST_F(Sampling, WishartMomentsAgainstScipy) {
    // scipy.stats wishart(7, S) and invwishart(12, S^-1): means and element variances (the
    // inverse at 12 degrees of freedom, where its fourth moments exist).
    const Mat<double> S = mat2(2.0, 0.5, 0.5, 1.0);
    const double wmean[4] = {14.0, 3.5, 3.5, 7.0}, wvar[4] = {56.0, 15.75, 15.75, 14.0};
    const double imean[4] = {0.06349206349206349, -0.031746031746031744, -0.031746031746031744,
                             0.12698412698412698};
    const double ivar[4] = {0.0011517834647086346, 0.0011949753446352084, 0.0011949753446352084,
                            0.0046071338588345384};
    set_random_seed(2024);
    const int n = 100000;
    double ws[4] = {}, ws2[4] = {}, is[4] = {}, is2[4] = {};
    for (int k = 0; k < n; ++k) {
        const Mat<double> W = random_wishart(S.ref(), 7);
        const Mat<double> Wi = random_inv_wishart(S.ref(), 12);
        for (int e = 0; e < 4; ++e) {
            ws[e] += W.data()[e];
            ws2[e] += W.data()[e] * W.data()[e];
            is[e] += Wi.data()[e];
            is2[e] += Wi.data()[e] * Wi.data()[e];
        }
    }
    for (int e = 0; e < 4; ++e) {
        const double wm = ws[e] / n, im = is[e] / n;
        // Four standard errors of the mean; variances within 5 %.
        EXPECT_NEAR(wm, wmean[e], 4 * std::sqrt(wvar[e] / n)) << e;
        EXPECT_NEAR(ws2[e] / n - wm * wm, wvar[e], 0.05 * wvar[e]) << e;
        EXPECT_NEAR(im, imean[e], 4 * std::sqrt(ivar[e] / n)) << e;
        EXPECT_NEAR(is2[e] / n - im * im, ivar[e], 0.05 * ivar[e]) << e;
    }
}

TEST_F(Sampling, UnitVarianceDraws) {
    const Mat<double> S = mat2(2.0, 0.5, 0.5, 1.0);
    // Every variable listed: a correlation matrix, sd the drawn standard deviations.
    set_random_seed(5);
    const Mat<double> G = random_inv_wishart(S.ref(), 6);
    const auto after = seeds();
    set_random_seed(5);
    Mat<double> cov(2, 2);
    Vec<double> sd(2);
    const Vec<int32_t> both = {2, 1};
    random_inv_wishart_unitvar(both, 2, S.ref(), 6, cov.data(), sd.data());
    EXPECT_EQ(seeds(), after);
    EXPECT_NEAR(cov(1, 1), 1.0, 1e-14);
    EXPECT_NEAR(cov(2, 2), 1.0, 1e-14);
    EXPECT_NEAR(sd(1) * sd(1), G(1, 1), 1e-14 * G(1, 1));
    EXPECT_NEAR(cov(2, 1), G(2, 1) / (sd(1) * sd(2)), 1e-14);
    // No variable listed: the draw unchanged and sd all ones.
    set_random_seed(5);
    random_inv_wishart_unitvar(Vec<int32_t>(), 0, S.ref(), 6, cov.data(), sd.data());
    EXPECT_EQ(cov, G);
    EXPECT_EQ(sd, Vec<double>(2, 1.0));
    // A listed variable whose drawn variance is 0 stops.
    const auto r = testing::run_captured([&] {
        random_inv_wishart_unitvar(both, 2, Mat<double>(2, 2, 0.0).ref(), 6, cov.data(), sd.data());
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_NE(r.output.find("drawn variance of variable"), std::string::npos);
    // Degrees of freedom below the order stop before drawing.
    const auto d = testing::run_captured([&] { random_wishart(S.ref(), 1); });
    EXPECT_TRUE(d.stopped);
    EXPECT_NE(d.output.find("random_wishart: degrees of freedom"), std::string::npos);
}

TEST_F(Sampling, PartitionedDrawWritesOnlyItsSets) {
    // n = 6, first = (5, 2), second = (6, 1, 3): row and column 4 are left alone.
    Mat<double> V(6, 6, 0.0);
    for (int i = 1; i <= 6; ++i) {
        for (int j = 1; j <= 6; ++j) V(i, j) = (i == j ? 2.0 : 0.3);
    }
    const Vec<int32_t> first = {5, 2}, second = {6, 1, 3};
    Mat<double> cov(6, 6, -7.0);
    Vec<double> sd(3, 0.0);
    expect_same_draws(
        "partitioned",
        [&] {
            random_partitioned_inv_wishart(first, 2, second, 3, V.ref(), 9, cov.data(), sd.data());
        },
        [&] {
            // 2 gammas + 1 normal, 6 normals, 3 gammas + 3 normals.
            gamma_deviate(4.5f);
            gamma_deviate(4.0f);
            std_normal_deviate();
            for (int k = 0; k < 6; ++k) std_normal_deviate();
            gamma_deviate(3.5f);
            gamma_deviate(3.0f);
            std_normal_deviate();
            gamma_deviate(2.5f);
            std_normal_deviate();
            std_normal_deviate();
        });
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(cov(4, k), -7.0);
        EXPECT_EQ(cov(k, 4), -7.0);
    }
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(cov(second(j), second(j)), 1.0, 1e-14);
    for (int i = 1; i <= 2; ++i) {
        for (int j = 1; j <= 3; ++j) {
            EXPECT_NEAR(cov(first(i), second(j)), cov(second(j), first(i)), 1e-13);
        }
    }
    // q = 0: cov(first, first) is random_inv_wishart(V11) exactly.
    set_random_seed(31);
    Mat<double> c2(6, 6, 0.0);
    random_partitioned_inv_wishart(first, 2, Vec<int32_t>(), 0, V.ref(), 9, c2.data(), sd.data());
    set_random_seed(31);
    const Mat<double> W0 = random_inv_wishart(mat2(2.0, 0.3, 0.3, 2.0).ref(), 9);
    EXPECT_EQ(c2(5, 5), W0(1, 1));
    EXPECT_EQ(c2(2, 5), W0(2, 1));
}

TEST_F(Sampling, TruncatedNormal) {
    set_random_seed(1);
    const auto before = seeds();
    EXPECT_EQ(GEN_TRUNC_NORMAL(0.7, 0.7), 0.7);
    EXPECT_NE(seeds(), before);  // one uniform still drawn
    for (int k = 0; k < 200; ++k) {
        const double x = GEN_TRUNC_NORMAL(0.0, 1.0, 0.0, 4.0);
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 1.0);
    }
    // The stored pair of NORMALCDF is now mean 0, s.d. 2.
    EXPECT_NEAR(NORMALCDF(0.0), 0.5, 1e-15);
    EXPECT_NEAR(NORMALCDF(2.0), 0.8413447460685429, 1e-12);
    // Far in a tail: p is clamped and the result clamped to a.
    EXPECT_EQ(GEN_TRUNC_NORMAL(8.0, 9.0), 8.0);
    const auto r1 = testing::run_captured([] { GEN_TRUNC_NORMAL(1.0, 0.0); });
    EXPECT_TRUE(r1.stopped);
    EXPECT_EQ(r1.output.find(" GEN_TRUNC_NORMAL: bound b ="), 0u) << r1.output;
    const auto r2 = testing::run_captured([] { GEN_TRUNC_NORMAL(0.0, 1.0, 0.0, 0.0); });
    EXPECT_TRUE(r2.stopped);
    EXPECT_NE(r2.output.find("GEN_TRUNC_NORMAL: variance ="), std::string::npos);
    EXPECT_NE(r2.output.find(" <= 0"), std::string::npos);
}

TEST_F(Sampling, MultivariateTruncatedSamplers) {
    Mat<double> cov(4, 4, 0.2);
    for (int i = 1; i <= 4; ++i) cov(i, i) = 1.0 + i;
    const Vec<double> mean = {0.5, -0.5, 1.0, 0.0};
    const Vec<double> a = {0.0, 1.0, -1.0, 1.0}, b = {1.0, 0.0, 0.0, 0.0};  // 1 and 3 truncated
    // x(1) of mvn_truncated_first lies in [a, b].
    set_random_seed(3);
    for (int k = 0; k < 100; ++k) {
        const Vec<double> x = mvn_truncated_first(0.2, 0.9, mean, cov.ref());
        EXPECT_GE(x(1), 0.2);
        EXPECT_LE(x(1), 0.9);
    }
    for (int k = 0; k < 100; ++k) {
        const Vec<double> x = mvn_truncated_sequential(a, b, mean, cov.ref());
        EXPECT_GE(x(1), 0.0);
        EXPECT_LE(x(1), 1.0);
        EXPECT_GE(x(3), -1.0);
        EXPECT_LE(x(3), 0.0);
        const Vec<double> y = mvn_truncated_reordered(a, b, mean, cov.ref());
        EXPECT_GE(y(1), 0.0);
        EXPECT_LE(y(1), 1.0);
        EXPECT_GE(y(3), -1.0);
        EXPECT_LE(y(3), 0.0);
    }
    // Reordered, components 1 and 3 truncated: 2 and 4 jointly (two normals), then 3 and 1
    // (one uniform each).
    expect_same_draws(
        "reordered", [&] { mvn_truncated_reordered(a, b, mean, cov.ref()); },
        [] {
            std_normal_deviate();
            std_normal_deviate();
            uniform_deviate();
            uniform_deviate();
        });
    // Nothing truncated: one random_mvn of the whole vector.
    const Vec<double> none(4, 0.0);
    set_random_seed(8);
    const Vec<double> r = mvn_truncated_reordered(none, none, mean, cov.ref());
    set_random_seed(8);
    EXPECT_EQ(r, random_mvn(mean, cov));
    // Sequential with nothing truncated and an identity covariance: mean + z.
    Mat<double> I(4, 4, 0.0);
    for (int i = 1; i <= 4; ++i) I(i, i) = 1.0;
    set_random_seed(8);
    const Vec<double> s = mvn_truncated_sequential(none, none, mean, I.ref());
    set_random_seed(8);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(s(i), mean(i) + double(std_normal_deviate()));
}

TEST_F(Sampling, ZeroVariances) {
    // An untruncated component without conditional variance is its conditional mean and draws
    // nothing: [[1, 1], [1, 1]] makes x(2) - 4 equal x(1) - 3, from one deviate.
    const Mat<double> ones = mat2(1, 1, 1, 1);
    const Vec<double> none(2, 0.0);
    set_random_seed(21);
    const Vec<double> x = mvn_truncated_sequential(none, none, Vec<double>{3.0, 4.0}, ones.ref());
    const auto after = seeds();
    set_random_seed(21);
    EXPECT_EQ(x(1), 3.0 + double(std_normal_deviate()));
    EXPECT_EQ(seeds(), after);
    EXPECT_NEAR(x(2) - 4.0, x(1) - 3.0, 1e-15);
    // The partitioned draw with a second set fully explained by the first: the conditional
    // variance drawn is 0 and there is no scale factor to divide by.
    Mat<double> cov(2, 2);
    Vec<double> sd(1);
    const auto r = testing::run_captured([&] {
        random_partitioned_inv_wishart(Vec<int32_t>{1}, 1, Vec<int32_t>{2}, 1, ones.ref(), 5,
                                       cov.data(), sd.data());
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("drawn conditional variance of variable"), std::string::npos);
}

TEST_F(Sampling, SinglePrecisionMvn) {
    // covariance ((4, 2), (2, 5)): U = ((2, 1), (0, 2)), parameter vector (2, m1, m2, 2, 1, 2).
    float cov[4] = {4, 2, 2, 5};
    const float mean[2] = {1.5f, -1.0f};
    float parm[6];
    SETGMN(mean, cov, 2, parm);
    const float want[6] = {2, 1.5f, -1.0f, 2, 1, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(parm[i], want[i]) << i;
    EXPECT_EQ(cov[1], 2.0f);  // strict lower triangle untouched
    set_random_seed(12);
    float x[2], work[2];
    mvn_deviate(parm, x, work);
    set_random_seed(12);
    const float z1 = std_normal_deviate(), z2 = std_normal_deviate();
    EXPECT_EQ(x[0], 1.5f + 2 * z1);
    EXPECT_EQ(x[1], -1.0f + (z1 + 2 * z2));
    int32_t info = -1;
    float bad[4] = {1, 2, 2, 1};
    cholesky_single(bad, 2, 2, info);
    EXPECT_EQ(info, 2);
    EXPECT_EQ(bad[0], 1.0f);
    EXPECT_EQ(bad[2], 2.0f);
    const float xs[7] = {1, 2, 3, 4, 5, 6, 7}, ys[7] = {7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(dot_single(7, xs, 1, ys, 1), 84.0f);
    EXPECT_EQ(dot_single(3, xs, 2, ys, -1), 1 * 5 + 3 * 6 + 5 * 7);  // y from its end
    const auto r = testing::run_captured([] {
        float c[1] = {0};
        float m[1] = {0}, p[3];
        SETGMN(m, c, 1, p);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.output,
              " COVM not positive definite in SETGMN\n COVM not positive definite in SETGMN\n");
    const auto r0 = testing::run_captured([] { SETGMN(nullptr, nullptr, 0, nullptr); });
    EXPECT_TRUE(r0.stopped);
    EXPECT_EQ(r0.output.rfind("P nonpositive in SETGMN\n Value of P:", 0), 0u) << r0.output;
}

}  // namespace
}  // namespace quarnel
