// Writing the file "solutions".
#include "main/solutions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/listout.h"
#include "base/memory_step.h"
#include "base/stop_signals.h"
#include "base/units.h"
#include "main/dependent_set_moves.h"
#include "main/dropped_equations.h"
#include "sparsepack/tornixer4.h"

namespace quarnel {

namespace {
constexpr int solutions_unit = 30;
}

solutions_layout solutions_line_layout(const model_description& m, bool with_se) {
    int32_t largest = 0;
    for (int32_t e = 1; e <= m.neff; ++e) largest = std::max(largest, m.nlev(e));
    const int digits = static_cast<int>(std::to_string(largest).size());
    const int width = digits >= 8 ? digits + 1 : 8;
    solutions_layout l;
    const std::string level = "I" + std::to_string(width);
    l.format = with_se ? "(I3,I3," + level + ",F14.6,F14.6)" : "(I3,I3," + level + ",F14.6)";
    l.solution_column = static_cast<std::size_t>(6 + width);
    l.se_column = l.solution_column + 14;
    return l;
}

std::vector<covariable_shift> solution_shifts(const model_description& m, main_equations& eq,
                                              Vec<double>& solution, covariable_moves* moves) {
    std::vector<covariable_shift> shifts =
        covariable_shifts(m, eq.rec.level_offset, eq.centring, eq.lhs_ija, solution);
    if (shifts.empty() || eq.dependent.empty()) return shifts;
    sparse_ija& A = eq.lhs_ija;
    const int32_t n = A.n;
    // t_k = sum of b c over the shifts of each dropped target k; the others' shifts are kept.
    Vec<double> share(n, 0.0);
    bool any = false;
    std::vector<covariable_shift> kept;
    for (const covariable_shift& s : shifts) {
        if (std::binary_search(eq.dependent.begin(), eq.dependent.end(), s.target)) {
            share(s.target) += solution(s.equation) * s.origin;
            any = any || share(s.target) != 0.0;
        } else {
            kept.push_back(s);
        }
    }
    if (!any) return kept;
    if (moves != nullptr) {
        memory_step step("the moves of the dropped levels");
        note_covariable_moves(A, shifts, eq.dependent, share,
                              move_start_equations(m, eq.rec.level_offset), *moves,
                              covariable_move_state());
    }
    // For a dropped target k, v_k = e_k - x_k with A x_k = A e_k and the dropped equations at 0
    // is a combination that changes no fitted value (A v_k = 0), 1 at k and 0 at every other
    // dropped equation: the solution plus t_k v_k, shifted back, has 0 at k. Level k keeps its 0
    // and the rest take -t_k x_k; x = sum t_k x_k in one solve, A x = A t (the solve is linear).
    Vec<double> x;
    solve_product(A, share, x);
    for (int32_t i = 1; i <= n; ++i) {
        if (share(i) == 0.0) solution(i) -= x(i);
    }
    return kept;
}

void write_solutions(const model_description& m, main_equations& eq, bool with_se) {
    // Written beside the file and renamed onto it when complete: a run that fails or is killed
    // while writing leaves the earlier "solutions" as it was.
    open_options opt;
    opt.status = file_status::replace;
    opt.atomic = true;
    open_unit(solutions_unit, "solutions", opt);
    // Without a round the solutions are the zeros they started as: say so rather than let them
    // pass for results.
    if (!eq.built) {
        list_write(with_se ? "Warning: no round was run; solutions and standard errors are written "
                             "as 0"
                           : "Warning: no round was run; every solution is written as 0");
    }
    // The centred covariables' shifts go back into the class effects that took them: the
    // solutions (and standard errors) of the model as written. Found from the left-hand side
    // before its values become those of the inverse.
    std::vector<covariable_shift> shifts;
    covariable_moves moves;
    if (eq.built) shifts = solution_shifts(m, eq, eq.solution, with_se ? &moves : nullptr);
    Vec<double> se;
    if (with_se) {
        write_line(solutions_unit, "trait/effect level  solution          s.e.");
        se.assign(eq.neq, 0.0);
        bool inverted = false;
        if (eq.built) {
            try {
                memory_step step("the sparse inverse");
                CONVERT_HASH_IJA(eq.lhs_ija, eq.lhs);
                TORNIXER4("inverse", eq.lhs_ija);
                inverted = true;
            } catch (const std::bad_alloc&) {
                // Without the inverse no standard error is known but the held levels' 0; the
                // solutions are, and are written.
                forget_failed_memory_step();
                moves.shortfall = "the sparse inverse: an allocation failed";
                moves.missing.clear();
                for (int32_t i = 1; i <= eq.neq; ++i) {
                    if (!std::binary_search(moves.held.begin(), moves.held.end(), i))
                        moves.missing.push_back(i);
                }
            }
        }
        if (inverted) {
            for (int32_t i = 1; i <= eq.neq; ++i)
                se(i) = std::sqrt(GET_ELEMENT_IJA(i, i, eq.lhs_ija));
            bool restored = false;
            // Every allocation comes before a solution or a standard error is changed: the
            // solutions are restored alone, and the rows the moves or the shifts would have
            // changed read NaN, named.
            const auto moved_errors_failed = [&] {
                forget_failed_memory_step();
                moves.shortfall =
                    "the standard errors of the moved solutions: an allocation failed";
                for (const covariable_moves::entry& e : moves.direction)
                    moves.missing.push_back(e.row);
                for (const covariable_shift& s : shifts) moves.missing.push_back(s.target);
                std::sort(moves.missing.begin(), moves.missing.end());
                moves.missing.erase(std::unique(moves.missing.begin(), moves.missing.end()),
                                    moves.missing.end());
            };
            try {
                memory_step step("the standard errors of the moved solutions", 0,
                                 moved_standard_errors_bytes(moves));
                restore_covariable_solutions(shifts, eq.solution, &se, &eq.lhs_ija, &moves);
                restored = true;
            } catch (const std::bad_alloc&) {
                moved_errors_failed();
            } catch (const std::length_error&) {  // a list sized from a count it cannot hold
                moved_errors_failed();
            }
            if (!restored) {
                for (const int32_t i : moves.missing)
                    se(i) = std::numeric_limits<double>::quiet_NaN();
                restore_covariable_solutions(shifts, eq.solution);
            }
        } else if (eq.built) {
            for (const int32_t i : moves.missing) se(i) = std::numeric_limits<double>::quiet_NaN();
            restore_covariable_solutions(shifts, eq.solution);
        }
    } else {
        write_line(solutions_unit, "trait/effect level  solution");
        restore_covariable_solutions(shifts, eq.solution);
    }
    const solutions_layout layout = solutions_line_layout(m, with_se);
    const auto line = compile_format(layout.format);
    // A number too wide for its field is written as asterisks, as the layout does, and a value
    // that is not a number as such; both are counted, since neither can be read back as a
    // result. So is a number that fills its whole field (1083713.605650, -108371.605650): with
    // no blank before it, it runs into the field on its left and the line no longer splits into
    // its numbers.
    const std::size_t solution_column = layout.solution_column, se_column = layout.se_column;
    int64_t too_wide = 0, filled = 0, not_a_number = 0;
    const auto count = [&](const std::string& text, std::size_t column, double value) {
        if (!std::isfinite(value)) {
            ++not_a_number;
        } else if (text.size() > column && text[column] != ' ') {
            ++too_wide;
            filled += text[column] != '*';
        }
    };
    int32_t i = 0;
    for (int32_t e = 1; e <= m.neff; ++e) {
        for (int32_t l = 1; l <= m.nlev(e); ++l) {
            for (int32_t t = 1; t <= m.ntrait; ++t) {
                ++i;
                fmt_list items(t, e, l, eq.solution(i));
                if (with_se) items << se(i);
                // A standard error left out for want of memory is NaN too, said on its own.
                const bool missing =
                    with_se && std::binary_search(moves.missing.begin(), moves.missing.end(), i);
                for (const std::string& text : format_lines(*line, items)) {
                    count(text, solution_column, eq.solution(i));
                    if (with_se && !missing) count(text, se_column, se(i));
                    write_line(solutions_unit, text);
                }
            }
        }
    }
    close_unit(solutions_unit);
    // The last result has its name: a console that loses its reader from here on says so.
    if (!unit_results_pending()) set_results_in_place(true);
    if (with_se) {
        list_write("solutions and s.e. stored in file: ", "\"solutions\"");
    } else {
        list_write("solutions stored in file: ", "\"solutions\"");
    }
    // The solutions are written whole; the standard errors that could not be computed are named,
    // and the run fails, as for any value that is not in the file.
    if (!moves.missing.empty()) {
        const size_t left_out = moves.missing.size();
        list_write("write_solutions: file \"solutions\" holds no standard error for " +
                   std::to_string(left_out) + (left_out == 1 ? " equation" : " equations") +
                   " (written as NaN): not enough memory for " + moves.shortfall +
                   (left_out > dropped_equations_named
                        ? "; the first " + std::to_string(dropped_equations_named) + ":"
                        : ":"));
        for (size_t k = 0; k < left_out && k < dropped_equations_named; ++k)
            list_write("  " + place_text(m, moves.missing[k]));
        if (too_wide + not_a_number == 0) stop(1);
    }
    // A file that holds values no one can read is not a result: the run fails.
    if (too_wide + not_a_number > 0) {
        const int64_t values = static_cast<int64_t>(eq.neq) * (with_se ? 2 : 1);
        list_write("write_solutions: file \"solutions\" holds " + std::to_string(too_wide) +
                   " values too wide for their field (written as asterisks" +
                   (filled > 0 ? " or filling the field" : "") + ") and " +
                   std::to_string(not_a_number) + " values that are not a number, of " +
                   std::to_string(values));
        list_write(solutions_cause_line);
        stop(1);
    }
}

}  // namespace quarnel
