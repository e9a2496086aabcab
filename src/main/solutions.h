// The file "solutions": trait, effect, level and solution of every equation, with the
// standard error from the sparse inverse of the last left-hand side under OPTION sol se.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "main/equations.h"
#include "model/model.h"

namespace quarnel {

// The likely causes of solutions that cannot be read (too wide for the file's field, or not a
// finite number in a round): printed under the count by every stop that reports them.
inline constexpr const char* solutions_cause_line =
    "likely cause: equations singular or nearly so (for example OPTION wGi 0 with wA22i -1: the "
    "genotyped animals without a prior), huge data values, zero or non-finite weights or "
    "(co)variances, or a trait whose scale is too large for the field";

// The layout of the lines of "solutions": "(I3,I3,I8,F14.6)", with standard errors
// "(I3,I3,I8,F14.6,F14.6)". A level of 8 or more digits would fill its field of 8 and run into
// the effect, so when the largest level (of any effect) has that many, the level field of every
// line is one wider than its digits (I9 up to 99999999, I11 for 10 digits).
struct solutions_layout {
    std::string format;
    std::size_t solution_column = 14;  // 0-based first column of the solution's field
    std::size_t se_column = 28;        // and of the standard error's
};
solutions_layout solutions_line_layout(const model_description& m, bool with_se);

// The shifts that take the centred covariables' solutions in `solution` back to the model as
// written (restore_covariable_solutions), from the last round's left-hand side and its held
// factorisation. A class level that holds a shift but that the factorisation dropped (set to 0
// in a dependent set) keeps its 0: its shift goes to the other equations of its set, along the
// combination of them that changes no fitted value (one solve with the factor), and `solution`
// changes accordingly. With `moves`, what the standard errors of the moved solutions need is
// noted there (note_covariable_moves: a small solve around each such level, with the options of
// covariable_move_state). Call before the left-hand side's values are replaced by its inverse.
std::vector<covariable_shift> solution_shifts(const model_description& m, main_equations& eq,
                                              Vec<double>& solution,
                                              covariable_moves* moves = nullptr);

// Writes "solutions" on unit 30 in equation order (effect, level, trait), in the layout of
// solutions_line_layout, and says so on the console. The centred covariables' shifts are first
// taken back out of the class effects that hold them (eq.solution then holds the solutions of
// the model as written), and every standard error is that of the solution written beside it,
// also where a dependent set was moved so that a dropped level reads 0. Without a round
// (maxrounds 0) the standard errors are written as 0 after a warning. When the file holds a
// value too wide for its field (asterisks), one that fills its field (no blank before it) or
// one that is not a number, in either column, the run then stops with status 1, counting them.
// Standard errors of moved solutions that the memory left out are written as NaN, and the run
// then stops with status 1 too, saying the need, the room and which equations they are.
void write_solutions(const model_description& m, main_equations& eq, bool with_se);

}  // namespace quarnel
