// Kernels of the genomic relationship builder: blocked cross-products against the in-order plain
// loop (bit for bit) and numpy-free hand computations, the scaling and UAR diagonal, distances.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/listout.h"
#include "dense/blocked_products.h"
#include "dense/distance_kernels.h"
#include "dense/relationship_scaling.h"
#include "dense/timed_blas.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// Centred genotypes: values in {0, 1, 2} minus 2p, with some exact zeros (missing).
std::vector<double> genotypes(int64_t rows, int64_t cols, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> g(0, 2);
    std::uniform_real_distribution<double> p(0.05, 0.95);
    std::vector<double> z(static_cast<size_t>(rows * cols));
    // Two independent draws of g: the first makes about a third of the entries exactly 0.0, the
    // second is the genotype itself, so a 0 drawn there still gives -2p. p is drawn afresh per
    // entry, not per marker.
    for (auto& v : z) v = g(rng) == 0 ? 0.0 : g(rng) - 2.0 * p(rng);
    return z;
}

// The plain loop: G(i,j) = sum over k in order of (Z(j,k) Z(i,k)) w(k), Z n x m.
std::vector<double> plain_zwzt(const std::vector<double>& z, const std::vector<double>& w,
                               int64_t n, int64_t m) {
    std::vector<double> g(static_cast<size_t>(n * n));
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i < n; ++i) {
            double s = 0.0;
            // Floating-point sums depend on order and grouping. Tests compare bits with this loop,
            // so k must ascend and the weight must multiply the finished product of the two
            // genotypes. That product commutes, so G(i,j) and G(j,i) come out identical.
            for (int64_t k = 0; k < m; ++k) s = s + (z[k * n + j] * z[k * n + i]) * w[k];
            g[j * n + i] = s;
        }
    }
    return g;
}

std::vector<double> transpose(const std::vector<double>& z, int64_t rows, int64_t cols) {
    std::vector<double> t(z.size());
    for (int64_t j = 0; j < cols; ++j) {
        // Both layouts are column-major: element (i,j) moves from j * rows + i to i * cols + j.
        // The 2 x 2 array {1, 3, 2, 4} becomes {1, 2, 3, 4}.
        for (int64_t i = 0; i < rows; ++i) t[i * cols + j] = z[j * rows + i];
    }
    return t;
}

bool bitwise_equal(const std::vector<double>& a, const std::vector<double>& b) {
    // Sizes are compared first so that memcmp stays within both arrays. Comparing bytes is
    // stricter than ==, as 0.0 and -0.0 differ.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(BlockedProducts, SmallHandExample) {
    // Z rows (1 2) and (3 4), w = (1, 0.5): G = ((3, 7), (7, 17)).
    const std::vector<double> z = {1, 3, 2, 4}, w = {1, 0.5};
    // The 99s would show in the result if the kernel added to G instead of overwriting it.
    std::vector<double> g(4, 99.0);
    // G(1,1) = 1 * 1 * 1 + 2 * 2 * 0.5 = 3, G(1,2) = 1 * 3 * 1 + 2 * 4 * 0.5 = 7, G(2,2) = 9 + 16
    // * 0.5 = 17. These are exact in binary, hence the comparison without a tolerance.
    weighted_zzt_blocked(g.data(), z.data(), w.data(), 2, 2);
    EXPECT_EQ(g, (std::vector<double>{3, 7, 7, 17}));
    const std::vector<double> zt = transpose(z, 2, 2);
    std::vector<double> gt(4, 99.0);
    weighted_zzt_blocked_t(gt.data(), zt.data(), w.data(), 2, 2);
    EXPECT_EQ(gt, (std::vector<double>{3, 7, 7, 17}));
}

