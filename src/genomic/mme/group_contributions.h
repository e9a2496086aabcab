// Unknown-parent-group contributions Q (the share of each group in an animal's genes): by paths
// from each listed animal up to the groups, or by one forward pass over a parents-first pedigree.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// Pedigrees here are 2 x nanim (row 1 sire, row 2 dam; nanim = columns): a code below 1 is an
// unknown parent without a group, 1..nanim an animal, nanim + g group g. A group code above
// nanim + ngroups (ngroups = columns of the result) stops the run naming the animal whose parent
// it is (or the list entry), and so does a path longer than nanim generations (a loop). The walks
// keep their frames on an explicit stack, sire's paths before dam's.

// row(code - nanim) += weight for a group code; for an animal, the same for each parent with half
// the weight, down every path. cost: the paths from `code` to founders and groups; workspace:
// one frame per generation.
void add_group_contributions(int32_t code, MatRef<const int32_t> ped, int32_t nanim, double weight,
                             Vec<double>& row);
// Q2(i, :) := contributions of animals(i) (a group code gives 1 in its own column, a code below 1
// a zero row); nothing happens when Q2 has no columns. With `parallel` true the rows are shared
// among threads (static), each row written by one thread.
// cost: paths per animal, doubling with each complete generation; workspace: a row per thread.
void CALCULATE_Q2(MatRef<const int32_t> ped, const Vec<int32_t>& animals, Mat<double>& Q2,
                  std::optional<bool> parallel = std::nullopt);
// The same rows through the sub-pedigree of the list: one forward pass, each ancestor once.
// Rows after the list's length keep 0; Q with no columns is left as it is.
// cost: nsub ngroups plus the extraction; workspace: nsub x ngroups.
void calculate_q_sub_pedigree(MatRef<const int32_t> ped, const Vec<int32_t>& list, Mat<double>& Q);

// CALCULATE_Q2 on nthreads threads, with the header and elapsed-time lines at verbosity >= 1.
void COMPUTE_DENSE_Q2_FULL(MatRef<const int32_t> ped, const Vec<int32_t>& list, Mat<double>& Q2,
                           int32_t nthreads = 1, int32_t verbosity = 0);
// The walk step of COMPUTE_DENSE_Q2_FULL (add_group_contributions).
void add_q2_contributions(int32_t code, MatRef<const int32_t> ped, int32_t nanim, double weight,
                          Vec<double>& work);
// Q2(a, :) for every animal a = 1..nsub of the sub-pedigree (parents first, groups nsub + g) by
// one forward pass; nothing when subp.ngroups < 1. Messages at verbosity >= 1.
// cost: nsub ngroups; workspace: none.
void compute_dense_q2_subped(const sub_pedigree& subp, Mat<double>& Q2, int32_t verbosity = 0);
// Q(a, :) for every animal a of a parents-first pedigree; ngroups = columns of Q. No messages.
void compute_dense_q_pedigree(MatRef<const int32_t> ped, Mat<double>& Q);

}  // namespace quarnel
