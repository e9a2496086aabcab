// Free-format (list-directed) reader: item scanning over the records of a unit or a text, value
// conversion with std::from_chars (C locale, one rounding), and the fast path for numeric arrays.
#include "base/listin.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <type_traits>

namespace quarnel {

namespace {

// Blanks between items; a line feed only occurs inside a text read internally.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Characters that end an undelimited value.
inline bool ends_value(char c) { return is_blank(c) || c == ',' || c == ';' || c == '/'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

template <class T>
bool parse_int(std::string_view s, T& value) {
    const char* p = s.data();
    const char* e = p + s.size();
    if (p != e && *p == '+') {
        ++p;
        if (p == e || *p == '-') return false;
    }
    T v{};
    auto [q, ec] = std::from_chars(p, e, v);
    if (ec != std::errc() || q != e) return false;
    value = v;
    return true;
}

// A real item after its sign, split into its parts: the mantissa (digits with at most one point,
// at least one digit) and the exponent's signed digits (empty when there is none). The exponent
// is written after e, d or q (any case), or after the mantissa with its sign alone ("1+3").
struct real_parts {
    std::string_view mantissa;
    std::string_view exponent;
};

// The sign of the item [p, e), if any; p is moved past it.
bool take_sign(const char*& p, const char* e) {
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    return neg;
}

// The mantissa and exponent of [p, e), after its sign; false when the item has another form.
bool split_unsigned_real(const char* p, const char* e, real_parts& r) {
    const char* m0 = p;
    int digits = 0;
    bool point = false;
    for (; p < e; ++p) {
        if (is_digit(*p)) {
            ++digits;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    r.mantissa = std::string_view(m0, static_cast<std::size_t>(p - m0));
    r.exponent = {};
    if (p < e) {
        const char c = static_cast<char>(*p | 0x20);
        if (c == 'e' || c == 'd' || c == 'q')
            ++p;
        else if (*p != '+' && *p != '-')
            return false;
        const char* x0 = p;
        if (p < e && (*p == '+' || *p == '-')) ++p;
        const char* d0 = p;
        while (p < e && is_digit(*p)) ++p;
        if (p == d0 || p != e) return false;
        r.exponent = std::string_view(x0, static_cast<std::size_t>(p - x0));
    }
    return true;
}

// The value of an exponent's signed digits, saturated far beyond any range.
int64_t exponent_value(std::string_view exponent) {
    int64_t x = 0;
    bool neg = false;
    std::size_t k = 0;
    if (k < exponent.size() && (exponent[k] == '+' || exponent[k] == '-'))
        neg = exponent[k++] == '-';
    for (; k < exponent.size(); ++k) {
        if (x < 1000000000) x = x * 10 + (exponent[k] - '0');
    }
    return neg ? -x : x;
}

// Decimal exponent of the leading digit of a number that from_chars found out of range: its
// sign tells an overflow (infinity) from an underflow (zero). Saturates far beyond any range.
int64_t magnitude(std::string_view mantissa, std::string_view exponent) {
    const std::size_t dot = mantissa.find('.');
    const int64_t int_digits = static_cast<int64_t>(dot == mantissa.npos ? mantissa.size() : dot);
    int64_t lead = 0;
    int64_t nth = 0;  // digits passed
    bool found = false;
    for (char c : mantissa) {
        if (c == '.') continue;
        if (c != '0') {
            lead = int_digits - 1 - nth;
            found = true;
            break;
        }
        ++nth;
    }
    if (!found) return std::numeric_limits<int64_t>::min();
    return lead + exponent_value(exponent);
}

// The forms from_chars does not take: a leading '+', a d/D/q/Q exponent letter or none before
// the exponent's sign ("1+3"), and values beyond the range.
template <class T>
bool parse_real_slow(const char* p, const char* e, T& value) {
    const bool neg = take_sign(p, e);
    if (p == e) return false;
    if (is_alpha(*p)) {  // inf, infinity, nan, nan(...), in any case
        T v{};
        auto [q, ec] = std::from_chars(p, e, v);
        if (ec != std::errc() || q != e) return false;
        value = neg ? -v : v;
        return true;
    }
    real_parts parts;
    if (!split_unsigned_real(p, e, parts)) return false;
    const std::string_view mantissa = parts.mantissa;
    const std::string_view exponent = parts.exponent;
    // Rebuild as from_chars spells it: mantissa 'e' exponent.
    char small[128];
    std::string large;
    const std::size_t len = mantissa.size() + 1 + exponent.size();
    char* b = small;
    if (len > sizeof small) {
        large.resize(len);
        b = large.data();
    }
    char* w = b;
    for (char c : mantissa) *w++ = c;
    if (!exponent.empty()) {
        *w++ = 'e';
        for (char c : exponent) *w++ = c;
    }
    T v{};
    auto [q, ec] = std::from_chars(b, w, v);
    if (ec == std::errc::result_out_of_range && q == w) {
        v = magnitude(mantissa, exponent) >= 0 ? std::numeric_limits<T>::infinity() : T(0);
    } else if (ec != std::errc() || q != w) {
        return false;
    }
    value = neg ? -v : v;
    return true;
}

template <class T>
bool parse_real(std::string_view s, T& value) {
    if (s.empty()) return false;
    const char* p = s.data();
    const char* e = p + s.size();
    T v{};
    auto [q, ec] = std::from_chars(p, e, v);
    if (ec == std::errc() && q == e) {
        value = v;
        return true;
    }
    return parse_real_slow(p, e, value);
}

// The value of a real item truncated toward zero, from its digits: the integer part is the
// mantissa's digits up to the point moved by the exponent, so no rounding comes in on the way.
// Accepts what parse_real accepts but inf and nan. `exact`, when given, tells whether the item is
// a whole number itself: no digit but 0 after the point, and within the saturation.
bool parse_whole(std::string_view s, int64_t& value, bool* exact = nullptr) {
    constexpr int64_t limit = int64_t{1} << 62;
    const char* p = s.data();
    const char* e = p + s.size();
    const bool neg = take_sign(p, e);
    real_parts parts;
    if (!split_unsigned_real(p, e, parts)) return false;
    const std::string_view m = parts.mantissa;
    const std::size_t dot = m.find('.');
    const int64_t before_point = static_cast<int64_t>(dot == m.npos ? m.size() : dot);
    // The integer part: the mantissa's digits up to the point moved by the exponent, zeros after
    // its end.
    const int64_t whole_digits = before_point + exponent_value(parts.exponent);
    int64_t v = 0;
    int64_t taken = 0;
    const auto push = [&](int d) { v = v > (limit - d) / 10 ? limit : v * 10 + d; };
    for (std::size_t k = 0; k < m.size() && taken < whole_digits; ++k) {
        if (m[k] == '.') continue;
        push(m[k] - '0');
        ++taken;
    }
    for (; taken < whole_digits && v != 0 && v < limit; ++taken) push(0);
    value = neg ? -v : v;
    if (exact != nullptr) {
        bool whole = v < limit;
        int64_t seen = 0;
        for (std::size_t k = 0; k < m.size() && whole; ++k) {
            if (m[k] == '.') continue;
            whole = seen++ < whole_digits || m[k] == '0';
        }
        *exact = whole;
    }
    return true;
}

enum class item { value, null, slash, end, bad };

// A 4-byte real target that also takes the exact whole part of its item (`want` 1), or the item
// when it is a whole number and list_not_whole otherwise (`want` 2).
struct float_whole {
    float* value;
    int64_t* whole;
    uint8_t want;
};

// The five kinds of target; a repeated value ("r*c") only goes to targets of one kind.
template <class T>
constexpr int kind_of() {
    if constexpr (std::is_same_v<T, int32_t>) return 0;
    if constexpr (std::is_same_v<T, int64_t>) return 1;
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, float_whole>) return 2;
    if constexpr (std::is_same_v<T, double>) return 3;
    return 4;
}
constexpr int text_kind = 4;

// The state of one read statement: where it is in which record, and a repeat in force.
struct list_scanner {
    int unit = 0;
    bool internal = false;  // reading a text, not a unit
    bool text_used = false;
    std::string_view text;
    std::string_view line;  // the current record
    std::size_t p = 0;
    bool comma_ok = false;  // a comma here just separates the previous value from the next
    int64_t repeat = 0;     // further copies of the last value (or null) still to hand out
    bool repeat_null = false;
    int repeat_kind = 0;     // the kind of target the repeated value was read for
    bool quoted = false;     // the value is `str` (a quoted text), not `token`
    std::string_view token;  // the value as it stands in the record
    std::string str;
    int status = iostat_ok;   // why the items ended (end of file or a read error)
    bool one_record = false;  // the statement's values must stand in one record
    int64_t values = 0;       // values given to targets (not nulls)
};

int next_record(list_scanner& s) {
    s.p = 0;
    if (s.internal) {
        if (s.text_used) return iostat_end;
        s.text_used = true;
        s.line = s.text;
        return iostat_ok;
    }
    return read_text_record(s.unit, s.line);
}

// A quoted text: doubled quotes stand for one; it may go on over records (the record ends add
// nothing), and the end of the file ends it, as gfortran takes it.
item scan_quoted(list_scanner& s) {
    const char q = s.line[s.p++];
    s.str.clear();
    s.quoted = true;
    for (;;) {
        while (s.p < s.line.size()) {
            const char c = s.line[s.p++];
            if (c != q) {
                s.str.push_back(c);
            } else if (s.p < s.line.size() && s.line[s.p] == q) {
                s.str.push_back(q);
                ++s.p;
            } else {
                return s.p == s.line.size() || ends_value(s.line[s.p]) ? item::value : item::bad;
            }
        }
        const int st = next_record(s);
        if (st == iostat_end) return item::value;
        if (st != iostat_ok) return item::bad;
    }
}

item scan_value(list_scanner& s, bool want_text) {
    const char c = s.line[s.p];
    if (want_text && (c == '\'' || c == '"')) return scan_quoted(s);
    std::size_t q = s.p;
    while (q < s.line.size() && !ends_value(s.line[q])) ++q;
    s.quoted = false;
    s.token = s.line.substr(s.p, q - s.p);
    s.p = q;
    return item::value;
}

// The next item of the statement: a value (in token or str), a null value, a slash, or the end.
item next_item(list_scanner& s, int kind) {
    if (s.repeat > 0) {
        --s.repeat;
        if (s.repeat_null) return item::null;
        return kind == s.repeat_kind ? item::value : item::bad;  // as gfortran refuses it
    }
    const bool want_text = kind == text_kind;
    for (;;) {
        while (s.p < s.line.size() && is_blank(s.line[s.p])) ++s.p;
        if (s.p == s.line.size()) {
            if (s.one_record) {
                s.status = iostat_short_line;
                return item::end;
            }
            // A record end is a blank: it neither separates values by itself nor makes a null.
            const int st = next_record(s);
            if (st != iostat_ok) {
                s.status = st;
                return item::end;
            }
            continue;
        }
        const char c = s.line[s.p];
        if (c == ',' || c == ';') {
            ++s.p;
            if (s.comma_ok) {
                s.comma_ok = false;
                continue;
            }
            return item::null;
        }
        if (c == '/') return item::slash;
        break;
    }
    s.comma_ok = true;
    // "r*c" and "r*": a repeat count of digits right before an asterisk.
    std::size_t q = s.p;
    while (q < s.line.size() && is_digit(s.line[q])) ++q;
    if (q > s.p && q < s.line.size() && s.line[q] == '*') {
        int32_t r = 0;  // gfortran's limit of a repeat count
        if (!parse_int(s.line.substr(s.p, q - s.p), r) || r <= 0) return item::bad;
        s.p = q + 1;
        if (s.p == s.line.size() || ends_value(s.line[s.p])) {
            s.repeat = r - 1;
            s.repeat_null = true;
            return item::null;
        }
        const item k = scan_value(s, want_text);
        if (k == item::value) {
            s.repeat = r - 1;
            s.repeat_null = false;
            s.repeat_kind = kind;
        }
        return k;
    }
    return scan_value(s, want_text);
}

// The whole part of a real item into a float_whole that wants it. Every finite item that
// parse_real takes has one; should one not, the 4-byte real's whole part stands in.
void take_whole(std::string_view text, float_whole& target) {
    if (target.want == 0 || !std::isfinite(*target.value)) return;
    int64_t w = 0;
    bool exact = false;
    if (target.want == 2) {
        *target.whole = parse_whole(text, w, &exact) && exact ? w : list_not_whole;
        return;
    }
    if (!parse_whole(text, w)) {
        constexpr double limit = static_cast<double>(int64_t{1} << 62);
        w = static_cast<int64_t>(
            std::clamp(std::trunc(static_cast<double>(*target.value)), -limit, limit));
    }
    *target.whole = w;
}

template <class T>
bool convert(const list_scanner& s, T& target) {
    if constexpr (std::is_same_v<T, float_whole>) {
        if (s.quoted || !parse_real(s.token, *target.value)) return false;
        take_whole(s.token, target);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // A NUL byte is no character of a text: it is what a file that is not text holds.
        const std::string_view text = s.quoted ? std::string_view(s.str) : s.token;
        if (text.find('\0') != std::string_view::npos) return false;
        target = std::string(text);
        return true;
    } else {
        if (s.quoted) return false;
        if constexpr (std::is_floating_point_v<T>) {
            return parse_real(s.token, target);
        } else {
            return parse_int(s.token, target);
        }
    }
}

// The common case of a number standing plainly in the record, read straight from it.
template <class T>
bool fast_number(list_scanner& s, T& target) {
    if constexpr (std::is_same_v<T, std::string>) {
        return false;
    } else {
        const char* base = s.line.data();
        const char* p = base + s.p;
        const char* e = base + s.line.size();
        while (p < e && (*p == ' ' || *p == '\t')) ++p;
        if (p < e && *p == ',' && s.comma_ok) {
            ++p;
            while (p < e && (*p == ' ' || *p == '\t')) ++p;
            s.comma_ok = false;
        }
        s.p = static_cast<std::size_t>(p - base);
        if (p == e) return false;
        using V = std::conditional_t<std::is_same_v<T, float_whole>, float, T>;
        V v;
        auto [q, ec] = std::from_chars(p, e, v);
        if (ec != std::errc() || (q < e && !ends_value(*q))) return false;
        if constexpr (std::is_same_v<T, float_whole>) {
            *target.value = v;
            take_whole(std::string_view(p, static_cast<std::size_t>(q - p)), target);
        } else {
            target = v;
        }
        s.p = static_cast<std::size_t>(q - base);
        s.comma_ok = true;
        return true;
    }
}

template <class T>
bool is_finite_value(const T& v) {
    if constexpr (std::is_same_v<T, float_whole>) {
        return std::isfinite(*v.value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::isfinite(v);
    } else {
        return true;
    }
}

// One statement over n targets; `at(i)` gives target i as a reference or a variant. With
// `Finite`, a real target that receives NaN or an infinity ends the statement. `stopped`, when
// given, receives the 1-based number of the target where a bad or non-finite value stopped it.
template <bool Finite = false, class Targets>
int run_statement(list_scanner& s, int64_t n, Targets&& at, int64_t* stopped = nullptr) {
    int st = next_record(s);
    // A record of blanks alone holds no item of the statement: the values start further on.
    while (st == iostat_ok && s.one_record &&
           std::all_of(s.line.begin(), s.line.end(), [](char c) { return is_blank(c); })) {
        st = next_record(s);
    }
    if (st != iostat_ok) return st;
    for (int64_t i = 0; i < n; ++i) {
        if (stopped) *stopped = i + 1;
        bool done = false;
        bool finite = true;
        int kind = 0;
        at(i, [&](auto& target) {
            kind = kind_of<std::remove_reference_t<decltype(target)>>();
            if (s.repeat == 0) done = fast_number(s, target);
            if constexpr (Finite) finite = !done || is_finite_value(target);
        });
        if (!finite) return iostat_not_finite;
        if (done) {
            ++s.values;
            continue;
        }
        switch (next_item(s, kind)) {
            case item::value: {
                bool ok = false;
                at(i, [&](auto& target) {
                    ok = convert(s, target);
                    if constexpr (Finite) finite = !ok || is_finite_value(target);
                });
                if (!ok) return iostat_bad_value;
                if (!finite) return iostat_not_finite;
                ++s.values;
                break;
            }
            case item::null:
                break;
            case item::slash:
                return iostat_ok;
            case item::end:
                return s.status;
            case item::bad:
                return iostat_bad_value;
        }
    }
    return iostat_ok;
}

int read_targets(list_scanner& s, const std::vector<list_target>& targets,
                 int64_t* stopped = nullptr) {
    return run_statement(
        s, static_cast<int64_t>(targets.size()),
        [&](int64_t i, auto&& f) {
            std::visit([&](auto* p) { f(*p); }, targets[static_cast<std::size_t>(i)]);
        },
        stopped);
}

template <class T>
int read_array(int unit, T* values, int64_t n) {
    list_scanner s;
    s.unit = unit;
    return run_statement(s, n, [&](int64_t i, auto&& f) { f(values[i]); });
}

template <class T>
int read_finite(int unit, T* values, int64_t n, int64_t& item) {
    list_scanner s;
    s.unit = unit;
    item = 0;
    int64_t at = 0;
    const int st = run_statement<true>(
        s, n, [&](int64_t i, auto&& f) { f(values[i]); }, &at);
    if (st == iostat_bad_value || st == iostat_not_finite) item = at;
    return st;
}

}  // namespace

int list_read(int unit, const std::vector<list_target>& targets) {
    list_scanner s;
    s.unit = unit;
    return read_targets(s, targets);
}

int list_read_array(int unit, float* values, int64_t n) { return read_array(unit, values, n); }
int list_read_array(int unit, double* values, int64_t n) { return read_array(unit, values, n); }
int list_read_array(int unit, int32_t* values, int64_t n) { return read_array(unit, values, n); }
int list_read_array(int unit, int64_t* values, int64_t n) { return read_array(unit, values, n); }

int list_read_finite(int unit, float* values, int64_t n, int64_t& item) {
    return read_finite(unit, values, n, item);
}
int list_read_finite(int unit, double* values, int64_t n, int64_t& item) {
    return read_finite(unit, values, n, item);
}

int list_read_finite(int unit, float* values, int64_t* wholes, const uint8_t* want_whole, int64_t n,
                     int64_t& item) {
    list_scanner s;
    s.unit = unit;
    item = 0;
    int64_t at = 0;
    const int st = run_statement<true>(
        s, n,
        [&](int64_t i, auto&& f) {
            float_whole t{values + i, wholes + i,
                          want_whole != nullptr ? want_whole[i] : uint8_t{0}};
            f(t);
        },
        &at);
    if (st == iostat_bad_value || st == iostat_not_finite) item = at;
    return st;
}

int list_read_line(int unit, int32_t* values, int64_t n, int64_t& got) {
    list_scanner s;
    s.unit = unit;
    s.one_record = true;
    const int st = run_statement(s, n, [&](int64_t i, auto&& f) { f(values[i]); });
    got = s.values;
    if (st == iostat_ok && s.values < n) return iostat_short_line;
    return st;
}

int list_read_line(int unit, const std::vector<list_target>& targets, int64_t& got, int64_t* item) {
    list_scanner s;
    s.unit = unit;
    s.one_record = true;
    int64_t at = 0;
    const int st = read_targets(s, targets, &at);
    got = s.values;
    if (item) *item = st == iostat_bad_value ? at : 0;
    if (st == iostat_ok && s.values < static_cast<int64_t>(targets.size())) {
        return iostat_short_line;
    }
    return st;
}

int list_read_text(std::string_view text, const std::vector<list_target>& targets) {
    list_scanner s;
    s.internal = true;
    s.text = text;
    return read_targets(s, targets);
}

bool list_parse_int(std::string_view item, int64_t& value) { return parse_int(item, value); }
bool list_parse_int(std::string_view item, int32_t& value) { return parse_int(item, value); }
bool list_parse_real(std::string_view item, double& value) { return parse_real(item, value); }
bool list_parse_real(std::string_view item, float& value) { return parse_real(item, value); }
bool list_parse_whole(std::string_view item, int64_t& value) { return parse_whole(item, value); }

}  // namespace quarnel
