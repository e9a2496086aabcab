// The model print-out after the parameter file is read (with the symmetry and positive
// definiteness checks of R and every group matrix) and the check that all traits share a weight.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/model.h"

namespace quarnel {

// Module state: once a call passes no_matrices = 1, R and G are no longer printed.
struct model_print_state {
    bool print_matrices = true;
};
extern model_print_state model_print_module;
void reset_model_print_module();

// Prints the model under `title`; stops when R or a group matrix is not symmetric ("R Matrix
// not symmetric") or has an eigenvalue below 1e-18 ("R  Matrix not positive definite"), or a
// group has a random type outside 2..17.
void print_model(model_description& m, std::string_view title,
                 std::optional<int32_t> no_matrices = std::nullopt);

// "This program uses same weight for all traits", or a stop when weight positions differ.
void check_single_weight(const model_description& m);

}  // namespace quarnel
