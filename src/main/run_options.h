// The main program's own options (conv_crit, maxrounds, sol), the repair of the residual and
// group (co)variance matrices, and the printing and inversion of every group matrix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/model.h"

namespace quarnel {

struct run_options_state {
    float conv_crit = 1e-12f;                // echoed only; no step of the run tests it
    int32_t maxrounds = 50;                  // rounds of the run
    std::string sol = std::string(20, ' ');  // "se" asks for standard errors in "solutions"
};
extern run_options_state run_options;
void reset_run_options();

// Reads the options with their echo lines (a value that does not read as a number stops the
// run), looks up `end` once (its values change nothing), and repairs R and each group matrix
// whose smallest eigenvalue is below 1e-5 ("Warning !!! R not positive definite: fixed").
void read_run_options(model_description& m);

// The keywords read_run_options looks up.
inline constexpr std::string_view run_option_keys[] = {"conv_crit", "maxrounds", "sol", "end"};

// Prints every group matrix ("G", format (9g12.5)) and replaces it by its generalised inverse
// (pivot tolerance 1e-8).
void print_invert_g(model_description& m);

}  // namespace quarnel
