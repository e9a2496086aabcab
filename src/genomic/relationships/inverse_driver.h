// Inverses of the dense relationship matrices of the genotyped animals by method code, and the
// weighted difference of two such matrices (G - A22, G-inverse - A22-inverse).
#pragma once

#include <cstdint>
#include <optional>

#include "base/array.h"
#include "genomic/relationships/gma22_storage.h"
#include "sparse/dense.h"

namespace quarnel {

// target := inverse of source by `code`: 1 generalised (Cholesky), 2 LU with identity right-hand
// sides, 3 ginv2 and 4 dkmxhf_inverse (generalised, "   rank: " printed), 5 invrt, 6
// BLASINVERSESYM, 7 BLASINVERSE, 8 the sparse package (create_inverse_sparse), 9 GETINVERSE.
// Any other code prints "Wrong option Create Inverse" and stops (target holds the copy). The
// in-place methods use the matrix's own order. Wall-time lines before and after with msg >= 1.
// cost: O(n^3); workspace: methods 1 and 2 one temporary of n x n.
void create_inverse(densem& target, const densem& source, int32_t code);
// m := m^-1 through the sparse package: the upper triangle compressed, one "solve" per unit
// vector (the first orders and factorises), then "reset".
// cost: one factorisation and n solves; workspace: the compressed copy and 2 vectors of n.
void create_inverse_sparse(densem& m);
// The in-place methods 3-7 and 9 on a plain array (a strided section goes through a contiguous
// copy); codes 1, 2 and 8 and unknown codes stop with "Wrong option Create Inverse in
// create_inverse_direct()", the array unchanged.
void create_inverse_direct(MatRef<double> a, int32_t code);

}  // namespace quarnel
