// Products of the conditional genomic difference D = H - A with a vector in equation numbering:
// by indirect pedigree products and dense genotyped blocks, or through D formed over all animals.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"

namespace quarnel {

// y += M x at the equations of the genotyped animals (genId(i) for row i) of effects e..e+ne-1:
// equation (a + off(f) - 1) nt + t, traits 1..ntrait of the module model. `verbosity` replaces the
// module msg first. n = 0 stops with "ADelta_times_y_densem: n=0".
// cost: 2 n^2 ne ntrait flops; workspace: none.
void ADelta_times_y_densem(const densem& M, Vec<double>& y, const Vec<double>& x, int32_t e,
                           const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                           std::optional<int32_t> verbosity = std::nullopt);
// The same with M's upper triangle packed; each off-diagonal element serves both triangles.
void ADelta_times_y_dense_symm(const dense_symm& M, Vec<double>& y, const Vec<double>& x, int32_t e,
                               const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                               std::optional<int32_t> verbosity = std::nullopt);
// The same with a hash-stored M whose rows and columns are pedigree numbers, traits 1..nt; an
// entry below the diagonal is ignored. cost: O(capacity ne nt).
void ADelta_times_y_sparse_hashm(const sparse_hashm& M, Vec<double>& y, const Vec<double>& x,
                                 int32_t e, const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                                 std::optional<int32_t> verbosity = std::nullopt);

// y += D x at the animal equations of effects e..e+ne-1, D never formed: two pedigree products
// (NRM_times_w8 on the module pedigree) and three dense products with the module's A22i and
// GmA22. The equation classes are kept in the module and rebuilt whenever the group, the sizes or
// the genotyped animals differ from those they were built for, and after the module's release.
// cost: 2 pedigree passes + 6 ng^2 ne ntrait flops + O(N); workspace: two vectors of N reals.
void DeltaConditional_times_x_colleau(Vec<double>& y, const Vec<double>& x, int32_t e,
                                      const Vec<int32_t>& offsets, int32_t ne, int32_t nt,
                                      std::optional<int32_t> verbosity = std::nullopt);

// y(first(e)..last(e)) := D x(first(e)..first(e)+n-1) for each effect e of the group, D formed
// over all n animals from the module's A_dense, A22i and GmA22 (offsets from the model's levels;
// the argument is not read). Each block must hold n equations.
// cost: 2 nu ng^2 + nu^2 ng flops + n^2 per effect; workspace: D (n^2 reals), nu x ng arrays.
void DeltaConditional_times_x(Vec<double>& y, const Vec<double>& x, int32_t e,
                              const Vec<int32_t>& offsets, int32_t ne, int32_t nt);

}  // namespace quarnel
