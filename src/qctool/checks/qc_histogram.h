// The QC tool's frequency table of a list of values with its plot, and the test whether two
// integer lists share a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The number of classes in force: 20 until a call passes another.
int32_t& qc_histogram_classes();

// Prints the frequency table of `values` under `title`; with `plot` writes the data file and
// the plotting script into a private temporary directory (removed at the end of the run, or by
// qc_remove_plot_directories) and starts gnuplot on the script directly, without a shell, in
// the background. The minimum and maximum come together or not at all (a lone one stops), and
// classes below 1 stop. Returns the directory used ("" without a plot).
// cost: N C comparisons at most. workspace: C + 1 bounds and counts.
std::string qc_histogram(const std::vector<double>& values, std::string_view title, bool plot,
                         std::optional<int32_t> classes = {}, std::optional<int32_t> minimum = {},
                         std::optional<int32_t> maximum = {}, std::optional<int32_t> width = {});

// Removes the plot directories made so far by this run (also done when the run ends).
void qc_remove_plot_directories();

// True when some value of `first` occurs in `second`. cost: |first| |second| comparisons.
bool qc_lists_overlap(const std::vector<int32_t>& first, const std::vector<int32_t>& second);

}  // namespace quarnel
