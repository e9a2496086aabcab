// The list of temporary files and the stop handler. The handler ends the process, so each of its
// cases runs in a child process (fork) and the parent looks at what the child left: its exit
// status, its standard output, the files in its folder.
#include "base/stop_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/console.h"
#include "base/units.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::scratch_folder;

// The listed names that start with `prefix` (other tests of this process may list their own).
std::vector<std::string> listed_with(const std::string& prefix) {
    static char names[temp_list_capacity][temp_path_capacity];
    const int n = listed_temp_files(names, temp_list_capacity);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        if (std::string_view(names[i]).starts_with(prefix)) out.emplace_back(names[i]);
    }
    return out;
}

TEST(TempList, NamesStayListedUntilUnlisted) {
    const std::string p = "/nonexistent/templist_";
    ASSERT_TRUE(list_temp_file((p + "a").c_str()));
    ASSERT_TRUE(list_temp_file((p + "b").c_str()));
    ASSERT_TRUE(list_temp_file((p + "c").c_str()));
    unlist_temp_file((p + "b").c_str());
    unlist_temp_file((p + "zzz").c_str());  // never listed: nothing changes
    EXPECT_EQ(listed_with(p), (std::vector<std::string>{p + "a", p + "c"}));
    // The freed entry takes the next name.
    ASSERT_TRUE(list_temp_file((p + "d").c_str()));
    EXPECT_EQ(listed_with(p), (std::vector<std::string>{p + "a", p + "d", p + "c"}));
    // A name as long as an entry holds is refused.
    const std::string too_long = p + std::string(temp_path_capacity, 'x');
    EXPECT_FALSE(list_temp_file(too_long.c_str()));
    for (const char* s : {"a", "c", "d"}) unlist_temp_file((p + s).c_str());
    EXPECT_TRUE(listed_with(p).empty());
}

TEST(TempList, FullListRefusesUntilAnEntryIsFreed) {
    const std::string p = "/nonexistent/templist_full_";
    std::vector<std::string> names;
    while (list_temp_file((p + std::to_string(names.size())).c_str())) {
        names.push_back(p + std::to_string(names.size()));
        ASSERT_LE(names.size(), static_cast<std::size_t>(temp_list_capacity));
    }
    EXPECT_GT(names.size(), 0u);
    unlist_temp_file(names.front().c_str());
    EXPECT_TRUE(list_temp_file((p + "again").c_str()));
    unlist_temp_file((p + "again").c_str());
    for (std::size_t i = 1; i < names.size(); ++i) unlist_temp_file(names[i].c_str());
    EXPECT_TRUE(listed_with(p).empty());
}

// A temporary file that the full list cannot take is still made and used (only a stop would
// leave it behind), with a warning that names it: by both ways of making one, a result unit and
// a temporary for a writer of its own.
TEST(TempList, TemporaryThatTheFullListCannotTakeIsReported) {
    const std::string dir = scratch_folder("templist_unlisted");
    const std::string p = "/nonexistent/templist_unlisted_";
    struct fillers {
        std::vector<std::string> names;
        ~fillers() {
            for (const std::string& n : names) unlist_temp_file(n.c_str());
        }
    } full;
    while (list_temp_file((p + std::to_string(full.names.size())).c_str())) {
        full.names.push_back(p + std::to_string(full.names.size()));
        ASSERT_LE(full.names.size(), static_cast<std::size_t>(temp_list_capacity));
    }
    // Named temporaries, as on a file system without unnamed files: only those are listed.
    ::setenv("QUARNEL_TEMP_NAMED", "1", 1);
    for (const bool by_unit : {true, false}) {
        const std::string name = dir + (by_unit ? "/by_unit" : "/beside");
        const testing::stop_result r = testing::run_captured([&] {
            if (by_unit) {
                reset_units();
                open_unit(30, name, result_file_options());
                write_line(30, "complete");
                close_unit(30);
            } else {
                int err = 0;
                const std::string temp = create_temp_beside(name, err);
                if (!temp.empty()) rename_temp_into_place(temp);
            }
        });
        EXPECT_FALSE(r.stopped) << name << r.output;
        EXPECT_TRUE(fs::exists(name)) << name;
        const std::string head = " Warning: temporary file \"" + fs::canonical(dir).string() +
                                 (by_unit ? "/by_unit" : "/beside") + ".quarnel-tmp-";
        ASSERT_TRUE(r.output.starts_with(head)) << r.output;
        const std::string suffix = r.output.substr(head.size(), 6);  // the random letters
        EXPECT_EQ(r.output, head + suffix +
                                "\" is not listed for removal by a stop signal (the list of 256 "
                                "temporary files is full): a stop before it is renamed or removed "
                                "leaves it behind\n");
    }
    ::unsetenv("QUARNEL_TEMP_NAMED");
    EXPECT_TRUE(listed_with(dir).empty());
}

