// The exact unknown-parent-group terms of the genomic block: the group contributions Q of the
// genotyped animals and their products with the genomic block, added to the equations.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "model/model.h"
#include "sparse/hashm.h"

namespace quarnel {

// The products of one additive random group, made in its first round and added in every round.
struct exact_upg_terms {
    int32_t effect = 0;          // the group's first effect
    int32_t largest_parent = 0;  // the group equations are the levels after the animals up to it
    Mat<double> GQ;              // genotyped animals x groups: D Q2
    Mat<double> QGQ;             // groups x groups: Q2' D Q2
};

// Run-wide state: the products of every random group that has them (none before round 1).
struct exact_upg_state {
    std::vector<exact_upg_terms> groups;
};
extern exact_upg_state exact_upg_module;
void reset_exact_upg_module();

// For random type 4 or 5 of the additive effect e (other codes return at once), after the
// genomic block of the round. The first call for e reads the pedigree on unit 50 + e (animal,
// sire, dam; groups numbered after the largest animal), builds Q2 over the genotyped animals by
// one forward pass over their ancestors and the products GQ = D Q2 and QGQ = Q2' D Q2, D being the
// block that add_genomic_block adds (wGimA22i GimA22i with sameWeights, else wGi Gi + wA22i A22i; a
// matrix that the set-up did not make adds nothing, there as here), prints what it does and keeps
// the products; every call adds -GQ (animal rows, group columns), its transpose and QGQ (group
// rows and columns) times the group's inverse (co)variances into lhs, for every ordered pair of
// the group's members. Without groups it prints "No UPGs - do nothing." once and adds nothing;
// a matrix of the block that is not dense over the genotyped animals stops after "ERROR: dense Gi
// and A22i only.".
// cost: first call the sub-pedigree's animals times g + 2 n^2 g (per matrix) flops; every call
// (n + g) g (s ntrait)^2 insertions; kept: GQ (n x g) and QGQ (g x g) per group.
void add_exact_upg(int32_t type_code, int32_t e, const model_description& m,
                   const Vec<int32_t>& offsets, sparse_hashm& lhs);

}  // namespace quarnel
