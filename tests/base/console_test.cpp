// The console's copy: what a program prints also lands in its copy, bounded to the latest whole
// lines.
#include "base/console.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

TEST(ConsoleCopy, GetsWhatThePrintGetsAndKeepsTheLatestWholeLines) {
    console_capture capture;
    std::string copy;
    console_copy_to(&copy, 16);
    console_line("first");
    console_write("second ");
    console_line("line");
    EXPECT_EQ(capture.text(), "first\nsecond line\n");
    // 18 bytes passed the limit of 16: "first" went whole, nothing was cut in a line.
    EXPECT_EQ(copy, "second line\n");
    console_line("a line longer than the limit");
    EXPECT_EQ(copy, "");
    console_line("x");
    EXPECT_EQ(copy, "x\n");
    console_copy_to(nullptr);
    console_line("after");
    EXPECT_EQ(copy, "x\n");
    EXPECT_EQ(capture.text(), "first\nsecond line\na line longer than the limit\nx\nafter\n");
}

}  // namespace
}  // namespace quarnel
