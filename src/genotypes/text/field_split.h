// Splitting a line into blank-separated fields (a delimiter counts as a blank), each cut or padded
// to a width, and the widths of those fields: shared by the genotype, map and pedigree readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Splits `line` into blank-separated fields (a delimiter character counts as a blank) into
// fields(1..size): each field cut or blank-padded to `width`; count is the number found, never
// above the array's size. cost: O(line length).
void qc_split_fields(std::string_view line, int32_t& count, Vec<std::string>& fields,
                     std::size_t width, std::optional<char> delimiter = std::nullopt);
// The widths of the blank-separated fields, as many as widths has room for; the rest 0.
void qc_field_widths(std::string_view line, int32_t& count, Vec<int32_t>& widths);

}  // namespace quarnel
