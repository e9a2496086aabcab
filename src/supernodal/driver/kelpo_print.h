// Inspection prints of the supernodal solver: a dense block with a run-time format, the
// solver's factor block by block or entry by entry, and the parts of a dense block record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

// Prints the m x n block A (column-major, leading dimension lda) on the console, a row per
// record (a column per record when `transposed` is set), with the format "(100" + format + ")"
// cut to 32 characters, "(100F10.5)" without one; the title first when given.
void kelpo_print_block(int32_t m, int32_t n, const double* A, int32_t lda,
                       std::optional<std::string_view> title = std::nullopt,
                       std::optional<std::string_view> format = std::nullopt,
                       std::optional<bool> transposed = std::nullopt);

// From state 30: every supernode block of the solver's factor (title to `unit`, blocks on the
// console); the value format defaults to "F11.5" and does not change the block prints.
void kelpo_print_supernode_blocks(int32_t unit,
                                  std::optional<std::string_view> title = std::nullopt,
                                  std::optional<std::string_view> format = std::nullopt);
// From state 30: every stored entry of the solver's factor as a record on `unit`, as text with
// "(I8,2I10," + format + ")" (format "F11.5" by default) or, when `unformatted` is nonzero, as
// binary records (the title then goes to the console).
void kelpo_print_factor_entries(int32_t unit, std::optional<std::string_view> title = std::nullopt,
                                std::optional<std::string_view> format = std::nullopt,
                                int32_t unformatted = 0);

// Fills a dense block record: sizes, the panel flag (npanel > 0), P(1 .. ncol) the diagonal
// places of the panel layout with npanel panels of ps columns (0 without panels), and zeroed
// Q(1 .. ncol), RA(1 .. lenA), RB(1 .. lenB).
void init_panel_block_record(int32_t lenB, int32_t ncol, int32_t npanel, int32_t ps, int32_t lenA,
                             bool& panelled, int32_t& sizeA, int32_t& sizeB, int32_t& sizeC,
                             Vec<block_pos>& P, Vec<int32_t>& Q, Vec<double>& RA, Vec<double>& RB);

}  // namespace quarnel
