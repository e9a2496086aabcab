// Console sink: buffered standard output, or the innermost active capture.
#include "base/console.h"

#include <cstdio>
#include <iostream>

namespace quarnel {

namespace {
std::string* g_capture = nullptr;
}

void console_write(std::string_view text) {
    if (g_capture) {
        g_capture->append(text);
    } else {
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
}

void console_line(std::string_view text) {
    console_write(text);
    console_write("\n");
}

void console_flush() {
    if (!g_capture) std::fflush(stdout);
}

void console_line_buffered() {
    // Once per process: the mode of a stream may only be set before it is used.
    static const bool once = std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ) == 0;
    (void)once;
}

bool console_ok() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

bool console_read_line(std::string& line) {
    console_flush();
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

console_capture::console_capture() : previous_(g_capture) { g_capture = &buffer_; }
console_capture::~console_capture() { g_capture = previous_; }

}  // namespace quarnel
