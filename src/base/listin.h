// Free-format (list-directed) input: items separated by blanks, commas or line ends. A read of
// k items starts on a new record, continues over records as needed and skips the rest of its
// last record. Reals accept 5, 1.5, 1e3, 1d3; an integer item must be an integer ("2.5" is an
// error). Status, never an exception: iostat_ok, iostat_end, or a positive value for a bad item.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/array.h"

namespace quarnel {

using list_target = std::variant<int32_t*, int64_t*, float*, double*, std::string*>;

// One list-directed read statement from a unit.
int list_read(int unit, const std::vector<list_target>& targets);
// Reads n values of one type into a contiguous array (the hot path of data files).
int list_read_array(int unit, float* values, int64_t n);
int list_read_array(int unit, double* values, int64_t n);
int list_read_array(int unit, int32_t* values, int64_t n);
int list_read_array(int unit, int64_t* values, int64_t n);
// Reads from a text as one record (an internal read).
int list_read_text(std::string_view text, const std::vector<list_target>& targets);

// Parses one item as the list reader would (whole item, no separators).
bool list_parse_int(std::string_view item, int64_t& value);
bool list_parse_real(std::string_view item, double& value);

}  // namespace quarnel
