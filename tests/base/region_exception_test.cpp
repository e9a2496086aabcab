// Exceptions thrown inside parallel regions reach the caller after the region.
#include "base/region_exception.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/runtime.h"
#include "base/stop.h"
#include "support/test_support.h"

namespace quarnel::testing {
namespace {

// Runs `threads` threads through a region of two worksharing loops over n items with a barrier
// between them, item `bad` of the first loop throwing what `raise` throws; every item goes
// through run(). Returns the items of the second loop that ran (all of them when nothing threw
// first), and rethrows after the region.
int64_t two_loops(int threads, int64_t n, int64_t bad, void (*raise)()) {
    region_exception failure;
    std::atomic<int64_t> second{0};
#pragma omp parallel num_threads(threads)
    {
#pragma omp for schedule(static)
        for (int64_t k = 0; k < n; ++k) {
            failure.run([&] {
                if (k == bad) raise();
            });
        }
#pragma omp barrier
#pragma omp for schedule(dynamic, 1)
        for (int64_t k = 0; k < n; ++k) failure.run([&] { ++second; });
    }
    failure.rethrow_if_any();
    return second.load();
}

TEST(RegionException, TheFirstExceptionOfARegionReachesTheCaller) {
    const int before = omp_max_threads();
    omp_set_threads(4);
    // (threads, the item that throws; -1: none) at 1 thread too, where the region runs serially
    // but an exception leaving it would still end the process.
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        EXPECT_EQ(two_loops(threads, 64, -1, [] {}), 64);
        EXPECT_THROW(two_loops(threads, 64, 63, [] { throw std::bad_alloc(); }), std::bad_alloc);
        try {
            two_loops(threads, 64, 0, [] { stop(1); });
            ADD_FAILURE() << "no stop";
        } catch (const stop_error& e) {
            EXPECT_EQ(e.status, 1);
        }
    }
    omp_set_threads(before);
}

// Every thread fails: one exception comes out, the one kept first.
TEST(RegionException, EveryThreadFailingGivesOneException) {
    region_exception failure;
    std::atomic<int> threw{0};
#pragma omp parallel num_threads(4)
    {
        const int t = omp_get_thread_num();
        failure.run([&] {
            ++threw;
            throw std::runtime_error("thread " + std::to_string(t));
        });
#pragma omp barrier
        // Once the region has failed, later work is skipped.
        EXPECT_TRUE(failure.failed());
        EXPECT_FALSE(failure.run([] { ADD_FAILURE() << "ran after the failure"; }));
    }
    EXPECT_GE(threw.load(), 1);
    try {
        failure.rethrow_if_any();
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("thread ", 0), 0u) << e.what();
    }
}

// An allocation that fails in a region (the way an address-space limit makes it fail) comes out
// as std::bad_alloc; after the region the same work allocates again.
TEST(RegionException, FailedAllocationOnOneThread) {
    const auto fill = [](int threads) {
        region_exception failure;
        std::vector<std::vector<double>> rows(64);
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int k = 0; k < 64; ++k) failure.run([&] { rows[k].assign(1000, 1.0); });
        failure.rethrow_if_any();
        return rows;
    };
    {
        failing_region_allocations refuse(1);
        EXPECT_THROW(fill(2), std::bad_alloc);
        EXPECT_GT(refuse.refused(), 0);
    }
    EXPECT_EQ(fill(2)[63].size(), 1000u);
}

}  // namespace
}  // namespace quarnel::testing
