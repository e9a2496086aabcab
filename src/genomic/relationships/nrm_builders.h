// The numerator relationship matrix A of every animal of the genomic pedigree in dense storage
// (Colleau products or the tabular method) or in hash storage, and adding a dense block into it.
#pragma once

#include <cstdint>
#include <optional>

#include "sparse/dense.h"
#include "sparse/hashm.h"

namespace quarnel {

// A := the relationship matrix of all n pedigree animals, row k = A e_k by one Colleau product
// through the pedigree; recomputes the module f by Meuwissen and Luo first (which rewrites each
// row's parents as (larger, smaller)). msg is 0 for the loop and restored after.
// cost: n products of O(n + ancestors); workspace: two vectors of n.
void NRM_DENSEM_COLLEAU(densem& A);

// A := the relationship matrix of all n pedigree animals by the tabular method (known parents
// numbered below their progeny, no group codes). cost: O(n^2); workspace: none.
void NRM_DENSEM(densem& A);

// The tabular method into a hash matrix in full storage, nonzero terms only; 'u' refuses with
// "NRM_SPARSE_HASHM: not yet implemented upper storage". cost: O(n^2) probes.
void NRM_SPARSE_HASHM(sparse_hashm& A, std::optional<char> storage = std::nullopt);

// matrix(genId(i), genId(j)) += weight M(i, j) for every i, j of M (rows outer); with skip_zero
// a zero product is not added (a not-a-number is). cost: O(m^2) probes.
void add_densem_hashm_genid(const densem& M, double weight, sparse_hashm& matrix,
                            std::optional<bool> skip_zero = std::nullopt);

}  // namespace quarnel
