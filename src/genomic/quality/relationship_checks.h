// Checks on relationship matrices of the genotyped animals: outliers on the diagonal of G,
// possible duplicate samples, diag(Gi) below diag(A22i), and neutralising rejected animals.
#pragma once

#include "genomic/quality/qc_codes.h"
#include "sparse/dense.h"

namespace quarnel {

// Reports every G(i,i) above the high or below the low threshold; with the matching removal
// switch the animal gets status 3 (diagonal outlier). Ends with the removed or not-removed count.
// cost: n.
void check_g_diagonals(const densem& G, genomic_module_state& g);

// Lists the pairs of status-0 animals with G(i,j) / sqrt(G(i,i) G(j,j)) above the duplicate
// threshold, higher genotype number first, under a banner; changes nothing. cost: n^2 / 2 twice.
void detect_duplicate_samples(const densem& G, const genomic_module_state& g);

// Counts the animals with Gi(i,i) < A22i(i,i) and, when there are any, lists them with the
// difference in "Check_Diagonal_GimA22i" (unit 5645); changes nothing. cost: n.
void check_gi_a22i_diagonals(const densem& Gi, const densem& A22i, const genomic_module_state& g);

// Row and column i of M := 0 and M(i,i) := 1 for every animal with status above 0, so a
// rejected animal stays in place unrelated to all others. An order other than n_genotyped stops
// with "RemoveFromGenotyped: Error matrices not match!!!". cost: n per rejected animal.
void RemoveFromGenotyped(densem& M, const genomic_module_state& g);

}  // namespace quarnel
