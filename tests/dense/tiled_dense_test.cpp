// The tiled cross-product and the tiled Cholesky / positive-definite inverse: agreement with the
// library's DGEMM, DPOTRF and DPOTRI on orders around the tile size, the same bits at 1, 2, 4
// and 8 threads, the failing order of a matrix that is not positive definite, the pivot test.
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/listout.h"
#include "dense/blas_lapack.h"
#include "dense/cross_product.h"
#include "dense/tile_team.h"
#include "dense/tiled_cholesky.h"
#include "dense/timed_lapack.h"
#include "lapack_reference.h"
#include "supernodal/driver/kelpo_routines.h"
#include "supernodal/factor/kachman.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

std::vector<double> random_values(int64_t count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(count));
    for (double& x : v) x = u(rng);
    return v;
}

// Runs f at the OpenMP count t, restoring the count after.
template <class F>
void at_threads(int t, F&& f) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(t);
    f();
    omp_set_num_threads(before);
}

// max |a - b| / max |b| over the whole vectors.
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double diff = 0.0, scale = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff = std::max(diff, std::fabs(a[i] - b[i]));
        scale = std::max(scale, std::fabs(b[i]));
    }
    return scale > 0.0 ? diff / scale : diff;
}

// ---- cross-product ----

// c + x x' (or c + x' x) by the library's general product: both triangles summed separately.
std::vector<double> dgemm_cross(std::vector<double> c, const std::vector<double>& x, int64_t n,
                                int64_t m, bool transposed) {
    const blas_int bn = static_cast<blas_int>(n), bm = static_cast<blas_int>(m);
    const double one = 1.0;
    if (transposed) {
        dgemm_("T", "N", &bn, &bn, &bm, &one, x.data(), &bm, x.data(), &bm, &one, c.data(), &bn, 1,
               1);
    } else {
        dgemm_("N", "T", &bn, &bn, &bm, &one, x.data(), &bn, x.data(), &bn, &one, c.data(), &bn, 1,
               1);
    }
    return c;
}

TEST(TiledCrossProduct, AgreesWithTheGeneralProductAroundTheTileSize) {
    // Orders 1, a tile less one, a tile plus one and several tiles with a short last one (also
    // rows of more than one piece), in both layouts; c starts from values that are not
    // symmetric, and both its triangles must receive the product.
    const int64_t t128 = cross_product_tile(200), t256 = cross_product_tile(2000);
    ASSERT_EQ(t128, 128);
    ASSERT_EQ(t256, 256);
    struct row {
        int64_t n, m;
    } rows[] = {{1, 7},        {t128 - 1, 33},    {t128 + 1, 5}, {3 * t128 + 17, 41},
                {t256 + 1, 9}, {5 * t256 + 60, 3}};
    for (const row& r : rows) {
        for (const bool transposed : {false, true}) {
            const std::vector<double> x = random_values(r.n * r.m, 11 + r.n);
            const std::vector<double> c0 = random_values(r.n * r.n, 5 + r.n);
            std::vector<double> c = c0;
            symmetric_cross_product(c.data(), r.n, x.data(), transposed ? r.m : r.n, r.n, r.m,
                                    transposed);
            const std::vector<double> want = dgemm_cross(c0, x, r.n, r.m, transposed);
            EXPECT_LT(relative_difference(c, want), 1e-12)
                << "n " << r.n << " m " << r.m << " transposed " << transposed;
            // The same value is added to both places: a symmetric c stays exactly symmetric.
            std::vector<double> cs = c0;
            for (int64_t j = 0; j < r.n; ++j) {
                for (int64_t i = j + 1; i < r.n; ++i) {
                    cs[static_cast<size_t>(i * r.n + j)] = cs[static_cast<size_t>(j * r.n + i)];
                }
            }
            symmetric_cross_product(cs.data(), r.n, x.data(), transposed ? r.m : r.n, r.n, r.m,
                                    transposed);
            bool symmetric = true;
            for (int64_t j = 0; j < r.n; ++j) {
                for (int64_t i = j + 1; i < r.n; ++i) {
                    symmetric = symmetric && cs[static_cast<size_t>(j * r.n + i)] ==
                                                 cs[static_cast<size_t>(i * r.n + j)];
                }
            }
            EXPECT_TRUE(symmetric) << "n " << r.n;
        }
    }
}

TEST(TiledCrossProduct, NothingAddedWithoutTerms) {
    std::vector<double> c = {1, 2, 3, 4};
    symmetric_cross_product(c.data(), 2, nullptr, 2, 2, 0, false);
    EXPECT_EQ(c, (std::vector<double>{1, 2, 3, 4}));
}

