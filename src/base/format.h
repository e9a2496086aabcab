// Run-time format texts: one interpreter for Fortran edit descriptors, for output and input.
// Output: I, I0, F, F0.d, E, ES, D, G (G0, G0.d), A, L, X, T, quoted texts, /, :, repeat counts,
// nested groups, "*(...)", format reversion, asterisks when a value does not fit its field.
// Input: Iw, Fw.d (blanks ignored, implied decimal point; E, ES, D and G read as F), kP (a
// field without exponent is divided by 10^k), A, X, T, /, repeats, groups and reversion; output
// refuses a nonzero kP.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/array.h"

namespace quarnel {

// The values of one output statement, in order. Arrays contribute their elements.
using fmt_value = std::variant<int32_t, int64_t, float, double, bool, std::string>;

class fmt_list {
  public:
    fmt_list() = default;
    template <class... A>
    explicit fmt_list(const A&... items) {
        ((void)(*this << items), ...);
    }
    fmt_list& operator<<(int32_t v) { return push(v); }
    fmt_list& operator<<(int64_t v) { return push(v); }
    fmt_list& operator<<(float v) { return push(v); }
    fmt_list& operator<<(double v) { return push(v); }
    fmt_list& operator<<(bool v) { return push(v); }
    fmt_list& operator<<(std::string_view v) { return push(std::string(v)); }
    fmt_list& operator<<(const std::string& v) { return push(v); }
    fmt_list& operator<<(const char* v) { return push(std::string(v)); }
    template <class T>
    fmt_list& operator<<(const Vec<T>& v) {
        for (const T& x : v) *this << x;
        return *this;
    }
    template <class T>
    fmt_list& operator<<(const std::vector<T>& v) {
        for (const T& x : v) *this << x;
        return *this;
    }
    const std::vector<fmt_value>& items() const { return items_; }

  private:
    template <class T>
    fmt_list& push(T&& v) {
        items_.emplace_back(std::forward<T>(v));
        return *this;
    }
    std::vector<fmt_value> items_;
};

// A parsed format text; parse once and reuse in loops. A text that is not a valid format
// stops the run with a message that shows the text.
struct format_program;
std::shared_ptr<const format_program> compile_format(std::string_view format);
// The same for texts that come from files: nullptr instead of a stop when the text is not a
// valid format.
std::shared_ptr<const format_program> try_compile_format(std::string_view format);
// Whether a format has data descriptors and all of them read numbers of one kind (integers: I;
// reals: F, E, ES, D, G) with a positive width, so that reading such targets under it cannot
// stop on a descriptor that does not suit them.
bool format_reads_numbers(const format_program& format, bool integers);

// Applies a format to the values and returns the lines written (without line ends). The last
// line under way is returned even when empty. A value that does not suit its descriptor (I
// for a real, F for an integer, ...) stops the run with a message that shows the format; G
// suits every type.
std::vector<std::string> format_lines(std::string_view format, const fmt_list& items);
std::vector<std::string> format_lines(const format_program& format, const fmt_list& items);
// The same, written to a unit (6 = the console).
void write_format(int unit, std::string_view format, const fmt_list& items);
void write_format(int unit, const format_program& format, const fmt_list& items);

// Targets of one input statement, in order.
using fmt_target = std::variant<int32_t*, int64_t*, float*, double*, std::string*>;

// Reads with a format from a unit (one record per line, "/" and reversion take further lines)
// or from a text holding one record. Returns iostat_ok, iostat_end, or a positive value for a
// field that does not read as its descriptor asks; never stops on bad data. A record shorter
// than the format reads as if padded with blanks. In reads from a unit a comma ends a numeric
// field early (as gfortran does for files); a text is a single record, so "/" or reversion
// there give iostat_end. A string target receives the field as it stands:
// Aw gives w characters, A the rest of the record. Targets before a bad field keep their
// new values, the bad one and those after it are left as they were.
int read_format(int unit, std::string_view format, const std::vector<fmt_target>& targets);
int read_format_text(std::string_view record, std::string_view format,
                     const std::vector<fmt_target>& targets);
// The same with a compiled format, for reads in loops.
int read_format(int unit, const format_program& format, const std::vector<fmt_target>& targets);
int read_format_text(std::string_view record, const format_program& format,
                     const std::vector<fmt_target>& targets);

// Typed single fields, as the descriptor of the same name writes them. e = 2 stands for the
// plain Ew.d, ESw.d, Gw.d (two exponent digits, three without the letter E from 100 on); any
// other e for Ew.dEe (e = 0: the fewest exponent digits).
std::string fmt_I(int64_t v, int w);                    // Iw (w = 0: I0)
std::string fmt_F(double v, int w, int d);              // Fw.d (w = 0: F0.d)
std::string fmt_E(double v, int w, int d, int e = 2);   // Ew.d
std::string fmt_ES(double v, int w, int d, int e = 2);  // ESw.d
std::string fmt_G(double v, int w, int d, int e = 2);   // Gw.d (w = 0: G0.d; w = d = 0: G0)
// Fortran Fw.d input of one field, all of it (cut it first where only its first characters
// count): blanks ignored, an implied decimal point with d digits when the field has none, an
// optional exponent after E, D, Q or a sign (at most 4 digits), Inf and NaN; an empty field
// or a sign alone is zero. False when the field is not a number. With d = 0 this is F12.0
// input of a 12-character field: a number without a point is a whole number.
bool read_F_field(std::string_view field, int d, double& value);
// The same rounded once, straight to a 4-byte real.
bool read_F_field(std::string_view field, int d, float& value);
// Fortran Iw input of one field (blanks ignored). False when not an integer.
bool read_I_field(std::string_view field, int64_t& value);

}  // namespace quarnel
