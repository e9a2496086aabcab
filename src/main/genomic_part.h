// The genomic block of an additive random group under single-step evaluation (H_method 3 or 5).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "model/model.h"
#include "sparse/hashm.h"

namespace quarnel {

// Runs the genomic set-up for the additive effect e (pedigree on `unit`) when `first_call`, then
// adds the genomic block to lhs: under H_method 3 wGimA22i GimA22i (or wGi Gi and wA22i A22i
// without sameWeights) at the genotyped animals' equations; under H_method 5 the augmented
// blocks A22 and G with the links to the animals, after checking that effect e has
// max_ped_code + 2 n_genotyped levels (six lines and a stop otherwise). Each element is times
// the group's inverse (co)variances, for the member and trait pairs with data positions.
// cost: n_genotyped^2 (group size x ntrait)^2 hash insertions; workspace: none.
void add_genomic_part(int32_t e, int32_t unit, bool first_call, const model_description& m,
                      const Vec<int32_t>& offsets, int32_t neq, sparse_hashm& lhs);

}  // namespace quarnel
