// Lookups and value conventions of the genomic options.
#include "genomic/options/option_values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/console.h"
#include "base/format.h"
#include "base/line_input.h"
#include "base/listin.h"
#include "base/runtime.h"
#include "base/text.h"
#include "base/units.h"
#include "model/options.h"

namespace quarnel {

namespace {
constexpr int value_buffer = 150;
constexpr std::size_t value_length = 100;
constexpr int pair_buffer = 10;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only s is folded to upper case, so word must be given in capitals. The folding covers the
// letters a to z alone.
bool same_word_nocase(std::string_view s, std::string_view word) {
    if (s.size() != word.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = (s[i] >= 'a' && s[i] <= 'z') ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
        if (c != word[i]) return false;
    }
    return true;
}

// Accepts t only if a digit occurs before the first character that is neither digit nor point, or
// if it is a word for infinity or NaN. So "-.5" goes on to the edit read, while ".", "+" and "E5"
// are refused here; what follows the leading digits is judged by read_F_field.
template <class T>
bool whole_real(std::string_view t, T& v) {
    const std::size_t s = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    bool digit = false;
    for (std::size_t i = s; i < t.size() && (is_digit(t[i]) || t[i] == '.'); ++i)
        digit = digit || is_digit(t[i]);
    // The words are compared without the sign, so "-inf" matches too; the read below still gets
    // the sign.
    const std::string_view w = t.substr(s);
    if (!digit && !same_word_nocase(w, "INF") && !same_word_nocase(w, "INFINITY") &&
        !same_word_nocase(w, "NAN")) {
        return false;
    }
    return read_F_field(t, 0, v);
}

// t as an integer text: an optional sign and digits only.
bool integer_text(std::string_view t) {
    const std::size_t s = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
    // Refuses the empty text and a sign alone, which the loop below would let through.
    if (t.size() == s) return false;
    for (std::size_t i = s; i < t.size(); ++i)
        if (!is_digit(t[i])) return false;
    return true;
}

// Marks the values whose texts, read one character longer than they are kept, did not fit, and
// the value that the line's end cut; then cuts the texts to their length.
void mark_cut_values(Vec<std::string>& texts, std::size_t length, int32_t line_cut,
                     Vec<int32_t>& cut) {
    cut = Vec<int32_t>(texts.size(), 0);
    for (int64_t i = 1; i <= texts.size(); ++i) {
        std::string& t = texts(i);
        // The texts arrive with one character to spare: a value that fills all 101 has a trimmed
        // length of 101 and is marked with 100.
        if (len_trim(t) > length) cut(i) = static_cast<int32_t>(length);
        t.resize(length);
    }
    // A line_cut of 0 names no value and fails the range test. A value already marked as too long
    // keeps that mark; otherwise the mark is the number of characters that the line still held.
    if (line_cut >= 1 && line_cut <= texts.size() && cut(line_cut) == 0)
        cut(line_cut) = static_cast<int32_t>(len_trim(texts(line_cut)));
}
}  // namespace

bool option_real_text(std::string_view t, float& v) { return whole_real(t, v); }
bool option_real_text(std::string_view t, double& v) { return whole_real(t, v); }

void stop_option_conversion(std::string_view key, std::string_view text) {
    stop_with("input conversion error in OPTION ", key, ": ", trim(text));
}

int32_t checked_thread_count(std::string_view key, int64_t n) {
    // The range is tested on the 64-bit number, before narrowing could turn a large count into a
    // small one.
    if (n < 1 || n > max_user_threads) {
        stop_with("OPTION " + std::string(key) + ": the number of threads must be 1 to " +
                  std::to_string(max_user_threads) + ", not " + std::to_string(n));
    }
    return static_cast<int32_t>(n);
}

int32_t thread_option_count(std::string_view key, int64_t n, std::string_view echo) {
    if (n > max_user_threads) {
        stop_with("OPTION " + std::string(key) + ": the number of threads must be at most " +
                  std::to_string(max_user_threads) + ", not " + std::to_string(n));
    }
    const int32_t count = static_cast<int32_t>(n);
    if (count >= 1) {
        echo_formatted(echo, count);
        return count;
    }
    // For -3 the echo text is followed by "1 (-3 given: below 1 counts as 1)", so the log shows
    // both the count used and the one asked for.
    console_line(std::string(echo) + value_text(int32_t{1}) + " (" + value_text(count) +
                 " given: below 1 counts as 1)");
    return 1;
}

void option_value::check_whole(int k) const {
    // A k outside the marks passes quietly, as does a value with mark 0, so the readers can call
    // this first without testing k themselves.
    if (k < 1 || k > cut.size() || cut(k) == 0) return;
    stop_with("input conversion error in OPTION ", key, ": ", word(k),
              "... (only its first " + std::to_string(cut(k)) + " characters are read)");
}

float option_value::value(int k) const {
    // num(k) holds what the lookup read of the text's first 12 characters, and 0 for a text
    // that is not a number: the whole text is read again.
    check_whole(k);
    // An empty text skips the read and leaves v at 0; only a text with something in it can fail
    // the conversion.
    const std::string_view t = word(k);
    float v = 0.0f;
    if (!t.empty() && !option_real_text(t, v)) stop_option_conversion(key, t);
    return v;
}

double option_value::r8(int k) const {
    // The number passes through a 4-byte real, so the result has that precision: "0.1" comes back
    // as about 0.100000001, not as the nearest 8-byte value. list_real reads straight into 8
    // bytes.
    const float v = value(k);
    if (!std::isfinite(v)) stop_option_not_finite(key, txt(k));
    return static_cast<double>(v);
}

int32_t option_value::i4(int k) const {
    // An integer beyond the 24 bits that a 4-byte real holds exactly would come back as a
    // neighbour (16777217 as 16777216).
    if (integer_text(word(k))) return int_text(k);
    // Reached only by texts that are not plain integers: "2.9" gives 2 and "-2.9" gives -2.
    const float v = value(k);
    // The upper bound is 2 to the power 31, the first value that does not fit, while the lower one
    // still fits and is allowed. NaN fails both comparisons, so the finite test is needed to keep
    // it from the cast, which is undefined for it.
    if (!std::isfinite(v) || v >= 2147483648.0f || v < -2147483648.0f)
        stop_option_conversion(key, txt(k));
    return static_cast<int32_t>(v);
}

// The number is read into 64 bits so that one beyond the 4-byte range is seen instead of wrapped.
// On failure v is left untouched, and a cut value counts as a failure.
bool option_value::int_of(int k, int32_t& v) const {
    if (k >= 1 && k <= cut.size() && cut(k) != 0) return false;
    const std::string_view t = word(k);
    int64_t x = 0;
    if (t.empty() || !read_I_field(t, x) || x > INT32_MAX || x < INT32_MIN) return false;
    v = static_cast<int32_t>(x);
    return true;
}

int32_t option_value::int_text(int k) const {
    // Comes before int_of, which would also refuse a cut value, so that the message can say how
    // many characters were read.
    check_whole(k);
    int32_t v = 0;
    if (!int_of(k, v)) stop_option_conversion(key, txt(k));
    return v;
}

namespace {
// A comma between two numbers ("1,5") is taken for a decimal comma, not for a value and the one
// after it: the read would give 1 where 1.5 was meant.
bool decimal_comma(std::string_view t) {
    // Looks at the first comma only. "1,5" is a decimal comma; "0.5," is not, because nothing
    // follows the comma, and neither is "a,5".
    const std::size_t c = t.find(',');
    if (c == std::string_view::npos || c == 0 || c + 1 >= t.size()) return false;
    const auto number_char = [](char ch) {
        return (ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-';
    };
    return number_char(t[c - 1]) && number_char(t[c + 1]);
}

// The value of a list-directed read of one value from t. A null value leaves the target as it
// was: two reads from different starting values tell it from a value read.
template <class T>
bool list_value(std::string_view t, T& v) {
    if (decimal_comma(t)) return false;
    // For "/" the two reads leave 0 and 1, which differ, so there is no value; for "0.5" both
    // become 0.5.
    T a = 0, b = 1;
    if (list_read_text(t, {&a}) != iostat_ok || list_read_text(t, {&b}) != iostat_ok) return false;
    // Comparing bytes rather than values lets a NaN equal itself, so list_real can refuse it as
    // not finite instead of as a text without a number.
    if (std::memcmp(&a, &b, sizeof a) != 0) return false;
    v = a;
    return true;
}
}  // namespace

double option_value::list_real(int k) const {
    check_whole(k);
    double v = 0.0;
    // The conversion is checked before finiteness, so "abc" and "inf" end in different messages.
    if (!list_value(word(k), v)) stop_option_conversion(key, txt(k));
    if (!std::isfinite(v)) stop_option_not_finite(key, txt(k));
    return v;
}

int32_t option_value::list_int(int k) const {
    check_whole(k);
    int32_t v = 0;
    if (!list_value(word(k), v)) stop_option_conversion(key, txt(k));
    return v;
}

void option_value::warn_word(int k, std::string_view takes, std::string_view then) const {
    list_write("Warning: OPTION " + key + " takes " + std::string(takes) + ", not \"" +
                   std::string(word(k)) + "\", in parameter file " + unit_name(parameter_unit) +
                   ", line",
               static_cast<int32_t>(line), ": " + std::string(then));
}

void option_value::warn_switch_word(int k, std::string_view then) const {
    warn_word(k, "1 or 0", then);
}

namespace {

// " Warning: OPTION <key> takes no value, not "<values>", in parameter file <file>, line <n> :
// <then>".
void warn_no_value(const option_value& o, std::string_view then) {
    std::string values;
    // n is not relied on as an index bound: the loop also ends at the last text that was kept.
    for (int k = 1; k <= o.n && k <= o.txt.size(); ++k)
        values += (k > 1 ? " " : "") + std::string(o.word(k));
    list_write("Warning: OPTION " + o.key + " takes no value, not \"" + values +
                   "\", in parameter file " + unit_name(parameter_unit) + ", line",
               static_cast<int32_t>(o.line), ": " + std::string(then));
}

}  // namespace

// An absent option gives false without a warning, since only a line with values is reported.
bool option_value::alone_or_warn() const {
    if (given()) warn_no_value(*this, "the line is ignored");
    return alone();
}

void option_value::warn_values_ignored() const {
    if (given()) warn_no_value(*this, "read as OPTION " + key + " alone");
}

// Sorts the words into those used and those ignored, keeping their order: with kept = 1, the line
// "0.5 7 9" is reported as read with "0.5" and with "7 9" ignored.
void option_value::warn_values_beyond(int kept, std::string_view takes) const {
    if (n <= kept) return;
    std::string all, read, rest;
    for (int k = 1; k <= n && k <= txt.size(); ++k) {
        const std::string w(word(k));
        all += (k > 1 ? " " : "") + w;
        std::string& part = k <= kept ? read : rest;
        part += (part.empty() ? "" : " ") + w;
    }
    list_write("Warning: OPTION " + key + " takes " + std::string(takes) + ", not \"" + all +
                   "\", in parameter file " + unit_name(parameter_unit) + ", line",
               static_cast<int32_t>(line),
               ": read as OPTION " + key + " " + read + "; \"" + rest + "\" ignored");
}

bool option_value::given_or_warn(std::string_view takes) const {
    // Only a line standing alone is warned about; an absent option returns false silently.
    if (alone()) {
        list_write("Warning: OPTION " + key + " takes " + std::string(takes) +
                       ", none given, in parameter file " + unit_name(parameter_unit) + ", line",
                   static_cast<int32_t>(line), ": the line is ignored");
    }
    return given();
}

// Compares the text, not the number, so "1.0" and "01" give -1 and the caller decides what to do
// with them.
int option_value::switch_value(int k) const {
    const std::string_view w = word(k);
    if (w == "1") return 1;
    if (w == "0") return 0;
    return -1;
}

// The view refers to the text held in txt, so it must not outlive the option_value or a change of
// that text.
std::string_view option_value::word(int k) const { return trim(txt(k)); }

option_value read_option(std::string_view keyword) {
    option_value o;
    o.key = std::string(keyword);
    o.num = Vec<float>(value_buffer, 0.0f);
    // One character more than is kept tells a value that fits from one that does not.
    o.txt = fixed_texts(value_buffer, value_length + 1);
    int32_t line_cut = 0;
    lookup_option(keyword, o.n, &o.num, &o.txt, std::nullopt, &line_cut);
    // Taken straight after the lookup, because the unit's line number belongs to the line found
    // only until the next lookup moves on.
    if (o.present()) o.line = unit_line_number(parameter_unit);
    // Brings the texts back from 101 to 100 characters, which the value readers and the header's
    // description rely on.
    mark_cut_values(o.txt, value_length, line_cut, o.cut);
    return o;
}

namespace {

// The spelling found (or a) in `found`; with `o`, its line and the values that were cut.
void pair_lookup(std::string_view a, std::string_view b, int32_t& n, Vec<float>& values,
                 Vec<std::string>& texts, std::string_view& found, option_value* o = nullptr) {
    values.fill(0.0f);
    // Blanks each text but keeps its length, since the copy at the end takes the caller's text
    // length from it.
    for (std::string& t : texts) t.assign(t.size(), ' ');
    Vec<float> va(pair_buffer, 0.0f), vb(pair_buffer, 0.0f);
    Vec<std::string> ta = fixed_texts(pair_buffer, value_length + 1);
    Vec<std::string> tb = fixed_texts(pair_buffer, value_length + 1);
    int32_t na = -1, nb = -1, cut_a = 0, cut_b = 0;
    int64_t line_a = 0;
    lookup_option(a, na, &va, &ta, std::nullopt, &cut_a);
    // Must be read before the lookup of b, which moves the unit away from the line of a.
    if (na >= 0) line_a = unit_line_number(parameter_unit);
    lookup_option(b, nb, &vb, &tb, std::nullopt, &cut_b);
    // Both spellings are looked up every time, even when the first is found; otherwise a second,
    // conflicting line would go unnoticed.
    if (na >= 0 && nb >= 0) stop_with("Both options were set ", a, " and ", b);
    n = na >= 0 ? na : nb;
    // With neither spelling present this is a, so messages still have a name to show.
    found = nb >= 0 ? b : a;
    const Vec<float>& v = na >= 0 ? va : vb;
    Vec<std::string>& t = na >= 0 ? ta : tb;
    Vec<int32_t> cut;
    mark_cut_values(t, value_length, na >= 0 ? cut_a : cut_b, cut);
    if (o) {
        o->cut = Vec<int32_t>(texts.size(), 0);
        // The marks are copied up to the shorter of the two lengths, because the caller's buffer
        // need not have pair_buffer places.
        for (int64_t i = 1; i <= std::min(texts.size(), cut.size()); ++i) o->cut(i) = cut(i);
        // For b the unit still stands at its line, as that lookup came last; for a the number
        // saved earlier is used.
        if (n >= 0) o->line = na >= 0 ? line_a : unit_line_number(parameter_unit);
    }
    // An absent option leaves the caller's values at 0 and the texts blank, as set at the top.
    if (n < 0) return;
    for (int64_t i = 1; i <= pair_buffer; ++i) {
        if (i <= values.size()) values(i) = v(i);
        if (i <= texts.size()) {
            // With caller texts of 20 characters, the first 20 are taken; with longer ones, 100,
            // and fit brings the result to the caller's length.
            const std::size_t len = std::min(texts(i).size(), value_length);
            texts(i) = fit(std::string_view(t(i)).substr(0, len), texts(i).size());
        }
    }
}

}  // namespace

// Passes no option_value on, so the line number, the cut marks and the spelling found do not reach
// the caller.
void read_option_pair(std::string_view a, std::string_view b, int32_t& n, Vec<float>& values,
                      Vec<std::string>& texts) {
    std::string_view found;
    pair_lookup(a, b, n, values, texts, found);
}

option_value read_option_pair(std::string_view a, std::string_view b) {
    option_value o;
    o.num = Vec<float>(pair_buffer, 0.0f);
    o.txt = fixed_texts(pair_buffer, value_length);
    std::string_view found;
    pair_lookup(a, b, o.n, o.num, o.txt, found, &o);
    o.key = std::string(found);
    return o;
}

void message_line(std::string_view text) {
    if (!text.empty() && text.front() == ' ')
        console_line(text);
    else
        list_write(text);
}

void stop_message(std::string_view text) {
    message_line(text);
    stop(1);
}

std::string value_text(int32_t v) { return std::to_string(v); }
std::string value_text(double v) { return std::string(strip(list_text(v))); }
// A plain character pointer converts to bool in preference to string_view and would print as T, so
// echo values that are texts must be passed as std::string or string_view.
std::string value_text(bool v) { return v ? "T" : "F"; }
std::string value_text(std::string_view v) { return std::string(trim(v)); }

}  // namespace quarnel
