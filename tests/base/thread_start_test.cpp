// The stack that a new OpenMP thread needs, as the memory message of a thread that does not fit
// reckons it.
#include "base/thread_start.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace quarnel::testing {
namespace {

TEST(ThreadStart, StackOfANewThread) {
    pthread_attr_t a;
    size_t fallback = 0;
    ASSERT_EQ(pthread_getattr_default_np(&a), 0);
    pthread_attr_getstacksize(&a, &fallback);
    pthread_attr_destroy(&a);
    ASSERT_GT(fallback, 0u);
    const double d = static_cast<double>(fallback);
    // OMP_STACKSIZE as the OpenMP runtime reads it: kilobytes unless a unit follows.
    const struct {
        const char* value;
        double bytes;
    } cases[] = {{nullptr, d},
                 {"512", 512.0 * 1024},
                 {"16M", 16.0 * 1048576},
                 {" 2 g ", 2.0 * 1073741824},
                 {"100B", 100.0},
                 {"64k", 64.0 * 1024},
                 {"", d},
                 {"-4M", d},
                 {"16Q", d},
                 {"1.5M", d},
                 {"M", d}};
    for (const auto& c : cases) {
        EXPECT_EQ(thread_stack_bytes(c.value), c.bytes) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
}  // namespace quarnel::testing
