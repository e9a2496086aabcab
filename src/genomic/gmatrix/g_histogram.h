// Histogram of a vector: the frequency table on the console and, with graphics, the data file
// "histout", the plotting script "f1" and the plotting program started on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Module state: the class count, which a count passed to a call replaces for later calls.
struct histogram_state {
    int32_t classes = 20;
};
histogram_state& histogram_module();
void reset_histogram_module();

// Prints the table of x with `title`; with `plot` also writes "histout" and "f1" and starts the
// plotting program. Bounds lo and hi are given together or not at all.
// cost: N C comparisons at most. workspace: C + 1 bounds and counts.
void make_histogram(strided_ref<const double> x,  // x.n elements
                    std::string_view title, bool plot, std::optional<int32_t> classes = {},
                    std::optional<int32_t> lo = {}, std::optional<int32_t> hi = {},
                    std::optional<int32_t> width = {});

}  // namespace quarnel
