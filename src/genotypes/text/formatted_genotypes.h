// Whole text genotype files read line by line under the fixed-column rules of formatted input
// (one-column integer codes, or fixed-width real values) into matrices, and the matrix writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// The codes of one line under the one-column integer rules: columns id_width+1 .. id_width+n
// (a short line reads as if padded with blanks). Check 'N': a digit gives its value, a blank 0,
// anything else fails; check 'C': all n characters must be digits. Values are stored as read
// (3 and 4 included). False when the line fails. cost: O(n).
bool decode_code_line(std::string_view line, int32_t id_width, int32_t n, bool checked,
                      strided_ref<int8_t> codes);

// Reads `lines` lines of integer codes, line k into row k ('N') or column k ('T') of the matrix
// (which must hold them). status: 0 all read; k > 0 line k could not be read or failed (lines
// 1..k-1 stored; part of line k may be); -1 orientation not 'N'/'T'; -2 check not 'C'/'N'; -4
// the file could not be opened. cost: one pass.  workspace: one line of n codes.
void read_text_genotypes_int8(std::string_view name, char orientation, char check, int32_t id_width,
                              int32_t markers, int32_t lines, MatRef<int8_t> matrix,
                              int32_t& status);
// The same, each code stored as a double.
void read_text_genotypes_real64(std::string_view name, char orientation, char check,
                                int32_t id_width, int32_t markers, int32_t lines,
                                MatRef<double> matrix, int32_t& status);
// n real values of value_width columns with `decimals` decimals after id_width columns, read as
// Fw.d fields (blanks ignored, an all-blank field 0, a field without a point takes its last d
// digits as decimals) and rounded to single precision before they are stored. Check 'C' gives
// -5 (there is no check for real values).
void read_text_values_real64(std::string_view name, char orientation, char check, int32_t id_width,
                             int32_t value_width, int32_t decimals, int32_t n, int32_t lines,
                             MatRef<double> matrix, int32_t& status);

// Writes the matrix to `unit` (6, the console), one line per row (orientation 'N', the default)
// or per column (any other letter), each value with `descriptor` ("F5.2"), after `title` when
// given. Fatal errors of the text output layer stop the run.
void write_genotypes_real64(MatRef<const double> matrix,
                            std::optional<std::string_view> title = std::nullopt,
                            std::optional<int32_t> unit = std::nullopt,
                            std::optional<std::string_view> descriptor = std::nullopt,
                            std::optional<char> orientation = std::nullopt);

}  // namespace quarnel
