// Serial inbreeding methods on a pedigree numbered parents first: modified Meuwissen-Luo (level
// stacks), modified Colleau (one relationship column per sire), and Meuwissen-Luo with
// metafounders.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"
#include "pedigree/meuwissen_luo.h"

namespace quarnel {

// Every method here takes n, a 2 x n pedigree (2 x (n + m) with metafounders) whose known parents
// carry smaller numbers than their progeny, and F[0..n] (F[0..n+m]); F[0] is 0 on return and
// status is set to 0. None validates its input.

// F by Meuwissen and Luo's per-animal walk with the ancestors held in one stack per pedigree level
// instead of a sorted list; an animal with the same sire and dam as the animal just before it
// takes that animal's value. Level arrays are sized by the pedigree's actual depth.
// cost: sum over animals of their ancestors, plus n times the depth for the stack layout;
// workspace: 4 integer vectors of n + 1, 2 real vectors of n, 2 of depth + 1.
void inbreeding_meuwissen_luo_modified(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                                       int32_t& status);

// F(i) = a(sire, dam)/2 from one column of A per sire, by Colleau's backward and forward passes
// over the reduced pedigree of the animals that have progeny, each column cut at the sire's
// largest mate.
// cost: sum over sires of (ancestors + largest mate's reduced number) plus a sort of n keys;
// workspace: 6 integer vectors of n + 1 and 2 real vectors of c + 1 (c parents).
void inbreeding_colleau_modified(int32_t n, MatRef<const int32_t> ped, std::span<double> F,
                                 int32_t& status);

// T with Gamma = T T' on the accepted pivots (lower triangle of Gamma read, |pivot| < tol zeroes
// its column); a negative pivot of magnitude tol or more stops the run with the semidefinite
// message. cost: m^3/3.
Mat<double> gamma_cholesky_factor(const Mat<double>& Gamma, double tol);

// Meuwissen-Luo step of animal b with metafounders in columns 1..m: as meuwissen_luo_animal, but
// a metafounder in the ancestor list keeps its path weight, and the weights xm of the metafounders
// add xm' Gamma xm = |T' xm|^2 at the end (then they are cleared). Returns F(b), writes d(b).
// `v` has m entries and is scratch. cost: ancestors of b times the list walks, plus m^2.
double meuwissen_luo_animal_mf(int32_t b, const pedigree_view& ped, std::span<const double> F,
                               int32_t m, const Mat<double>& T, meuwissen_luo_work& work,
                               Vec<double>& d, Vec<double>& v);

// F[0..n+m] by Meuwissen and Luo with m = rows of Gamma metafounders in columns 1..m (F(k) =
// Gamma(k, k) - 1), animals in columns m + 1..m + n, each column reordered larger parent first.
// cost: sum over animals of their ancestors plus m^2 each; workspace: vectors of n + m, T (m x m).
void inbreeding_meuwissen_luo_mf(int32_t n, Mat<int32_t>& ped, std::span<double> F,
                                 const Mat<double>& Gamma, int32_t& status);

}  // namespace quarnel
