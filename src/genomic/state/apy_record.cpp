// The APY record's reset, the module clock and unit search, and the core condition parser.
#include "genomic/state/apy_record.h"

#include <array>
#include <utility>

#include "base/console.h"
#include "base/format.h"
#include "base/listin.h"
#include "base/runtime.h"
#include "base/stop.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Never returns, since stop ends the run; the parser therefore needs no error result after calling
// it.
[[noreturn]] void invalid_condition() {
    console_line("ERROR: invalid condition specified");
    console_line(" condition: (core|noncore|proven|young)(.ge.|.gt.|.eq.|.ne.|.lt.|.le.)number");
    console_line(" example 1: core.eq.1   = core animal has the number equals to 1.");
    console_line(
        " example 2: young.ge.20 = noncore animal has the number greater than or equal to 20.");
    console_line(" example 3: proven.ne.0 = core animal has the any number except 0.");
    stop(1);
}

// substr shortens itself to the length of w, so a text shorter than head compares unequal and does
// not throw.
bool starts_with(std::string_view w, std::string_view head) {
    return w.substr(0, head.size()) == head;
}

}  // namespace

// Cuts the text from the left: subject, operator, number. For "young.ge.20" the word "young" gives
// "y ", the rest ".ge.20" gives "ge", and "20" is read as the number.
apy_condition parse_apy_condition(std::string_view text) {
    apy_condition c;
    std::string_view w = trim(text);
    if (starts_with(w, "def")) return c;

    // Subject words in the order they are tried; the first match is removed.
    static constexpr std::array<std::pair<std::string_view, const char*>, 10> subjects = {{
        {"proven", "p "},
        {"young", "y "},
        {"p", "p "},
        {"y", "y "},
        {"core", "p "},
        {"nocore", "y "},
        {"noncore", "y "},
        {"non-core", "y "},
        {"c", "p "},
        {"n", "y "},
    }};
    bool found = false;
    // Order matters: the full words stand before their first letters. If "p" came before "proven",
    // it would match first and leave "roven", which fails as an operator.
    for (const auto& [word, code] : subjects) {
        if (starts_with(w, word)) {
            c.subject = code;
            w.remove_prefix(word.size());
            found = true;
            break;
        }
    }
    if (!found) invalid_condition();
    w = strip(w);
    // Four characters for the operator and at least one for the number.
    if (w.size() < 5) invalid_condition();

    static constexpr std::array<std::string_view, 6> ops = {".ge.", ".gt.", ".eq.",
                                                            ".ne.", ".lt.", ".le."};
    found = false;
    for (std::string_view o : ops) {
        if (w.substr(0, 4) == o) {
            // Keeps the two letters between the dots, so ".ge." is stored as "ge".
            c.op = std::string(o.substr(1, 2));
            found = true;
            break;
        }
    }
    if (!found) invalid_condition();
    w.remove_prefix(4);
    int32_t number = 0;
    if (list_read_text(w, {&number}) != iostat_ok) invalid_condition();
    c.number = number;
    return c;
}

}  // namespace quarnel

namespace quarnel {

// Copies the settings by name into a fresh record, so counts, sums and arrays start at their
// defaults. A new option field must be added here too, or a rerun loses it.
apy_record apy_settings(const apy_record& apy) {
    apy_record r;
    r.type = apy.type;
    r.position = apy.position;
    r.subject = apy.subject;
    r.op = apy.op;
    r.number = apy.number;
    r.blksize = apy.blksize;
    r.negative_diag_value = apy.negative_diag_value;
    r.wtau_Gpp = apy.wtau_Gpp;
    r.wtau_Gpy = apy.wtau_Gpy;
    r.wtau_Gyy = apy.wtau_Gyy;
    r.diag_only = apy.diag_only;
    r.micro_scaling = apy.micro_scaling;
    return r;
}

void reset_apy(apy_record& apy) { apy = apy_record{}; }

// One shared state, built on the first call and handed out by reference.
apy_module_state& apy_module() {
    static apy_module_state s;
    return s;
}

// The stopwatch is replaced along with the memory counters, so a timing in progress is lost.
void reset_apy_module() { apy_module() = apy_module_state{}; }

void apy_timer(std::string_view action, double* elapsed) {
    stopwatch_read(apy_module().timer, action, elapsed);
}

void apy_timer_start(std::string_view action) { stopwatch_start(apy_module().timer, action); }

double apy_elapsed(int32_t start, int32_t stop, std::optional<int32_t> rate,
                   std::optional<int32_t> max) {
    const int64_t r = rate.value_or(system_clock_rate);
    const int64_t m = max.value_or(system_clock_max);
    // Widened to 64 bits before subtracting. When stop is below start one wrap is assumed: start
    // 90, stop 10, max 100 give 20 ticks, or 2 seconds at a rate of 10.
    const int64_t ticks = stop >= start ? int64_t{stop} - start : m - start + stop;
    return static_cast<double>(ticks) / static_cast<double>(r);
}

int32_t apy_free_unit(std::optional<int32_t> lo, std::optional<int32_t> lo2, bool downward) {
    // lo2 overrides lo when both are given. The unit found is not reserved, so the caller should
    // open it before searching again.
    const int32_t lower = lo2 ? *lo2 : (lo ? *lo : 10);
    constexpr int32_t upper = 10000;
    if (lower > upper) return -1;
    if (downward) {
        for (int32_t u = upper; u >= lower; --u)
            if (!unit_connected(u)) return u;
    } else {
        for (int32_t u = lower; u <= upper; ++u)
            if (!unit_connected(u)) return u;
    }
    return -1;
}

std::string apy_seconds_field(double seconds) { return fmt_F(seconds, 8, 1); }

}  // namespace quarnel
