// Formatted reading of text genotype files: the one-column integer fields and Fw.d fields of
// each line decoded directly, and the matrix writer through the run-time format interpreter.
#include "genotypes/text/formatted_genotypes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"
#include "genotypes/text/stream_reader.h"

namespace quarnel {

namespace {

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The character of column c (1-based) of a line padded with blanks.
inline char column_char(std::string_view line, int64_t c) {
    // Columns past the end read as blanks, so a short line needs no copy or padding; c must be at
    // least 1.
    return c <= static_cast<int64_t>(line.size()) ? line[static_cast<std::size_t>(c - 1)] : ' ';
}

// The frame of the readers: letters, open, the lines through read_line(line, k) -> bool, close.
template <class ReadLine>
void read_lines(std::string_view name, char orientation, int32_t letter_status, int32_t lines,
                int32_t& status, ReadLine&& decode) {
    // The tests run in a fixed order, so a bad orientation (-1) wins over a bad check letter, and
    // both are reported before the file is opened.
    const char o = upper(orientation);
    if (o != 'N' && o != 'T') {
        status = -1;
        return;
    }
    if (letter_status != 0) {
        status = letter_status;
        return;
    }
    // Preset for a failed open, which shows as unit 0; it is cleared once the unit exists.
    status = -4;
    const int32_t unit = open_text_unit(name);
    if (unit == 0) return;
    status = 0;
    std::string_view line;
    for (int32_t k = 1; k <= lines; ++k) {
        if (read_line_view(unit, line) != iostat_ok || !decode(line, k)) {
            // A positive status is the 1-based number of the first line that could not be read or
            // decoded. Lines before it are already stored, and the break still passes through
            // close_unit.
            status = k;
            break;
        }
    }
    close_unit(unit);
}

int32_t code_check_status(char check) {
    const char c = upper(check);
    return c == 'C' || c == 'N' ? 0 : -2;
}

template <class T>
strided_ref<T> line_view(MatRef<T> m, bool rows, int32_t k) {
    // Along a row the step is the leading dimension m.ld, while column k is contiguous; callers
    // then index 1..n the same way for both orientations.
    return rows ? strided<T>(&m(k, 1), m.ld) : strided_ref<T>(m.col(k));
}

template <class T>
void read_codes(std::string_view name, char orientation, char check, int32_t id_width,
                int32_t markers, int32_t lines, MatRef<T> matrix, int32_t& status) {
    const bool rows = upper(orientation) == 'N';
    const bool checked = upper(check) == 'C';
    // Each line is decoded here first and copied only on success, so a failing line leaves its row
    // or column of the matrix unchanged. A negative marker count gives an empty buffer.
    std::vector<int8_t> codes(static_cast<std::size_t>(std::max(markers, 0)));
    read_lines(name, orientation, code_check_status(check), lines, status,
               [&](std::string_view line, int32_t k) {
                   if (!decode_code_line(line, id_width, markers, checked,
                                         strided_ref<int8_t>(codes.data()))) {
                       return false;
                   }
                   const strided_ref<T> out = line_view(matrix, rows, k);
                   for (int32_t i = 1; i <= markers; ++i) {
                       out(i) = static_cast<T>(codes[std::size_t(i - 1)]);
                   }
                   return true;
               });
}

}  // namespace

bool decode_code_line(std::string_view line, int32_t id_width, int32_t n, bool checked,
                      strided_ref<int8_t> codes) {
    // Data start right after the identifier, at column m + 1; a negative width counts as 0.
    const int64_t m = std::max(id_width, 0);
    // All n characters are looked at before anything is stored, as a read of the whole line
    // under the format fails as one.
    for (int32_t i = 1; i <= n; ++i) {
        const char c = column_char(line, m + i);
        if (c >= '0' && c <= '9') continue;
        // Blanks pass only when unchecked, and that includes the padding of a short line. With
        // id_width = 3 and n = 5, "A1 02 1" decodes to 0 2 0 1 0 unchecked and fails at i = 3 when
        // checked.
        if (checked || c != ' ') return false;
    }
    for (int32_t i = 1; i <= n; ++i) {
        const char c = column_char(line, m + i);
        codes(i) = static_cast<int8_t>(c == ' ' ? 0 : c - '0');
    }
    return true;
}

void read_text_genotypes_int8(std::string_view name, char orientation, char check, int32_t id_width,
                              int32_t markers, int32_t lines, MatRef<int8_t> matrix,
                              int32_t& status) {
    read_codes(name, orientation, check, id_width, markers, lines, matrix, status);
}

void read_text_genotypes_real64(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<double> matrix, int32_t& status) {
    read_codes(name, orientation, check, id_width, markers, lines, matrix, status);
}

void read_text_values_real64(std::string_view name, char orientation, char check, int32_t id_width,
                             int32_t value_width, int32_t decimals, int32_t n, int32_t lines,
                             MatRef<double> matrix, int32_t& status) {
    const char c = upper(check);
    // Only 'N' is accepted here: 'C', valid for the code readers, has its own status -5, and any
    // other letter gives -2.
    const int32_t letter = c == 'N' ? 0 : (c == 'C' ? -5 : -2);
    const bool rows = upper(orientation) == 'N';
    const int64_t m = std::max(id_width, 0);
    const int64_t w = std::max(value_width, 0);
    std::string field;
    read_lines(name, orientation, letter, lines, status, [&](std::string_view line, int32_t k) {
        const strided_ref<double> out = line_view(matrix, rows, k);
        for (int32_t i = 1; i <= n; ++i) {
            field.clear();
            // Field i covers columns start + 1 to start + w: with an identifier of 10 and a width
            // of 5, field 3 has start = 20 and takes columns 21 to 25.
            const int64_t start = m + (i - 1) * w;
            for (int64_t j = 1; j <= w; ++j) field.push_back(column_char(line, start + j));
            // Values pass through a float, so the matrix receives single precision widened to
            // double.
            float v = 0.0f;
            if (!read_F_field(field, decimals, v)) return false;
            // Stored field by field, unlike read_codes: when a later field fails, the earlier ones
            // of that line are already in the matrix.
            out(i) = static_cast<double>(v);
        }
        return true;
    });
}

void write_genotypes_real64(MatRef<const double> matrix, std::optional<std::string_view> title,
                            std::optional<int32_t> unit, std::optional<std::string_view> descriptor,
                            std::optional<char> orientation) {
    const int32_t u = unit.value_or(console_unit);
    const bool rows = upper(orientation.value_or('N')) == 'N';
    std::string desc = "F5.2";
    // A given descriptor replaces the default and is cut to 32 characters.
    if (descriptor) desc = std::string(trim(left_adjust(*descriptor)).substr(0, 32));
    if (title) write_line(u, *title);
    const int64_t count = rows ? matrix.ncol : matrix.nrow;
    const int64_t line_count = rows ? matrix.nrow : matrix.ncol;
    // The title is written before this test, so an empty matrix still prints it.
    if (line_count <= 0) return;
    // The repeat count goes in front of the descriptor, so three values with the default give
    // (3F5.2). The format is compiled once and reused for every line.
    const auto program = compile_format("(" + std::to_string(count) + desc + ")");
    for (int64_t k = 1; k <= line_count; ++k) {
        fmt_list items;
        // For 'N' line k is row k of the matrix; any other letter prints column k, as orientation
        // is not validated here.
        for (int64_t i = 1; i <= count; ++i) items << (rows ? matrix(k, i) : matrix(i, k));
        write_format(u, *program, items);
    }
}

}  // namespace quarnel
