// The evaluation run: set-up from the parameter file, the rounds that rebuild and solve the
// threshold-linear equations, and the "solutions" file at the end.
#pragma once

#include <string_view>

namespace quarnel {

// Reads the model, runs every round and writes "solutions"; `title` heads the model print-out.
// Faults stop the run through stop().
void run_evaluation(std::string_view title);

}  // namespace quarnel
