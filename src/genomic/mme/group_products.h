// The genomic inverses times the group contributions Q2 of the genotyped animals, the APY
// G-inverse times a matrix, and the animal-by-group and group-by-group blocks in the equations.
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/state/apy_record.h"
#include "model/model.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// C := weight G-inverse Q with the APY inverse blocks of `apy` (Gpp lower triangle, Gpy, gyy);
// reorder (default true): Q and C in genId order, else in block order. check_gpy (default true)
// stops with "ERROR: ApyGi_times_Q() Gpy is not associated." when Gpy does not have its shape.
// The products run on fixed tiles, so C does not depend on the thread count.
// cost: 2 n^2 m flops at most; workspace: two n x m arrays with reorder.
void ApyGi_times_Q(Mat<double>& C, double weight, const apy_record& apy, const Mat<double>& Q,
                   std::optional<bool> reorder = std::nullopt,
                   std::optional<bool> check_gpy = std::nullopt);

// P := wGi G-inverse Q2 + wA22i A22-inverse Q2 (n x g) and R := Q2' P (g x g). R is cleared
// first, P too unless zero_output is false. The G-inverse is the dense Gi (lower triangle read)
// or else the APY record; the A22-inverse the dense A22i (lower triangle read) or else its sparse
// components Ai11f, Ai21, Ai22, iperm (all four, rows in Q2's order; with any of them missing
// they add nothing). A missing source adds nothing. g = 0 returns after the clearing.
// verbosity > 0 with n < 10 prints the inputs and results.
// cost: 2 n^2 g per dense inverse, g sparse products with the components, + 2 n g^2 flops;
// workspace: that of the APY product, a few vectors of n for the components.
void calculate_gi_q_products(const Mat<double>& Q2, Mat<double>& GimA22iQ2,
                             Mat<double>& Q2tGimA22iQ2, double wGi, double wA22i,
                             const densem* Gi = nullptr, const apy_record* apy = nullptr,
                             const densem* A22i = nullptr, const sparse_ija* Ai11f = nullptr,
                             const sparse_ija* Ai21 = nullptr, const sparse_ija* Ai22 = nullptr,
                             const Vec<int32_t>* iperm = nullptr,
                             std::optional<bool> zero_output = std::nullopt,
                             std::optional<int32_t> verbosity = std::nullopt);

// Writes the rows of an n x m matrix, one per line, up to 100 values a line, each F9.5.
void print_upg_rows(const Mat<double>& M);

// The group equations are the last ngroups = columns of P levels of the effect (L its highest
// level). For every taking-part member and trait pair of the random group at e (d the element of
// its inverse (co)variances): lhs(genId(r) of k1 t1, group c of k2 t2) and its transposed place
// lhs(group c of k1 t1, genId(r) of k2 t2) += (weight P(r, c)) (-d), and lhs(group c2 of k1 t1,
// group c of k2 t2) += (weight Q(c2, c)) d: every element of the symmetric whole once; upper
// storage drops the additions below the diagonal. cost: (2n + g) g (s ntrait)^2 insertions;
// workspace: none.
void add_dense_block_hash(sparse_hashm& lhs, const model_description& m, int32_t e,
                          const Vec<int32_t>& offsets, int32_t L, const Mat<double>& P,
                          const Mat<double>& Q, double weight);

}  // namespace quarnel
