// Quadratic forms of every storage type against a dense double loop over the full symmetric
// matrix, the hand cases of upper storage, the refusals, and the threaded compressed-row form
// against its serial run.
#include "sparse/quadratic_forms.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

#include "sparse/piece_sum.h"
#include "sparse/sparsem_options.h"
#include "storage_fixtures.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

using testing::run_captured;

class QuadraticForms : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_sparsem_options();
        threads_ = omp_get_max_threads();
    }
    void TearDown() override {
        reset_sparsem_options();
        omp_set_num_threads(threads_);
    }
    int threads_ = 1;
};

Vec<double> random_vec(int32_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    Vec<double> v(n);
    for (auto& x : v) x = val(gen);
    return v;
}

// sum over i, j of x(i) A(i, j) y(j) with plain loops, and the sum of the terms' magnitudes.
double dense_form(const densem& a, const Vec<double>& x, const Vec<double>& y, double* scale) {
    double s = 0.0, m = 0.0;
    for (int i = 1; i <= a.n; ++i) {
        for (int j = 1; j <= a.n; ++j) {
            s += x(i) * a.x(i, j) * y(j);
            m += std::fabs(x(i) * a.x(i, j) * y(j));
        }
    }
    if (scale) *scale = m;
    return s;
}

TEST_F(QuadraticForms, EveryStorageAgreesWithDenseLoops) {
    omp_set_num_threads(1);
    for (int32_t n : {1, 7, 60}) {
        SCOPED_TRACE(n);
        const densem a = fixtures::random_spd(n, 4, 11 + n);
        const Vec<double> x = random_vec(n, 1), y = random_vec(n, 2);
        double scale = 0.0;
        const double want = dense_form(a, x, y, &scale);
        const auto upper = fixtures::upper_triplets(a);
        const sparse_hashm h = fixtures::hash_of(n, upper);
        const sparse_ija ija = fixtures::ija_of<int32_t>(n, upper);
        const sparse_ija8 ija8 = fixtures::ija_of<int64_t>(n, upper);
        const double tol = 1e-14 * scale;
        EXPECT_NEAR(QUADR_DENSEM(x, a, y), want, tol);
        EXPECT_NEAR(QUADR_HASHM(x, h, y), want, tol);
        run_captured([&] { EXPECT_NEAR(QUADR_IJA(x, ija, y), want, tol); });
        EXPECT_NEAR(QUADR_IJA8(x, ija8, y), want, tol);
        EXPECT_NEAR(QUADR_IJA_MV(x, ija, y), want, tol);
    }
}

