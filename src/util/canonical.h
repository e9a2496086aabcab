// Canonical transformation of a multiple-trait model: t with t R t' = I and every t G_i t'
// diagonal (as nearly as joint rotations reach), its inverse, and the canonical variance ratios.
#pragma once

#include <cstdint>

namespace quarnel {

// g: nrand matrices ld x ld (G_i at g + (i-1) ld ld, by columns); r, t, t_inverse: ld x ld;
// ratios: ld x nrand, ratios(j, i) = 1 / (t G_i t')(j, j). With one trait the transformation is
// the scalar 1/sqrt(R). Otherwise (ntrait <= 20, nrand <= 5) R is whitened by its eigen-
// decomposition and the whitened G_i are diagonalised jointly; the weights of the G_i are found
// by a search over up to 1000 steps per reference effect, keeping the run with the smallest sum
// of relative off-diagonals. With one random effect the search has nothing to weigh and a single
// run with weight 1 is made. best_weights and best_offdiag (nrand places) are optional outputs.
// Stops with a message when the limits are passed or no run succeeds.
// cost: up to nrand x 1000 x (nrand - 1) joint diagonalisations.   workspace: fixed 20 x 20.
void multiple_diagonalization(int32_t ld, int32_t ntrait, int32_t nrand, const double* g,
                              const double* r, double* t, double* t_inverse, double* ratios,
                              double* best_weights = nullptr, double* best_offdiag = nullptr);
// The same with all weights 1 and no search; prints the fault code of the run (codes other than
// 0 and 4 stop) and the relative off-diagonals.
void multiple_diagonalization_verbose(int32_t ld, int32_t ntrait, int32_t nrand, const double* g,
                                      const double* r, double* t, double* t_inverse,
                                      double* ratios);

}  // namespace quarnel
