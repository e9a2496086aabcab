// The outputs a QC run holds back to its end take their names together: a stop signal that comes
// while they are renamed ends the run only after the last rename. The signal's handler ends the
// process, so the run is a child process (fork), and the parent sends the signal as soon as the
// first output has its name (inotify) and then looks at what the child left.
#include "qctool/driver/qc_outputs.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "base/stop_signals.h"
#include "base/units.h"
#include "qctool/driver/qc_state.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

TEST(QcOutputs, StopSignalDuringTheRenamesTakesEffectAfterTheLast) {
    testing::scoped_directory here(testing::scratch_folder("qc_outputs_signal"));
    // Each unit is synced again as it takes its name, so the renames take a while.
    constexpr int files = 40;
    const auto name = [](int i) { return "out" + std::to_string(i); };
    for (int i = 0; i < files; ++i) testing::write_file(name(i), "earlier\n");
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, ".", IN_MOVED_TO), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(watch);
        install_stop_signals("halted by ", ".");
        qc_state s = qc_default_state();
        for (int i = 0; i < files; ++i) {
            int iostat = 0;
            const int32_t unit = qc_open_output(name(i), &iostat);
            if (unit < 0) ::_exit(2);
            write_line(unit, "new");
            qc_hold_output(s, unit);
        }
        qc_commit_outputs(s);
        ::_exit(0);
    }
    // The first name given: the signal comes while the others are still being renamed.
    alignas(inotify_event) char event[sizeof(inotify_event) + 256];
    const bool renamed = ::read(watch, event, sizeof(event)) > 0;
    ::kill(pid, SIGTERM);
    ::close(watch);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(renamed);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "no unit for an output";
    // Ended by the signal (or done before it came), with every output new.
    EXPECT_TRUE(WIFSIGNALED(status) ? WTERMSIG(status) == SIGTERM : WEXITSTATUS(status) == 0);
    int fresh = 0;
    for (int i = 0; i < files; ++i) fresh += testing::read_file(name(i)) == "new\n";
    EXPECT_EQ(fresh, files) << "the run stopped with " << fresh << " of " << files
                            << " outputs renamed";
}

}  // namespace
}  // namespace quarnel
