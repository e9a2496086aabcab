// Products of the numerator relationship matrix A = T D T' with vectors and blocks, and columns of
// A, by Colleau's indirect method: a backward pass (T'), a scaling (D), a forward pass (T).
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"
#include "pedigree/pedigree_view.h"

namespace quarnel {

// Every routine here needs a pedigree numbered parents first (a parent coded 1..n has a smaller
// number than its progeny; a list-first sub-pedigree does not qualify), parent codes >= 0, and
// vectors of n (n + m with metafounders) entries. Inbreeding vectors F have lower bound 0 (F[0] =
// 0 for the unknown parent) and cover every parent code. None keeps state or writes shared data:
// concurrent calls with their own output and work vectors are safe. None checks its arguments.

// Which parent codes name a position that receives and contributes in the passes.
enum class parent_codes {
    animals,  // 1..n only; 0 and group codes above n are unknown parents
    nonzero,  // every code but 0 (metafounders n+1..n+m, or the parents of a pedigree table)
};

// Interleaved vectors: value l (1..width) of position a sits at (a - 1 + offset) * width + l.
struct colleau_layout {
    int64_t width = 1;
    int64_t offset = 0;
};

// How the forward pass adds the parents' values: (y(s) + y(d))/2 + c w(i), or c w(i) + y(s)/2 +
// y(d)/2 summed in that order.
enum class forward_sum { half_of_sum, sum_of_halves };

// Backward pass w = T' x over rows hi down to lo: w(i) += x(i), then half of w(i) to each parent
// that `codes` admits. x null: no addition, and rows whose value is 0 pass nothing.
// cost: (hi - lo + 1) * width; workspace: none.
void colleau_backward_sweep(const pedigree_view& ped, parent_codes codes, int64_t lo, int64_t hi,
                            const double* x, double* w, const colleau_layout& lay = {});
// Forward pass y = T (c w) over rows 1..n: y(i) = c(i) w(i) plus the admitted parents' y. c(i) is
// D[i-1] when D is given, else the k rule (k - F[s] - F[d]) / 4 with k = 2 + one for each unknown
// parent and F read at the codes as stored. Vectors x, w, y point at position 1.
// cost: n * width; workspace: none.
void colleau_forward_sweep(const pedigree_view& ped, parent_codes codes, const double* F,
                           const double* D, forward_sum form, const double* w, double* y,
                           const colleau_layout& lay = {});

// y(1..n) = A x; codes above n are unknown parent groups (F must hold their entries).
// cost: O(n); workspace: w (n), cleared at entry, left with the backward totals.
void colleau_a_times_x(int32_t n, MatRef<const int32_t> ped, std::span<const double> F,
                       Vec<double>& y, const Vec<double>& x, Vec<double>& w);
// y(1..n+m) = A x over n animals and m = rows of Gamma metafounders coded n+1..n+m (F[n+j] =
// Gamma(j, j) - 1), Gamma applied between the passes; metafounders scaled by (4 - 2 F[0]) / 4.
// cost: O(n + m^2); workspace: w (n + m) and a temporary of m.
void colleau_a_times_x_mf(int32_t n, MatRef<const int32_t> ped, std::span<const double> F,
                          Vec<double>& y, const Vec<double>& x, Vec<double>& w,
                          const Mat<double>& Gamma);
// Y(k, :) = A X(k, :) for k = 1..nv over n + m columns, D(1..n) given; the nv values of one animal
// are contiguous. Every parent code must be 1..n+m (0 is passed over as unknown).
// cost: O(nv (n + m^2)); workspace: W (nv x (n + m)) and a temporary of m.
void colleau_a_times_block_mf(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D,
                              int32_t nv, Mat<double>& Y, const Mat<double>& X, Mat<double>& W,
                              const Mat<double>& Gamma);

// y = column s of A (1 <= s <= n + m), D(1..n) given. The backward pass starts at s and skips
// zero entries, so it visits only the ancestors of s. colleau_a_column admits codes 1..n (others
// unknown; callers pass m = 0); the _mf forms admit every nonzero code (metafounders), and
// colleau_a_column_2 is the same as colleau_a_column_mf.
// cost: ancestors of s + n + m^2; workspace: w (n + m), cleared at entry.
void colleau_a_column(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s,
                      Vec<double>& y, Vec<double>& w, int32_t m, const Mat<double>& Gamma);
void colleau_a_column_mf(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s,
                         Vec<double>& y, Vec<double>& w, int32_t m, const Mat<double>& Gamma);
void colleau_a_column_2(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s,
                        Vec<double>& y, Vec<double>& w, int32_t m, const Mat<double>& Gamma);
// Y(k, :) = column list(k) of A for k = 1..nv, every entry passed (no zero skip), codes nonzero.
// cost: O(nv (max list + n + m^2)); workspace: W (nv x (n + m)).
void colleau_a_columns_mf(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t nv,
                          const Vec<int32_t>& list, Mat<double>& Y, Mat<double>& W,
                          const Mat<double>& Gamma);

// Pass kernels over rows hi down to lo (nothing when hi < lo), sire before dam:
// _add: w(i) += c, then half of w(i) to each parent; _pass: half of every nonzero w(i) (a NaN
// counts) to each parent. The plain forms admit codes 1..n, the _mf forms every nonzero code.
void colleau_backward_add(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi, double c,
                          Vec<double>& w);
void colleau_backward_pass(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi,
                           Vec<double>& w);
void colleau_backward_add_mf(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi, double c,
                             Vec<double>& w);
void colleau_backward_pass_mf(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi,
                              Vec<double>& w);

}  // namespace quarnel
