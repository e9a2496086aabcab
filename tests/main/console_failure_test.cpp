// Whole runs of both programs whose console fails: a reader that leaves once the results are in
// place or before, a full device, a descriptor open for reading only, a terminal gone. Each says
// on standard error (the QC tool in its log too) that its console failed, why, and whether its
// results are the new complete ones or the earlier ones, and ends with a status other than 0.
// And the run's own output as a result: a pipe in non-blocking mode read slowly takes every byte,
// and so does the QC tool's gzip clean file. Each run is a child process (a lost reader ends it
// at once), its standard error in a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/result_commit.h"
#include "base/result_place.h"
#include "base/standard_streams.h"
#include "base/units.h"
#include "genotypes/gzip/zlib_interface.h"
#include "main/program.h"
#include "qctool/driver/qc_program.h"
#include "support/test_support.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// The child's own copy of the only reader of its console pipe: the seams close it where a row's
// reader leaves, at the opening of one result or after the rename that gives one its name.
int reader = -1;
const char* leave_at_open = "";
const char* leave_after_rename = "";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char* last_part(const char* name) {
    const char* slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

void reader_leaves() {
    if (reader >= 0) ::close(reader);
    reader = -1;
}

void leave_at(const char* name) {
    if (std::strcmp(last_part(name), leave_at_open) == 0) reader_leaves();
}

// The result whose rename into place fails (EPERM, as another user's link put there makes it
// fail), the reader leaving at that moment: the QC tool then puts its earlier set back.
const char* fail_rename = "";

int rename_then_leave(int olddir, const char* old, int newdir, const char* name, unsigned flags) {
    if (std::strcmp(last_part(name), fail_rename) == 0) {
        fail_rename = "";  // the renames that put the set back go through
        reader_leaves();
        errno = EPERM;
        return -1;
    }
    const int r = ::renameat2(olddir, old, newdir, name, flags);
    if (r == 0 && std::strcmp(last_part(name), leave_after_rename) == 0) reader_leaves();
    return r;
}

enum class program { quarnel, brondix };

// The inputs of a small run of each program, copied into the current folder: the main
// program's Mrode example, the QC tool's 60 animals by 40 markers (also as gzip) and pedigree.
void copy_inputs() {
    const fs::path tests = fs::path(QUARNEL_TEST_DATA).parent_path().parent_path();
    for (const char* f : {"mrode31.dat", "mrode31.ped", "mrode31.par"})
        fs::copy_file(tests / "e2e" / "mrode" / f, f, fs::copy_options::overwrite_existing);
    const std::string geno = testing::read_file(tests / "qctool" / "data" / "e2e" / "geno.txt");
    testing::write_file("g.txt", geno);
    gz_handle gz = zlib_gzopen("g.txt.gz", "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(zlib_gzwrite(gz, geno.data(), static_cast<int32_t>(geno.size())),
              static_cast<int32_t>(geno.size()));
    ASSERT_EQ(zlib_gzclose(gz), 0);
}

int run_program(program p, const char* input) {
    reset_units();
    if (p == program::quarnel) {
        const char* argv[] = {"quarnel", input};
        return quarnel_main(2, argv);
    }
    console_line_buffered();  // as the QC tool's main() does
    const char* argv[] = {"brondix", "--snpfile", input, "--save-clean"};
    return brondix_main(4, argv);
}

struct child_end {
    int status = -1;  // the exit status, or minus the signal that ended it
    std::string err;  // its standard error
};

// Runs the program on `input` in a child process whose standard output `console` makes
// (false when it cannot), with the seams set, standard error in "err.txt"; `meanwhile` runs in
// this process while the child does.
child_end run_in_child(program p, const char* input, const std::function<bool()>& console,
                       const std::function<void()>& meanwhile = {}) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);
        const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || !console()) ::_exit(99);
        open_standard_descriptors();  // as the programs start: SIGPIPE ignored
        result_open_seam = leave_at;
        result_rename_seam = rename_then_leave;
        ::_exit(run_program(p, input));
    }
    if (meanwhile) meanwhile();
    child_end end;
    int status = 0;
    ::waitpid(pid, &status, 0);
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    end.err = testing::read_file("err.txt");
    return end;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// Rows: the program, how its console fails, where its reader leaves (a result opened, renamed
