// Two small services of the genomic module: the check that an input file exists, and the mean
// of a vector.
#pragma once

#include <string_view>

#include "base/array.h"

namespace quarnel {

// Returns when the file named `name` (trailing blanks ignored) exists; otherwise prints
// "Error in open "<name>" file not exist" and stops the run.
void check_file_exists(std::string_view name);

// The mean of the n elements of x (0.0 when n is 0). cost: n additions.
double vector_mean(strided_ref<const double> x);  // x.n elements

}  // namespace quarnel
