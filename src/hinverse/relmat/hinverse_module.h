// Module state of the relationship-matrix toolkit (its tick timer and the bees parent weight),
// the timer itself and the row printing of dense matrices that its reports use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

struct hinverse_state {
    int32_t hinverse_timer_count = 0;  // tick count at the last restart; 0 until first use
    double bees_p = double{0.367f};    // p of the bees model, a 4-byte constant widened
};
hinverse_state& hinverse_module();
void reset_hinverse_module();

// Restarts the timer when `action` begins with "sta" or "beg"; other actions leave it. Before
// the first use the start is set to the current count.
void hinverse_timer_start(std::string_view action);
// The same, then seconds since the start (0 after a restart), counting a wrap of the 4-byte
// tick counter once. cost: O(1).
void hinverse_timer(std::string_view action, double* seconds = nullptr);

// Prints the optional title, then row i = 1..n of a (n x m) on one line in "(*(G12.4))", or in
// "(*(" element_format "))" cut to 16 characters. m below 0 counts as 0. cost: n m values.
void print_matrix(int32_t n, int32_t m, MatRef<const double> a,
                  std::optional<std::string_view> title = std::nullopt,
                  std::optional<std::string_view> element_format = std::nullopt);
void print_square_matrix(int32_t n, MatRef<const double> a,
                         std::optional<std::string_view> title = std::nullopt,
                         std::optional<std::string_view> element_format = std::nullopt);

}  // namespace quarnel
