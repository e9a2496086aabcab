// The pivot-tolerant Cholesky kernel shared by every dense generalised inverse, factor, solve,
// determinant and rank: the zero-pivot rules, the sweep, and the inverse from the factor.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Reduced pivots smaller than this in magnitude count as zero in the dense kernels.
inline constexpr double pivot_tolerance = 1e-10;

// What a reduced pivot d does, given a tolerance tol (compared before the square root):
enum class zero_pivot_rule {
    // |d| < tol: zero pivot; otherwise d < 0: the matrix is not semi-definite (the sweep fails);
    // otherwise accepted.
    magnitude,
    // d < tol: zero pivot, negatives included, silently; otherwise accepted. Never fails.
    below,
    // As `below` with tol relative to the column's diagonal a before the sweep: d < tol * a is a
    // zero pivot, which is the test `below` makes on the matrix scaled to unit diagonal, so the
    // same pivots are dropped in any units. Where a is not a positive finite number the test is
    // d < tol, as `below`. Never fails.
    below_relative,
};

struct sweep_status {
    int32_t rank = 0;         // accepted pivots
    int64_t failed_row = 0;   // 1-based row of a pivot that failed the rule; 0 when none
    double failed_pivot = 0;  // that reduced pivot
};

// In place A = L L' on the leading n x n block of a (n = a.nrow, a.ncol >= n), reading only the
// lower triangle with the diagonal. A zero pivot clears its row and column, so later pivots are
// those of A with these rows and columns removed. On return the lower triangle holds L, the
// strict upper triangle is 0, and L(i,i) is 0 exactly for the zero pivots. On failure the sweep
// stops at the failing row and a is left partly overwritten. 4-byte matrices are reduced in
// 4-byte arithmetic; only |d| is widened for the comparison with tol.
// cost: n^3/3 flops. workspace: packing buffers of up to about 4 MB; n tolerances for the
// relative rule.
template <class T>
sweep_status cholesky_sweep(MatRef<T> a, double tol, zero_pivot_rule rule);

// In place G = X' X with X = L^-1 on the kept pivots (L(i,i) != 0; a NaN counts as kept), from
// the factor exactly as cholesky_sweep leaves it (lower triangle L, strict upper triangle 0). The
// whole n x n block then holds the symmetric G; rows and columns of zero pivots are 0.
// cost: 2n^3/3 flops. workspace: packing buffers and one n x 64 block.
template <class T>
void inverse_from_factor(MatRef<T> a);

// cholesky_sweep followed, when it does not fail, by inverse_from_factor: a generalised inverse
// of the symmetric positive semi-definite matrix in the lower triangle of a.
template <class T>
sweep_status cholesky_generalized_inverse(MatRef<T> a, double tol, zero_pivot_rule rule);

// The sweep with pivot_tolerance and the magnitude rule; a failing pivot writes
// " Matrix not semipositive-definite, row " and the row, and stops the run. Returns the rank.
template <class T>
int32_t tolerant_cholesky_sweep(MatRef<T> a);

// L with A = L L' on the accepted pivots, from the lower triangle of the square matrix a: the
// sweep with the magnitude rule and the caller's tolerance (|pivot| >= tol accepted, a smaller
// one clears its row and column of L). `rank`, when given, receives the accepted pivots. A
// negative pivot of magnitude tol or more writes " Matrix not semipositive-definite, row " and
// the row, and stops the run; so does a tolerance that is not positive (a zero pivot would then
// be accepted and divided by).
// cost: n^3/3 flops. workspace: the returned n x n matrix and the sweep's packing buffers.
Mat<double> cholesky_factor_tol(const Mat<double>& a, double tol, int32_t* rank = nullptr);

// Writes the message of a failed tolerant sweep and stops the run.
[[noreturn]] void stop_not_semipositive_definite(int64_t row);

}  // namespace quarnel
