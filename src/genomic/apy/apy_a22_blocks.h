// The APY blocks of A22 added into the APY blocks of G (Gpp, Gpy, gyy) without forming A22, and
// the block sums of A22 for tuning, by Colleau products with the reduced pedigree or the
// sub-pedigree with metafounders.
#pragma once

#include "genomic/state/apy_record.h"
#include "genomic/relationships/reduced_pedigree.h"
#include "pedigree/metafounders.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// Every member below reads nCore, nNoncore and the orders of `apy`; the blocks must have their
// shapes. A member that adds does Gpp += beta A22pp, Gpy += beta A22py, gyy += beta diag(A22yy)
// into what the blocks hold (a second call adds again). Columns run in parallel (static
// schedule), each column or row written by one thread, and the sums are added in column order
// after the region, so nothing depends on the thread count. Averages over no elements (a block
// of one animal off the diagonal, an empty block) are 0, with a note when msg >= 1.

// Sums of A22 by block from three products with indicator vectors; rp receives the extracted
// reduced pedigree (whichA22 3 or 4; other codes use rp as it is) with its inbreeding, for a
// later CREATEA22COLLEAU2_BLOCK_APY2. cost: 3 O(n); workspace: 2 vectors of n.
void OBTAINVALUES_APY(apy_record& apy, redped& rp);

// One column per genotyped animal: both triangles of Gpp, Gpy, gyy from the animal's own column;
// all statistics. cost: ng O(n); workspace: 2 vectors of n per thread.
void CREATEA22COLLEAU2_APY1(apy_record& apy, double beta);
// One column per core animal: the lower triangle of Gpp (the upper is not touched), Gpy, gyy
// from 1 + F, the non-core sum from one indicator product; all statistics.
// cost: (nc + 1) O(n); workspace: 2 vectors of n per thread.
void CREATEA22COLLEAU2_BLOCK_APY(apy_record& apy, double beta);
// The core columns and gyy on a prepared reduced pedigree (with inbreeding); no statistics.
void CREATEA22COLLEAU2_BLOCK_APY2(apy_record& apy, double beta, const redped& rp);

// The two column methods on the sub-pedigree of the genotyped animals with metafounders (mfs.gamma
// relates them; subp numbered parents first, its rgenid giving each genotyped animal's number).
// cost: ng (or nc + 1) O(nsub + m^2); workspace: 3 vectors of nsub + m per thread.
void CREATEA22COLLEAU2_APY1MF(const metafounder_info& mfs, const sub_pedigree& subp,
                              apy_record& apy, double beta);
void CREATEA22COLLEAU2_BLOCK_APYMF(const metafounder_info& mfs, const sub_pedigree& subp,
                                   apy_record& apy, double beta);

// The column method of the other module: CREATEA22COLLEAU2_APY stores only the sum, average
// diagonal and average off-diagonal of A22; CREATEA22COLLEAU2_APY2 is CREATEA22COLLEAU2_APY1.
void CREATEA22COLLEAU2_APY(apy_record& apy, double beta);
void CREATEA22COLLEAU2_APY2(apy_record& apy, double beta);

}  // namespace quarnel
