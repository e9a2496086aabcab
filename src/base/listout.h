// Free-format (list-directed) output lines in gfortran's layout: a leading blank; texts as they
// stand, adjacent texts not separated; one blank before any item that follows a number or
// logical, and before a number that follows a text; integers in 11 (4-byte) or 20 (8-byte)
// columns; 4-byte reals with 9 and 8-byte reals with 17 significant digits, fixed form from
// 0.1 up to below 10^digits (then 4 or 5 blanks), exponent form otherwise; logicals as T or F.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/console.h"
#include "base/stop.h"

namespace quarnel {

class list_line {
  public:
    list_line& text(std::string_view s);
    list_line& i4(int32_t v);
    list_line& i8(int64_t v);
    list_line& r4(float v);
    list_line& r8(double v);
    list_line& logical(bool v);

    // Typed dispatch: every C++ type maps to the Fortran kind of the same width.
    list_line& operator<<(std::string_view s) { return text(s); }
    list_line& operator<<(const std::string& s) { return text(s); }
    list_line& operator<<(const char* s) { return text(s); }
    list_line& operator<<(char c) { return text(std::string_view(&c, 1)); }
    list_line& operator<<(bool v) { return logical(v); }
    list_line& operator<<(float v) { return r4(v); }
    list_line& operator<<(double v) { return r8(v); }
    template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
             !std::is_same_v<T, char>) list_line&
    operator<<(T v) {
        if constexpr (sizeof(T) <= 4) {
            return i4(static_cast<int32_t>(v));
        } else {
            return i8(static_cast<int64_t>(v));
        }
    }

    const std::string& str() const { return s_; }

  private:
    void begin_item(bool is_text);
    std::string s_;
    bool first_ = true;
    bool prev_text_ = false;
};

// A real in list-directed layout with `digits` significant digits, `edigits` exponent digits,
// in a field of `width` (16, 9, 2 for 4-byte reals; 25, 17, 3 for 8-byte reals).
std::string list_real_field(double x, int width, int digits, int edigits);
// A real as the shortest text that reads back as the same value (1e-10, 4.375e-11): for a
// message that quotes a value within its sentence rather than laying it out.
std::string shortest_real_text(double x);
// The same in the fixed form where that is no longer than the exponent form (0.0001, not 1e-04).
std::string shortest_general_text(double x);

template <class... A>
std::string list_text(const A&... items) {
    list_line l;
    ((void)(l << items), ...);
    return l.str();
}

// Writes one free-format line on the console. With no items, an empty line.
template <class... A>
void list_write(const A&... items) {
    console_line(list_text(items...));
}

// Prints one free-format line, then ends the run with an error status.
template <class... A>
[[noreturn]] void stop_with(const A&... items) {
    list_write(items...);
    stop(1);
}

}  // namespace quarnel
