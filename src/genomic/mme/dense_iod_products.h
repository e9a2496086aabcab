// Genomic products for solvers that iterate on data with a dense matrix over the genotyped
// animals: y += scale (G0^-1 (x) A) x at the group's equations, by blocks, by columns, bordered.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "sparse/dense.h"

namespace quarnel {

// Every routine here reads the group's inverse (co)variances from the model's array at e0,
// `genId`, `n_genotyped`, `msg` and `whichMatVecMult` of the genomic module; a given message
// level becomes the module's for the rest of the run. Equation of level l, trait t of effect e:
// (offsets(e) + l - 1) ntrait + t. Sizes of x, y and A are the caller's to get right.

// `Ax_g_usr_add_densem_mt` (block form): for every pair of combinations p = (k1, t1) source,
// q = (k2, t2) target with g = Ginv(p, q) != 0.0, y(q's genotyped equations) += scale g A
// x(p's genotyped equations), the product by whichMatVecMult; with `solve`, A^-1 by PCG
// instead, a source that is zero throughout printing n_genotyped and its zero count and adding
// nothing for that pair. Order of A 0 stops with "Ax_g_usr_add_densem_mt: n=0".
// cost: one product (or solve) of order n_genotyped per nonzero Ginv element.
// workspace: two index and two real vectors of n_genotyped.
void Ax_g_usr_add_densem_mt(const densem& A, Vec<double>& y, const Vec<double>& x, int32_t e0,
                            const Vec<int32_t>& offsets, int32_t s, int32_t ntrait, double scale,
                            std::optional<bool> solve = {}, std::optional<int32_t> msg = {});

// `Ax_g_usr_add_densem_mt_2` (column form): one product (or solve) per combination with a
// nonzero diagonal, gathered as columns, combined through Ginv(target, source); a combination
// with a zero diagonal is no source but still a target. whichMatVecMult is checked once after
// the gather outside solve mode. cost: s ntrait products at most, plus vector updates.
// workspace: n_genotyped x count_nonzero_group_diagonal reals.
void Ax_g_usr_add_densem_mt_2(const densem& A, Vec<double>& y, const Vec<double>& x, int32_t e0,
                              const Vec<int32_t>& offsets, int32_t s, int32_t ntrait, double scale,
                              std::optional<bool> solve = {}, std::optional<int32_t> msg = {});

// `Ax_g_usr_add_densem_mt_3` (bordered form): the column form on [0 -B; -B' S] over the
// genotyped animals and the nb block levels block_offset + 1.. of each effect. With
// whichMatVecMult 2 by BLAS (S's lower triangle only), else by plain loops over all of B and S.
// nb < 1 does nothing. B: n_genotyped x nb; S: nb x nb.
// cost: three products with B and S per column. workspace: (n_genotyped + nb) x columns reals.
void Ax_g_usr_add_densem_mt_3(const Mat<double>& B, const Mat<double>& S, Vec<double>& y,
                              const Vec<double>& x, int32_t e0, const Vec<int32_t>& offsets,
                              int32_t s, int32_t ntrait, double scale, int32_t block_offset,
                              int32_t nb, std::optional<int32_t> msg = {});

// `Ax_g_usr_add_densem_mt_4`: the block form between level blocks of the animal effect. `block`
// names the target block then the source block: '0' the genotyped animal's own level genId(t),
// 'A' level max_ped_code + t, 'G' level max_ped_code + n_genotyped + t; the codes "00", "A0",
// "G0", "0A", "0G", "AA", "GG" are accepted, any other stops. At msg > 9 four debug lines per
// pair. cost and workspace: as the block form.
void Ax_g_usr_add_densem_mt_4(const densem& M, Vec<double>& y, const Vec<double>& z, int32_t effect,
                              const Vec<int32_t>& address, int32_t group_size, int32_t ntrait,
                              double scale, std::string_view block, std::optional<bool> solve = {},
                              std::optional<int32_t> msg = {});

// `Ax_g_usr_add_mt_dense_symm`: not built for packed storage; prints
// "Ax_g_usr_add_mt_dense_symm  NOT implemeted" and stops.
[[noreturn]] void Ax_g_usr_add_mt_dense_symm(const dense_symm& M, Vec<double>& y,
                                             const Vec<double>& z, int32_t effect,
                                             const Vec<int32_t>& address, int32_t group_size,
                                             int32_t ntrait, double scale,
                                             std::optional<bool> solve = {},
                                             std::optional<int32_t> msg = {});

}  // namespace quarnel
