// The toolkit's module state, tick timer and matrix rows.
#include "hinverse/relmat/hinverse_module.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

// Keeps one state object for the whole program behind an accessor that creates it on first use.
// The timer reads and updates its start tick there, and a reset assigns a fresh state into the
// same object, so references to it stay valid. The matrix printing does not touch the state and
// writes only to the console.
hinverse_state& hinverse_module() {
    static hinverse_state state;
    return state;
}

void reset_hinverse_module() { hinverse_module() = hinverse_state{}; }

namespace {

bool restarts(std::string_view action) {
    const std::string_view head = action.substr(0, std::min<size_t>(3, action.size()));
    return head == "sta" || head == "beg";
}

}  // namespace

void hinverse_timer(std::string_view action, double* seconds) {
    int32_t& start = hinverse_module().hinverse_timer_count;
    const int32_t now = system_clock_count();
    // Zero doubles as the mark for a timer not yet used, so a first call with any action starts it
    // and reports 0 seconds.
    if (start == 0) start = now;
    if (restarts(action)) start = now;
    if (seconds == nullptr) return;
    const double rate = system_clock_rate;
    // Converting to double first keeps the sum in the wrapped case from overflowing. A start 5
    // ticks below the maximum and a count of 10 now give 15 ticks.
    if (now >= start)
        *seconds = (static_cast<double>(now) - start) / rate;
    else  // the counter wrapped once since the start
        *seconds = (static_cast<double>(now) + system_clock_max - start) / rate;
}

void hinverse_timer_start(std::string_view action) { hinverse_timer(action); }

void print_matrix(int32_t n, int32_t m, MatRef<const double> a,
                  std::optional<std::string_view> title,
                  std::optional<std::string_view> element_format) {
    std::string format = "(*(G12.4))";
    if (element_format) {
        format = "(*(" + std::string(trim(*element_format)) + "))";
        // The wrapping takes 5 characters, so an element format of up to 11 is kept whole.
        if (format.size() > 16) format.resize(16);
    }
    if (title) console_line(trim(*title));
    if (n < 1) return;
    // Compiled once, since every row uses the same format.
    const auto program = compile_format(format);
    const int64_t cols = std::max(m, 0);
    for (int64_t i = 1; i <= n; ++i) {
        fmt_list row;
        for (int64_t j = 1; j <= cols; ++j) row << a(i, j);
        write_format(console_unit, *program, row);
    }
}

void print_square_matrix(int32_t n, MatRef<const double> a, std::optional<std::string_view> title,
                         std::optional<std::string_view> element_format) {
    print_matrix(n, n, a, title, element_format);
}

}  // namespace quarnel
