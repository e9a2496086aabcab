// Histogram of a vector: class bounds from the data or the caller, the counts, the table on
// the console and, with graphics, the data file, the plotting script and the plot.
#include "genomic/gmatrix/g_histogram.h"

#include <cfloat>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "genomic/gmatrix/plot_launch.h"
#include "genomic/state/genomic_state.h"

namespace quarnel {

namespace {
// Lives as long as the process, so a class count set by one call carries over to the next until
// reset_histogram_module puts back the default of 20.
histogram_state state;
}

histogram_state& histogram_module() { return state; }
void reset_histogram_module() { state = histogram_state{}; }

void make_histogram(strided_ref<const double> x, std::string_view title, bool plot,
                    std::optional<int32_t> classes, std::optional<int32_t> lo_given,
                    std::optional<int32_t> hi_given, std::optional<int32_t> width) {
    if (classes) state.classes = *classes;
    const int32_t C = state.classes;
    const int64_t N = x.n < 0 ? 0 : x.n;

    // The scan runs even when the caller gives bounds, because the listing below sets the given
    // bounds beside the extremes of the data.
    double xmin = DBL_MAX, xmax = -DBL_MAX;
    for (int64_t i = 1; i <= N; ++i) {
        if (x(i) < xmin) xmin = x(i);
        if (x(i) > xmax) xmax = x(i);
    }
    double lo = xmin, hi = xmax;
    // One bound without the other is ignored, and the extremes of the data stay in force.
    if (lo_given && hi_given) {
        list_write("max given", static_cast<double>(*hi_given), "max in vector", xmax);
        list_write("min given", static_cast<double>(*lo_given), "min in vector", xmin);
        lo = *lo_given;
        hi = *hi_given;
    }
    // Without a width the classes split lo to hi evenly: 0 to 10 in 20 classes gives w = 0.5. A
    // given width wins over hi, so width 2 from lo 0 in 20 classes ends at 40 whatever hi is.
    const double w = width ? static_cast<double>(*width) : (hi - lo) / C;
    histogram_plot_files files;
    files.data_path = files.data_name = "histout";
    files.script_path = "f1";
    files.title = std::string(title);
    files.pause = fmt_I(genomic().opt.graphics_time, 0);
    histogram_report(x, title, C, lo, hi, w, plot ? &files : nullptr);
}

void histogram_report(strided_ref<const double> x, std::string_view title, int32_t C, double lo,
                      double hi, double w, const histogram_plot_files* plot) {
    const int64_t N = x.n < 0 ? 0 : x.n;
    double sum = 0.0;
    for (int64_t i = 1; i <= N; ++i) sum += x(i);
    std::vector<double> B(static_cast<size_t>(C) + 1);
    // Each bound is multiplied out from lo, so rounding errors do not add up from class to class.
    // Class k lies between B[k - 1] and B[k].
    for (int32_t k = 0; k <= C; ++k) B[k] = static_cast<double>(k) * w + lo;
    std::vector<int32_t> count(static_cast<size_t>(C) + 2, 0);  // count[k], k = 1..C+1
    for (int64_t i = 1; i <= N; ++i) {
        const double v = x(i);
        for (int32_t k = 1; k <= C; ++k) {
            // Classes are closed below and open above: with bounds 0, 0.5 and 1 the value 0.5
            // falls in class 2.
            if (B[k - 1] <= v && v < B[k]) {
                ++count[k];
                break;
            }
            if (v < B[0]) {
                ++count[1];
                break;
            }
            // The maximum of the data ends up here when the bounds come from the data: with lo 0,
            // hi 10 and 20 classes, 10 is not below B[20] = 10 and so joins class 20.
            if (v >= B[C]) {
                ++count[C];
                break;
            }
        }
    }
    const double mean = N > 0 ? sum / static_cast<double>(N) : 0.0;

    list_write();
    console_line(" Frequency - " + std::string(title));
    write_format(6, "(a,1x,i6,' ')", fmt_list("    N:     ", static_cast<int32_t>(N)));
    write_format(6, "(a,1x,f10.3,' ')", fmt_list("    Mean:  ", mean));
    write_format(6, "(a,1x,f10.3,' ')", fmt_list("    Min:   ", lo));
    // hi serves only this line; the counting goes by lo and w. The line after it shows the class
    // width w.
    write_format(6, "(a,1x,f10.3,' ')", fmt_list("    Max:   ", hi));
    write_format(6, "(a,1x,f10.3,' ')", fmt_list("    Range: ", w));
    write_format(6, "(a,i6)", fmt_list("    Class: ", C));
    int data_unit = 0;
    // Both plot files are results: written under a temporary name and renamed when whole (the
    // plotting program starts after both are in place).
    if (plot) data_unit = open_new_unit(plot->data_path, result_file_options());
    list_write();
    write_format(6, "(a8,a12,a8)", fmt_list("#Class", "Class", "Count"));
    // Row C + 1 carries the upper end B[C] of the last class. Its count stays 0, since values at
    // or above that bound were counted in class C.
    for (int32_t k = 1; k <= C + 1; ++k) {
        const fmt_list row(k, B[k - 1], count[k]);
        if (plot) write_format(data_unit, "(i8,g12.4,i8)", row);
        write_format(6, "(i8,g12.4,i8)", row);
    }
    list_write();
    if (!plot) return;
    close_unit(data_unit);

    const int u = open_new_unit(plot->script_path, result_file_options());
    const std::string command = "plot '" + plot->data_name + "'";
    // Right-aligned, "plot 'histout'" with its 14 characters gets 10 blanks in front; a command of
    // 24 characters or more is left whole.
    const std::string placed = !plot->right_align_plot ? fit(command, 24)
                               : command.size() >= 24
                                   ? command
                                   : std::string(24 - command.size(), ' ') + command;
    write_line(u, "set title '" + plot->title + " - Histogram '");
    write_line(u, list_text("set nokey"));
    write_line(u, placed + " using 2:3 w boxes");
    write_line(u, "pause " + plot->pause);
    write_line(u, list_text("exit"));
    close_unit(u);
    launch_plot(plot->script_path);
}

}  // namespace quarnel