TEST(BlockedProducts, EqualThePlainLoopBitForBit) {
    struct size {
        int32_t n, m;
    } sizes[] = {{130, 131}, {128, 250}, {7, 3}, {257, 126}, {1, 5}};
    // The sizes have n below and above m, and one has a single row, where G is one number.
    for (const auto s : sizes) {
        const auto z = genotypes(s.n, s.m, 11 + s.n);
        std::vector<double> w(static_cast<size_t>(s.m));
        std::mt19937_64 rng(s.m);
        std::uniform_real_distribution<double> u(0.1, 3.0);
        for (auto& v : w) v = u(rng);
        const auto want = plain_zwzt(z, w, s.n, s.m);
        std::vector<double> g(want.size(), -1.0);
        weighted_zzt_blocked(g.data(), z.data(), w.data(), s.n, s.m);
        EXPECT_TRUE(bitwise_equal(g, want)) << s.n << " x " << s.m;
        for (int64_t j = 0; j < s.n; ++j) {
            // Fatal, unlike the check above, so an asymmetric result gives one message here
            // instead of thousands.
            for (int64_t i = 0; i < j; ++i) ASSERT_EQ(g[j * s.n + i], g[i * s.n + j]);
        }
        // Unit weights: OPTML and OPTMLP are the same loops and differ only in their line.
        const std::vector<double> ones(static_cast<size_t>(s.m), 1.0);
        // Multiplying by 1.0 is exact, so the weighted loop with unit weights yields the bits of
        // the unweighted sums.
        const auto want1 = plain_zwzt(z, ones, s.n, s.m);
        std::vector<double> g1(want.size()), g2(want.size());
        const auto r1 = testing::run_captured([&] { OPTML(g1.data(), z.data(), s.n, s.m); });
        const auto r2 = testing::run_captured([&] { OPTMLP(g2.data(), z.data(), s.n, s.m); });
        EXPECT_TRUE(bitwise_equal(g1, want1));
        EXPECT_TRUE(bitwise_equal(g2, want1));
        EXPECT_EQ(r1.output, " MMP - OPTML\n");
        EXPECT_EQ(r2.output, " MMP - OPTMLP\n");
        // Markers by animals: the same sums up to rounding.
        const auto zt = transpose(z, s.n, s.m);
        std::vector<double> gt(want.size(), -1.0);
        weighted_zzt_blocked_t(gt.data(), zt.data(), w.data(), s.n, s.m);
        for (size_t e = 0; e < want.size(); ++e) {
            // The added 1 sets an absolute floor: an expected 0 allows 1e-12, an expected 99
            // allows 1e-10. A purely relative bound would demand near exactness of sums that
            // cancel to almost 0.
            ASSERT_NEAR(gt[e], want[e], 1e-12 * (1.0 + std::fabs(want[e]))) << e;
        }
    }
}

TEST(BlockedProducts, EmptySizes) {
    const std::vector<double> z = {1, 2}, w = {1, 1};
    std::vector<double> g(4, 5.0);
    // n = 2, m = 0: an empty sum is 0, so the four elements have to be written although there is
    // no marker to read.
    weighted_zzt_blocked(g.data(), z.data(), w.data(), 2, 0);
    EXPECT_EQ(g, std::vector<double>(4, 0.0));
    g.assign(4, 5.0);
    weighted_zzt_blocked_t(g.data(), z.data(), w.data(), 2, 0);
    EXPECT_EQ(g, std::vector<double>(4, 0.0));
    // n = 0: G has no elements, so the three calls below must leave the 5s alone, while OPTML
    // still prints its line.
    g.assign(4, 5.0);
    weighted_zzt_blocked(g.data(), z.data(), w.data(), 0, 2);
    weighted_zzt_blocked_t(g.data(), z.data(), w.data(), 0, 2);
    const auto r = testing::run_captured([&] { OPTML(g.data(), z.data(), 0, 2); });
    EXPECT_EQ(r.output, " MMP - OPTML\n");
    EXPECT_EQ(g, std::vector<double>(4, 5.0));
}

