// Model print-out and weight check.
#include "main/model_print.h"

#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/text.h"
#include "base/units.h"
#include "dense/matrix_print.h"
#include "dense/matrix_utils.h"
#include "dense/positive_definite.h"

namespace quarnel {

// Writes the model description to the console and checks its covariance matrices on the way: the
// run settings come first, then the effects table, R, each random group in order of its first
// effect, and closing remarks. The description must already be filled by the parameter-file
// reader. A matrix that fails its check ends the run at that point, so the log holds everything
// printed up to it. One flag, shared by the residual and group sections, decides whether matrices
// are shown. The weight check stands apart and can stop the run on its own.
model_print_state model_print_module;

// Puts the flag back to its default; nothing else here turns matrix printing on again once it has
// been switched off.
void reset_model_print_module() { model_print_module = model_print_state{}; }

namespace {

std::string_view effect_type_name(int32_t type) {
    switch (type) {
        case 0:
            return "cross-classified";
        case 1:
            return "covariable";
        default:
            return "???";
    }
}

// Stops when the matrix is not symmetric or not positive definite; `which` is "R" or "G". The
// test is made on the correlation scale, as the repair that follows when the run options are
// read: whether a matrix stops does not depend on the units of its traits.
void check_covariance(MatRef<double> x, std::string_view which) {
    if (!is_symmetric_r8(MatRef<const double>(x))) {
        stop_with(which, " Matrix not symmetric");
    }
    if (!positive_definite_in_any_units(x.data(), x.nrow, x.ld)) {
        stop_with(std::string(which) + "  Matrix not positive definite");
    }
}

void print_effects(const model_description& m) {
    list_write();
    console_line("EFFECTS");
    write_format(console_unit,
                 "(' #  type',T25,'position (2)',T45,'levels   [positions for nested]')",
                 fmt_list());
    // The trait count becomes the repeat count of the format: two traits give
    // "(I5,2X,A19,2I5,I10)". The items must follow in that order and number.
    const std::string nt = std::to_string(m.ntrait);
    const std::string plain = "(I5,2X,A19," + nt + "I5,I10)";
    const std::string nested = "(I5,2X,A19," + nt + "I5,I10,2X," + nt + "I4)";
    for (int32_t e = 1; e <= m.neff; ++e) {
        fmt_list items(e, fit(effect_type_name(m.effect_type(e)), 19));
        for (int32_t t = 1; t <= m.ntrait; ++t) items << m.pos_eff(e, t);
        items << m.nlev(e);
        // With two traits, the effect line "3 4 10 cov 5 6" has positions 3 and 4, 10 levels and
        // nested positions 5 and 6, so it takes the longer format.
        if (m.nested_pos(e, 1) != 0) {
            for (int32_t t = 1; t <= m.ntrait; ++t) items << m.nested_pos(e, t);
            write_format(console_unit, nested, items);
        } else {
            write_format(console_unit, plain, items);
        }
    }
}

// Prints the group whose first effect is e; its members are the consecutive effects e to e + s -
// 1.
void print_group(model_description& m, int32_t e) {
    const int32_t s = m.group_size(e);
    list_write();
    if (s == 1) {
        write_format(console_unit, "(' Random Effect(s)',T20,I3)", fmt_list(e));
    } else {
        fmt_list members;
        for (int32_t k = 0; k < s; ++k) members << static_cast<int32_t>(e + k);
        write_format(console_unit, "(' correlated random effects',T30,20I3)", members);
    }
    const int32_t code = m.random_type(e);
    if (code < 2 || code > 17) stop_with("unknown RANDOM-TYPE");
    write_format(console_unit, "(' Type of Random Effect:',T30,A)",
                 fmt_list(std::string(random_type_description(code))));
    const std::string_view label = random_type_file_label(code);
    if (!label.empty()) {
        write_format(console_unit, "(A,T30,A)",
                     fmt_list(std::string(label), fit(m.random_file(e), file_name_length)));
    }
    MatRef<double> g = m.group_matrix(e);
    // Checked before the flag is looked at, so a group matrix left out of the log is still tested.
    check_covariance(g, "G");
    console_line(" trait   effect    (CO)VARIANCES");
    if (!model_print_module.print_matrices) {
        list_write("G Matrix skipped from log");
        return;
    }
    for (int32_t k = 0; k < s; ++k) {
        for (int32_t t = 1; t <= m.ntrait; ++t) {
            // Traits run fastest within each member effect: with two traits, trait 1 of the second
            // member (k = 1) is row 3.
            const int32_t row = k * m.ntrait + t;
            fmt_list items(t, static_cast<int32_t>(e + k));
            for (int64_t j = 1; j <= g.ncol; ++j) items << g(row, j);
            write_format(console_unit, "(I3,I8,2X,70G12.4)", items);
        }
    }
}

}  // namespace

void print_model(model_description& m, std::string_view title, std::optional<int32_t> no_matrices) {
    // The flag is only cleared here, so later calls without the argument also leave the matrices
    // out.
    if (no_matrices && *no_matrices == 1) model_print_module.print_matrices = false;
    list_write("    ", title);
    list_write();
    write_format(console_unit, "(' Parameter file:',T30,A)",
                 fmt_list(std::string(trim(m.parfile))));
    write_format(console_unit, "(' Data file:',T30,A)", fmt_list(std::string(trim(m.datafile))));
    write_format(console_unit, "(' Number of Traits',T30,I2)", fmt_list(m.ntrait));
    write_format(console_unit, "(' Number of Effects',T30,I2)", fmt_list(m.neff));
    write_format(console_unit, "(' Position of Observations',T30,20I3)", fmt_list(m.pos_obs));
    write_format(console_unit, "(' Position of Weights ',T30,20I3)", fmt_list(m.pos_weight));
    write_format(console_unit, "(' Value of Missing Trait/Observation',T40,I8)",
                 fmt_list(m.missing_value));
    print_effects(m);

    list_write();
    console_line(" Residual (co)variance Matrix");
    check_covariance(m.R.ref(), "R");
    if (model_print_module.print_matrices) {
        write_matrix_r8(m.R, std::nullopt, "(20g12.5)");
    } else {
        list_write("Residual matrix skipped from log");
    }
    for (int32_t e = 1; e <= m.neff; ++e) {
        // The reader sets the size only at a group's first effect, so the other members are passed
        // over and a group prints once.
        if (m.group_size(e) != 0) print_group(m, e);
    }
    list_write();
    console_line(" REMARKS");
    list_write(" (1) Weight position 0 means no weights utilized");
    list_write(" (2) Effect positions of 0 for some effects and traits means that such");
    list_write("     effects are missing for specified traits");
    list_write();
}

// Every trait is compared with trait 1, so a single-trait model passes. Equal positions pass
// whatever their value, including 0 for no weights.
void check_single_weight(const model_description& m) {
    for (int32_t t = 1; t <= m.ntrait; ++t) {
        if (m.pos_weight(t) != m.pos_weight(1)) {
            list_write("This program does not support separate weights per each trait");
            list_write("Use a single weight or the same weight for all of them");
            stop(1);
        }
    }
    list_write("This program uses same weight for all traits");
}

}  // namespace quarnel
