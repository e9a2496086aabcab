// Dense A22 over the listed animals of a sub-pedigree, one Colleau product per column, with the
// ordinary relationship matrix or with metafounders related by Gamma.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// A22(j, i) := A(listpos(j), listpos(i)) for the subp.nlist listed animals, A the relationship
// matrix of the sub-pedigree rped (parents first; codes above nsub = rped's columns are unknown
// parent groups) with inbreeding rf[0..]. Columns are shared among nthreads threads (static),
// each column written by one thread, so the result does not depend on nthreads.
// cost: nlist O(nsub); workspace: 2 vectors of nsub per thread.
void COMPUTE_DENSE_A22_STANDARD(const sub_pedigree& subp, const Vec<int32_t>& listpos,
                                const Mat<int32_t>& rped, std::span<const double> rf,
                                Mat<double>& A22, int32_t nthreads = 1);
// The same with metafounders: codes nsub + k are metafounder k of Gamma (m x m), rf covering
// 0..nsub + m. Stops with "vectors size mismatch" when rf has nsub + m entries or fewer, or
// Gamma is not square.
// cost: nlist O(nsub + m^2); workspace: 2 vectors of nsub + m per thread.
void COMPUTE_DENSE_A22_MF(const sub_pedigree& subp, const Vec<int32_t>& listpos,
                          const Mat<int32_t>& rped, std::span<const double> rf,
                          const Mat<double>& Gamma, Mat<double>& A22, int32_t nthreads = 1);

}  // namespace quarnel
