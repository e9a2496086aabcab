// QC message lines, stopwatch, error stops and number texts.
#include "qctool/checks/qc_messages.h"

#include "base/console.h"
#include "base/format.h"
#include "base/stop.h"
#include "base/stopwatch.h"
#include "base/text.h"
#include "base/units.h"
#include "sparse/hashtable.h"

namespace quarnel {

namespace {

stopwatch& qc_stopwatch() {
    static stopwatch sw;
    return sw;
}

const std::string na_text = fit("NA", 10);

// What a run follows: the console's copy, and whether a write to the log failed.
struct followed_console {
    std::string unlogged;
    bool log_failed = false;
};

followed_console& followed() {
    static followed_console state;
    return state;
}

// Where qc_print keeps its lines while a qc_print_hold is alive.
std::vector<qc_held_line>* held_lines = nullptr;

// The value through a format text (wrapped in parentheses when it has none), or its default
// edit; "NA" when the result needs more than 10 characters or the format is not valid.
template <class T>
std::string number_text(T value, std::optional<std::string_view> format,
                        std::string_view default_format) {
    std::string text;
    if (format) {
        std::string f(strip(*format));
        if (f.empty() || f.front() != '(') f = "(" + f + ")";
        const auto program = try_compile_format(f);
        if (!program) return na_text;
        const std::vector<std::string> lines = format_lines(*program, fmt_list(value));
        if (lines.size() != 1) return na_text;
        text = lines.front();
    } else {
        text = format_lines(default_format, fmt_list(value)).front();
    }
    if (text.size() > 10 || text.find('*') != std::string::npos) return na_text;
    return fit(text, 10);
}

template <class T>
std::string list_text(const std::vector<T>& values, std::optional<std::string_view> format) {
    std::string out;
    for (const T& v : values) {
        out += ' ';
        out += trim(number_text(v, format, "(I0)"));
        if (out.size() >= 1000) break;
    }
    return fit(out, 1000);
}

}  // namespace

int32_t qc_resolve_log_unit(std::optional<int32_t> log_unit) {
    if (!log_unit || !unit_connected(*log_unit)) return -1;
    return *log_unit;
}

void qc_print(std::string_view message, int32_t screen_level, int32_t log_unit,
              std::optional<int32_t> blank_before, std::optional<int32_t> blank_after) {
    if (held_lines != nullptr) {
        held_lines->push_back({std::string(trim(message)), screen_level, log_unit >= 0,
                               blank_before.value_or(0), blank_after.value_or(0)});
        return;
    }
    // The log is written through line by line, as the console is, so that a run that is
    // killed leaves its log up to the last line, and a log that cannot be written stops it.
    auto emit = [&](std::string_view text) {
        if (log_unit >= 0) {
            try {
                write_line(log_unit, text);
                flush_unit(log_unit);
            } catch (const stop_error&) {
                followed().log_failed = true;
                throw;
            }
        }
        if (screen_level > 0) console_line(text);
        if (log_unit >= 0) followed().unlogged.clear();
    };
    for (int32_t i = 0; i < blank_before.value_or(0); ++i) emit("");
    emit(trim(message));
    for (int32_t i = 0; i < blank_after.value_or(0); ++i) emit("");
}

qc_print_hold::qc_print_hold(std::vector<qc_held_line>& lines) { held_lines = &lines; }

qc_print_hold::~qc_print_hold() { held_lines = nullptr; }

void qc_print_held(const std::vector<qc_held_line>& lines, int32_t log_unit) {
    for (const qc_held_line& l : lines)
        qc_print(l.text, l.screen_level, l.to_log ? log_unit : -1, l.blank_before, l.blank_after);
}

void qc_follow_console(bool on) {
    followed() = followed_console{};
    console_copy_to(on ? &followed().unlogged : nullptr);
}

std::string qc_unlogged_console() { return followed().unlogged; }

bool qc_log_write_failed() { return followed().log_failed; }

void qc_timer(std::string_view label, double* seconds) {
    stopwatch_read(qc_stopwatch(), label, seconds);
}

void qc_reset_timer() { qc_stopwatch() = stopwatch{}; }

void qc_error_stop(std::string_view message) {
    console_line("ERROR: " + std::string(trim(message)));
    stop();
}

void qc_open_error_stop(std::string_view file_name, std::string_view code_text,
                        int32_t screen_level, int32_t log_unit) {
    qc_print("ERROR: The file \"" + std::string(trim(file_name)) + "\" can not be opened.",
             screen_level, log_unit);
    qc_error_stop("Please contact the developer. ERROR CODE = " + std::string(trim(code_text)));
}

int32_t qc_free_unit(std::optional<int32_t> first) { return hash_free_unit(first.value_or(10)); }

std::string qc_int4_to_text(int32_t value, std::optional<std::string_view> format) {
    return number_text(value, format, "(I0)");
}

std::string qc_int8_to_text(int64_t value, std::optional<std::string_view> format) {
    return number_text(value, format, "(I0)");
}

std::string qc_real8_to_text(double value, std::optional<std::string_view> format) {
    return number_text(value, format, "(F0.1)");
}

std::string qc_int4_list_to_text(const std::vector<int32_t>& values,
                                 std::optional<std::string_view> format) {
    return list_text(values, format);
}

std::string qc_int8_list_to_text(const std::vector<int64_t>& values,
                                 std::optional<std::string_view> format) {
    return list_text(values, format);
}

}  // namespace quarnel
