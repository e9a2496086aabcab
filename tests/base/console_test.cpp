// The console's copy: what a program prints also lands in its copy, bounded to the latest whole
// lines.
#include "base/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/test_support.h"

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

// Text that a failed console (standard output open for reading only) did not take is kept within
// 2 KiB also where it has no line end, with a first line that says how much was let go: a long
// text without line ends, then the stop's reason on a line of its own. Run in a child process, as
// the console's failure stays for the rest of the process.
TEST(ConsoleUndelivered, StaysBoundedWithoutLineEndsAndSaysWhatItLeftOut) {
    const std::string dir = testing::scratch_folder("console_undelivered");
    testing::write_file(dir + "/console.txt", "");
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(p[0]);
        const int out = ::open((dir + "/console.txt").c_str(), O_RDONLY);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(99);
        console_write(std::string(5000, 'a'));
        console_flush();
        console_write(std::string(10000, 'b'));
        const std::string middle = console_undelivered();
        console_line("the reason");
        const std::string end = std::to_string(middle.size()) + "\n" + console_undelivered();
        ::write(p[1], end.data(), end.size());
        ::_exit(console_failure() == EBADF ? 0 : 98);
    }
    ::close(p[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof(buf))) > 0;) got.append(buf, n);
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::size_t nl = got.find('\n');
    ASSERT_NE(nl, std::string::npos);
    // 15000 bytes without a line end: the latest 2048 and the line that says what went.
    EXPECT_LT(std::stoul(got.substr(0, nl)), 2200u);
    // At the end: 15011 bytes in all, the latest 2048 kept, the reason whole among them.
    EXPECT_EQ(got.substr(nl + 1),
              "(the first 12963 bytes that the console did not take are left out; the latest "
              "2048 follow)\n" +
                  std::string(2037, 'b') + "the reason\n");
}

}  // namespace
}  // namespace quarnel
