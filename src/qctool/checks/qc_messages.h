// Reporting of the QC tool: message lines to the screen and the QC log, the one shared stopwatch,
// the error stops, fixed-width texts of numbers, and the search for a free unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/array.h"

namespace quarnel {

// The log unit a routine hands to qc_print: the given unit when it is connected, else -1.
int32_t qc_resolve_log_unit(std::optional<int32_t> log_unit);

// Writes `message` without its trailing blanks as one line: to the log when log_unit >= 0 (and
// through to its file at once), then to the screen when screen_level > 0; blank_before /
// blank_after empty lines around it, each going to the log first, then to the screen.
void qc_print(std::string_view message, int32_t screen_level, int32_t log_unit,
              std::optional<int32_t> blank_before = std::nullopt,
              std::optional<int32_t> blank_after = std::nullopt);

// A line that qc_print held back (qc_print_hold): its text, its screen level, whether it was
// meant for the log, and the empty lines around it.
struct qc_held_line {
    std::string text;
    int32_t screen_level = 0;
    bool to_log = false;
    int32_t blank_before = 0;
    int32_t blank_after = 0;
};

// While alive, qc_print writes nothing and keeps each line in `lines`: a step that reads its
// input ahead of its place in the run (so that a bad input stops the run before any result is
// replaced) says what the reading said in that place, with qc_print_held. Holds do not nest.
class qc_print_hold {
  public:
    explicit qc_print_hold(std::vector<qc_held_line>& lines);
    ~qc_print_hold();
    qc_print_hold(const qc_print_hold&) = delete;
    qc_print_hold& operator=(const qc_print_hold&) = delete;
};

// Writes held lines as qc_print writes them, those meant for the log to `log_unit`.
void qc_print_held(const std::vector<qc_held_line>& lines, int32_t log_unit);

// What the screen alone got since the last line qc_print wrote to the log: the lines a run that
// stops must still add to its log (an option error, an I/O error, the reason of the stop). Kept
// between qc_follow_console(true) and qc_follow_console(false); each line qc_print writes to the
// log forgets them.
void qc_follow_console(bool on);
std::string qc_unlogged_console();
// Whether qc_print failed to write a line to the log since qc_follow_console(true): a log that
// cannot be written takes no further lines.
bool qc_log_write_failed();

// The one stopwatch of the QC tool: a label beginning with "sta" or "beg" restarts it (0
// seconds); any other label reads the seconds since the last restart (the first call starts it).
void qc_timer(std::string_view label, double* seconds = nullptr);
void qc_reset_timer();

// " ERROR: " lines that end the run with exit status 1: the message without trailing blanks on
// the screen only (the screen level and the log play no part).
[[noreturn]] void qc_error_stop(std::string_view message);
// "ERROR: The file "<name>" can not be opened." through qc_print, then the developer line.
[[noreturn]] void qc_open_error_stop(std::string_view file_name, std::string_view code_text,
                                     int32_t screen_level, int32_t log_unit);

// First unit of first (10) to 1000 that no file holds; -1 when none or first > 1000.
int32_t qc_free_unit(std::optional<int32_t> first = std::nullopt);

// A number in a 10-character text (I0, or F0.1 for reals, unless a format text is given);
// "NA" and eight blanks when it does not fit.
std::string qc_int4_to_text(int32_t value, std::optional<std::string_view> format = std::nullopt);
std::string qc_int8_to_text(int64_t value, std::optional<std::string_view> format = std::nullopt);
std::string qc_real8_to_text(double value, std::optional<std::string_view> format = std::nullopt);
// The elements as " a b c", each written as above and trimmed, in a 1000-character text.
std::string qc_int4_list_to_text(const std::vector<int32_t>& values,
                                 std::optional<std::string_view> format = std::nullopt);
std::string qc_int8_list_to_text(const std::vector<int64_t>& values,
                                 std::optional<std::string_view> format = std::nullopt);

// The number text trimmed, for message lines.
inline std::string qc_i0(int64_t value) { return std::to_string(value); }

}  // namespace quarnel