TEST_F(QuadraticForms, UpperStorageHandCases) {
    omp_set_num_threads(1);
    // The identity of order 3 and x = y = (1, 2, 3): 14 everywhere.
    const densem eye = fixtures::dense_rows({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    const auto diag = fixtures::upper_triplets(eye);
    const Vec<double> v{1, 2, 3};
    EXPECT_EQ(QUADR_DENSEM(v, eye, v), 14.0);
    EXPECT_EQ(QUADR_HASHM(v, fixtures::hash_of(3, diag), v), 14.0);
    EXPECT_EQ(QUADR_IJA8(v, fixtures::ija_of<int64_t>(3, diag), v), 14.0);
    EXPECT_EQ(QUADR_IJA_MV(v, fixtures::ija_of<int32_t>(3, diag), v), 14.0);
    const auto out =
        run_captured([&] { EXPECT_EQ(QUADR_IJA(v, fixtures::ija_of<int32_t>(3, diag), v), 14.0); });
    EXPECT_EQ(out.output, "quadr_ija: OpenMP threads=  1  1         3 OMP= F\n");

    // Only (1, 2) = 1 stored: it counts for (1, 2) and (2, 1) in the sparse forms, while the
    // dense form sees one element.
    const std::vector<fixtures::triplet> one{{1, 2, 1.0}};
    const sparse_hashm h = fixtures::hash_of(2, one);
    const sparse_ija ija = fixtures::ija_of<int32_t>(2, one);
    const densem d = fixtures::dense_rows({{0, 1}, {0, 0}});
    const Vec<double> e1{1, 0}, e2{0, 1};
    for (const auto& [x, y, dense] : {std::tuple{e1, e2, 1.0}, std::tuple{e2, e1, 0.0}}) {
        EXPECT_EQ(QUADR_HASHM(x, h, y), 1.0);
        run_captured([&] { EXPECT_EQ(QUADR_IJA(x, ija, y), 1.0); });
        EXPECT_EQ(QUADR_IJA_MV(x, ija, y), 1.0);
        EXPECT_EQ(QUADR_IJA8(x, fixtures::ija_of<int64_t>(2, one), y), 1.0);
        EXPECT_EQ(QUADR_DENSEM(x, d, y), dense);
    }

    // An element below the diagonal of compressed rows changes nothing.
    const std::vector<fixtures::triplet> with_lower{{1, 1, 2.0}, {2, 1, 5.0}, {2, 2, 3.0}};
    const Vec<double> w{1, 1};
    EXPECT_EQ(QUADR_IJA8(w, fixtures::ija_of<int64_t>(2, with_lower), w), 5.0);
    EXPECT_EQ(QUADR_IJA_MV(w, fixtures::ija_of<int32_t>(2, with_lower), w), 5.0);
}

TEST_F(QuadraticForms, Refusals) {
    const auto upper = fixtures::upper_triplets(fixtures::random_spd(3, 2, 5));
    const Vec<double> ok(3, 1.0), longer(4, 1.0);
    const auto expect_stop = [](const std::function<void()>& f, const std::string& message) {
        const auto out = run_captured(f);
        EXPECT_TRUE(out.stopped);
        EXPECT_EQ(out.output, " " + message + "\n");
    };
    densem d = fixtures::random_spd(3, 2, 5);
    expect_stop([&] { QUADR_DENSEM(longer, d, ok); }, "QUADR_DENSEM: incompatible dimensions");
    expect_stop([&] { QUADR_HASHM(ok, fixtures::hash_of(3, upper), longer); },
                "QUADR_HASHM: incompatible dimensions");
    expect_stop([&] { QUADR_IJA(longer, fixtures::ija_of<int32_t>(3, upper), ok); },
                "QUADR_IJA: incompatible dimensions");
    expect_stop([&] { QUADR_IJA8(ok, fixtures::ija_of<int64_t>(3, upper), longer); },
                "QUADR_IJA: incompatible dimensions");
    expect_stop([&] { QUADR_IJA_MV(longer, fixtures::ija_of<int32_t>(3, upper), longer); },
                "QUADR_IJA: incompatible dimensions");
    // Full storage is refused before the sizes are looked at.
    expect_stop([&] { QUADR_HASHM(longer, fixtures::hash_of(3, upper, 'f'), ok); },
                "QUADR_HASHM: not yet implemented for full-stored matrix");
}

TEST_F(QuadraticForms, ThreadedRunAgreesWithSerial) {
    const int32_t n = 2000;
    const densem a = fixtures::random_spd(n, 6, 3);
    const sparse_ija ija = fixtures::ija_of<int32_t>(n, fixtures::upper_triplets(a));
    const Vec<double> x = random_vec(n, 4), y = random_vec(n, 5);
    double scale = 0.0;
    const double want = dense_form(a, x, y, &scale);
    sparsem_options.omp_limit_quadr = 1;  // every matrix goes to the threads
    double serial = 0.0, threaded = 0.0;
    omp_set_num_threads(1);
    run_captured([&] { serial = QUADR_IJA(x, ija, y); });
    omp_set_num_threads(8);
    const auto out = run_captured([&] { threaded = QUADR_IJA(x, ija, y); });
    EXPECT_EQ(out.output.substr(0, 32), "quadr_ija: OpenMP threads=  8  8");
    EXPECT_EQ(out.output.substr(out.output.size() - 8), " OMP= T\n");
    // The same bits at any thread count; the sum itself to the rounding of the terms.
    EXPECT_EQ(std::memcmp(&threaded, &serial, sizeof(double)), 0) << threaded << " " << serial;
    EXPECT_NEAR(serial, want, 1e-13 * scale);
}

// What a piece or the team's report throws reaches the caller after the region, threaded or not.
TEST(PieceSum, ExceptionInsideTheRegionReachesTheCaller) {
    for (const bool parallel : {false, true}) {
        EXPECT_THROW(piece_sum(
                         5000, parallel,
                         [](int64_t q, int64_t, int64_t) -> double {
                             if (q == 3) throw std::runtime_error("piece 3");
                             return 1.0;
                         },
                         [] {}),
                     std::runtime_error);
        EXPECT_THROW(piece_sum(
                         5000, parallel, [](int64_t, int64_t, int64_t) { return 1.0; },
                         [] { throw std::runtime_error("report"); }),
                     std::runtime_error);
        EXPECT_EQ(piece_sum(
                      5000, parallel, [](int64_t, int64_t, int64_t) { return 1.0; }, [] {}),
                  10.0);
    }
}

}  // namespace
}  // namespace quarnel
