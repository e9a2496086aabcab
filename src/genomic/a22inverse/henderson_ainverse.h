// The pedigree inverse A^-1 of a sub-pedigree by Henderson's rules, written straight into three
// hash blocks (non-genotyped and groups, genotyped, mixed) with the log-determinant of A^-1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "base/array.h"
#include "sparse/hashm.h"

namespace quarnel {

// Adds the contributions of animals 1..nsub to H11 (both members in block 1), H21 (one member
// each) and H22 (both genotyped) and returns the sum of ln(delta). rped(1, i), rped(2, i): sire
// and dam; a code above nsub is a group, 0 or below an unknown parent. oldid(id) is the
// partition index of member id (1..nlist genotyped); rf[0..] the inbreeding by code. With
// remove_upg a group is weighted as an unknown parent and gets no entry; with mf every parent is
// weighted as known (code 0 with rf[0]). Prints nothing and checks nothing.
// cost: one pass over the animals, at most nine hash additions each. workspace: none.
double add_henderson_blocks(int32_t nlist, MatRef<const int32_t> rped, const Vec<int32_t>& oldid,
                            std::span<const double> rf, sparse_hashm& H11, sparse_hashm& H21,
                            sparse_hashm& H22, bool mf, bool remove_upg);

// `compute_sparse_ainverse`: creates H11 and H21 of order nsub + ngroups and H22 of order nlist
// and fills them with A^-1 (upper storage); logdet := ln det A^-1, plus ln of the generalized
// determinant of Gamma^-1 when that is given and above 1e-10; Gamma^-1 is added to the group
// block. Stops when mf and remove_upg are both true.
void compute_sparse_ainverse(int32_t nlist, MatRef<const int32_t> rped, const Vec<int32_t>& oldid,
                             std::span<const double> rf, sparse_hashm& H11, sparse_hashm& H22,
                             sparse_hashm& H21, double& logdet, std::optional<bool> mf = {},
                             const Mat<double>* gammainv = nullptr,
                             std::optional<bool> remove_upg = {},
                             std::optional<int32_t> verbosity = {});

// `compute_sparse_ainverse_2`: adds A^-1 into three matrices already created (note the order of
// the blocks); logdet := ln det A^-1 without Gamma. Stops first when mf and remove_upg are both
// true.
void compute_sparse_ainverse_2(int32_t nlist, MatRef<const int32_t> rped, const Vec<int32_t>& oldid,
                               std::span<const double> rf, sparse_hashm& H11, sparse_hashm& H21,
                               sparse_hashm& H22, double& logdet, bool mf, bool remove_upg);

}  // namespace quarnel
