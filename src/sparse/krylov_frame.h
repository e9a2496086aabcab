// What the Krylov solvers share: the system as a dense or hash matrix, the inverse-diagonal or
// block-inverse preconditioner, dot products, length checks, opening, closing and result of a
// solve.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// How a solve ended, beside the lines it printed.
enum class krylov_end {
    converged,   // the measure fell below the criterion
    max_rounds,  // every round ran without that (also when no round ran)
    breakdown,   // a divisor of the method was exactly zero; the solution was handled as printed
};
struct krylov_result {
    int32_t rounds = 0;    // the count of the final line
    double measure = 0.0;  // the measure of the final line
    krylov_end end = krylov_end::max_rounds;
};

// The two storage types a Krylov solver takes: element reads build the preconditioner, the
// product is the one of the storage type.
struct densem_system {
    const densem& a;
    int32_t order() const { return a.n; }
    double element(int32_t i, int32_t j) const;
    Vec<double> times(const Vec<double>& x) const;
};
struct hashm_system {
    const sparse_hashm& a;
    int32_t order() const { return a.n; }
    // 0 for an absent element and below the diagonal of upper storage; a matrix that is not
    // open for element access stops ("Structure sparse_hashm not ready; probably sorted").
    double element(int32_t i, int32_t j) const;
    Vec<double> times(const Vec<double>& x) const;
};

// An approximate inverse of the system matrix, made at the start of a solve.
struct krylov_preconditioner {
    bool blocks = false;           // block inverse rather than inverse diagonal
    Vec<double> inverse_diagonal;  // (1:n) 1 / A(i, i), 0 where A(i, i) is 0
    sparse_ija block_inverse;      // upper triangle of the inverse of the block-diagonal part
};

// block_size absent or 1: the inverse diagonal. Otherwise diagonal blocks of block_size
// equations (the last one shorter when it does not divide n): the upper triangle of every
// block, zeros included, is gathered through a work hash matrix into compressed rows and
// inverted in place. A block_size below 1 stops ("<routine>: block_size below 1").
// cost: n element reads, or n s reads and the inversion of n / s blocks of order s.
template <class System>
krylov_preconditioner build_preconditioner(const System& system, std::optional<int32_t> block_size,
                                           const char* routine);
// out = M v.
void apply_preconditioner(const krylov_preconditioner& m, const Vec<double>& v, Vec<double>& out);
void release_preconditioner(krylov_preconditioner& m);

// Replaces the values of `blocks` (the upper triangles of dense diagonal blocks of block_size
// equations, every position present) by those of the blocks' inverses at the same positions,
// and marks it inverted. This is the work of the sparse package's "invert" followed by "reset";
// until the package's entry exists each block is inverted here by the tolerant dense Cholesky
// (zero pivots give zero rows and columns; a clearly negative one stops the run).
void invert_diagonal_blocks(sparse_ija& blocks, int32_t block_size);

// x'y summed in index order.
double krylov_dot(const Vec<double>& x, const Vec<double>& y);
// y := y + alpha x.
void krylov_axpy(double alpha, const Vec<double>& x, Vec<double>& y);
// p := z + beta p.
void krylov_xpby(const Vec<double>& z, double beta, Vec<double>& p);
// r := rhs - ax.
void krylov_difference(const Vec<double>& rhs, const Vec<double>& ax, Vec<double>& r);
// rhs and solution must both hold n values ("<routine>: right-hand side or solution of another
// length than the order").
void check_krylov_lengths(const char* routine, int32_t n, const Vec<double>& rhs,
                          const Vec<double>& solution);

// The settings a solve reads when it opens.
struct krylov_settings {
    double criterion = 0.0;  // the measure must fall below it
    int32_t max_rounds = 0;
    // The result before the first round: as if every round ran (at least one).
    krylov_result initial_result() const;
};
// Opens a solve that starts from zero: the line "Solving by <routine>", the length checks as
// check_krylov_lengths, the settings of the sparse-matrix options.
krylov_settings open_krylov_solve(const char* routine, int32_t n, const Vec<double>& rhs,
                                  const Vec<double>& solution);
// A divisor of round k was exactly zero: prints message, clears the solution, ends the result.
void krylov_breakdown(const char* message, Vec<double>& solution, int32_t k, krylov_result& out);
// Closes a solve begun at CPU time t0: releases the preconditioner, frees the work vectors,
// prints "<rounds> iterations,   convergence criterion=<measure> sec/round=<seconds>" and hands
// out to result when it is given.
void close_krylov_solve(krylov_preconditioner& m, std::initializer_list<Vec<double>*> work,
                        float t0, const krylov_result& out, krylov_result* result);

}  // namespace quarnel
