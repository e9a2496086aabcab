// gfortran-compatible list-directed item layout.
#include "base/listout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quarnel {

// The first item of a line gets its blank whatever its kind; after that only a text directly
// following a text goes without one. `prev_text_` is set last because the test above needs the
// kind of the item before.
void list_line::begin_item(bool is_text) {
    if (first_) {
        first_ = false;
        s_.push_back(' ');
    } else if (!is_text || !prev_text_) {
        s_.push_back(' ');
    }
    prev_text_ = is_text;
}

list_line& list_line::text(std::string_view s) {
    begin_item(true);
    s_.append(s);
    return *this;
}

// The width is a minimum: a value longer than `w` is appended whole, never cut.
static void right_justify(std::string& out, std::string_view v, std::size_t w) {
    if (v.size() < w) out.append(w - v.size(), ' ');
    out.append(v);
}

list_line& list_line::i4(int32_t v) {
    begin_item(false);
    right_justify(s_, std::to_string(v), 11);
    return *this;
}

list_line& list_line::i8(int64_t v) {
    begin_item(false);
    right_justify(s_, std::to_string(v), 20);
    return *this;
}

list_line& list_line::r4(float v) {
    begin_item(false);
    s_.append(list_real_field(v, 16, 9, 2));
    return *this;
}

list_line& list_line::r8(double v) {
    begin_item(false);
    s_.append(list_real_field(v, 25, 17, 3));
    return *this;
}

list_line& list_line::logical(bool v) {
    begin_item(false);
    s_.push_back(v ? 'T' : 'F');
    return *this;
}

// Fixed forms and zero are justified in `width - edigits - 2` columns, and the columns an exponent
// would take are left blank: 12 and 4 for a 4-byte real, just enough for "-0." and nine digits.
std::string list_real_field(double x, int width, int digits, int edigits) {
    std::string out;
    const auto w = static_cast<std::size_t>(width);
    if (std::isnan(x)) {
        right_justify(out, "NaN", w);
        return out;
    }
    if (std::isinf(x)) {
        right_justify(out, x < 0 ? "-Infinity" : "Infinity", w);
        return out;
    }
    const std::size_t fixed_width = w - static_cast<std::size_t>(edigits + 2);
    std::string body;
    // The sign bit rather than `x < 0`, so that a negative zero keeps its minus.
    if (std::signbit(x)) body.push_back('-');
    if (x == 0.0) {
        body += "0.";
        body.append(static_cast<std::size_t>(digits - 1), '0');
        right_justify(out, body, fixed_width);
        out.append(static_cast<std::size_t>(edigits + 2), ' ');
        return out;
    }
    // Correctly rounded d significant digits: "d.ddddde+XX".
    char buf[64];
    // Rounding comes before the choice of form, so a carry already counts in the exponent: with 9
    // digits, 9.9999999999 becomes 1.00000000e+01 and prints as 10.0000000.
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(x));
    std::string mant;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') mant.push_back(*p);
    const int e10 = std::atoi(p + 1);
    if (e10 >= -1 && e10 <= digits - 1) {
        if (e10 == -1) {
            body += "0.";
            body += mant;
        } else {
            // The point goes after `e10 + 1` digits: 12.5 has the digits 125000000 and exponent 1,
            // giving 12.5000000. At `e10 == digits - 1` the point ends the text.
            body.append(mant, 0, static_cast<std::size_t>(e10 + 1));
            body.push_back('.');
            body.append(mant, static_cast<std::size_t>(e10 + 1));
        }
        right_justify(out, body, fixed_width);
        out.append(static_cast<std::size_t>(edigits + 2), ' ');
        return out;
    }
    body.push_back(mant[0]);
    body.push_back('.');
    body.append(mant, 1);
    body.push_back('E');
    body.push_back(e10 < 0 ? '-' : '+');
    // Zeros pad the exponent to `edigits`: 1e10 ends in E+10 with two digits, E+010 with three.
    std::string ed = std::to_string(std::abs(e10));
    if (ed.size() < static_cast<std::size_t>(edigits))
        ed.insert(0, static_cast<std::size_t>(edigits) - ed.size(), '0');
    body += ed;
    right_justify(out, body, w);
    return out;
}

// `to_chars` writes no terminating NUL, so the returned end pointer bounds the string.
std::string shortest_real_text(double x) {
    char text[32];  // the longest such text, -2.2250738585072014e-308, has 24 characters
    return std::string(text, std::to_chars(text, text + sizeof text, x).ptr);
}

std::string shortest_general_text(double x) {
    char text[32];
    return std::string(text,
                       std::to_chars(text, text + sizeof text, x, std::chars_format::general).ptr);
}

}  // namespace quarnel