TEST(RelationshipScaling, ScaleBySqrtDiagonal) {
    std::vector<double> g = {4, 2, 2, 1};
    const std::vector<double> d = {4, 1};
    // Divides g(i,j) by sqrt(d(i) * d(j)): 4 / 4, 2 / 2 and 1 / 1 give 1.
    scale_by_sqrt_diagonal(g.data(), 2, d.data());
    EXPECT_EQ(g, (std::vector<double>{1, 1, 1, 1}));
}

TEST(RelationshipScaling, UarTerms) {
    // p = 0.25, s = 0.375: x = 0, 1, 2 give 1/3, -1, 3.
    EXPECT_NEAR(uar_term(-0.5, 0.25, 0.375), 1.0 / 3.0, 1e-15);
    // The first argument is the centred genotype x - 2p, here 1 - 0.5. The expected values fit (x
    // * x - (1 + 2p) * x + 2p * p) / s: (1 - 1.5 + 0.125) / 0.375 = -1.
    EXPECT_NEAR(uar_term(0.5, 0.25, 0.375), -1.0, 1e-15);
    EXPECT_NEAR(uar_term(1.5, 0.25, 0.375), 3.0, 1e-15);
}

TEST(RelationshipScaling, UarDiagonalBothLayouts) {
    // Animal 1: x = (2, 1) at p = (0.25, 0.5), d = 2: 1 + (3 + 0) / 2 = 2.5 (the heterozygote at
    // p = 0.5 is centred to 0 and skipped). Animal 2: x = (0, 2), d = 1:
    // 1 + 1/3 + (4 - 2 * 2 + 0.5) / 0.5 = 7/3.
    const std::vector<double> p = {0.25, 0.5}, s = {0.375, 0.5}, d = {2, 1};
    // Stored marker by marker: x - 2p is 2 - 0.5 and 0 - 0.5 for marker 1, then 1 - 1 and 2 - 1
    // for marker 2.
    const std::vector<double> z = {1.5, -0.5, 0.0, 1.0};  // 2 animals x 2 markers
    std::vector<double> g = {9, 8, 7, 6};
    const auto r = testing::run_captured(
        [&] { uar_diagonal(g.data(), z.data(), 2, 2, s.data(), p.data(), d.data()); });
    EXPECT_EQ(r.output, " UAR\n");
    EXPECT_NEAR(g[0], 2.5, 1e-15);
    EXPECT_NEAR(g[3], 7.0 / 3.0, 1e-15);
    // Just the diagonal is replaced; the off-diagonal 8 and 7 must survive, since the caller's
    // relationships are already there.
    EXPECT_EQ(g[1], 8.0);
    EXPECT_EQ(g[2], 7.0);
    const auto zt = transpose(z, 2, 2);
    std::vector<double> gt = {9, 8, 7, 6};
    testing::run_captured(
        [&] { uar_diagonal_t(gt.data(), zt.data(), 2, 2, s.data(), p.data(), d.data()); });
    EXPECT_NEAR(gt[0], g[0], 1e-15);
    EXPECT_NEAR(gt[3], g[3], 1e-15);
    // No markers: 1 on the diagonal. No animals: only the line.
    testing::run_captured(
        [&] { uar_diagonal(gt.data(), z.data(), 2, 0, s.data(), p.data(), d.data()); });
    EXPECT_EQ(gt, (std::vector<double>{1, 8, 7, 1}));
    const auto r0 = testing::run_captured(
        [&] { uar_diagonal_t(gt.data(), zt.data(), 0, 2, s.data(), p.data(), d.data()); });
    EXPECT_EQ(r0.output, " UAR\n");
}

// X with rows (0 0) and (3 4).
const std::vector<double> x2 = {0, 3, 0, 4};

