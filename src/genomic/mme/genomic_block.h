// The genomic block of single-step evaluation added to the mixed model equations: a dense matrix
// over the genotyped animals times the random group's inverse (co)variances, at equation numbers.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "model/model.h"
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

// The same additions into a dense left-hand side: both triangles of every block land, nothing is
// skipped or printed. cost: n^2 (s ntrait)^2 element additions; workspace: none.
void add_g_usr_gs_densem_lhs(densem& lhs, const model_description& m, int32_t e,
                             const Vec<int32_t>& offsets, const densem& gm, double weight);

// Storage combinations that are not supported: each prints "<name>: not implemented" and stops.
[[noreturn]] void AddGimA22i_ainv_dense_symm(dense_symm& ainv, const model_description& m,
                                             int32_t e, const Vec<int32_t>& offsets);
[[noreturn]] void add_g_usr_gs_densem_densem(densem& lhs, const model_description& m, int32_t e,
                                             const Vec<int32_t>& offsets, const densem& gm,
                                             double weight);
[[noreturn]] void add_g_usr_gs_densem_dense_symm(densem& lhs, const model_description& m, int32_t e,
                                                 const Vec<int32_t>& offsets, const dense_symm& gm,
                                                 double weight);

// One-element adders: m(i, j) += value; the packed upper triangle only when j >= i (an element
// below the diagonal is dropped, not refused); the hash at the pedigree numbers genId(i), genId(j)
// of genotyped animals i and j.
void add_elem_densem(double value, int32_t i, int32_t j, densem& m);
void add_elem_dense_symm_upper(double value, int32_t i, int32_t j, dense_symm& m);
void add_elem_hashm_genid(double value, int32_t i, int32_t j, sparse_hashm& m);

// The main program's genomic step of one round for effect e: GimA22i with wGimA22i when
// sameWeights, else Gi with wGi and then A22i with wA22i.
void add_genomic_block(sparse_hashm& lhs, const model_description& m, int32_t e,
                       const Vec<int32_t>& offsets);

}  // namespace quarnel
