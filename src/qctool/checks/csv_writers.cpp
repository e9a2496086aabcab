// Comma-separated writers through the unit table.
#include "qctool/checks/csv_writers.h"

#include "base/format.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Writes values as comma-separated fields to a numbered unit. Numbers become text through render
// and strings through csv_quoted_text, and put then adds one separator after each field. A field
// therefore does not know whether another follows: the caller must set end_of_line on the last
// one, or the line keeps a trailing comma.
void put(int32_t unit, std::string_view text, bool end_of_line) {
    write_bytes(unit, text.data(), text.size());
    write_bytes(unit, end_of_line ? "\n" : ",", 1);
}

template <class T>
std::string render(T value, std::string_view format) {
    // The format pads to a fixed width and strip removes the padding: 42 under I10 is eight blanks
    // and two digits, and leaves "42".
    return std::string(strip(format_lines(format, fmt_list(value)).front()));
}

template <class T, class R>
void write_vector(int32_t unit, const Vec<T>& values, bool end_of_line, R rendering) {
    const int64_t n = values.size();
    // Only the last value uses the caller's flag: 1, 2, 3 give "1,2,3" and then a line feed or a
    // comma. An empty vector writes nothing, not even the line end.
    for (int64_t i = 1; i <= n; ++i) put(unit, rendering(values(i)), i < n ? false : end_of_line);
}

template <class T, class R>
void write_matrix(int32_t unit, const Mat<T>& m, R rendering) {
    // Each column of m becomes one line, so a 2 x 3 matrix gives three lines of two fields.
    for (int64_t j = 1; j <= m.cols(); ++j) {
        for (int64_t i = 1; i <= m.rows(); ++i) put(unit, rendering(m(i, j)), i == m.rows());
    }
}

}  // namespace

std::string csv_integer_text(int32_t value) { return render(value, "(I10)"); }
std::string csv_real_text(float value) { return render(value, "(G14.6)"); }
std::string csv_double_text(double value) { return render(value, "(G20.12)"); }

std::string csv_quoted_text(std::string_view text) {
    std::string doubled;
    // Room for the worst case, a text made of quotes only, plus the two outer ones.
    doubled.reserve(2 * text.size() + 2);
    for (char c : text) {
        doubled += c;
        if (c == '"') doubled += '"';
    }
    // Trimming comes before the outer quotes are added, since afterwards they would shield the
    // blanks. The text a"b becomes "a""b".
    return "\"" + std::string(trim(doubled)) + "\"";
}

// Adds the line feed alone; after a field written with end_of_line false, the line still ends in
// that field's comma.
void csv_end_line(int32_t unit) { write_bytes(unit, "\n", 1); }

void csv_write_integer(int32_t unit, int32_t value, bool end_of_line) {
    put(unit, csv_integer_text(value), end_of_line);
}
void csv_write_real(int32_t unit, float value, bool end_of_line) {
    put(unit, csv_real_text(value), end_of_line);
}
void csv_write_double(int32_t unit, double value, bool end_of_line) {
    put(unit, csv_double_text(value), end_of_line);
}

void csv_write_integer_vector(int32_t unit, const Vec<int32_t>& values, bool end_of_line) {
    write_vector(unit, values, end_of_line, csv_integer_text);
}
void csv_write_real_vector(int32_t unit, const Vec<float>& values, bool end_of_line) {
    write_vector(unit, values, end_of_line, csv_real_text);
}
void csv_write_double_vector(int32_t unit, const Vec<double>& values, bool end_of_line) {
    write_vector(unit, values, end_of_line, csv_double_text);
}

void csv_write_text(int32_t unit, std::string_view text, bool end_of_line) {
    put(unit, csv_quoted_text(text), end_of_line);
}
// The last argument is ignored: a comma follows in either case, so another field has to come after
// it.
void csv_write_text_continued(int32_t unit, std::string_view text, bool) {
    put(unit, csv_quoted_text(text), false);
}
void csv_write_text_vector(int32_t unit, const Vec<std::string>& texts, bool end_of_line) {
    write_vector(unit, texts, end_of_line, [](const std::string& t) { return csv_quoted_text(t); });
}

// The matrix writers take no end_of_line, because the last field of each column closes its own
// line.
void csv_write_integer_matrix(int32_t unit, const Mat<int32_t>& m) {
    write_matrix(unit, m, csv_integer_text);
}
void csv_write_real_matrix(int32_t unit, const Mat<float>& m) {
    write_matrix(unit, m, csv_real_text);
}
void csv_write_double_matrix(int32_t unit, const Mat<double>& m) {
    write_matrix(unit, m, csv_double_text);
}
void csv_write_text_matrix(int32_t unit, const Mat<std::string>& m) {
    write_matrix(unit, m, [](const std::string& t) { return csv_quoted_text(t); });
}

}  // namespace quarnel