TEST(DistanceKernels, SquaredAndPlainDistances) {
    std::vector<double> d(4, 0.0);
    // D must be zero on entry because OPTDIST works its old content into the result, as the last
    // case of this test shows.
    const auto r = testing::run_captured([&] { OPTDIST(d.data(), x2.data(), 2, 2); });
    EXPECT_EQ(d, (std::vector<double>{0, 25, 25, 0}));
    // rfind from position 0 tests for a prefix, so the rest of the report line may vary.
    EXPECT_EQ(r.output.rfind("    Dgemm MKL #threads=     1", 0), 0u);
    std::vector<double> e(4, 7.0);
    euclidean_distance_matrix(e.data(), x2.data(), 2, 2);
    EXPECT_EQ(e, (std::vector<double>{0, 5, 5, 0}));
    // The row numbers 1 and 2 count from 1. The next call passes no columns, which makes the
    // distance 0.
    EXPECT_EQ(row_pair_distance(x2.data(), 2, 2, 1, 2), 5.0);
    EXPECT_EQ(row_pair_distance(x2.data(), 2, 0, 1, 2), 0.0);
    // A D that is not zero on entry enters the product.
    std::vector<double> dirty = {1, 0, 0, 0};
    testing::run_captured([&] { OPTDIST(dirty.data(), x2.data(), 2, 2); });
    // Row 1 of X is zero, so its squared norms are 0 and the stray 1 counts as the cross-product:
    // 0 + 0 - 2 * 1 = -2.
    EXPECT_EQ(dirty[0], -2.0);
}

TEST(DistanceKernels, GaussianKernels) {
    struct row {
        int32_t which;
        double h;
        // The first row expects exp(-25 / 8) for the squared distance 25. The third passes an
        // invalid which: the error is printed, the run goes on and D holds the plain squared
        // distances.
        double off_diagonal, diagonal;
        std::string tail;  // console output after MMP's report line
    } rows[] = {
        {1, 1.0, std::exp(-3.125), 1.0, ""},
        {2, 2.0, std::exp(-1.0), 1.0, ""},
        {3, 1.0, 25.0, 0.0, list_text("Error. EDM which not valid", 3) + "\n"},
    };
    for (const auto& r : rows) {
        std::vector<double> d(4, 0.0);
        const auto out =
            testing::run_captured([&] { EDM(d.data(), x2.data(), 2, 2, r.h, r.which); });
        EXPECT_FALSE(out.stopped);
        // Skips the first line, which is the report. Without a newline npos + 1 wraps to 0 and the
        // whole output is compared.
        EXPECT_EQ(out.output.substr(out.output.find('\n') + 1), r.tail);
        EXPECT_NEAR(d[1], r.off_diagonal, 1e-15);
        EXPECT_EQ(d[2], d[1]);
        EXPECT_EQ(d[0], r.diagonal);
        // Markers by animals, X' given: same values, no report line.
        std::vector<double> dm(4, 0.0);
        const auto xt = transpose(x2, 2, 2);
        const auto out2 =
            testing::run_captured([&] { EDM_MP(dm.data(), xt.data(), 2, 2, r.h, r.which); });
        EXPECT_EQ(out2.output, r.tail);
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(dm[e], d[e], 1e-15);
    }
}

TEST(DistanceKernels, AgreeWithExplicitDifferences) {
    const int32_t n = 37, m = 53;
    const auto x = genotypes(n, m, 5);
    // d and dm start at zero because they are accumulated into; e needs no preset, as
    // euclidean_distance_matrix overwrites it.
    std::vector<double> d(n * n, 0.0), dm(n * n, 0.0), e(n * n);
    testing::run_captured([&] { OPTDIST(d.data(), x.data(), n, m); });
    const auto xt = transpose(x, n, m);
    OPTDIST_MP(dm.data(), xt.data(), n, m);
    euclidean_distance_matrix(e.data(), x.data(), n, m);
    for (int64_t k = 0; k < n * n; ++k) {
        // OPTDIST returns squared distances, e plain ones, hence the square. The bound is absolute
        // because the diagonal is expected to be 0.
        ASSERT_NEAR(d[k], e[k] * e[k], 1e-11);
        ASSERT_NEAR(dm[k], e[k] * e[k], 1e-11);
    }
}

}  // namespace
}  // namespace quarnel
