// Starting the plotting program on a script: directly, without a shell, and without waiting.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// Starts "gnuplot <script>" found on PATH as a detached process (its own child is reaped by a
// short-lived intermediate, so no zombie is left); failures are ignored, as the plot is only a
// convenience. The script name is passed as one argument, never parsed by a shell.
void launch_plot(std::string_view script);

// A category text reduced to characters that are safe inside a quoted plot title: letters,
// digits and "_.:+-" are kept, anything else becomes "_".
std::string plot_safe_text(std::string_view text);

}  // namespace quarnel