// into place, or whose rename fails so that the QC tool puts its earlier set back), the first line
// of its standard error, and whether the run's results are the new ones. Every run has earlier
// results at the names of its results ("solutions", the QC tool's whole set); a row with `input`
// "missing" stops on its input after its console failed, and its standard error goes on with the
// stop's own line.
//   folder: mrode31.{par,dat,ped}, g.txt, g.txt.gz, the earlier results
TEST(ConsoleFailure, EachFailureIsSaidWithWhatItLeavesOfTheResults) {
    const std::string top = testing::scratch_folder("console_failure");
    testing::scoped_directory here(top);
    const bool device = ::mknod("full.try", S_IFCHR | 0666, ::makedev(1, 7)) == 0;
    ::unlink("full.try");
    const std::string q_lost = " run stopped: the console (standard output) has lost its reader";
    const std::string q_in_place = " after the run's results were complete and in place";
    const std::string b_lost = "Program halted: the console (standard output) has lost its reader";
    const std::string complete = "; the run's results are complete and in place";
    const std::string stopped =
        "; the run stopped with exit status 1 before its results were complete: those it had not "
        "yet written are the earlier ones";
    const std::string q_failed = " the console (standard output) failed: ";
    const std::string b_failed = "The console (standard output) failed: ";
    const std::string full = std::strerror(ENOSPC);
    const struct {
        program p;
        const char* console;  // "pipe", "full", "read-only", "terminal"
        const char* open;     // the pipe's reader leaves at this result's opening
        const char* rename;   // or after this result's rename into place
        const char* fails;    // or at the failed rename of this result
        const char* input;
        std::string line;
        bool new_results;
    } rows[] = {
        {program::quarnel, "pipe", "", "solutions", "", "mrode31.par", q_lost + q_in_place, true},
        {program::quarnel, "pipe", "tornixe.ord", "", "", "mrode31.par", q_lost, false},
        {program::brondix, "pipe", "", "brondix.status", "", "g.txt", b_lost + q_in_place + ".",
         true},
        {program::brondix, "pipe", "brondix.status", "", "", "g.txt", b_lost + ".", false},
        {program::brondix, "pipe", "", "", "brondix.status", "g.txt", b_lost + ".", false},
        {program::quarnel, "full", "", "", "", "mrode31.par", q_failed + full + complete, true},
        {program::brondix, "full", "", "", "", "g.txt", b_failed + full + complete + ".", true},
        {program::quarnel, "full", "", "", "", "missing", q_failed + full + stopped, false},
        {program::brondix, "full", "", "", "", "missing", b_failed + full + stopped + ".", false},
        {program::quarnel, "read-only", "", "", "", "mrode31.par",
         q_failed + std::strerror(EBADF) + complete, true},
        {program::brondix, "read-only", "", "", "", "g.txt",
         b_failed + std::strerror(EBADF) + complete + ".", true},
        {program::quarnel, "terminal", "", "", "", "mrode31.par",
         q_failed + std::strerror(EIO) + complete, true},
        {program::brondix, "terminal", "", "", "", "g.txt",
         b_failed + std::strerror(EIO) + complete + ".", true},
    };
    int n = 0;
    for (const auto& r : rows) {
        const std::string row = std::string(r.p == program::quarnel ? "quarnel" : "brondix") +
                                ", console " + r.console + (*r.open ? ", leaves at " : "") +
                                r.open + (*r.rename ? ", leaves after " : "") + r.rename +
                                (*r.fails ? ", leaves as the rename fails of " : "") + r.fails +
                                ", input " + r.input;
        SCOPED_TRACE(row);
        if (std::strcmp(r.console, "full") == 0 && !device) {
            std::printf("SKIPPED: %s (no private device can be made here)\n", row.c_str());
            continue;
        }
        const std::string folder = "row" + std::to_string(++n);
        fs::create_directory(folder);
        testing::scoped_directory in(folder);
        copy_inputs();
        // The earlier run's results: its whole set for the QC tool.
        const std::vector<std::string> results =
            r.p == program::quarnel
                ? std::vector<std::string>{"solutions"}
                : std::vector<std::string>{"g.txt_clean", "g.txt_SNPs_removed",
                                           "g.txt_Animals_removed", "freqdata.count.after.clean",
                                           "brondix.status"};
        for (const std::string& name : results) testing::write_file(name, "an earlier result\n");
        leave_at_open = r.open;
        leave_after_rename = r.rename;
        fail_rename = r.fails;
        int ends[2] = {-1, -1};
        int terminal = -1;
        std::string slave;
        if (std::strcmp(r.console, "pipe") == 0) {
            ASSERT_EQ(::pipe(ends), 0);
        } else if (std::strcmp(r.console, "full") == 0) {
            ASSERT_EQ(::mknod("full", S_IFCHR | 0666, ::makedev(1, 7)), 0);
        } else if (std::strcmp(r.console, "read-only") == 0) {
            testing::write_file("console.txt", "");
        } else {
            // A private terminal whose other side has gone: a write there fails with EIO.
            terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(terminal, 0);
            ASSERT_EQ(::grantpt(terminal), 0);
            ASSERT_EQ(::unlockpt(terminal), 0);
            slave = ::ptsname(terminal);
        }
        const child_end end = run_in_child(
            r.p, r.input,
            [&] {
                int out = -1;
                if (ends[1] >= 0) {
                    out = ends[1];
                    reader = ends[0];
                } else if (std::strcmp(r.console, "full") == 0) {
                    out = ::open("full", O_WRONLY);
                } else if (std::strcmp(r.console, "read-only") == 0) {
                    out = ::open("console.txt", O_RDONLY);
                } else {
                    out = ::open(slave.c_str(), O_WRONLY | O_NOCTTY);
                    ::close(terminal);
                }
                return out >= 0 && ::dup2(out, STDOUT_FILENO) >= 0 && ::close(out) == 0;
            },
            [&] {
                // The child holds the only reader, and the terminal's only other side.
                if (ends[0] >= 0) ::close(ends[0]);
                if (ends[1] >= 0) ::close(ends[1]);
                if (terminal >= 0) ::close(terminal);
            });
        EXPECT_EQ(end.status, 1) << end.err;
        EXPECT_EQ(first_line(end.err), r.line) << end.err;
        if (std::strcmp(r.input, "missing") == 0) {
            EXPECT_TRUE(has(end.err, "missing")) << "the stop's own line:\n" << end.err;
        }
        for (const std::string& name : results) {
            const std::string now = testing::read_file(name);
            if (r.new_results) {
                EXPECT_NE(now, "an earlier result\n") << name;
            } else {
                EXPECT_EQ(now, "an earlier result\n") << name;
            }
        }
        EXPECT_EQ(testing::left_behind(), "");
        if (r.p == program::brondix) {
            const std::string log = testing::read_file("brondix.log");
            EXPECT_TRUE(has(log, r.line + "\n")) << log;
            EXPECT_EQ(last_line(log).rfind("Stopped with exit status 1 on ", 0), 0u) << log;
        }
    }
}

