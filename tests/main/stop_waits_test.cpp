// Whole runs of both programs that wait on another party: a background job stopped on its
// terminal output, an input that is a named pipe no program writes yet, the QC log in a named
// pipe no program reads yet. Each wait is said (a terminal stop needs no word) and a stop signal
// ends the run within moments, leaving no lock file or temporary and the earlier results as they
// were. Each run is a child process; waits are bounded, so no row can hang the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/standard_streams.h"
#include "base/units.h"
#include "main/program.h"
#include "qctool/driver/qc_program.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// The inputs of a small run of each program, in the current folder: the main program's Mrode
// example, the QC tool's 60 animals by 40 markers with its pedigree and a cross-reference file.
void copy_inputs() {
    const fs::path tests = fs::path(QUARNEL_TEST_DATA).parent_path().parent_path();
    for (const char* f : {"mrode31.dat", "mrode31.ped", "mrode31.par"})
        fs::copy_file(tests / "e2e" / "mrode" / f, f, fs::copy_options::overwrite_existing);
    for (const char* f : {"geno.txt", "ped.txt"})
        fs::copy_file(tests / "qctool" / "data" / "e2e" / f, f,
                      fs::copy_options::overwrite_existing);
    std::string xref;
    for (int i = 1; i <= 60; ++i) {
        char line[32];
        std::snprintf(line, sizeof(line), "%d A%03d\n", i, i);
        xref += line;
    }
    testing::write_file("geno.txt_XrefID", xref);
}

enum class program { quarnel, brondix };

// Runs the program in this (child) process with stop signals and SIGTTOU as a shell hands them
// to a job, and ends the process with its exit status.
[[noreturn]] void run_program(program p, const std::vector<std::string>& args) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGTTOU}) ::signal(sig, SIG_DFL);
    open_standard_descriptors();
    reset_units();
    if (p == program::brondix) console_line_buffered();  // as the QC tool's main() does
    std::vector<const char*> argv = {p == program::quarnel ? "quarnel" : "brondix"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    const int argc = static_cast<int>(argv.size());
    ::_exit(p == program::quarnel ? quarnel_main(argc, argv.data())
                                  : brondix_main(argc, argv.data()));
}

const char* stop_line(program p) {
    return p == program::quarnel ? " run stopped by signal SIGTERM"
                                 : "Program halted by signal SIGTERM.";
}

// What the job control of a shell saw of a background job (the child "shell" reports it).
struct job_report {
    int stopped_by = 0;     // the signal that stopped the job first, 0 for none
    bool ended = false;     // it ended within 10 seconds of `kill %1`
    double seconds = -1.0;  // from `kill %1` to its end
    int status = -1;        // its wait status
};

// The job, in the background of a terminal with TOSTOP set (`stty tostop`): a process group of
// its own in the session of the terminal, whose leader (the "shell", a child of this process)
// waits until the job stops, then ends it as `kill %1` does (SIGTERM, then SIGCONT to the
// group) and reports. Everything the terminal shows goes to `shown`.
job_report run_background_job(program p, const std::vector<std::string>& args, std::string& shown) {
    job_report r;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return r;
    int report[2];
    if (::pipe(report) != 0) return r;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t shell = ::fork();
    if (shell == 0) {
        ::alarm(60);
        ::close(master);
        ::close(report[0]);
        termios t{};
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::tcgetattr(slave, &t) != 0)
            ::_exit(99);
        t.c_lflag |= TOSTOP;
        if (::tcsetattr(slave, TCSANOW, &t) != 0) ::_exit(99);
        const pid_t job = ::fork();
        if (job == 0) {
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDONLY);
            if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(slave, STDOUT_FILENO) < 0 ||
                ::dup2(slave, STDERR_FILENO) < 0)
                ::_exit(99);
            ::close(null);
            ::close(slave);
            ::close(report[1]);
            // Worker threads as a run has them after its first parallel step, whatever
            // OMP_NUM_THREADS says: a stop signal must reach the main thread, not a worker that
            // stops again with the job before it passes the signal on.
