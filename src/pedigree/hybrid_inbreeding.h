// Inbreeding by the hybrid parallel method: recursive tabular relationships for the first
// generations, then one Meuwissen-Luo batch per generation with its animals spread over threads.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"

namespace quarnel {

// F[0..n] of a pedigree numbered parents first (2 x n, codes 0..n; each column is rewritten larger
// parent first). gen(1..n) generations rising from parents to progeny. Animals with gen <=
// generation_limit take tabular_relationship(i, i) - 1, every later generation one batch of
// meuwissen_luo_animal in a static parallel loop. thread_count <= 0: the runtime's default.
// Each animal reads only F and d of earlier generations and is computed by one thread in one
// order, so F does not depend on the thread count. status is always 0. Progress lines when
// verbosity > 0.
// cost: tabular part grows exponentially with the limit; batches as Meuwissen-Luo.
// workspace: d (n), batch list (n), one link/x pair of n per thread and generation.
void HYBRID_INBREEDING_SOLVER_STANDARD(int32_t n, Mat<int32_t>& ped, const Vec<int32_t>& gen,
                                       std::span<double> F, int32_t& status, int32_t verbosity = 0,
                                       int32_t thread_count = 0, int32_t generation_limit = 8);

// The same with m = rows of Gamma metafounders in columns 1..m (parents 0, F(k) = Gamma(k, k) -
// 1) and the animals in columns m + 1..m + n; gen covers all n + m columns. The recursion is
// tabular_relationship_mf, the batches meuwissen_luo_animal_mf with the factor of Gamma. A
// negative generation limit is taken as 0, so the metafounders never join a batch.
// workspace: as above over n + m, plus T (m x m) and m reals per thread.
void HYBRID_INBREEDING_SOLVER_METAFOUNDERS(int32_t n, Mat<int32_t>& ped, const Vec<int32_t>& gen,
                                           std::span<double> F, const Mat<double>& Gamma,
                                           int32_t& status, int32_t verbosity = 0,
                                           int32_t thread_count = 0, int32_t generation_limit = 8);

}  // namespace quarnel
