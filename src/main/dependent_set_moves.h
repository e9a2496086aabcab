// The moves that keep a dropped level of a covariable's holder at 0: the null vector of each such
// level from a small solve on the equations around it, and the standard errors of the moved
// solutions from those few entries and the sparse inverse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/array.h"
#include "base/runtime.h"
#include "main/covariable_centring.h"
#include "model/model.h"
#include "sparse/ija.h"

namespace quarnel {

// Elements (row, column) of a symmetric matrix stored once per pair (upper triangle, rows in any
// order within): asked one by one, then fetched with each asked row's elements scanned once.
// `found` tells the elements that the matrix does not store.
struct element_requests {
    struct request {
        int32_t row, column;
        size_t slot;
    };
    std::vector<request> list;
    std::vector<double> value;
    std::vector<uint8_t> found;

    size_t ask(int32_t i, int32_t j);
    // cost: the asked rows' lengths plus a sort of the requests.
    void fetch(const sparse_ija& A);
};

// The equations where the null vector of a dropped level is first sought: those of the fixed
// effects (random ones have a prior and take no part in a dependency of class effects), less the
// covariables that every factorisation orders last (kept, they are independent of all the other
// equations, so every null vector is 0 on them; and their rows are dense).
Vec<uint8_t> move_start_equations(const model_description& m, const Vec<int32_t>& level_offset);

// x = G A t: A x = A t solved with the held factorisation, the dropped equations at 0.
// cost: one pass over A and one solve. workspace: n reals.
void solve_product(sparse_ija& A, const Vec<double>& t, Vec<double>& x);

struct covariable_move_options {
    // The most equations a local solve takes (a dense factor of that order) before the level's
    // null vector is taken from a solve with the whole factor instead.
    int32_t local_limit = 400;
    // The process's room (tests); the machine's, its control group's and the address-space
    // limit's when absent.
    std::optional<memory_room> room{};
};

// The options that the run's "solutions" gives note_covariable_moves: module state, which tests
// change (a smaller room or limit) and reset to the defaults.
covariable_move_options& covariable_move_state();
void reset_covariable_move_state();

// What the standard errors of the moved solutions need (`moves`), from the left-hand side A
// that the held factorisation factorised (before its values are replaced by the inverse):
// `shifts` every covariable shift (by target, as covariable_shifts gives them), `dropped` the
// equations the factorisation set to 0 (rising), `share` the total shift of each dropped level
// (nonzero: held at 0), `start` the equations of move_start_equations.
//
// The solutions are moved by u = s + sum_j b_j w_j, w_j = t_j - G A t_j, t_j holding c at every
// dropped level whose shift comes from covariable equation j (G the generalised inverse that
// the factorisation chose, 0 at the dropped equations). With v_d = e_d - G A e_d, the null
// vector that is 1 at dropped level d and 0 at the other dropped equations, w_j = sum_d c v_d.
// v_d is 0 outside the few equations that d's dependency ties (a herd's herd-years, a block of
// crossed levels): on a set S of equations around d, v_S solves A_SS v_S = -A_Sd, and where
// every row of A v is 0 to rounding, |r_i| at most 1e-10 sqrt(A_ii) sum_l sqrt(A_ll)|v_l| (the
// bound that a positive semi-definite A puts on it), v is the v_d of the whole system: [v_S; 0]
// solves A_KK v_K = -A_Kd on the kept equations K. S starts from the start equations next to d
// and takes in the rows that are not yet 0, up to local_limit equations; beyond, v_d comes from
// a solve with the held factor. Either way a move touches only its dependent set: the entries
// that rounding alone makes other than 0 (a class that crosses the set, the equations of other
// sets after a whole solve) are left out, the lightest ones as long as together they weigh at
// most 1e-11 of the vector (sqrt(A_ll)|v_l| summed), which keeps every row closed. The
// covariances that the written combinations need and that the sparse inverse's pattern lacks
// are collected once each and come from a few columns G e_c that cover them, each by a solve
// along the elimination tree to the rows asked (TORNIXE_INVERSE_ELEMENTS; a whole solve on the
// supernodal road).
//
// The memory of every step is weighed from counts before it is taken: the parts and the index
// (held to the end) and one local work space a thread (more threads only as far as they fit, so
// which standard errors are written never depends on the thread count), the whole solves' vectors
// and each one's entries, the directions' parts, the covariances the rows ask, the columns and
// what their path solves add to the package's work vector. Where a step is short, or an
// allocation fails in it, the standard errors that need it are left out (moves.missing: the rows of
// the fixed effects' parts that hold the levels concerned, or the rows that need the columns; the
// random effects' rows and every other part keep theirs) and moves.shortfall names the step,
// the need and the room. Levels are solved on the run's threads, each level's result alone in
// its place: the same bytes at any count.
// cost: per dropped level with a shift, |S|^2 lookups and a dense factor of order |S|, and the
// rows of its entries; one solve with the factor per level beyond the limit, and a path solve
// per covering column. workspace: the parts of the fixed effects' equations (4 n bytes), a
// transposed index of A (8 bytes per stored element), 17 n bytes,
// a dense factor and a mass per binary exponent (17 KB) a thread, the entries of the moves.
void note_covariable_moves(sparse_ija& A, const std::vector<covariable_shift>& shifts,
                           const std::vector<int32_t>& dropped, const Vec<double>& share,
                           const Vec<uint8_t>& start, covariable_moves& moves,
                           const covariable_move_options& options = {});

// The standard errors of the solutions written after a move (restore_covariable_solutions),
// `shifts` the kept ones (targets not dropped): row i is written as u_i - sum over its kept shifts
// of c u_j', with u = s + sum_j b_j w_j; that is s_i + sum a_ij b over the moved equations j and
// the kept shifts' equations, with
//   a_ij = w_j(i) - sum_shifts c (w_j(j') + [j' = j]),
// var = var(s_i) + 2 sum a_ij cov(s_i, b_j) + sum sum a_ij a_ij' cov(b_j, b_j'), the covariances
// from `inverse` (the sparse inverse on the left-hand side's pattern) or moves.covariance. Rows
// with no a_ij other than 0 keep their standard error; the levels held at 0 keep theirs (0); the
// rows in moves.missing get NaN. Rows are computed on the run's threads, each alone.
// cost: per row, its terms' pairs, each a lookup. workspace: the distinct covariances asked.
void moved_standard_errors(const std::vector<covariable_shift>& shifts,
                           const covariable_moves& moves, const sparse_ija& inverse,
                           Vec<double>& se);
// What moved_standard_errors needs at most, in bytes, from the count noted with the moves.
double moved_standard_errors_bytes(const covariable_moves& moves);

}  // namespace quarnel