// Threads list and unlist names of their own, of every length, while this thread reads the list
// again and again, as the handler would: every name read is one that was listed whole.
TEST(TempList, ReaderNeverSeesAHalfWrittenName) {
    const std::string p = "/nonexistent/templist_race_";
    std::set<std::string> valid;
    // Names of different lengths and letters, so that a copy mixing two of them is neither.
    auto name_of = [&](int t, int k) {
        return p + std::to_string(t) + "_" + std::to_string(k) + "_" +
               std::string(1 + (k * 37 + t * 11) % 300, static_cast<char>('a' + k % 26));
    };
    constexpr int threads = 4, names = 40;
    for (int t = 0; t < threads; ++t) {
        for (int k = 0; k < names; ++k) valid.insert(name_of(t, k));
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                for (int k = 0; k < names; ++k) list_temp_file(name_of(t, k).c_str());
                for (int k = 0; k < names; ++k) unlist_temp_file(name_of(t, k).c_str());
            }
        });
    }
    std::thread watcher([&] {
        for (auto& w : workers) w.join();
        done = true;
    });
    int reads = 0;
    std::string torn;
    while (!done.load()) {
        for (const std::string& n : listed_with(p)) {
            if (torn.empty() && !valid.count(n)) torn = n;
        }
        ++reads;
    }
    watcher.join();
    EXPECT_EQ(torn, "") << "a name never listed";
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(listed_with(p).empty());
}

struct child_end {
    bool signalled = false;
    int code = -1;  // the signal, or the exit status
    std::string out;
};

// Runs `body` in a child process whose standard output is kept; the child ends by the stop
// handler, or with exit status 0 after `body`.
child_end run_child(const std::function<void()>& body) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(p[1], STDOUT_FILENO);
        ::close(p[0]);
        body();
        ::_exit(0);
    }
    ::close(p[1]);
    child_end end;
    char buf[512];
    for (ssize_t n; (n = ::read(p[0], buf, sizeof(buf))) > 0;) end.out.append(buf, n);
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.signalled = WIFSIGNALED(status);
    end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    return end;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Each stop signal: the result file being written (a unit) and a file written outside the units
// are removed, the earlier result stays, the line goes to the console and to the end of the
// log, and the process ends by the signal.
TEST(StopSignal, RemovesTemporaryFilesWritesTheLineAndEndsBySignal) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        const std::string dir = scratch_folder("stop_signal_" + std::to_string(sig));
        testing::write_file(dir + "/result", "earlier\n");
        const child_end end = run_child([&] {
            ::signal(sig, SIG_DFL);      // as a program started from a terminal finds it
            const rlimit no_core{0, 0};  // SIGQUIT's default action would write a core file
            ::setrlimit(RLIMIT_CORE, &no_core);
            install_stop_signals("run stopped by ", "!");
            reset_units();
            open_unit(40, dir + "/log", open_options{file_status::replace});
            stop_line_to_unit(40);
            write_line(40, "first line");
            flush_unit(40);
            open_unit(30, dir + "/result", result_file_options());
            write_line(30, "half");
            flush_unit(30);
            int err = 0;
            create_temp_beside(dir + "/other", err);
            ::raise(sig);
        });
        const std::string name = sig == SIGTERM  ? "SIGTERM"
                                 : sig == SIGINT ? "SIGINT"
                                 : sig == SIGHUP ? "SIGHUP"
                                                 : "SIGQUIT";
        EXPECT_TRUE(end.signalled) << name;
        EXPECT_EQ(end.code, sig);
        EXPECT_EQ(end.out, "run stopped by " + name + "!\n");
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"log", "result"})) << name;
        EXPECT_EQ(read_file(dir + "/result"), "earlier\n");
        EXPECT_EQ(read_file(dir + "/log"), "first line\nrun stopped by " + name + "!\n");
    }
}

