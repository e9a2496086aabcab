// Printing dense matrices as text: the title line, the 40-character format buffer and one
// output statement per row through the run-time format interpreter.
#include "dense/matrix_print.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"
#include "dense/half_matrix.h"

namespace quarnel {

namespace {

// The format buffer: the text cut after its 40th character or padded with blanks to 40.
std::string format_buffer(std::string_view format) {
    std::string buf(format.substr(0, 40));
    // A format longer than 40 characters loses its tail here, closing parenthesis included, before
    // it is compiled.
    buf.resize(40, ' ');
    return buf;
}

// Shared body of the typed writers, which differ only in element type and default format.
template <class T>
void write_matrix(MatRef<const T> x, std::optional<std::string_view> title,
                  std::optional<std::string_view> format, std::optional<int32_t> unit,
                  std::string_view default_format) {
    // The title goes out before the size test, so a matrix without rows still prints it.
    if (title) {
        if (unit) {
            write_line(*unit, *title);
        } else {
            list_write(*title);
        }
    }
    const int64_t n = x.nrow;
    if (n == 0) return;
    // Compiled once and reused for each row; with no rows the format is not looked at.
    const auto program = compile_format(format_buffer(format ? *format : default_format));
    const int out = unit ? *unit : console_unit;
    // Columns past the n-th are left out: a 2 x 5 matrix prints its leading 2 x 2 block, a 5 x 2
    // one prints five rows of two.
    const int64_t ncol = std::min(n, x.ncol);
    for (int64_t i = 1; i <= n; ++i) {
        // A fresh list per row keeps each row a separate output statement.
        fmt_list row;
        for (int64_t j = 1; j <= ncol; ++j) row << x(i, j);
        write_format(out, *program, row);
    }
}

}  // namespace

// The default has ten fields 12 wide, then a slash, which ends the record in Fortran formats.
void write_matrix_i4(MatRef<const int32_t> x, std::optional<std::string_view> title,
                     std::optional<std::string_view> format, std::optional<int32_t> unit) {
    write_matrix(x, title, format, unit, "(10I12/)");
}

void write_matrix_i8(MatRef<const int64_t> x, std::optional<std::string_view> title,
                     std::optional<std::string_view> format, std::optional<int32_t> unit) {
    write_matrix(x, title, format, unit, "(10I12/)");
}

// The G descriptor picks fixed or exponent form by the size of the value.
void write_matrix_r4(MatRef<const float> x, std::optional<std::string_view> title,
                     std::optional<std::string_view> format, std::optional<int32_t> unit) {
    write_matrix(x, title, format, unit, "(10g12.4/)");
}

void write_matrix_r8(MatRef<const double> x, std::optional<std::string_view> title,
                     std::optional<std::string_view> format, std::optional<int32_t> unit) {
    write_matrix(x, title, format, unit, "(10g12.4/)");
}

// Expands to a full square so that both triangles are printed. The order comes from the length: 8
// elements give n = 3, and only the first six are shown.
void write_packed_r8(const Vec<double>& x, std::optional<std::string_view> title,
                     std::optional<std::string_view> format, std::optional<int32_t> unit) {
    const int64_t n = half_order(x.size());
    Mat<double> a(n, n);
    unpack_half(x, a.ref());
    write_matrix_r8(a, title, format, unit);
}

// The values stay in 4-byte form up to the writer.
void write_packed_r4(const Vec<float>& x, std::optional<std::string_view> title,
                     std::optional<std::string_view> format, std::optional<int32_t> unit) {
    const int64_t n = half_order(x.size());
    Mat<float> a(n, n);
    unpack_half(x, a.ref());
    write_matrix_r4(a, title, format, unit);
}

}  // namespace quarnel
