// The exact unknown-parent-group terms of the genomic block: the group contributions Q of the
// genotyped animals and their products with the genomic inverses, added to the equations.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "model/model.h"
#include "sparse/hashm.h"

namespace quarnel {

// For random type 4 or 5 of the additive effect e (other codes return at once): reads the
// pedigree on unit 50 + e (animal, sire, dam; groups numbered after the largest animal), builds
// Q over the genotyped animals by CALCULATE_Q2, GQ = (wGi Gi + wA22i A22i) Q and QGQ = Q' GQ with
// the module's dense Gi and A22i, and adds -GQ (animal rows, group columns) and QGQ (group rows
// and columns) times the group's inverse (co)variances into lhs. Without groups it prints "No
// UPGs - do nothing." and adds nothing; without dense Gi and A22i it stops after its message.
// cost: the paths of CALCULATE_Q2 + 2 n^2 g (per inverse) flops + (n + g) g (s ntrait)^2
// insertions; workspace: Q and GQ (n x g), QGQ (g x g), the 2 x largest-animal pedigree.
void add_exact_upg(int32_t type_code, int32_t e, const model_description& m,
                   const Vec<int32_t>& offsets, sparse_hashm& lhs);

}  // namespace quarnel