#pragma omp parallel num_threads(4)
            { [[maybe_unused]] volatile int here = 0; }
            run_program(p, args);
        }
        ::setpgid(job, job);
        job_report seen;
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            const pid_t w = ::waitpid(job, &status, WUNTRACED | WNOHANG);
            if (w == job && WIFSTOPPED(status)) {
                seen.stopped_by = WSTOPSIG(status);
                break;
            }
            if (w == job) break;  // it ended without stopping
            ::usleep(10000);
        }
        if (seen.stopped_by != 0) {
            ::kill(-job, SIGTERM);
            ::kill(-job, SIGCONT);
            const auto sent = clock_type::now();
            seen.ended = testing::wait_child_bounded(job, status);
            seen.seconds = seconds_since(sent);
            seen.status = status;
        } else {
            ::kill(-job, SIGKILL);
            ::waitpid(job, &status, 0);
        }
        [[maybe_unused]] const ssize_t w = ::write(report[1], &seen, sizeof(seen));
        ::_exit(0);
    }
    ::close(slave);
    ::close(report[1]);
    // The terminal's output is read as it comes, so that it never fills.
    const auto start = clock_type::now();
    bool shell_ended = false;
    for (;;) {
        pollfd q{master, POLLIN, 0};
        if (::poll(&q, 1, 100) > 0) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof(buf));
            if (n > 0) {
                shown.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (shell_ended) break;  // no side of the terminal is left
        }
        int status = 0;
        if (!shell_ended && ::waitpid(shell, &status, WNOHANG) == shell) shell_ended = true;
        if (shell_ended && (q.revents & POLLIN) == 0) break;
        if (seconds_since(start) > 40) {
            ::kill(shell, SIGKILL);
            ::waitpid(shell, &status, 0);
            break;
        }
    }
    ::close(master);
    if (::read(report[0], &r, sizeof(r)) != static_cast<ssize_t>(sizeof(r))) r = job_report{};
    ::close(report[0]);
    return r;
}

// A background job of each program, with worker threads, stopped on its first terminal output
// (SIGTTOU) ends on `kill %1` (SIGTERM, then SIGCONT) within two seconds, by the signal, the stop
// line on its terminal, its lock files gone and its earlier result kept.
//   folder: mrode31.{par,dat,ped}, geno.txt, the earlier result
TEST(StopWaits, ABackgroundJobStoppedOnTerminalOutputEndsOnKill) {
    const std::string top = testing::scratch_folder("stop_waits_terminal");
    testing::scoped_directory here(top);
    for (const program p : {program::quarnel, program::brondix}) {
        const bool q = p == program::quarnel;
        SCOPED_TRACE(q ? "quarnel" : "brondix");
        const std::string folder = q ? "quarnel" : "brondix";
        fs::create_directory(folder);
        testing::scoped_directory in(folder);
        copy_inputs();
        const std::string result = q ? "solutions" : "brondix.status";
        testing::write_file(result, "an earlier result\n");
        std::string shown;
        const job_report r =
            run_background_job(p,
                               q ? std::vector<std::string>{"mrode31.par"}
                                 : std::vector<std::string>{"--snpfile", "geno.txt"},
                               shown);
        ASSERT_EQ(r.stopped_by, SIGTTOU) << "the job did not stop on its terminal output";
        EXPECT_TRUE(r.ended) << "still running 10 seconds after kill %1";
        EXPECT_LT(r.seconds, 2.0);
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGTERM) << r.status;
        EXPECT_TRUE(has(shown, stop_line(p))) << shown;
        EXPECT_EQ(testing::read_file(result), "an earlier result\n");
        EXPECT_EQ(testing::left_behind(), "");
    }
}

