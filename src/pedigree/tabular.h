// Additive relationships from their recursive definition: pairs of animals (plain, metafounders
// numbered first or last, selfing generations), tabular inbreeding, and the dense matrix A.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"

namespace quarnel {

// Pedigrees are 2 x N arrays; column i holds the two parent codes of animal i in either order,
// 0 or a negative code unknown; a known animal parent has a smaller code than its progeny.
// The pair recursions keep no table: each call recomputes the shared ancestry, so the cost grows
// quickly with depth, and the call depth equals the generations between the pair and the
// founders. They serve small or shallow pedigrees.

// a(i, j): 0 when a code is below 1; 1 + a(s_i, d_i)/2 when i = j; otherwise the larger code is
// replaced by its parents, (a(s_x, y) + a(d_x, y))/2.
double tabular_relationship(int32_t i, int32_t j, MatRef<const int32_t> ped);
// Metafounders coded 1..m (Gamma(k, l) between two of them), animals above m.
double tabular_relationship_mf(int32_t i, int32_t j, MatRef<const int32_t> ped, int32_t m,
                               const Mat<double>& Gamma);
// Animals 1..N (N = ped's columns), metafounder k coded N + k.
double tabular_relationship_mf_last(int32_t i, int32_t j, MatRef<const int32_t> ped,
                                    const Mat<double>& Gamma);
// With selfing: T(i) generations of selfing behind animal i; a(u, u) = 2 - (1/2)^T(u) (1 -
// a(u', v')/2) with u', v' the parents of u; otherwise as tabular_relationship.
double tabular_relationship_selfing(int32_t u, int32_t v, MatRef<const int32_t> ped,
                                    const Vec<int32_t>& selfing_generations);

// F[0..n] by the recursion: F[i] = a(i, i) - 1 with both parents known, else 0; status 0. Every
// 100000th animal prints its number (I10) and " animals done.".
void inbreeding_tabular(int32_t n, MatRef<const int32_t> ped, std::span<double> F, int32_t& status);
// The same; with Gamma (m x m, not null) metafounder k is coded n + k and F[i] =
// tabular_relationship_mf_last(i, i) - 1.
void inbreeding_tabular_mf(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                           int32_t& status, const Mat<double>* Gamma = nullptr);
// With selfing generations T: F[i] = 1 - (1 - R(i)/2) (1/2)^T(i) with R(i) = a(sire, dam),
// or 1 - (1/2)^T(i) and R(i) = 0 when a parent is unknown. Progress lines as above.
void inbreeding_tabular_selfing(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                                const Vec<int32_t>& selfing_generations,
                                Vec<double>& parent_relationship, int32_t& status);

// The dense relationship matrix of the N animals of ped (N + m with Gamma: metafounder k coded
// N + k, block Gamma last), row by row from the parents. Parent codes outside 1..N (1..N + m with
// Gamma) contribute nothing.
// cost: about (N + m)^2 / 2 steps; workspace: A itself, (N + m)^2 reals.
void relationship_matrix_tabular(MatRef<const int32_t> ped, Mat<double>& A,
                                 const Mat<double>* Gamma = nullptr);

// (1/2)^T as a 4-byte real widened: exact up to T = 126, 0 beyond (the flush-to-zero result).
double selfing_halving(int32_t t);

}  // namespace quarnel
