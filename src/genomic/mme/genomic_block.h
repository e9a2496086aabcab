// The genomic block of single-step evaluation added to the mixed model equations: a dense matrix
// over the genotyped animals times the random group's inverse (co)variances, at equation numbers.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "main/model.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"

namespace quarnel {

// lhs(eq(e+j-1, genId(a), t1), eq(e+k-1, genId(b), t2)) += (weight gm(a, b)) Ginv(j t1, k t2)
// for every member pair (j, k) and trait pair (t1, t2) of the random group opened by effect e
// whose data positions are both present, every a, b; Ginv and the group come from `m`.
// In upper storage the additions below the diagonal are dropped by the hash. With `skip`, elements
// with |g| not above `threshold` are skipped and, with verbosity > 0, their count printed.
// cost: n^2 (s ntrait)^2 hash insertions; workspace: none.
void add_g_usr_gs_hash_densem(sparse_hashm& lhs, const model_description& m, int32_t e,
                              const Vec<int32_t>& offsets, const densem& gm, double weight,
                              std::optional<bool> skip = std::nullopt,
                              std::optional<double> threshold = std::nullopt,
                              std::optional<int32_t> verbosity = std::nullopt);

// The main program's genomic step of one round for effect e: GimA22i with wGimA22i when
// sameWeights, else Gi with wGi and then A22i with wA22i.
void add_genomic_block(sparse_hashm& lhs, const model_description& m, int32_t e,
                       const Vec<int32_t>& offsets);

}  // namespace quarnel
