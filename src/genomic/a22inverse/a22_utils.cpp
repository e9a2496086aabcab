// The A22 module's matrix printer, timer and default seeds.
#include "genomic/a22inverse/a22_utils.h"

#include <algorithm>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/runtime.h"
#include "base/text.h"
#include "genomic/state/genomic_threads.h"

namespace quarnel {

namespace {
// Prints a compressed-row matrix densely through element look-ups, times intervals against one
// file-level start count, and passes on the default generator seeds. The start count is shared by
// the whole process, so a new start replaces the previous one.
int32_t a22_timer_start = 0;  // saved start count; 0 until first used
}

void print_ija_matrix(const sparse_ija& A, std::optional<std::string_view> title) {
    if (title) console_line(trim(*title));
    const int32_t n = A.n;
    const bool square = A.ncols < 1;
    const int32_t ncols = square ? n : A.ncols;
    for (int32_t i = 1; i <= n; ++i) {
        std::string line;
        int32_t on_line = 0;
        for (int32_t j = 1; j <= ncols; ++j) {
            // A square matrix is read from its upper triangle, so (3, 1) is looked up as (1, 3).
            const double v = square ? GET_ELEMENT_IJA(std::min(i, j), std::max(i, j), A)
                                    : GET_ELEMENT_IJA(i, j, A);
            line += fmt_G(v, 12, 4);
            // A row of 250 elements takes lines of 100, 100 and 50; one of 200 ends without a
            // blank third line.
            if (++on_line == 100) {
                console_line(line);
                line.clear();
                on_line = 0;
            }
        }
        if (on_line > 0 || ncols == 0) console_line(line);
    }
}

void a22_timer(std::string_view action, double* seconds) {
    const int32_t now = system_clock_count();
    if (a22_timer_start == 0) a22_timer_start = now;
    const std::string_view head = action.substr(0, std::min<size_t>(action.size(), 3));
    if (head == "sta" || head == "beg") {
        a22_timer_start = now;
        if (seconds) *seconds = 0.0;
        return;
    }
    if (!seconds) return;
    // Doubles keep the wrapped sum from overflowing 32 bits: a start of max - 100 and now = 50
    // give 150 ticks.
    const double start = a22_timer_start, rate = system_clock_rate;
    *seconds = now >= a22_timer_start
                   ? (now - start) / rate
                   : (now + static_cast<double>(system_clock_max) - start) / rate;
}

void reset_a22_timer() { a22_timer_start = 0; }

void a22_default_seeds(int32_t& s1, int32_t& s2, int32_t& s3, int32_t& s4) {
    set_xorshift128_seeds(s1, s2, s3, s4);
}

}  // namespace quarnel
