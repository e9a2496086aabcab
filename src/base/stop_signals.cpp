// Stop signals: the lock-free list of temporary files and the handler that removes them.
#include "base/stop_signals.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/console.h"
#include "base/file_identity.h"
#include "base/result_commit.h"
#include "base/result_place.h"
#include "base/standard_streams.h"

namespace quarnel {

namespace {

// One entry of the list. The value of `seq` modulo 4 is the entry's state, and `seq` grows at
// every change, so that the handler sees whether a name changed while it copied it:
//   0 free, 1 being written by the thread that claimed it, 2 listed.
// Listing takes 0 -> 1 (the claim), writes the name, then 1 -> 2; unlisting takes 2 -> 4, free
// again. The name's characters are atomics so that a copy that races a reuse is only discarded,
// never undefined.
struct temp_entry {
    std::atomic<uint32_t> seq{0};
    std::atomic<int> dir{AT_FDCWD};  // the folder the name is relative to
    std::atomic<int> fd{-1};         // the file itself, open, when the lister keeps it so
    std::atomic<char> name[temp_path_capacity];
};

temp_entry entries[temp_list_capacity];

std::atomic<const char*> stopped_text{""};
std::atomic<const char*> stopped_end_text{""};
std::atomic<int> stop_fd{-1};
std::atomic<const char*> stop_preface{nullptr};
std::atomic<int> creations{0};                  // temp_creation_hold objects alive on any thread
thread_local int holds_here = 0;                // temp_creation_hold objects alive on this thread
std::atomic<bool> console_lost_waiting{false};  // a console lost under a hold

void sleep_briefly() {
    timespec t{0, 1000000};  // 1 ms
    ::nanosleep(&t, nullptr);
}

bool same_name(const temp_entry& e, const char* path, int dir) {
    if (e.dir.load(std::memory_order_relaxed) != dir) return false;
    for (std::size_t i = 0; i < temp_path_capacity; ++i) {
        const char c = e.name[i].load(std::memory_order_relaxed);
        if (c != path[i]) return false;
        if (c == '\0') return true;
    }
    return false;
}

// Copies the name of a listed entry into `out` (its folder and file descriptors into `dir` and
// `fd`); false when the entry is free, or was changed during every attempt to copy it (a second
// at most).
bool copy_listed(const temp_entry& e, char* out, int& dir, int& fd) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint32_t before = e.seq.load(std::memory_order_acquire);
        if (before % 4 == 0) return false;
        if (before % 4 == 1) {  // another thread is writing it: look again
            sleep_briefly();
            continue;
        }
        std::size_t i = 0;
        for (; i + 1 < temp_path_capacity; ++i) {
            out[i] = e.name[i].load(std::memory_order_relaxed);
            if (out[i] == '\0') break;
        }
        out[i] = '\0';
        dir = e.dir.load(std::memory_order_relaxed);
        fd = e.fd.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (e.seq.load(std::memory_order_relaxed) == before) return true;
    }
    return false;
}

// How long a stop waits at most for standard error and the stop-line file to take its line (a
// pipe read slowly); the console (standard output) is not waited for at all.
constexpr long stop_line_wait_ms = 500;

// Appends at the file's end whatever its descriptor's offset is: the units write by position
// (a device or a pipe has none and takes the bytes as they come, until `deadline`).
void append_all(int fd, const char* p, std::size_t n, const timespec& deadline) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if (!S_ISREG(st.st_mode)) {
        write_until(fd, p, n, deadline);
        return;
    }
    off_t off = st.st_size;
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, off);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        off += w;
        n -= static_cast<std::size_t>(w);
    }
}

// While alive, SIGTTOU waits on this thread, so that a stop line written to the terminal of a
// background job whose terminal stops such output (`stty tostop`) reaches it instead of stopping
// the process again: a stopped job that `kill %1` continues would stop at that write, at every
// SIGCONT, and never end. The system writes to a terminal of a job that blocks the signal as it
// does for a foreground job (or fails the write, for a job that its shell has left: EIO).
// Async-signal-safe.
class terminal_output_through {
  public:
    terminal_output_through() {
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::pthread_sigmask(SIG_BLOCK, &ttou, &saved_);
    }
    ~terminal_output_through() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    terminal_output_through(const terminal_output_through&) = delete;
    terminal_output_through& operator=(const terminal_output_through&) = delete;

  private:
    sigset_t saved_;
};

// Appends `text` to the line being built; stops at the buffer's end.
void put(char* line, std::size_t& len, std::size_t cap, const char* text) {
    for (; text && *text && len + 1 < cap; ++text) line[len++] = *text;
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return nullptr;
    }
}

void stop_signal_set(sigset_t& set) {
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
}

