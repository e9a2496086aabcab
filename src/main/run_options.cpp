// Run options, (co)variance repair and the inversion of the group matrices.
#include "main/run_options.h"

#include <cmath>
#include <cstdint>

#include "base/array.h"
#include "base/format.h"
#include "base/line_input.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "dense/positive_definite.h"
#include "genomic/options/option_values.h"
#include "model/options.h"
#include "sparse/ginv_cholesky.h"

namespace quarnel {

run_options_state run_options;

void reset_run_options() { run_options = run_options_state{}; }

namespace {

constexpr std::size_t text_length = 20;  // the option values are kept as 20-character texts

// Up to three values of an option as 20-character texts; -1 when the option is absent. `kept`
// is 0, or the characters kept of a first value that is longer than its text or that the end of
// a line longer than 400 characters cuts.
int32_t option_texts(std::string_view keyword, Vec<std::string>& texts, std::size_t& kept) {
    int32_t nvalues = -1, line_cut = 0;
    Vec<float> values(3, 0.0f);
    // One character more than is kept tells a value that fits from one that does not.
    texts = fixed_texts(3, text_length + 1);
    lookup_option(keyword, nvalues, &values, &texts, std::nullopt, &line_cut);
    kept = len_trim(texts(1)) > text_length ? text_length : line_cut == 1 ? len_trim(texts(1)) : 0;
    for (std::string& t : texts) t.resize(text_length);
    return nvalues;
}

// The first value, all of it, or a stop naming the option and the text: a value that was cut
// would be read as another number.
std::string_view whole_value(std::string_view keyword, const Vec<std::string>& texts,
                             std::size_t kept) {
    const std::string_view t = trim(texts(1));
    if (kept > 0) {
        stop_with("input conversion error in OPTION ", keyword, ": ", t,
                  "... (only its first " + std::to_string(kept) + " characters are read)");
    }
    return t;
}

}  // namespace

void read_run_options(model_description& m) {
    run_options_state& o = run_options;
    Vec<std::string> texts;
    std::size_t kept = 0;
    if (option_texts("conv_crit", texts, kept) >= 1) {
        const std::string_view t = whole_value("conv_crit", texts, kept);
        double v = 0.0;
        if (!option_real_text(t, v)) stop_option_conversion("conv_crit", t);
        if (!std::isfinite(static_cast<float>(v))) stop_option_not_finite("conv_crit", t);
        o.conv_crit = static_cast<float>(v);
        list_write("* convergence criterion (default=1e-12):", o.conv_crit);
    }
    if (option_texts("maxrounds", texts, kept) >= 1) {
        const std::string_view t = whole_value("maxrounds", texts, kept);
        int64_t v = 0;
        // A value beyond the 4-byte range is as unreadable as a word: it must not wrap.
        if (!read_I_field(t, v) || v > INT32_MAX || v < INT32_MIN)
            stop_option_conversion("maxrounds", t);
        o.maxrounds = static_cast<int32_t>(v);
        list_write("* maximum number of iterations (default=5000):", o.maxrounds);
    }
    if (option_texts("sol", texts, kept) >= 1) {
        const int64_t line = unit_line_number(parameter_unit);
        o.sol = texts(1);
        list_write("*** store solutions and s.e. *** ", o.sol);
        // The echo promises s.e. whatever the word; only "se", exactly, gives them.
        if (!text_eq(o.sol, "se")) {
            list_write("Warning: OPTION sol takes se, not \"" + std::string(trim(o.sol)) +
                           "\", in parameter file " + unit_name(parameter_unit) + ", line",
                       static_cast<int32_t>(line),
                       ": the solutions are written without s.e. (OPTION sol se writes them)");
        }
    }
    // An `end` line is looked up once; whatever values it carries, the reading does not start
    // over (nothing would differ on a second pass).
    option_texts("end", texts, kept);

    // Tested and repaired on the correlation scale: a trait recorded in small units (a variance
    // of 1e-7) is as sound as in large ones, and only correlations that are nearly singular are
    // repaired.
    make_positive_definite_correlation(m.R.data(), m.ntrait, m.ntrait,
                                       "Warning !!! R not positive definite: fixed", 1e-5);
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.group_size(e) == 0) continue;
        MatRef<double> g = m.group_matrix(e);
        make_positive_definite_correlation(g.data(), g.nrow, g.ld,
                                           "Warning !!! G not positive definite: fixed", 1e-5);
    }
}

void print_invert_g(model_description& m) {
    for (int32_t e = 1; e <= m.neff; ++e) {
        if (m.group_size(e) == 0) continue;
        MatRef<double> g = m.group_matrix(e);
        write_matrix_r8(MatRef<const double>(g), "G", "(9g12.5)");
        int32_t rank = 0;
        // A pivot is dropped when below 1e-8 of its variance, so that a trait in small units
        // keeps its covariances.
        ginv_cholesky_relative(g.data(), static_cast<int32_t>(g.nrow), maxcorr, 1e-8, rank);
    }
}

}  // namespace quarnel
