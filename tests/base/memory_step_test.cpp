// The line with which a run ends when an allocation fails: the step it failed in and what that
// step was found to need, also after the exception has ended the steps on its way out.
#include "base/memory_step.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace quarnel {
namespace {

void fail_in_steps() {
    memory_step outer("the factorisation", 2);
    memory_step inner("the sparse inverse", 0, 3.0 * 1048576.0);
    throw std::bad_alloc();
}

TEST(MemoryStep, TheLineNamesTheStepAnAllocationFailedInAndItsNeed) {
    reset_memory_steps();
    EXPECT_EQ(allocation_failure_line(), "out of memory: an allocation failed");
    {
        memory_step step("the equations", 1);
        EXPECT_EQ(allocation_failure_line(),
                  "out of memory: an allocation failed in round 1: the equations");
        step.need(512.0 * 1048576.0);
        EXPECT_EQ(allocation_failure_line(),
                  "out of memory: an allocation failed in round 1: the equations; it needs 512 MB");
        note_memory_need(40.0 * 1048576.0);  // a memory check of the step that passed
        EXPECT_EQ(allocation_failure_line(),
                  "out of memory: an allocation failed in round 1: the equations; it needs 40 MB");
    }
    // The steps have ended when the exception is caught: the innermost one it left is named.
    try {
        fail_in_steps();
    } catch (const std::bad_alloc&) {
        EXPECT_EQ(allocation_failure_line(),
                  "out of memory: an allocation failed in the sparse inverse; it needs 3 MB");
    }
    // A step begun after that is the one named.
    {
        memory_step step("the solve", 3);
        EXPECT_EQ(allocation_failure_line(),
                  "out of memory: an allocation failed in round 3: the solve");
    }
    reset_memory_steps();
    EXPECT_EQ(allocation_failure_line(), "out of memory: an allocation failed");
}

}  // namespace
}  // namespace quarnel
