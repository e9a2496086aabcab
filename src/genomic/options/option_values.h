// The values of one genomic OPTION line and the conventions every genomic option follows:
// lookups of one or two spellings, numbers, integers and reals read from the texts, echo lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.h"
#include "base/listout.h"

namespace quarnel {

// One option as found: n = -1 absent, 0 standing alone, k values; num(i) the values as 4-byte
// reals (0 for a field that is not a number), txt(i) the same as 100-character texts. Readers
// take a number through value(), r8() or i4(), which refuse a text that is not one.
struct option_value {
    std::string key;  // the spelling found (the first one when absent)
    int32_t n = -1;
    Vec<float> num;
    Vec<std::string> txt;

    bool present() const { return n >= 0; }
    bool alone() const { return n == 0; }
    bool given() const { return n >= 1; }
    // Value k as a 4-byte real; a text that does not read as a number stops the run naming the
    // option (an absent value is 0).
    float value(int k) const;
    // Value k widened to 8 bytes; a value that is not finite (nan, inf, or beyond the 4-byte
    // range) stops the run naming the option.
    double r8(int k) const;
    // Value k truncated towards zero; a value outside the 4-byte range stops the run.
    int32_t i4(int k) const;
    // Value k read from its text as an I10 field; a text that is not an integer stops the run.
    int32_t int_text(int k) const;
    // Value k read from its text in free format; not a number, or not a finite one, stops the
    // run.
    double real_text(int k) const;
    int32_t int_list_text(int k) const;
    // "1" -> 1, "0" -> 0, anything else -> -1 (trailing blanks ignored).
    int switch_value(int k) const;
    // Value k without trailing blanks.
    std::string_view word(int k) const;
};

// `lookup_option` with buffers of 150 values and 150 texts of 100 characters.
option_value read_option(std::string_view keyword);

// An option with two accepted spellings: both present stop the run after "Both options were
// set " a " and " b; otherwise the spelling found (or -1) with at most 10 values, the texts cut
// to the shorter of the caller's text length and 100.
void read_option_pair(std::string_view a, std::string_view b, int32_t& n, Vec<float>& values,
                      Vec<std::string>& texts);
option_value read_option_pair(std::string_view a, std::string_view b);

// "input conversion error in OPTION <key>: <text>" and a stop.
[[noreturn]] void stop_option_conversion(std::string_view key, std::string_view text);

// A thread count given by option `key`: stops, naming the option, unless it is 1 to
// max_user_threads (the same ceiling on every machine).
int32_t checked_thread_count(std::string_view key, int64_t n);
// A thread count of an option whose counts below 1 mean 1: stops, naming the option, above
// max_user_threads; otherwise echoes `echo` with the count used, and when n is below 1 what was
// given. Returns the count used (1 for n below 1).
int32_t thread_option_count(std::string_view key, int64_t n, std::string_view echo);

// Message lines: a text that begins with a blank is written as it stands (a formatted line),
// any other as a free-format line, which begins with one blank.
void message_line(std::string_view text);
// message_line, then a stop with an error status.
[[noreturn]] void stop_message(std::string_view text);

// A formatted echo: the text followed directly by the value in its shortest free-format form.
std::string value_text(int32_t v);
std::string value_text(double v);
std::string value_text(bool v);
std::string value_text(std::string_view v);  // trimmed
template <class... A>
void echo_formatted(std::string_view text, const A&... values) {
    std::string line(text);
    bool first = true;
    // Appended piece by piece: a string built by prefixing the blank makes GCC 12 report a
    // false -Wrestrict overlap in optimised builds.
    ((line += first ? "" : " ", line += value_text(values), first = false), ...);
    console_line(line);
}

}  // namespace quarnel
