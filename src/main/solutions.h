// The file "solutions": trait, effect, level and solution of every equation, with the
// standard error from the sparse inverse of the last left-hand side under OPTION sol se.
#pragma once

#include "main/equations.h"
#include "model/model.h"

namespace quarnel {

// Writes "solutions" on unit 30 in equation order (effect, level, trait), "(I3,I3,I8,F14.6)" or
// with standard errors "(I3,I3,I8,F14.6,F14.6)", and says so on the console. Without a round
// (maxrounds 0) the standard errors are written as 0 after a warning.
void write_solutions(const model_description& m, main_equations& eq, bool with_se);

}  // namespace quarnel
