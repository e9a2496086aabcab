// Comma-separated output to an open unit: numbers, vectors, column-per-line matrices and quoted
// texts; an item written without a line end leaves the line open, followed by ",".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Ends the current line (an empty record when nothing is open).
void csv_end_line(int32_t unit);
// The value (integers as I10 without blanks: ten asterisks below -999999999; 4-byte reals as
// G14.6 and 8-byte reals as G20.12 without blanks), then the line end or ",".
void csv_write_integer(int32_t unit, int32_t value, bool end_of_line);
void csv_write_real(int32_t unit, float value, bool end_of_line);
void csv_write_double(int32_t unit, double value, bool end_of_line);
// All elements separated by ","; after the last the line end (default) or ",".
void csv_write_integer_vector(int32_t unit, const Vec<int32_t>& values, bool end_of_line = true);
void csv_write_real_vector(int32_t unit, const Vec<float>& values, bool end_of_line = true);
void csv_write_double_vector(int32_t unit, const Vec<double>& values, bool end_of_line = true);
// The text quoted (inner double quotes doubled, trailing blanks removed), then the line end or
// ","; the continued form always ends with "," (its logical is not used).
void csv_write_text(int32_t unit, std::string_view text, bool end_of_line);
void csv_write_text_continued(int32_t unit, std::string_view text, bool unused = false);
void csv_write_text_vector(int32_t unit, const Vec<std::string>& texts, bool end_of_line = true);
// One line per column j: m(1, j), ..., m(rows, j).
void csv_write_integer_matrix(int32_t unit, const Mat<int32_t>& m);
void csv_write_real_matrix(int32_t unit, const Mat<float>& m);
void csv_write_double_matrix(int32_t unit, const Mat<double>& m);
void csv_write_text_matrix(int32_t unit, const Mat<std::string>& m);

// The renderings, for callers that build a line themselves.
std::string csv_integer_text(int32_t value);
std::string csv_real_text(float value);
std::string csv_double_text(double value);
std::string csv_quoted_text(std::string_view text);

}  // namespace quarnel