TEST(TiledCrossProduct, SameBitsAtAnyThreadCount) {
    // Large enough for a team of 8 (the work decides the threads), several tiles of 128.
    const int64_t n = 700, m = 4100;
    const std::vector<double> x = random_values(n * m, 3);
    for (const bool transposed : {false, true}) {
        std::vector<double> first;
        for (const int t : {1, 2, 4, 8}) {
            std::vector<double> c(static_cast<size_t>(n * n), 0.5);
            at_threads(t, [&] {
                symmetric_cross_product(c.data(), n, x.data(), transposed ? m : n, n, m,
                                        transposed);
            });
            if (first.empty()) {
                first = c;
            } else {
                EXPECT_EQ(std::memcmp(c.data(), first.data(), c.size() * sizeof(double)), 0)
                    << t << " threads, transposed " << transposed;
            }
        }
    }
}

// ---- Cholesky and inverse ----

std::vector<double> as_vector(const Mat<double>& a) {
    return std::vector<double>(a.data(), a.data() + a.rows() * a.cols());
}

TEST(TiledInverse, AgreesWithLapackAroundTheTileSize) {
    // The tile of small orders, and the tile of large ones given explicitly.
    ASSERT_EQ(cholesky_tile(8191), 256);
    ASSERT_EQ(cholesky_tile(8192), 512);
    for (const int64_t b : {int64_t{0}, int64_t{512}}) {
        const int64_t tb = b > 0 ? b : cholesky_tile(1000);
        for (const int64_t n : {int64_t{1}, tb - 1, tb + 1, 3 * tb + 17}) {
            const Mat<double> a = testing::random_spd(n, 0.5, 100 + n);
            const std::vector<double> want = as_vector(testing::lapack_inverse(a));
            const Mat<double> l = testing::lapack_cholesky(a);
            double want_logdet = 0.0;
            for (int64_t i = 1; i <= n; ++i) want_logdet += std::log(l(i, i) * l(i, i));

            // Only the lower triangle is read: the upper one holds noise.
            std::vector<double> w = as_vector(a);
            for (int64_t j = 1; j < n; ++j) {
                for (int64_t i = 0; i < j; ++i) w[static_cast<size_t>(j * n + i)] = 1e30;
            }
            double logdet = 0.0;
            ASSERT_EQ(tiled_spd_inverse(n, w.data(), n, logdet, b), 0);
            EXPECT_LT(relative_difference(w, want), 1e-12) << "n " << n << " tile " << tb;
            EXPECT_NEAR(logdet, want_logdet, 1e-12 * std::fabs(want_logdet) + 1e-13) << "n " << n;
            for (int64_t j = 0; j < n; ++j) {
                for (int64_t i = 0; i < j; ++i) {
                    ASSERT_EQ(w[static_cast<size_t>(j * n + i)], w[static_cast<size_t>(i * n + j)]);
                }
            }
        }
    }
}

TEST(TiledCholesky, FactorsADiagonalBlockInsideALargerArray) {
    // The block of order n at row and column off of an array with leading dimension lda: its
    // lower triangle becomes LAPACK's factor; nothing else of the array changes.
    const int64_t b = cholesky_tile(1000), n = 2 * b + 3, off = 5, lda = n + 11;
    const Mat<double> a = testing::random_spd(n, 0.5, 7);
    const std::vector<double> want = as_vector(testing::lapack_cholesky(a));
    std::vector<double> big = random_values(lda * (n + off), 9);
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = j; i < n; ++i) {
            big[static_cast<size_t>((off + j) * lda + off + i)] = a(i + 1, j + 1);
        }
    }
    const std::vector<double> before = big;
    double* block = big.data() + off * lda + off;
    ASSERT_EQ(tiled_cholesky(n, block, lda), 0);
    double diff = 0.0;
    for (int64_t j = 0; j < n + off; ++j) {
        for (int64_t i = 0; i < lda; ++i) {
            const size_t p = static_cast<size_t>(j * lda + i);
            const bool lower_of_block = i >= off && i < off + n && j >= off && i - off >= j - off;
            if (lower_of_block) {
                diff = std::max(
                    diff, std::fabs(big[p] - want[static_cast<size_t>((j - off) * n + i - off)]));
            } else {
                ASSERT_EQ(big[p], before[p]) << "row " << i << " column " << j;
            }
        }
    }
    EXPECT_LT(diff, 1e-12);
}

TEST(TiledInverse, SameBitsAtAnyThreadCount) {
    // Large enough for a team of 8; the factor alone, with and without the pivot test, and the
    // inverse in tiles of 512 too.
    const int64_t n = 1300;
    const Mat<double> a = testing::random_spd(n, 0.5, 21);
    std::vector<std::vector<double>> first(4);
    for (const int t : {1, 2, 4, 8}) {
        std::vector<std::vector<double>> got(4, as_vector(a));
        double logdet = 0.0;
        kachman_pivots k;
        k.tol_abs = 1e-10;
        k.tol_rel = 1e-10;
        std::vector<int32_t> flags(static_cast<size_t>(n), 0);
        k.flags = flags.data();
        at_threads(t, [&] {
            EXPECT_EQ(tiled_spd_inverse(n, got[0].data(), n, logdet), 0);
            EXPECT_EQ(tiled_cholesky(n, got[1].data(), n), 0);
            EXPECT_EQ(tiled_cholesky(n, got[2].data(), n, &k), 0);
            EXPECT_EQ(tiled_spd_inverse(n, got[3].data(), n, logdet, 512), 0);
        });
        for (size_t r = 0; r < 4; ++r) {
            if (first[r].empty()) {
                first[r] = got[r];
            } else {
                EXPECT_EQ(
                    std::memcmp(got[r].data(), first[r].data(), got[r].size() * sizeof(double)), 0)
                    << "form " << r << ", " << t << " threads";
            }
        }
    }
}

