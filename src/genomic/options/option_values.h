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
// take a number through value(), r8(), i4() or the *_text readers, which read the whole text and
// refuse one that is not a number, or is longer than what was kept of it.
struct option_value {
    std::string key;  // the spelling found (the first one when absent)
    int32_t n = -1;
    Vec<float> num;
    Vec<std::string> txt;
    // (1:size of txt) 0, or the characters kept of a value longer than its text (100) or cut by
    // the end of a line longer than 400 characters.
    Vec<int32_t> cut;
    int64_t line = 0;  // the line of the parameter file found, 0 when absent

    bool present() const { return n >= 0; }
    bool alone() const { return n == 0; }
    bool given() const { return n >= 1; }
    // Value k, its whole text, as a 4-byte real (an absent value is 0); a text that is not one
    // number (a sign or a point alone is none) stops the run naming the option and the text.
    float value(int k) const;
    // Value k widened to 8 bytes; a value that is not finite (nan, inf, or beyond the 4-byte
    // range) stops the run naming the option.
    double r8(int k) const;
    // Value k truncated towards zero; the text of an integer is that integer exactly. A value
    // outside the 4-byte range stops the run.
    int32_t i4(int k) const;
    // Value k read from its whole text as an integer; a text that is not one, or one outside the
    // 4-byte range, stops the run.
    int32_t int_text(int k) const;
    // The same, false instead of a stop.
    bool int_of(int k, int32_t& v) const;
    // Value k as a list-directed read of one value takes it from its text, as an 8-byte real or
    // a 4-byte integer: the first item, which ends at a comma, a semicolon or a slash, so that
    // "0.5,", "0.5/" and "2*0.5" are 0.5. A comma between two numbers ("1,5", a decimal comma
    // the read would take for the value 1) stops the run naming the option and the text, as do a
    // text whose first item is no number of the type ("abc", "4.5" for an integer, an integer
    // outside the 4-byte range), one that gives no value at all (a null value: "/", ",", "2*")
    // and a real that is not finite.
    double list_real(int k) const;
    int32_t list_int(int k) const;
    // "1" -> 1, "0" -> 0, anything else -> -1 (trailing blanks ignored).
    int switch_value(int k) const;
    // Value k without trailing blanks.
    std::string_view word(int k) const;
    // Stops, naming the option and the text, when value k is longer than what was kept of it.
    void check_whole(int k) const;
    // " Warning: OPTION <key> takes <takes>, not "<word k>", in parameter file <file>, line <n> :
    // <then>", for an option given a word it does not take.
    void warn_word(int k, std::string_view takes, std::string_view then) const;
    // The same for a switch: "takes 1 or 0".
    void warn_switch_word(int k, std::string_view then) const;
    // For an option that acts only when it stands without a value: true when it does. Given
    // values, it does nothing, and the run says so: " Warning: OPTION <key> takes no value, not
    // "<values>", in parameter file <file>, line <n> : the line is ignored".
    bool alone_or_warn() const;
    // For an option that takes no value and acts whenever it is present: given values, it acts
    // as alone all the same, and the run says so after its echo: " Warning: OPTION <key> takes
    // no value, not "<values>", in parameter file <file>, line <n> : read as OPTION <key> alone".
    void warn_values_ignored() const;
    // For an option that reads its first `kept` values: given more, the run says which it reads
    // and which it does not: " Warning: OPTION <key> takes <takes>, not "<values>", in parameter
    // file <file>, line <n> : read as OPTION <key> <the first kept>; "<the rest>" ignored".
    void warn_values_beyond(int kept, std::string_view takes) const;
    // For an option that acts only when given a value: true when it is. Standing alone it does
    // nothing, and the run says so: " Warning: OPTION <key> takes <takes>, none given, in
    // parameter file <file>, line <n> : the line is ignored".
    bool given_or_warn(std::string_view takes) const;
};

// `lookup_option` with buffers of 150 values and 150 texts of 100 characters.
option_value read_option(std::string_view keyword);

// An option with two accepted spellings: both present stop the run after "Both options were
// set " a " and " b; otherwise the spelling found (or -1) with at most 10 values, the texts cut
// to the shorter of the caller's text length and 100.
void read_option_pair(std::string_view a, std::string_view b, int32_t& n, Vec<float>& values,
                      Vec<std::string>& texts);
option_value read_option_pair(std::string_view a, std::string_view b);

// t, all of it, as one real number the way an F edit reads it (without a point, a whole
// number), rounded once to the type. The edit reads a sign or a point alone, or an exponent
// without digits before it, as 0; here such a text is no number. The words for infinity and NaN
// read, for the callers to refuse as not finite.
bool option_real_text(std::string_view t, float& v);
bool option_real_text(std::string_view t, double& v);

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
