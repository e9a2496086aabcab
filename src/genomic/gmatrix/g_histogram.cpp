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
#include "genomic/setup/genomic_state.h"

namespace quarnel {

namespace {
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

    double xmin = DBL_MAX, xmax = -DBL_MAX, sum = 0.0;
    for (int64_t i = 1; i <= N; ++i) {
        sum += x(i);
        if (x(i) < xmin) xmin = x(i);
        if (x(i) > xmax) xmax = x(i);
    }
    double lo = xmin, hi = xmax;
    if (lo_given && hi_given) {
        list_write("max given", static_cast<double>(*hi_given), "max in vector", xmax);
        list_write("min given", static_cast<double>(*lo_given), "min in vector", xmin);
        lo = *lo_given;
        hi = *hi_given;
    }
    const double w = width ? static_cast<double>(*width) : (hi - lo) / C;
    std::vector<double> B(static_cast<size_t>(C) + 1);
    for (int32_t k = 0; k <= C; ++k) B[k] = static_cast<double>(k) * w + lo;
    std::vector<int32_t> count(static_cast<size_t>(C) + 2, 0);  // count[k], k = 1..C+1
    for (int64_t i = 1; i <= N; ++i) {
        const double v = x(i);
        for (int32_t k = 1; k <= C; ++k) {
            if (B[k - 1] <= v && v < B[k]) {
                ++count[k];
                break;
            }
            if (v < B[0]) {
                ++count[1];
                break;
            }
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
    write_format(6, "(a,1x,f10.3,' ')", fmt_list("    Max:   ", hi));
    write_format(6, "(a,1x,f10.3,' ')", fmt_list("    Range: ", w));
    write_format(6, "(a,i6)", fmt_list("    Class: ", C));
    int data_unit = 0;
    if (plot) {
        open_options o;
        o.status = file_status::replace;
        data_unit = open_new_unit("histout", o);
    }
    list_write();
    write_format(6, "(a8,a12,a8)", fmt_list("#Class", "Class", "Count"));
    for (int32_t k = 1; k <= C + 1; ++k) {
        const fmt_list row(k, B[k - 1], count[k]);
        if (plot) write_format(data_unit, "(i8,g12.4,i8)", row);
        write_format(6, "(i8,g12.4,i8)", row);
    }
    list_write();
    if (!plot) return;
    close_unit(data_unit);

    open_options o;
    o.status = file_status::replace;
    const int u = open_new_unit("f1", o);
    write_line(u, "set title '" + std::string(title) + " - Histogram '");
    write_line(u, list_text("set nokey"));
    write_line(u, fit("plot 'histout'", 24) + " using 2:3 w boxes");
    write_line(u, "pause " + fmt_I(genomic().opt.graphics_time, 0));
    write_line(u, list_text("exit"));
    close_unit(u);
    launch_plot("f1");
}

}  // namespace quarnel