// A pipe of the smallest size, full, whose reader never reads; `non_blocking` sets the mode of
// its writing end, which the child given that end shares.
void make_full_pipe(int ends[2], bool non_blocking) {
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(ends[1], F_GETFL);
    ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    const char byte = 'x';
    while (::write(ends[1], &byte, 1) == 1) {
    }
    if (!non_blocking) ::fcntl(ends[1], F_SETFL, flags);
}

// Whether the process `pid` waits in a write or a poll (its console full), as /proc shows it;
// false when it does not show it.
bool waits_on_console(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    return (in >> call) && (call == 1 || call == 7 || call == 271);  // write, poll, ppoll
}

// A stop signal while the console is a full pipe that nobody reads, in blocking and in
// non-blocking mode: each program ends by the signal within two seconds, its earlier results
// as they were and nothing left behind, with the stop's line on standard error, which a console
// that takes nothing leaves it to.
//   folder: mrode31.{par,dat,ped}, g.txt, the earlier results
TEST(ConsoleFailure, AStopSignalEndsTheRunWhenItsConsoleIsFullAndNeverRead) {
    const std::string top = testing::scratch_folder("console_full_stop");
    testing::scoped_directory here(top);
    leave_at_open = "";
    leave_after_rename = "";
    fail_rename = "";
    int n = 0;
    for (const program p : {program::quarnel, program::brondix}) {
        for (const bool non_blocking : {false, true}) {
            const bool q = p == program::quarnel;
            SCOPED_TRACE(std::string(q ? "quarnel" : "brondix") +
                         (non_blocking ? ", non-blocking" : ", blocking"));
            const std::string folder = "row" + std::to_string(++n);
            fs::create_directory(folder);
            testing::scoped_directory in(folder);
            copy_inputs();
            const std::string result = q ? "solutions" : "brondix.status";
            testing::write_file(result, "an earlier result\n");
            int ends[2];
            make_full_pipe(ends, non_blocking);
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(120);
                const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (err < 0 || ::dup2(err, STDERR_FILENO) < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0)
                    ::_exit(99);
                ::signal(SIGTERM, SIG_DFL);  // as a program started from a terminal finds it
                open_standard_descriptors();
                ::_exit(run_program(p, q ? "mrode31.par" : "g.txt"));
            }
            ::close(ends[1]);
            // The run waits on its console (five seconds at most, else the signal comes anyway).
            for (int i = 0; i < 500 && !waits_on_console(pid); ++i) ::usleep(10000);
            ::kill(pid, SIGTERM);
            const auto sent = std::chrono::steady_clock::now();
            int status = 0;
            const bool ended = testing::wait_child_bounded(pid, status);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            ::close(ends[0]);
            EXPECT_TRUE(ended) << "still running 10 seconds after the signal";
            EXPECT_LT(seconds, 2.0);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            const std::string line =
                q ? " run stopped by signal SIGTERM" : "Program halted by signal SIGTERM.";
            EXPECT_EQ(testing::read_file("err.txt"), line + "\n");
            EXPECT_EQ(testing::read_file(result), "an earlier result\n");
            EXPECT_EQ(testing::left_behind(), "");
            // The QC tool meets its full console at its first lines, before its log is made: a
            // log made by then ends with the stop's line.
            if (!q && fs::exists("brondix.log")) {
                EXPECT_EQ(last_line(testing::read_file("brondix.log")), line);
            }
        }
    }
}

