// Regression of G on A22 (all elements, diagonal), the correlation of genomic and pedigree
// inbreeding, the mean squared off-diagonal difference and the check of a computed inverse.
#pragma once

#include <string_view>

#include "base/array.h"
#include "sparse/dense.h"

namespace quarnel {

// G = b0 11' + b1 A22 + e over all n^2 elements: prints b0, b1 and the correlation; with
// `adjust` rewrites G as (G - b0) / b1. Different orders stop with "RegGonA: error matrix
// dimension not match". Adjustment with b0 or b1 not finite (var(A22) = 0) stops the run.
// cost: one pass over both matrices (and one write of G). workspace: none.
void RegGonA(densem& G, const densem& A22, bool adjust);
// The same routine under the names its other callers use; G is changed only with `adjust`.
inline void RegGonA_3(densem& G, const densem& A22, bool adjust) { RegGonA(G, A22, adjust); }
void RegGonA_2(const densem& G, const densem& A22, std::string_view unused = {});

// The same regression on the diagonals only; G is never changed.
// cost: n. workspace: two vectors of n.
void RegGonADiag(const densem& G, const densem& A22);

// Prints the correlation of x (genomic) and y (pedigree); a zero variance gives 0.
void cor_genomic_pedigree_inbreeding(const Vec<double>& x, const Vec<double>& y);

// Mean of (G(i,j) - A22(i,j))^2 over i != j, printed and written to `fname`; a file that cannot
// be opened or written stops the run naming it and why. cost: n^2/2. workspace: none.
void avg_offdiag_gma22(std::string_view fname, const densem& G, const densem& A22);

// Forms Xinv X and prints its largest and smallest element, trace, off-diagonal sum and the
// largest |Xinv X - I|. cost: 2 n^3. workspace: one n x n product.
void check_inverse(const densem& X, const densem& Xinv, std::string_view name);

}  // namespace quarnel