// An SPD matrix whose leading minor of order k (1-based) is made not positive definite: its
// diagonal element k is lowered to what the earlier columns explain, less 1.
Mat<double> failing_at(int64_t n, int64_t k) {
    Mat<double> a = testing::random_spd(n, 0.5, 31);
    const Mat<double> l = testing::lapack_cholesky(a);
    double s = 0.0;
    for (int64_t j = 1; j < k; ++j) s += l(k, j) * l(k, j);
    a(k, k) = s - 1.0;
    return a;
}

TEST(TiledCholesky, ReportsTheFailingOrderAsLapack) {
    const int64_t b = cholesky_tile(1000), n = 2 * b + 40;
    for (const int64_t k : {int64_t{1}, int64_t{7}, b, b + 1, 2 * b + 39}) {
        const Mat<double> a = failing_at(n, k);
        Mat<double> lap = a;
        const blas_int bn = static_cast<blas_int>(n);
        blas_int info = 0;
        dpotrf_("L", &bn, lap.data(), &bn, &info, 1);
        ASSERT_EQ(info, k);
        std::vector<double> w = as_vector(a);
        EXPECT_EQ(tiled_cholesky(n, w.data(), n), k);
        w = as_vector(a);
        double logdet = 0.0;
        EXPECT_EQ(tiled_spd_inverse(n, w.data(), n, logdet), k);
        // The wrappers stop with the line and the order, as with LAPACK's status.
        reset_inverse_wrappers();
        const auto r = testing::run_captured([&] {
            w = as_vector(a);
            int32_t status = 0;
            GETINVERSE(w.data(), static_cast<int32_t>(n), status);
        });
        EXPECT_TRUE(r.stopped);
        EXPECT_EQ(r.output,
                  list_text("Matrix not positive-definte - info", static_cast<int32_t>(k)) + "\n")
            << "k " << k;
        reset_inverse_wrappers();
    }
}

TEST(TiledCholesky, PivotTestAgreesWithTheBlockedKachmanFactor) {
    // Dependent columns in the first tile, on a tile boundary and in the last tile; the
    // left-looking blocked form with the same block size is the reference.
    const int64_t b = cholesky_tile(1000), n = 2 * b + 30;
    std::vector<int> kinds(static_cast<size_t>(n), 1);
    kinds[9] = -3;                             // column 10 = columns 3 + 4
    kinds[static_cast<size_t>(b)] = -20;       // the first column of tile 2
    kinds[static_cast<size_t>(n - 2)] = -100;  // near the end
    const Mat<double> a = testing::gram_matrix(kinds, 5);
    std::vector<double> ref(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) ref[static_cast<size_t>(i)] = a(i + 1, i + 1);

    std::vector<double> w = as_vector(a);
    std::vector<int32_t> flags(static_cast<size_t>(n), 0);
    kachman_pivots k;
    k.tol_abs = 1e-8;
    k.tol_rel = 1e-8;
    k.flags = flags.data();
    EXPECT_EQ(tiled_cholesky(n, w.data(), n, &k), 0);
    EXPECT_EQ(k.replaced, 3);

    std::vector<double> want = as_vector(a);
    std::vector<int32_t> want_flags(static_cast<size_t>(n), 0);
    int32_t count = 0, info = 0;
    kachman_dense_block(static_cast<int32_t>(n), want.data(), n, 1e-8, 1e-8, count, ref.data(),
                        want_flags.data(), static_cast<int32_t>(b), kelpo_routine_table(), info);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(flags, want_flags);
    EXPECT_EQ(flags[9], -1);
    EXPECT_EQ(flags[static_cast<size_t>(b)], -1);
    EXPECT_EQ(flags[static_cast<size_t>(n - 2)], -1);
    double diff = 0.0, scale = 0.0;
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = j; i < n; ++i) {
            const size_t p = static_cast<size_t>(j * n + i);
            diff = std::max(diff, std::fabs(w[p] - want[p]));
            scale = std::max(scale, std::fabs(want[p]));
        }
    }
    EXPECT_LT(diff / scale, 1e-12);
}

// What the body of a tile team throws reaches the caller once the team's tasks are done.
TEST(TileTeam, ExceptionOfTheBodyReachesTheCaller) {
    for (const int32_t threads : {1, 4}) {
        std::atomic<int> done{0};
        const auto body = [&] {
            tile_for(8, [&](int64_t) { ++done; });
            throw std::runtime_error("after the tiles");
        };
        EXPECT_THROW(run_tile_team(threads, body), std::runtime_error);
        EXPECT_EQ(done.load(), 8) << threads;
    }
}

}  // namespace
}  // namespace quarnel
