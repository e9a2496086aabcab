// The mixed model equations rewritten in the H-matrix form: the equation blocks of a random group
// premultiplied by H (H conditioning on G-A22, G-A22 added to a given matrix, or H = A).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "model/model.h"
#include "sparse/dense.h"

namespace quarnel {

// First effect (model order) of the random group whose equations these routines premultiply; 0 at
// load, set by the calling program.
extern int32_t H_effect;

// The pedigree numbers 1..nanim that are not in genId, increasing (the non-genotyped animals).
// cost: O(nanim + ng); workspace: one flag per animal.
Vec<int32_t> ungenotyped_ids(int32_t nanim, const Vec<int32_t>& genId);

// H := start + D, D the conditional genomic difference over all animals: D22 = G - A22,
// D12 = A12 A22i (G - A22), D21 = D12', D11 = D12 A22i A21; A12 gathered from A (pedigree numbers).
// `blas`: the products through the checked DGEMM (ng = 0 or nu = 0 stops with its argument
// message), else plain loops. `labels` writes the step lines of the dense-H assembly; A22i is
// printed when the module's msg >= a22i_print_msg.
// cost: 2 nu ng^2 + nu^2 ng flops + n^2 copy; workspace: two nu x ng and one nu x nu arrays.
void assemble_conditional_h(densem& H, const densem& start, const densem& A, const densem& GmA22,
                            const densem& A22i, const Vec<int32_t>& genId,
                            const Vec<int32_t>& ungenId, bool blas, bool labels,
                            int32_t a22i_print_msg);

// LHS rows and RHS entries of every effect of the group at H_effect := H times them, with H
// conditioning on G-A22 built from A, GmA22 and A22i (order ng, genId order). One trait only.
// cost: the assembly + 2 n^2 N flops per effect; workspace: H, two copies of a block's rows.
void modMME_C_GmA22_densem(densem& LHS, Vec<double>& RHS, const densem& A, const densem& GmA22,
                           const densem& A22i, const model_description& m = model_desc);
// The same with G - A22 half-stored and the module's A22i; plain loops, fewer console lines.
void modMME_C_GmA22_dense_symm(densem& LHS, Vec<double>& RHS, const densem& A,
                               const dense_symm& GmA22, const model_description& m = model_desc);
// H (the caller's, order n) += G - A22 at the genotyped animals, then the blocks premultiplied by
// it with plain loops. H keeps the addition.
void modMMEGmA22_densem(densem& LHS, Vec<double>& RHS, densem& H, const densem& GmA22,
                        const model_description& m = model_desc);
// The blocks premultiplied by a copy of A (no genotyped animal), through DGEMM.
void modMME_C_GmA22_densem_nogen(densem& LHS, Vec<double>& RHS, const densem& A,
                                 const model_description& m = model_desc);

// Storage types without the operation: each writes "<name>: not yet implemented" and stops.
[[noreturn]] void modMME_C_GmA22_sparse_hashm();
[[noreturn]] void modMME_C_GmA22_dense_symm_hashm();
[[noreturn]] void modMME_C_GmA22_sparse_hashmB();
[[noreturn]] void modMMEGmA22_sparse_hashm();
[[noreturn]] void modMMEGmA22_dense_symm();
[[noreturn]] void modMMEGmA22_dense_symm_hash();
[[noreturn]] void modMMEGmA22_sparse_hashmB();

}  // namespace quarnel
