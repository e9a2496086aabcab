// The weighted difference of two dense relationship matrices R = (w1 X + w2 Y) s, delivered in
// dense, packed symmetric or hash storage (the genomic block GmA22 or GimA22i).
#pragma once

#include <optional>

#include "sparse/dense.h"
#include "sparse/hashm.h"

namespace quarnel {

// Shared by the three: s 1.0, w1 1.0, w2 -1.0 when absent; X and Y of different orders print
// the dimension lines and stop; at msg >= 1 an opening line naming the storage and the closing
// "Calculating GmA22/GimA22i Matrix...elapsed time" with the processor seconds.

// `create_gma22_densem`: every element, R made anew with X's order. cost: n^2.
void create_gma22_densem(const densem& X, const densem& Y, densem& R,
                         std::optional<double> s = std::nullopt,
                         std::optional<double> w1 = std::nullopt,
                         std::optional<double> w2 = std::nullopt);

// `create_gma22_dense_symm`: the upper triangles of X and Y (their lower ones not read) into a
// packed R of order n, genotype order. cost: n(n+1)/2.
void create_gma22_dense_symm(const densem& X, const densem& Y, dense_symm& R,
                             std::optional<double> s = std::nullopt,
                             std::optional<double> w1 = std::nullopt,
                             std::optional<double> w2 = std::nullopt);

// `create_gma22_sparse_hashm`: the upper triangles of X and Y into an upper-stored hash matrix of
// order pedigree_key_order() keyed by pedigree numbers: element (i, j), i <= j in genotype order,
// at (min, max) of genId(i), genId(j), so a pair whose pedigree numbers run against the genotype
// order is kept too. Zero differences are stored. cost: n(n+1)/2 hash insertions.
void create_gma22_sparse_hashm(const densem& X, const densem& Y, sparse_hashm& R,
                               std::optional<double> s = std::nullopt,
                               std::optional<double> w1 = std::nullopt,
                               std::optional<double> w2 = std::nullopt);

}  // namespace quarnel
