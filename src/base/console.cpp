// Console sink: standard output through the console's own buffer, or the innermost active
// capture.
#include "base/console.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/standard_streams.h"
#include "base/stop_signals.h"

namespace quarnel {

namespace {
std::string* g_capture = nullptr;
std::string* g_copy = nullptr;
std::size_t g_copy_limit = 0;
}  // namespace

namespace {

// Standard output's buffer, written out by plain writes: a descriptor that its owner set to
// non-blocking mode (a pipe shared with a slow reader) is waited for as a blocking one is, and
// each failure is told from the others, which a stdio stream can do neither of (it drops what it
// held at the first failed write). As stdio chooses: each line goes out as it ends on a terminal
// or once console_line_buffered asked for it, else in blocks of the descriptor's size.
struct stdout_buffer {
    std::mutex lock;
    std::string bytes;
    bool chosen = false;  // `line` and `block` are set at the first write
    bool line = false;
    std::size_t block = BUFSIZ;
    // The latest lines that the console could not take once it had failed (a stop's reason
    // among them), within undelivered_limit bytes: whole lines, or the end of one line longer
    // than that; undelivered_dropped counts the bytes before them that were let go.
    std::string undelivered;
    std::size_t undelivered_dropped = 0;
};
stdout_buffer g_out;
constexpr std::size_t undelivered_limit = 2048;

// Set while standard output's buffer holds text that a hold of the stop signals kept back
// (console_after_hold looks at nothing else when it is clear: a hold also serves code that runs
// before the program's start-up, the QC tool's start hook, where the buffer is not yet made).
std::atomic<bool> g_kept{false};

// Set once a write to standard output has failed because its reader has gone: nothing more is
// written there, and the run stops (stop_on_console_lost).
std::atomic<bool> g_lost{false};
// The system's reason of the first other failure of standard output (a full disk under a
// redirected console, a descriptor open for reading only, a terminal gone): 0 while there is
// none. Nothing more is written there after it.
std::atomic<int> g_failed{0};

void flush_at_exit() { console_flush(); }

void choose_mode(stdout_buffer& out) {
    if (out.chosen) return;
    out.chosen = true;
    struct stat st {};
    if (::fstat(STDOUT_FILENO, &st) == 0 && st.st_blksize > 0 && st.st_blksize < BUFSIZ)
        out.block = static_cast<std::size_t>(st.st_blksize);
    if (::isatty(STDOUT_FILENO)) out.line = true;
    // What the buffer holds when the program returns from main goes out then, as stdio's does.
    std::atexit(flush_at_exit);
}

// Keeps the latest whole lines of `text` that fit in `limit` bytes of `kept`.
void keep_latest(std::string& kept, std::string_view text, std::size_t limit) {
    kept.append(text);
    if (kept.size() > limit && kept.back() == '\n') {
        const std::size_t cut = kept.find('\n', kept.size() - limit);
        kept.erase(0, cut == std::string::npos ? kept.size() : cut + 1);
    }
}

// Keeps the latest text that the failed console did not take within undelivered_limit bytes,
// counting what it lets go: whole lines where the latest fit, else the end of the line that
// does not (text without line ends, from a writer that never ends its line, stays bounded).
void keep_undelivered(stdout_buffer& out, std::string_view text) {
    std::string& kept = out.undelivered;
    kept.append(text);
    if (kept.size() <= undelivered_limit) return;
    std::size_t cut = kept.find('\n', kept.size() - undelivered_limit);
    if (cut == std::string::npos || cut + 1 == kept.size()) {
        cut = kept.size() - undelivered_limit;  // the end of a line longer than the limit
    } else {
        ++cut;
    }
    kept.erase(0, cut);
    out.undelivered_dropped += cut;
}

// Writes the first `n` bytes of the buffer out and drops them. A descriptor in non-blocking mode
// is waited for (poll) where it takes nothing now. False when the reader has gone (EPIPE); any
// other failure is kept in g_failed, and what the buffer held is given up.
bool drain(stdout_buffer& out, std::size_t n) {
    std::size_t done = 0;
    const int err = write_whole(STDOUT_FILENO, out.bytes.data(), n, &done);
    if (err == 0) {
        out.bytes.erase(0, n);
        return true;
    }
    if (err == EPIPE) {
        g_lost.store(true);
    } else {
        g_failed.store(err);
        keep_undelivered(out, std::string_view(out.bytes).substr(done));
    }
    out.bytes.clear();
    return err != EPIPE;
}

// While this thread holds the stop signals (temp_creation_hold), writes of the first `n` bytes
// of the buffer what standard output takes at once and keeps the rest until the hold ends
// (console_after_hold): a full pipe is not waited for, and a background job's terminal that
// stops its output (`stty tostop`) is not written, since a held signal could end neither wait.
// A failure of the console is found when the hold has ended.
void drain_held(stdout_buffer& out, std::size_t n) {
    std::size_t done = 0;
    if (!output_stops_process(STDOUT_FILENO)) {
        // SIGTTOU held too: a job put in the background meanwhile writes through rather than
        // stopping here.
        sigset_t ttou, saved;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        ::pthread_sigmask(SIG_BLOCK, &ttou, &saved);
        done = write_until(STDOUT_FILENO, out.bytes.data(), n, timespec{});
        ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
    out.bytes.erase(0, done);
    if (done < n) g_kept.store(true);
}

// Puts `text` into the buffer and writes out what its mode says (`all`: everything it holds);
// false when the console's reader has gone. Under a hold of the stop signals, only what the
// console takes at once (drain_held).
bool put(std::string_view text, bool all) {
    const std::lock_guard<std::mutex> hold(g_out.lock);
    if (g_lost.load()) return false;
    if (g_failed.load() != 0) {
        keep_undelivered(g_out, text);
        return true;
    }
    choose_mode(g_out);
    g_out.bytes.append(text);
    std::size_t n = 0;
    if (all || (!g_out.line && g_out.bytes.size() >= g_out.block)) {
        n = g_out.bytes.size();
    } else if (g_out.line) {
        n = g_out.bytes.rfind('\n') + 1;  // the rest waits for its line's end (0: none ended)
    }
    if (n > 0 && stop_signals_held_here()) {
        drain_held(g_out, n);
        return true;
    }
    return n == 0 || drain(g_out, n);
}

// Runs `put`; a reader that has gone stops the run (a loss seen on another thread stops it at the
// main thread's next write). The stop is called outside the buffer's lock: the program's record
// of it writes to the console again.
void put_to_stdout(std::string_view text, bool all) {
    if (!put(text, all)) stop_on_console_lost();
}

}  // namespace

void console_write(std::string_view text) {
    if (g_capture) {
        g_capture->append(text);
    } else {
        put_to_stdout(text, false);
    }
    if (g_copy) keep_latest(*g_copy, text, g_copy_limit);
}

void console_copy_to(std::string* copy, std::size_t limit) {
    g_copy = copy;
    g_copy_limit = limit;
}

void console_line(std::string_view text) {
    // One write with its line end: a line that a console without reader refuses is not in the
    // copy, not even in part.
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    console_write(line);
}

void console_flush() {
    if (!g_capture) put_to_stdout({}, true);
}

void console_after_hold() {
    if (g_kept.exchange(false) && !g_capture) put_to_stdout({}, false);
}

void console_line_buffered() {
    const std::lock_guard<std::mutex> hold(g_out.lock);
    choose_mode(g_out);
    g_out.line = true;
}

int console_failure() {
    console_flush();
    return g_failed.load();
}

std::string console_failure_words(int status) {
    const int err = console_failure();
    if (err == 0) return {};
    std::string words = "the console (standard output) failed: " + std::string(std::strerror(err));
    if (status == 0 || results_in_place()) {
        words += "; the run's results are complete and in place";
        if (status != 0)
            words += ", and it stopped after them with exit status " + std::to_string(status);
    } else {
        words += "; the run stopped with exit status " + std::to_string(status) +
                 " before its results were complete: those it had not yet written are the "
                 "earlier ones";
    }
    return words;
}

void write_standard_error(std::string_view text) {
    write_whole(STDERR_FILENO, text.data(), text.size());
}

std::string console_undelivered() {
    const std::lock_guard<std::mutex> hold(g_out.lock);
    if (g_out.undelivered_dropped == 0) return g_out.undelivered;
    return "(the first " + std::to_string(g_out.undelivered_dropped) +
           " bytes that the console did not take are left out; the latest " +
           std::to_string(g_out.undelivered.size()) + " follow)\n" + g_out.undelivered;
}

bool console_read_line(std::string& line, std::size_t keep, std::size_t longest, int64_t& length,
                       int64_t& nul, bool nul_stops, bool lone_cr_stops, int64_t& lone_cr) {
    console_flush();
    line.clear();
    length = 0;
    nul = 0;
    lone_cr = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r' && lone_cr_stops) {
            const int after = std::fgetc(stdin);
            if (after == '\n' || after == EOF) break;
            std::ungetc(after, stdin);
            lone_cr = length + 1;
            break;
        }
        ++length;
        if (c == '\0' && nul_stops) {
            nul = length;
            break;
        }
        if (line.size() < keep + 1) line.push_back(static_cast<char>(c));
        if (length > static_cast<int64_t>(longest) + 1) break;
    }
    if (!line.empty() && line.back() == '\r' && length == static_cast<int64_t>(line.size())) {
        line.pop_back();
        --length;
    }
    if (line.size() > keep) line.resize(keep);
    return any;
}

console_capture::console_capture() : previous_(g_capture) { g_capture = &buffer_; }
console_capture::~console_capture() { g_capture = previous_; }

}  // namespace quarnel
