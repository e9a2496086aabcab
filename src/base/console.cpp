// Console sink: buffered standard output, or the innermost active capture.
#include "base/console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>

#include "base/stop_signals.h"

namespace quarnel {

namespace {
std::string* g_capture = nullptr;
std::string* g_copy = nullptr;
std::size_t g_copy_limit = 0;
}  // namespace

namespace {

// Set once a write to standard output has failed because its reader has gone: nothing more is
// written there, and the run stops (stop_on_console_lost).
std::atomic<bool> g_lost{false};

// Runs a write to standard output (`put`, true on success) and tells a reader that has gone
// from the other failures (a full disk under a redirected log, which console_ok reports).
template <class Put>
void put_to_stdout(Put put) {
    if (g_lost.load()) {
        stop_on_console_lost();  // a loss seen on another thread stops the run here
        return;
    }
    const int saved = errno;
    errno = 0;
    const bool ok = put();
    const bool gone = !ok && errno == EPIPE;
    errno = saved;
    if (gone) {
        g_lost.store(true);
        stop_on_console_lost();
    }
}

}  // namespace

void console_write(std::string_view text) {
    if (g_capture) {
        g_capture->append(text);
    } else {
        put_to_stdout([&] {
            return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                   !std::ferror(stdout);
        });
    }
    if (g_copy) {
        g_copy->append(text);
        if (g_copy->size() > g_copy_limit && g_copy->back() == '\n') {
            // at a line end the oldest lines go, so the copy keeps its latest whole lines
            const std::size_t cut = g_copy->find('\n', g_copy->size() - g_copy_limit);
            g_copy->erase(0, cut == std::string::npos ? g_copy->size() : cut + 1);
        }
    }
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
    if (!g_capture) put_to_stdout([] { return std::fflush(stdout) == 0; });
}

void console_line_buffered() {
    // Once per process: the mode of a stream may only be set before it is used.
    static const bool once = std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ) == 0;
    (void)once;
}

bool console_ok() {
    console_flush();
    return !g_lost.load() && std::fflush(stdout) == 0 && !std::ferror(stdout);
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
