// Printing dense matrices, full and half-stored, as text: one output statement per row through a
// run-time format, under an optional title, to the console or to an open unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Writes the n rows (n = rows of x) of x, row i as x(i, 1..n), each as one output statement
// through `format` (cut or blank-padded to 40 characters; default "(10I12/)" for integers,
// "(10g12.4/)" for reals). With a title: on a unit one record holding the title as passed,
// on the console one free-format line (a blank, then the title). Output goes to `unit` when
// given, else to the console. A matrix with fewer columns than rows writes the columns it has.
void write_matrix_i4(MatRef<const int32_t> x, std::optional<std::string_view> title = std::nullopt,
                     std::optional<std::string_view> format = std::nullopt,
                     std::optional<int32_t> unit = std::nullopt);
void write_matrix_i8(MatRef<const int64_t> x, std::optional<std::string_view> title = std::nullopt,
                     std::optional<std::string_view> format = std::nullopt,
                     std::optional<int32_t> unit = std::nullopt);
void write_matrix_r4(MatRef<const float> x, std::optional<std::string_view> title = std::nullopt,
                     std::optional<std::string_view> format = std::nullopt,
                     std::optional<int32_t> unit = std::nullopt);
void write_matrix_r8(MatRef<const double> x, std::optional<std::string_view> title = std::nullopt,
                     std::optional<std::string_view> format = std::nullopt,
                     std::optional<int32_t> unit = std::nullopt);

inline void write_matrix_i4(const Mat<int32_t>& x,
                            std::optional<std::string_view> title = std::nullopt,
                            std::optional<std::string_view> format = std::nullopt,
                            std::optional<int32_t> unit = std::nullopt) {
    write_matrix_i4(x.ref(), title, format, unit);
}
inline void write_matrix_i8(const Mat<int64_t>& x,
                            std::optional<std::string_view> title = std::nullopt,
                            std::optional<std::string_view> format = std::nullopt,
                            std::optional<int32_t> unit = std::nullopt) {
    write_matrix_i8(x.ref(), title, format, unit);
}
inline void write_matrix_r4(const Mat<float>& x,
                            std::optional<std::string_view> title = std::nullopt,
                            std::optional<std::string_view> format = std::nullopt,
                            std::optional<int32_t> unit = std::nullopt) {
    write_matrix_r4(x.ref(), title, format, unit);
}
inline void write_matrix_r8(const Mat<double>& x,
                            std::optional<std::string_view> title = std::nullopt,
                            std::optional<std::string_view> format = std::nullopt,
                            std::optional<int32_t> unit = std::nullopt) {
    write_matrix_r8(x.ref(), title, format, unit);
}

// A half_matrix as its full n x n matrix, through write_matrix_r8 / write_matrix_r4 with the same
// title, format and unit (an omitted one stays omitted).
void write_packed_r8(const Vec<double>& x, std::optional<std::string_view> title = std::nullopt,
                     std::optional<std::string_view> format = std::nullopt,
                     std::optional<int32_t> unit = std::nullopt);
void write_packed_r4(const Vec<float>& x, std::optional<std::string_view> title = std::nullopt,
                     std::optional<std::string_view> format = std::nullopt,
                     std::optional<int32_t> unit = std::nullopt);

}  // namespace quarnel
