// The QC tool's histogram (table, data file, script and plot in a private temporary directory)
// and the overlap test of two integer lists.
#include "qctool/checks/qc_histogram.h"

#include <unistd.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/listout.h"
#include "genomic/gmatrix/g_histogram.h"
#include "genomic/gmatrix/plot_launch.h"

namespace quarnel {

namespace {

int32_t classes_in_force = 20;

// Plot directories of this run, removed when it ends.
std::vector<std::string>& plot_directories() {
    static std::vector<std::string> dirs;
    return dirs;
}

void remove_at_exit() { qc_remove_plot_directories(); }

// A fresh directory only this user can enter, under TMPDIR (or /tmp).
std::string make_plot_directory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quarnel-plot-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        stop_with("ERROR: no temporary directory for the histogram plot under", pattern);
    }
    static std::once_flag hook;
    std::call_once(hook, [] { std::atexit(remove_at_exit); });
    plot_directories().push_back(pattern);
    return pattern;
}

}  // namespace

int32_t& qc_histogram_classes() { return classes_in_force; }

std::string qc_histogram(const std::vector<double>& values, std::string_view title, bool plot,
                         std::optional<int32_t> classes, std::optional<int32_t> minimum,
                         std::optional<int32_t> maximum, std::optional<int32_t> width) {
    if (classes) classes_in_force = *classes;
    if (classes_in_force < 1)
        stop_with("ERROR: histogram with fewer than 1 class:", classes_in_force);
    if (minimum.has_value() != maximum.has_value()) {
        stop_with("ERROR: histogram bounds: give the minimum and the maximum together");
    }
    double lo = DBL_MAX, hi = -DBL_MAX;
    if (maximum) {
        lo = *minimum;
        hi = *maximum;
    } else {
        for (const double v : values) {
            if (v < lo) lo = v;
            if (v > hi) hi = v;
        }
    }
    const double w = width ? static_cast<double>(*width) : (hi - lo) / classes_in_force;
    const strided_ref<const double> x(values.data(), 1, static_cast<int64_t>(values.size()));
    if (!plot) {
        histogram_report(x, title, classes_in_force, lo, hi, w, nullptr);
        return "";
    }
    histogram_plot_files files;
    const std::string dir = make_plot_directory();
    files.data_path = files.data_name = dir + "/histout";
    files.script_path = dir + "/f1";
    files.title = plot_safe_text(title);
    // Filled rather than assigned from a literal: GCC 12 reports a false
    // -Wrestrict overlap inside the string library for the assignment.
    files.pause.assign(1, '0');
    files.right_align_plot = true;
    histogram_report(x, title, classes_in_force, lo, hi, w, &files);
    return dir;
}

void qc_remove_plot_directories() {
    for (const std::string& dir : plot_directories()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    plot_directories().clear();
}

bool qc_lists_overlap(const std::vector<int32_t>& first, const std::vector<int32_t>& second) {
    bool found = false;
    for (const int32_t a : first) {
        for (const int32_t b : second) {
            if (a == b) found = true;
        }
    }
    return found;
}

}  // namespace quarnel
