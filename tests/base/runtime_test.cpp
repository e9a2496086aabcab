// The room the process has: an address-space limit less the space it maps already.
#include "base/runtime.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(Runtime, MemoryRoomUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#endif
    const memory_room before = process_memory_room();
    EXPECT_GT(before.machine, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    if (old.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "an address-space limit is set already";
    // A limit 256 MB above what the process maps now leaves about 256 MB.
    const double slack = 256.0 * 1048576.0;
    double mapped = 0;
    {
        rlimit probe = old;
        probe.rlim_cur = static_cast<rlim_t>(1) << 60;
        ASSERT_EQ(setrlimit(RLIMIT_AS, &probe), 0);
        mapped = static_cast<double>(probe.rlim_cur) - process_memory_room().address;
    }
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(mapped + slack);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const memory_room room = process_memory_room();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    EXPECT_TRUE(room.address_limited);
    EXPECT_GT(room.address, 0.5 * slack);
    EXPECT_LE(room.address, slack);
    EXPECT_FALSE(before.address_limited);
}

// The limit of a control group is the smallest along its path (a parent's limit holds for its
// children); "max" and v1's near-2^63 mean none. The hierarchy is found by the mount table.
TEST(Runtime, ControlGroupLimitAlongThePath) {
    const std::string root = testing::scratch_folder("runtime_cgroup");
    const auto put = [&](const std::string& file, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(root + file).parent_path());
        testing::write_file(root + file, text);
    };
    // v2: the job's folder allows 1 GiB, its parent 2 GiB, the step itself has no limit.
    put("/sys/fs/cgroup/job/memory.max", "1073741824\n");
    put("/sys/fs/cgroup/memory.max", "2147483648\n");
    put("/sys/fs/cgroup/job/step/memory.max", "max\n");
    const std::string v2_mounts =
        "25 1 0:22 / /proc rw - proc proc rw\n"
        "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
    EXPECT_EQ(control_group_memory_limit("0::/job/step\n", v2_mounts, root), 1073741824.0);
    EXPECT_EQ(control_group_memory_limit("0::/other\n", v2_mounts, root), 2147483648.0);
    // v1: the memory controller's own hierarchy; the other controllers do not count.
    put("/cg/memory/batch/memory.limit_in_bytes", "536870912\n");
    put("/cg/memory/memory.limit_in_bytes", "9223372036854771712\n");
    put("/cg/cpu/batch/memory.limit_in_bytes", "1024\n");
    const std::string v1_mounts =
        "35 31 0:32 / /cg/memory rw,relatime - cgroup cgroup rw,memory\n"
        "32 31 0:29 / /cg/cpu rw,relatime - cgroup cgroup rw,cpu\n";
    EXPECT_EQ(control_group_memory_limit("5:cpu:/batch\n4:memory:/batch\n", v1_mounts, root),
              536870912.0);
    EXPECT_EQ(control_group_memory_limit("4:memory:/\n", v1_mounts, root), 0.0);
    EXPECT_EQ(control_group_memory_limit("0::/job\n", v1_mounts, root), 0.0);  // no cgroup2 mount
}

}  // namespace
}  // namespace quarnel