// Ends the process by `sig` with its default action, so that whoever waits for it sees the
// signal (and a shell the status 128 + sig); _exit in case the signal did not end it.
[[noreturn]] void end_by(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // pending while the handler blocks it
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
}

// Only a signal that would end the process by its default action is taken over: one ignored by
// whoever started the program (nohup, a background job) stays ignored, and one that a host
// process handles (a fuzzer, a test driver running the program in-process) stays its own.
bool takes_default_action(int sig) {
    struct sigaction old {};
    return ::sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
           old.sa_handler == SIG_DFL;
}

void on_stop_signal(int sig) {
    const int saved_errno = errno;
    const pid_t pid = ::getpid();
    if (static_cast<pid_t>(::syscall(SYS_gettid)) != pid) {
        // Not the main thread: the main thread handles it, so that the file operations it makes
        // (nearly all of them) are never half done while the list is read. A main thread inside
        // a temp_creation_hold receives it when the hold ends.
        ::syscall(SYS_tgkill, pid, pid, sig);
        errno = saved_errno;
        return;
    }
    run_stop_cleanup(sig);
    end_by(sig);
}

}  // namespace

}  // namespace quarnel

// Every thread the process starts (OpenMP's and the BLAS's workers among them) starts with the
// stop signals blocked, so that the system gives them to the main thread alone. A stop signal
// that a worker took would be passed to the main thread only when the worker's handler ran, and
// a background job stopped on its terminal output (`stty tostop`) that `kill %1` continues
// stops again at once where the main thread resumes its write first: every thread stops with
// it, the worker's handler too, and the job never ends. A thread's signal mask is its creator's
// (the main thread's, for OpenMP's workers), so the creator's mask has them blocked while the
// thread is made. Sanitizer runtimes linked into the program make their own thread creation
// the program's; there this is left out (the sanitizer builds do not test job control).
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QUARNEL_SANITIZER_RUNTIME_IN_PROGRAM 1
#endif
#endif
#ifndef QUARNEL_SANITIZER_RUNTIME_IN_PROGRAM
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
    using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const create_fn next = reinterpret_cast<create_fn>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (next == nullptr) return EAGAIN;
    sigset_t stop;
    sigset_t saved;
    quarnel::stop_signal_set(stop);
    ::pthread_sigmask(SIG_BLOCK, &stop, &saved);
    const int made = next(thread, attr, start, arg);
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return made;
}
#endif

namespace quarnel {

void install_stop_signals(const char* stopped, const char* stopped_end) {
    stopped_text.store(stopped ? stopped : "");
    stopped_end_text.store(stopped_end ? stopped_end : "");
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (takes_default_action(SIGXFSZ)) ::sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction handler {};
    handler.sa_handler = on_stop_signal;
    stop_signal_set(handler.sa_mask);  // one stop at a time
    handler.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        if (takes_default_action(sig)) ::sigaction(sig, &handler, nullptr);
    }
}

bool list_temp_file(const char* path, int dir, int fd) {
    const std::size_t n = std::strlen(path);
    if (n >= temp_path_capacity) return false;
    for (temp_entry& e : entries) {
        uint32_t s = e.seq.load(std::memory_order_relaxed);
        if (s % 4 != 0 || !e.seq.compare_exchange_strong(s, s + 1, std::memory_order_acquire))
            continue;
        for (std::size_t i = 0; i <= n; ++i) e.name[i].store(path[i], std::memory_order_relaxed);
        e.dir.store(dir, std::memory_order_relaxed);
        e.fd.store(fd, std::memory_order_relaxed);
        e.seq.store(s + 2, std::memory_order_release);
        return true;
    }
    return false;
}

void unlist_temp_file(const char* path, int dir) {
    for (temp_entry& e : entries) {
        uint32_t s = e.seq.load(std::memory_order_acquire);
        if (s % 4 != 2 || !same_name(e, path, dir)) continue;
        if (e.seq.compare_exchange_strong(s, s + 2, std::memory_order_release)) return;
    }
}

int listed_temp_files(char (*names)[temp_path_capacity], int max_names) {
    int n = 0;
    int dir = AT_FDCWD;
    int fd = -1;
    for (const temp_entry& e : entries) {
        if (n < max_names && copy_listed(e, names[n], dir, fd)) ++n;
    }
    return n;
}

temp_creation_hold::temp_creation_hold() {
    sigset_t stop;
    stop_signal_set(stop);
    ::pthread_sigmask(SIG_BLOCK, &stop, &saved_);
    creations.fetch_add(1, std::memory_order_acq_rel);
    ++holds_here;
}

temp_creation_hold::~temp_creation_hold() {
    creations.fetch_sub(1, std::memory_order_release);
    --holds_here;
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    if (holds_here > 0) return;
    // What the console kept meanwhile goes out now that a stop signal can end its wait.
    console_after_hold();
    // A console lost while the hold was alive stops the run now that its work is done.
    if (console_lost_waiting.load()) stop_on_console_lost();
}