// Reads what comes through `fd` until its end, `chunk` bytes at a time with a pause of `pause_us`
// microseconds before each read.
std::string read_all(int fd, std::size_t chunk, useconds_t pause_us) {
    std::string got;
    std::vector<char> buf(chunk);
    for (;;) {
        if (pause_us > 0) ::usleep(pause_us);
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        got.append(buf.data(), static_cast<std::size_t>(n));
    }
    return got;
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// "solutions" linked to the run's own standard output, a pipe that its owner set to non-blocking
// mode (so the console's writes meet it full) and that is read slowly: the run waits for the pipe
// as a blocking write would, and every line of the console and of the solutions arrives, with
// exit status 0.
//   folder: the example's animal.par (one round), data.txt, ped.txt; solutions -> /dev/stdout
TEST(ConsoleFailure, ANonBlockingPipeReadSlowlyTakesEveryLine) {
    const std::string dir = testing::scratch_folder("console_non_blocking");
    testing::scoped_directory here(dir);
    const fs::path examples =
        fs::path(QUARNEL_TEST_DATA).parent_path().parent_path().parent_path() / "examples";
    for (const char* f : {"animal.par", "data.txt", "ped.txt"})
        fs::copy_file(examples / f, f, fs::copy_options::overwrite_existing);
    testing::write_file("animal.par", testing::read_file("animal.par") + "OPTION maxrounds 1\n");
    leave_at_open = "";
    leave_after_rename = "";
    // The same run with its console and its solutions in files, for what must arrive.
    const child_end plain = run_in_child(program::quarnel, "animal.par", [] {
        const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return out >= 0 && ::dup2(out, STDOUT_FILENO) >= 0 && ::close(out) == 0;
    });
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string solutions = testing::read_file("solutions");
    const std::size_t console_lines = line_count(testing::read_file("console.txt"));
    ASSERT_GT(solutions.size(), 65536u) << "more than a pipe holds";
    fs::remove("solutions");
    fs::create_symlink("/dev/stdout", "solutions");
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);  // the smallest pipe: full at nearly every write
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    std::string got;
    const child_end end = run_in_child(
        program::quarnel, "animal.par",
        [&] {
            ::close(ends[0]);
            return ::dup2(ends[1], STDOUT_FILENO) >= 0 && ::close(ends[1]) == 0;
        },
        [&] {
            ::close(ends[1]);
            got = read_all(ends[0], 1024, 200);
            ::close(ends[0]);
        });
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.err, "");
    const std::size_t at = got.find(solutions);
    EXPECT_NE(at, std::string::npos) << "the solutions, whole, in the output";
    EXPECT_EQ(line_count(got), console_lines + line_count(solutions));
    struct stat st {};
    EXPECT_EQ(::lstat("solutions", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// The QC tool's log that cannot be written is said on standard error also where that is a pipe in
// non-blocking mode, full when the line comes, whose reader reads a moment later: the line waits
// for room and arrives whole.
//   folder: g.txt; --save-log missing/brondix.log (no folder "missing")
TEST(ConsoleFailure, TheUnwritableLogIsSaidOnAFullNonBlockingStandardError) {
    const std::string dir = testing::scratch_folder("console_log_unwritable");
    testing::scoped_directory here(dir);
    copy_inputs();
    int ends[2];
    make_full_pipe(ends, true);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(120);
        const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(ends[1], STDERR_FILENO) < 0)
            ::_exit(99);
        ::close(ends[0]);
        open_standard_descriptors();
        reset_units();
        console_line_buffered();
        const char* argv[] = {"brondix", "--snpfile", "g.txt", "--save-log", "missing/brondix.log"};
        ::_exit(brondix_main(5, argv));
    }
    ::close(ends[1]);
    ::usleep(500000);  // the run meets its standard error full
    const std::string got = read_all(ends[0], 4096, 0);
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(has(got,
                    "ERROR: The log file \"missing/brondix.log\" cannot be written: its "
                    "folder \"missing\" does not take a new file (No such file or "
                    "directory).\n"))
        << got.substr(got.find_first_not_of('x') == std::string::npos ? got.size()
                                                                      : got.find_first_not_of('x'));
}

