// Histogram of a vector: the frequency table on the console and, with graphics, the data file
// "histout", the plotting script "f1" and the plotting program started on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// Where a histogram's plot goes: the data file and script written, the data file as the script
// names it, the script's title and the text after "pause"; `right_align_plot` sets the plot
// command in 24 columns right-aligned instead of left-aligned.
struct histogram_plot_files {
    std::string data_path;
    std::string script_path;
    std::string data_name;
    std::string title;
    std::string pause;
    bool right_align_plot = false;
};

// The frequency table of x in `classes` classes from lo by `width` on the console; with `plot`
// the rows also go to its data file, its script is written and the plotting program is started
// on it. Values below lo count in class 1, at or above the last bound in the last class, values
// that compare false with every bound (not a number) in none.
// cost: N C comparisons at most. workspace: C + 1 bounds and counts.
void histogram_report(strided_ref<const double> x, std::string_view title, int32_t classes,
                      double lo, double hi, double width, const histogram_plot_files* plot);

}  // namespace quarnel