bool stop_signals_held_here() { return holds_here > 0; }

void set_stop_line_file(int fd) { stop_fd.store(fd); }

int stop_line_file() { return stop_fd.load(); }

void set_stop_line_preface(const char* text) { stop_preface.store(text); }

const char* stop_line_preface() { return stop_preface.load(); }

namespace {

// Removes every listed file (the temporaries and the lock files of the held results).
void remove_listed_files() {
    // A file that another thread is making is listed within moments; a second at most.
    for (int i = 0; i < 1000 && creations.load(std::memory_order_acquire) > 0; ++i) sleep_briefly();
    char name[temp_path_capacity];
    for (const temp_entry& e : entries) {
        int dir = AT_FDCWD;
        int fd = -1;
        if (!copy_listed(e, name, dir, fd)) continue;
        // A file listed with its descriptor goes only while the name is still that file: a name
        // is never reason enough to remove what stands there.
        if (fd >= 0) {
            result_remove_if_same(dir, name, file_id_of(fd));
        } else {
            ::unlinkat(dir, name, 0);
        }
    }
}

}  // namespace

void run_stop_cleanup(int sig) {
    remove_listed_files();
    char line[512];
    std::size_t len = 0;
    put(line, len, sizeof(line), stopped_text.load());
    if (const char* word = signal_name(sig)) {
        put(line, len, sizeof(line), word);
    } else {  // the number, for a signal without a name here
        char digits[12];
        int k = 0;
        for (unsigned v = static_cast<unsigned>(sig); k == 0 || v > 0; v /= 10)
            digits[k++] = static_cast<char>('0' + v % 10);
        put(line, len, sizeof(line), "signal ");
        while (k > 0 && len + 1 < sizeof(line)) line[len++] = digits[--k];
    }
    put(line, len, sizeof(line), stopped_end_text.load());
    line[len++] = '\n';
    // The stop ends the run whatever its console: a full pipe that nobody reads, in either mode,
    // takes the line only as far as it does at once. Standard error takes the line where the
    // console did not, waited for a moment at most (it may be that same pipe).
    const terminal_output_through through;
    const timespec deadline = deadline_in(stop_line_wait_ms);
    if (write_until(STDOUT_FILENO, line, len, timespec{}) < len)
        write_until(STDERR_FILENO, line, len, deadline);
    const int fd = stop_fd.load();
    if (fd < 0) return;
    if (const char* owed = stop_preface.load()) append_all(fd, owed, std::strlen(owed), deadline);
    append_all(fd, line, len, deadline);
}

namespace {

std::atomic<const char*> console_lost_text{
    " run stopped: the console (standard output) has lost its reader"};
std::atomic<const char*> console_lost_in_place_text{nullptr};
std::atomic<void (*)(const char*)> console_lost_record{nullptr};
std::atomic<bool> console_lost_stopping{false};
std::atomic<bool> run_results_in_place{false};

}  // namespace

void set_console_lost_stop(const char* line, const char* line_in_place,
                           void (*record)(const char* line)) {
    console_lost_text.store(line);
    console_lost_in_place_text.store(line_in_place);
    console_lost_record.store(record);
}

void set_results_in_place(bool in_place) { run_results_in_place.store(in_place); }

bool results_in_place() { return run_results_in_place.load(); }

void stop_on_console_lost() {
    if (static_cast<pid_t>(::syscall(SYS_gettid)) != ::getpid()) return;
    if (holds_here > 0) {
        // What the hold guards is finished first; its end comes back here.
        console_lost_waiting.store(true);
        return;
    }
    // Once: the program's record may write to the console again, which only keeps the copy now.
    if (console_lost_stopping.exchange(true)) return;
    const char* in_place = console_lost_in_place_text.load();
    const char* text =
        run_results_in_place.load() && in_place != nullptr ? in_place : console_lost_text.load();
    // Standard error may be a full pipe too: waited for a moment at most; or the terminal of a
    // background job that it would stop.
    const terminal_output_through through;
    const timespec deadline = deadline_in(stop_line_wait_ms);
    write_until(STDERR_FILENO, text, std::strlen(text), deadline);
    write_until(STDERR_FILENO, "\n", 1, deadline);
    // The log's lines first: a log that the record holds anew goes with the other lock files.
    // The record may wait on its file (a log in a pipe whose reader has not come, or reads
    // slowly): a stop signal meanwhile ends the run as it ends any other, by its handler.
    if (auto record = console_lost_record.load()) record(text);
    // A stop signal from now on waits for the end of the process: one stop at a time.
    sigset_t stop;
    stop_signal_set(stop);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    remove_listed_files();
    ::_exit(1);
}

}  // namespace quarnel