std::string gunzip(const std::string& name) {
    gz_handle h = zlib_gzopen(name, "r");
    std::string text;
    if (h == nullptr) return text;
    char buf[4096];
    for (int32_t k; (k = zlib_gzread(h, buf, sizeof buf)) > 0;) text.append(buf, k);
    zlib_gzclose(h);
    return text;
}

// The QC tool's gzip clean file at the run's own standard output: linked to /dev/stdout, with
// standard output a file or a pipe, or standard output sent into the clean file's own name. The
// gzip stream arrives whole after the console's text before it, and decompresses to the clean
// file that a run writing it to the disk makes.
//   folder: g.txt.gz (60 animals x 40 markers); clean file g.txt_clean.gz
TEST(ConsoleFailure, TheGzipCleanFileAtTheRunsOwnOutputReachesIt) {
    const std::string dir = testing::scratch_folder("console_gzip");
    testing::scoped_directory here(dir);
    copy_inputs();
    leave_at_open = "";
    leave_after_rename = "";
    const child_end plain = run_in_child(program::brondix, "g.txt.gz", [] {
        const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return out >= 0 && ::dup2(out, STDOUT_FILENO) >= 0 && ::close(out) == 0;
    });
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string clean = gunzip("g.txt_clean.gz");
    ASSERT_FALSE(clean.empty());
    for (const char* how : {"link, file", "link, pipe", "into the clean file"}) {
        SCOPED_TRACE(how);
        fs::remove("g.txt_clean.gz");
        const bool into = std::strcmp(how, "into the clean file") == 0;
        const bool pipe = std::strcmp(how, "link, pipe") == 0;
        if (!into) fs::create_symlink("/dev/stdout", "g.txt_clean.gz");
        const char* out_name = into ? "g.txt_clean.gz" : "out.bin";
        int ends[2] = {-1, -1};
        if (pipe) {
            ASSERT_EQ(::pipe(ends), 0);
        }
        std::string got;
        const child_end end = run_in_child(
            program::brondix, "g.txt.gz",
            [&] {
                if (pipe) ::close(ends[0]);
                const int out =
                    pipe ? ends[1] : ::open(out_name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                return out >= 0 && ::dup2(out, STDOUT_FILENO) >= 0 && ::close(out) == 0;
            },
            [&] {
                if (!pipe) return;
                ::close(ends[1]);
                got = read_all(ends[0], 65536, 0);
                ::close(ends[0]);
            });
        EXPECT_EQ(end.status, 0) << end.err;
        if (!pipe) got = testing::read_file(out_name);
        EXPECT_TRUE(has(got, "Saved as gzip")) << got;
        const std::size_t at = got.find("\x1f\x8b");
        ASSERT_NE(at, std::string::npos) << "no gzip stream in the output";
        // What follows the stream (the console's later lines) is not gzip: zlib stops at its end.
        testing::write_file("stream.gz", got.substr(at));
        EXPECT_EQ(gunzip("stream.gz"), clean);
    }
}

}  // namespace
}  // namespace quarnel
