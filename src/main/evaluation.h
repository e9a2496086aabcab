// The evaluation run: set-up from the parameter file, the rounds that rebuild and solve the
// threshold-linear equations, and the "solutions" file at the end.
#pragma once

#include <string_view>

#include "main/equations.h"
#include "model/model.h"

namespace quarnel {

// Reads the model, runs every round and writes "solutions"; `title` heads the model print-out.
// Faults stop the run through stop().
void run_evaluation(std::string_view title);

// The phases of run_evaluation, in its order, for callers that time them one by one (benches).
// A round is build_round_equations, convert_round_equations, factorize_round, solve_round.

// Reads the parameter file into model_desc, prints the model, reads the options, sizes the
// equations and opens the data file.
void set_up_evaluation(std::string_view title, main_equations& eq);
// Rebuilds the round's left-hand side (hash matrix) and right-hand side from the data file and
// the random-effect structures. `genomic_first` is true before the first round.
void build_round_equations(model_description& m, main_equations& eq, bool& genomic_first);
// Has lhs keep the compressed rows of the first round's conversion: every round adds the same
// elements in the same order (the same files are read), so the later rounds add straight into
// those rows and give the matrix the hash would (a round that differs goes through the hash, the
// same matrix). The genomic block is held aside as with hold_round_blocks. Not for full storage
// (H_method 5) nor for the systems of 14 equations or fewer, whose hash is printed.
void keep_round_rows(main_equations& eq);
// Single-step equations (H_method 3) of one round: the genomic block is held aside and merged
// into the rows at the conversion (with keep_round_rows too). Not for the small systems above.
void hold_round_blocks(main_equations& eq);
// The left-hand side in compressed rows for the sparse package.
void convert_round_equations(main_equations& eq);
// The sparse package's "factorize" of the compressed left-hand side, each equation judged
// against its dependency scale (its diagonal, or a varying covariable's spread). Stops (status
// 1) before it when a covariable's values lie too far from 0 against their spread, and after it
// when the supernodal road dropped equations that the default road's test keeps, or when the
// equations are not positive semi-definite, naming the first (trait, effect, level). Then says
// which equations it found dependent and set to 0 (dropped_equations.h).
void factorize_round(const model_description& m, main_equations& eq);
// The sparse package's "solve" into eq.solution; a small system prints the solutions that
// "solutions" would hold (those of the model as written, the covariables' shifts taken back).
void solve_round(const model_description& m, main_equations& eq);

}  // namespace quarnel