// A pipe of the smallest size, full, whose reader never reads; `non_blocking` sets the mode of
// its writing end, which a process given that end shares.
struct full_pipe {
    int read = -1;
    int write = -1;
    std::size_t filled = 0;  // the bytes it holds
};

full_pipe make_full_pipe(bool non_blocking) {
    int p[2];
    EXPECT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(p[1], F_GETFL);
    ::fcntl(p[1], F_SETFL, flags | O_NONBLOCK);
    const char byte = 'x';
    std::size_t filled = 0;
    while (::write(p[1], &byte, 1) == 1) ++filled;
    if (!non_blocking) ::fcntl(p[1], F_SETFL, flags);
    return {p[0], p[1], filled};
}

// What the pipe holds beyond its `skip` first bytes (read without waiting).
std::string pipe_rest(int fd, std::size_t skip) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof(buf))) > 0;) got.append(buf, n);
    return got.size() > skip ? got.substr(skip) : std::string();
}

// The stop line with the console a pipe that has room or a full one that nobody reads (in
// blocking and in non-blocking mode), and standard error a file or that same pipe: the process
// ends by the signal within moments whatever the console; the line reaches the console where it
// has room, else standard error, never both, and the log always.
TEST(StopSignal, EndsWithinMomentsWhateverTheConsole) {
    const struct {
        const char* console;  // "room", "full", "full, non-blocking"
        bool err_is_console;
    } rows[] = {{"room", false},
                {"room", true},
                {"full", false},
                {"full", true},
                {"full, non-blocking", false},
                {"full, non-blocking", true}};
    const std::string line = "stopped by SIGTERM!\n";
    int n = 0;
    for (const auto& r : rows) {
        const std::string row = std::string(r.console) + (r.err_is_console ? ", 2>&1" : "");
        SCOPED_TRACE(row);
        const std::string dir = scratch_folder("stop_console_" + std::to_string(++n));
        const bool full = std::string_view(r.console).starts_with("full");
        full_pipe console{};
        if (full) {
            console = make_full_pipe(std::string_view(r.console).ends_with("non-blocking"));
        } else {
            int p[2];
            ASSERT_EQ(::pipe(p), 0);
            console = {p[0], p[1], 0};
        }
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            ::dup2(console.write, STDOUT_FILENO);
            const int err = r.err_is_console ? console.write
                                             : ::open((dir + "/err").c_str(),
                                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, STDERR_FILENO);
            ::signal(SIGTERM, SIG_DFL);  // as a program started from a terminal finds it
            install_stop_signals("stopped by ", "!");
            reset_units();
            open_unit(40, dir + "/log", open_options{file_status::replace});
            stop_line_to_unit(40);
            write_line(40, "first line");
            flush_unit(40);
            ::raise(SIGTERM);
            ::_exit(0);
        }
        ::close(console.write);
        int status = 0;
        const bool ended = testing::wait_child_bounded(pid, status);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(ended) << "still running after 10 seconds";
        EXPECT_LT(seconds, 2.0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        const std::string on_console = pipe_rest(console.read, console.filled);
        ::close(console.read);
        EXPECT_EQ(on_console, full ? "" : line);
        if (!r.err_is_console) {
            EXPECT_EQ(read_file(dir + "/err"), full ? line : "");
        }
        EXPECT_EQ(read_file(dir + "/log"), "first line\n" + line);
    }
}

void end_with_9(int) { ::_exit(9); }