// Rows: a run that waits for a program to write one of its inputs, or to read its log, each a
// named pipe that no program opens: the console names the pipe and what the run waits for, and
// SIGTERM then ends the run within two seconds, by the signal, with its stop line, its lock files
// gone and the earlier result kept.
//   folder: mrode31.{par,dat,ped}, geno.txt, geno.txt_XrefID, ped.txt, the earlier result, the
//   pipe; q.par (the Mrode parameter file naming the pipe as its data or pedigree file)
TEST(StopWaits, ANamedPipeThatNoProgramOpensIsSaidAndAStopEndsTheWait) {
    const std::string top = testing::scratch_folder("stop_waits_pipes");
    testing::scoped_directory here(top);
    const auto input = [](const std::string& name) {
        return " The input file \"" + name +
               "\" is a named pipe that no program writes yet: the run waits for a program to "
               "write it.";
    };
    const struct {
        program p;
        const char* what;
        const char* pipe;
        const char* par_line;  // the Mrode parameter file's line that the pipe replaces
        std::vector<std::string> args;
        std::string line;
    } rows[] = {
        {program::quarnel, "parameter file", "in.pipe", "", {"in.pipe"}, input("in.pipe")},
        {program::quarnel, "data file", "in.pipe", "mrode31.dat", {"q.par"}, input("in.pipe")},
        {program::quarnel, "pedigree file", "in.pipe", "mrode31.ped", {"q.par"}, input("in.pipe")},
        {program::brondix,
         "cross-reference file",
         "in.pipe",
         "",
         {"--snpfile", "geno.txt", "--xrefid", "in.pipe"},
         input("in.pipe")},
        {program::brondix,
         "pedigree file",
         "in.pipe",
         "",
         {"--snpfile", "geno.txt", "--pedfile", "in.pipe"},
         input("in.pipe")},
        {program::brondix,
         "marker list",
         "in.pipe",
         "",
         {"--snpfile", "geno.txt", "--exclude-marker-list", "in.pipe"},
         input("in.pipe")},
        {program::brondix,
         "identity-marker list",
         "in.pipe",
         "",
         {"--snpfile", "geno.txt", "--check-identity", "--fixed-markers-identity", "in.pipe"},
         input("in.pipe")},
        {program::brondix,
         "log",
         "log.pipe",
         "",
         {"--snpfile", "geno.txt", "--save-log", "log.pipe"},
         " The result file \"log.pipe\" is a named pipe that no program reads yet: the run waits "
         "for its reader."},
    };
    int n = 0;
    for (const auto& r : rows) {
        const bool q = r.p == program::quarnel;
        SCOPED_TRACE(std::string(q ? "quarnel, " : "brondix, ") + r.what);
        const std::string folder = "row" + std::to_string(++n);
        fs::create_directory(folder);
        testing::scoped_directory in(folder);
        copy_inputs();
        if (*r.par_line) {
            std::string par = testing::read_file("mrode31.par");
            const std::size_t at = par.find(std::string(r.par_line) + "\n");
            ASSERT_NE(at, std::string::npos);
            par.replace(at, std::strlen(r.par_line), r.pipe);
            testing::write_file("q.par", par);
        }
        ASSERT_EQ(::mkfifo(r.pipe, 0600), 0);
        const std::string result = q ? "solutions" : "brondix.status";
        testing::write_file(result, "an earlier result\n");
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0)
                ::_exit(99);
            run_program(r.p, r.args);
        }
        // The run says what it waits for (ten seconds at most, else the signal comes anyway).
        for (int i = 0; i < 1000 && !has(testing::read_file("out.txt"), r.line + "\n"); ++i)
            ::usleep(10000);
        ::usleep(100000);  // into the wait itself
        const std::string said = testing::read_file("out.txt");
        EXPECT_TRUE(has(said, r.line + "\n")) << said;
        ::kill(pid, SIGTERM);
        const auto sent = clock_type::now();
        int status = 0;
        const bool ended = testing::wait_child_bounded(pid, status);
        const double seconds = seconds_since(sent);
        EXPECT_TRUE(ended) << "still running 10 seconds after the signal";
        EXPECT_LT(seconds, 2.0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_TRUE(has(testing::read_file("out.txt"), std::string(stop_line(r.p)) + "\n"))
            << testing::read_file("out.txt");
        EXPECT_EQ(testing::read_file(result), "an earlier result\n");
        EXPECT_EQ(testing::left_behind(), "");
    }
}

}  // namespace
}  // namespace quarnel
