// The dense A22 builders: recursive (code 1), Colleau products on the whole pedigree (code 2) and
// on the reduced pedigree of the genotyped animals (codes 3 and 4, OpenMP over columns).
#pragma once

#include <cstdint>

#include "genomic/relationships/reduced_pedigree.h"
#include "pedigree/metafounders.h"
#include "pedigree/sub_pedigree.h"
#include "sparse/dense.h"

namespace quarnel {

// A22 (order n_genotyped, genotype order) by method `which`: 1 CFFA, 2 Meuwissen-Luo then
// create_a22_colleau, 3 and 4 CREATEA22COLLEAU2; other codes build nothing. The module f ends
// as n + 1 zeros.
void create_a22_by_method(densem& A22, int32_t which);
// Rows of A22 as Colleau products with unit vectors on the module pedigree; needs f computed.
// cost: n_genotyped O(nrows) serial; workspace: 2 vectors of nrows.
void create_a22_colleau(densem& A22);
// Columns of A22 as Colleau products on the reduced pedigree (extracted by whichA22 3 or 4, with
// its inbreeding computed or read), in parallel over columns with a static schedule; the result
// does not depend on the thread count.
// cost: n_genotyped O(reduced n); workspace: 2 vectors of the reduced n per thread.
void CREATEA22COLLEAU2(densem& A22);
// CREATEA22COLLEAU2 for a pedigree with selfing: the Mendelian sampling variances come from the
// fourth field of the pedigree file on `unit` (read_d_self) instead of inbreeding.
void CREATEA22COLLEAU2_SELF(densem& A22, int unit);
// d_self of the reduced pedigree: 1 / (x / 1000) for the fourth field x of each line of the
// pedigree file whose animal is in the record; animals without a line keep 0. A value x <= 0
// stops naming the animal.
void read_d_self(redped& rp, int unit);
// A22 (order nlist of the sub-pedigree, list order) with metafounders: columns of the relationship
// matrix with Gamma (mfs.gamma) through the sub-pedigree of the genotyped animals, which must be
// numbered parents first. cost: nlist O(nsub + m^2); workspace: 3 vectors of nsub + m per thread.
void CREATEA22MF(const metafounder_info& mfs, const sub_pedigree& subp, densem& A22);
// The reduced pedigree of the column builders: extracted by whichA22 (4 forced, else parents
// first) unless `extract` is false, then its inbreeding (read or Meuwissen-Luo) or, with
// selfing_unit >= 0, its d_self; the per-animal lines at msg > 150.
void prepare_reduced_pedigree(redped& rp, int selfing_unit = -1, bool extract = true);

}  // namespace quarnel