// A signal ignored by whoever started the program (nohup) stays ignored, and one that a host
// process handles stays its own.
TEST(StopSignal, SignalNotLeftToItsDefaultStaysAsItWas) {
    struct row {
        int sig;
        void (*before)(int);
        int status;  // exit status of the child
    };
    for (const row r : {row{SIGHUP, SIG_IGN, 7}, row{SIGTERM, end_with_9, 9}}) {
        const child_end end = run_child([&] {
            ::signal(r.sig, r.before);
            install_stop_signals("run stopped by ", "");
            ::raise(r.sig);
            ::_exit(7);
        });
        EXPECT_FALSE(end.signalled) << r.sig;
        EXPECT_EQ(end.code, r.status);
        EXPECT_EQ(end.out, "");
    }
}

// A signal that comes while a file is made and not yet listed waits for the listing: the file
// is removed. The signal is sent to the process (the main thread holds it, and the worker, as
// every thread the process makes, started with it blocked), or `from_worker` by a worker that
// unblocked it to itself; the worker passes it on to the main thread instead of cleaning up
// while the main thread is half way.
TEST(StopSignal, FileMadeUnderAHoldIsRemoved) {
    for (const bool from_worker : {false, true}) {
        const std::string dir =
            scratch_folder(std::string("stop_hold_") + (from_worker ? "w" : "m"));
        const std::string name = dir + "/made";
        const child_end end = run_child([&] {
            install_stop_signals("stopped by ", "");
            // The worker starts before the hold: a thread started under it would inherit the
            // held signals.
            std::atomic<int> step{0};
            std::thread worker([&] {
                while (step.load() == 0) ::usleep(100);
                if (from_worker) {
                    sigset_t term;
                    sigemptyset(&term);
                    sigaddset(&term, SIGTERM);
                    ::pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
                    ::raise(SIGTERM);
                }
                step = 2;
            });
            {
                const temp_creation_hold hold;
                testing::write_file(name, "x");
                if (!from_worker) ::kill(::getpid(), SIGTERM);
                step = 1;
                while (step.load() != 2) ::usleep(100);
                ::usleep(20000);
                list_temp_file(name.c_str());
            }
            worker.join();
        });
        EXPECT_TRUE(end.signalled) << from_worker;
        EXPECT_EQ(end.code, SIGTERM);
        EXPECT_EQ(end.out, "stopped by SIGTERM\n");
        EXPECT_FALSE(fs::exists(name)) << from_worker;
    }
}

// A console that would make the run wait (a full pipe that nobody reads) is not written while the
// stop signals are held: the line written under a hold waits in the console's buffer, so that a
// stop signal sent during the hold ends the run as soon as the hold ends, with its line on
// standard error, instead of waiting in that write for good with the signal held.
TEST(StopSignal, AConsoleThatTakesNothingNeverKeepsAHeldSignalWaiting) {
    int full[2], err[2];
    ASSERT_EQ(::pipe(full), 0);
    ASSERT_EQ(::pipe(err), 0);
    ::fcntl(full[1], F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(full[1], F_GETFL);
    ::fcntl(full[1], F_SETFL, flags | O_NONBLOCK);
    while (::write(full[1], "x", 1) == 1) {
    }
    ::fcntl(full[1], F_SETFL, flags);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(30);
        if (::dup2(full[1], STDOUT_FILENO) < 0 || ::dup2(err[1], STDERR_FILENO) < 0) ::_exit(99);
        ::signal(SIGTERM, SIG_DFL);
        install_stop_signals("stopped by ", "");
        console_line_buffered();  // each line goes out as it ends, as in both programs
        {
            const temp_creation_hold hold;
            console_line("a line written under the hold");
            ::kill(::getpid(), SIGTERM);
        }
        ::_exit(0);
    }
    ::close(full[1]);
    ::close(err[1]);
    int status = 0;
    const bool ended = testing::wait_child_bounded(pid, status);
    EXPECT_TRUE(ended) << "still running 10 seconds after the signal";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::string said;
    char buf[256];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof(buf))) > 0;) said.append(buf, n);
    EXPECT_EQ(said, "stopped by SIGTERM\n");
    ::close(full[0]);
    ::close(err[0]);
}

}  // namespace
}  // namespace quarnel
