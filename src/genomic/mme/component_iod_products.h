// Genomic products for iteration on data whose matrix is never held dense over the genotyped
// animals: A22^-1 from the sparse pedigree-inverse blocks, and the APY blocks of G (or its
// inverse).
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/state/apy_record.h"
#include "sparse/ija.h"

namespace quarnel {

// Both read the group's inverse (co)variances from the model's array at `effect`, `genId`,
// `n_genotyped` and `msg`; a given message level becomes the module's. Each combination with a
// nonzero diagonal is gathered as one column of z at its genotyped equations, the matrix is
// applied to the columns, and every combination's equations get sum over sources of
// scale Ginv(target, source) times the source's column.

// `Ax_g_usr_add_densem_mt_noA22i_sparse1`: the matrix is A22^-1 = Ai22 - Ai21 Ai11^-1 Ai21'.
// An empty Ai11f, Ai21 or Ai22 stops with "Ax_g_usr_add_densem_mt_noA22i_sparse1: n=0".
// cost: per column one product with Ai22, two with Ai21 and one solve with Ai11f.
// workspace: two n_genotyped x columns arrays and the product's vectors.
void Ax_g_usr_add_densem_mt_noA22i_sparse1(const sparse_ija& Ai11f, const sparse_ija& Ai21,
                                           const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                                           Vec<double>& y, const Vec<double>& z, int32_t effect,
                                           const Vec<int32_t>& address, int32_t group_size,
                                           int32_t ntrait, double scale,
                                           std::optional<int32_t> msg = {});

// `Ax_g_usr_add_mt_apy_blocks`: the matrix is [Gpp Gpy; Gpy' diag(gyy)] in APY order (Gpp's
// lower triangle), taken to genotype order through the record's iperm. nGen 0 stops with
// "Ax_g_usr_add_mt_apy_blocks: n=0"; a record without core animals stops too.
// cost: one DSYMM and two DGEMM on all columns together. workspace: two n_genotyped x columns.
void Ax_g_usr_add_mt_apy_blocks(const apy_record& apy, Vec<double>& y, const Vec<double>& z,
                                int32_t effect, const Vec<int32_t>& address, int32_t group_size,
                                int32_t ntrait, double scale, std::optional<int32_t> msg = {});

}  // namespace quarnel
