// The library threads of the dense wrappers: a call too small to pay a second thread runs on
// one, so its bits are those of one thread at any OpenMP count, and the caller's counts (the
// library's and OpenMP's) are back after it; the count chosen by work and the guard that sets it.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dense/blas_lapack.h"
#include "dense/tile_team.h"
#include "dense/timed_blas.h"
#include "dense/timed_lapack.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

// rows x cols centred codes 0, 1, 2 of one frequency per column: genotypes as the set-up
// prepares them.
std::vector<double> genotypes(int32_t rows, int32_t cols, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> z(static_cast<size_t>(rows) * cols);
    for (int32_t j = 0; j < cols; ++j) {
        const double p = 0.05 + 0.9 * u(rng);
        for (int32_t i = 0; i < rows; ++i) {
            const double x = u(rng);
            const double g = x < (1 - p) * (1 - p) ? 0.0 : (x < 1 - p * p ? 1.0 : 2.0);
            z[static_cast<size_t>(j) * rows + i] = g - 2 * p;
        }
    }
    return z;
}

// Z Z' / cols + I of order n (both triangles): symmetric positive definite.
std::vector<double> relationship(int32_t n) {
    const std::vector<double> z = genotypes(n, n, 5);
    std::vector<double> g(static_cast<size_t>(n) * n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < n; ++i) {
            double s = 0.0;
            for (int32_t k = 0; k < n; ++k) {
                s += z[static_cast<size_t>(k) * n + i] * z[static_cast<size_t>(k) * n + j];
            }
            g[static_cast<size_t>(j) * n + i] = s / n + (i == j ? 1.0 : 0.0);
        }
    }
    return g;
}

TEST(BlasThreads, SmallCallsGiveOneThreadsBitsAndLeaveTheCallersCount) {
    // Orders of the genomic set-up's small steps, each of whose library-threaded forms adds in
    // another order than its one-thread form.
    const std::vector<double> z = genotypes(100, 500, 3), g300 = relationship(300);
    const std::vector<double> g200(g300.begin(), g300.begin() + 200 * 300);  // 200 x 300 block
    struct call {
        const char* name;
        std::function<std::vector<double>()> run;
    };
    const std::vector<call> calls = {
        {"singular values of a 100 x 500 Z",
         [&] {
             std::vector<double> a = z, s(100), dummy(1);
             int32_t info = -1;
             INTERFACE_LAPACK_DGESVD('N', 'N', 100, 500, a.data(), 100, s.data(), dummy.data(), 1,
                                     dummy.data(), 1, info);
             return s;
         }},
        {"eigenvalues of order 300",
         [&] {
             std::vector<double> a = g300, w(300);
             int32_t info = -1;
             INTERFACE_LAPACK_DSYEV('N', 'L', 300, a.data(), 300, w.data(), info);
             return w;
         }},
        {"eigenvectors of order 200",
         [&] {
             std::vector<double> a(200 * 200), w(200);
             for (int j = 0; j < 200; ++j) {
                 for (int i = 0; i < 200; ++i) a[j * 200 + i] = g300[j * 300 + i];
             }
             MYEIGEN(a.data(), w.data(), 200);
             a.insert(a.end(), w.begin(), w.end());
             return a;
         }},
        {"product of order 200",
         [&] {
             std::vector<double> c(200 * 200, 0.0);
             INTERFACE_BLAS_DGEMM('N', 'T', 200, 200, 300, 1.0, g200.data(), 200, g200.data(), 200,
                                  0.0, c.data(), 200);
             return c;
         }},
        {"symmetric matrix times a vector, order 300",
         [&] {
             std::vector<double> y(300);
             MYMULTSYMM(g300.data(), z.data(), 300, y.data(), 0);
             return y;
         }},
    };
    const int caller = omp_get_max_threads(), caller_library = openblas_get_num_threads();
    for (const call& c : calls) {
        std::vector<double> one;
        for (int t : {1, 2, 4, 8}) {
            // The library's own count unlike OpenMP's, as the pthreads build of the library
            // keeps it (the OpenMP build takes OpenMP's at its next call).
            const int library = 9 - t;
            openblas_set_num_threads(library);
            omp_set_num_threads(t);
            std::vector<double> got;
            const auto r = testing::run_captured([&] { got = c.run(); });
            EXPECT_FALSE(r.stopped) << c.name;
            EXPECT_EQ(omp_get_max_threads(), t) << c.name << " changed the caller's count";
            EXPECT_EQ(openblas_get_num_threads(), library)
                << c.name << " changed the library's count at " << t << " threads";
            if (t == 1) {
                one = got;
                continue;
            }
            ASSERT_EQ(got.size(), one.size());
            EXPECT_EQ(std::memcmp(got.data(), one.data(), got.size() * sizeof(double)), 0)
                << c.name << ": other bits at " << t << " threads";
        }
    }
    openblas_set_num_threads(caller_library);
    omp_set_num_threads(caller);
}

TEST(BlasThreads, CountByWorkAndTheGuardThatSetsIt) {
    const int caller = omp_get_max_threads();
    omp_set_num_threads(8);
    const double grain = level3_grain;
    struct row {
        double work;
        int32_t threads;
    };
    for (const row& r : {row{0.0, 1}, row{0.5 * grain, 1}, row{grain, 1}, row{3.5 * grain, 3},
                         row{8.0 * grain, 8}, row{1000.0 * grain, 8}}) {
        EXPECT_EQ(blas_call_threads(r.work, grain), r.threads) << r.work / grain << " grains";
    }
    const int caller_library = openblas_get_num_threads();
    openblas_set_num_threads(8);
    // The library's count under the guards; OpenMP's follows it in the OpenMP build only.
    {
        const blas_thread_count guard(3);
        EXPECT_EQ(openblas_get_num_threads(), 3);
        {
            const blas_one_thread inner;
            EXPECT_EQ(openblas_get_num_threads(), 1);
        }
        EXPECT_EQ(openblas_get_num_threads(), 3);
    }
    EXPECT_EQ(omp_get_max_threads(), 8);
    EXPECT_EQ(openblas_get_num_threads(), 8);
    // The library's count apart from OpenMP's (the pthreads build): the guard sets the library's
    // even when OpenMP's is already the one wanted, and puts back each as it was.
    struct counts {
        int library, team, want;
    };
    for (const counts& k : {counts{4, 1, 1}, counts{1, 4, 4}, counts{2, 6, 3}, counts{6, 2, 1}}) {
        openblas_set_num_threads(k.library);
        omp_set_num_threads(k.team);
        {
            const blas_thread_count guard(k.want);
            EXPECT_EQ(openblas_get_num_threads(), k.want) << k.library << " " << k.team;
        }
        EXPECT_EQ(openblas_get_num_threads(), k.library) << k.library << " " << k.team;
        EXPECT_EQ(omp_get_max_threads(), k.team) << k.library << " " << k.team;
    }
    openblas_set_num_threads(caller_library);
    omp_set_num_threads(8);
    // Inside a region the library runs one thread whatever the count: nothing to set.
    int inside = 0, count_inside = 0;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        {
            const int before = omp_get_max_threads();
            inside = blas_call_threads(1000.0 * grain, grain);
            const blas_thread_count guard(5);
            count_inside = omp_get_max_threads() - before;
        }
    }
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(count_inside, 0);
    omp_set_num_threads(caller);
}

}  // namespace
}  // namespace quarnel
