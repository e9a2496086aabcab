// Draws of breeding values with covariance H, the single-step relationship matrix of a
// sub-pedigree: genotyped animals through a genomic factor, the others through the pedigree.
#pragma once

#include "base/array.h"
#include "genomic/a22inverse/a22ic.h"
#include "genomic/state/apy_record.h"
#include "pedigree/sub_pedigree.h"
#include "sparse/dense.h"

namespace quarnel {

// U (nsub x R): deviates in, breeding values out, every column on its own. Row k belongs to
// animal k of the pedigree the sub-pedigree was taken from (sub-pedigree number subped.iperm(k)),
// so animals 1..nsub of that pedigree must be the sub-pedigree's animals. The listed animals
// (block 2, list order) get u2 = L z2 with a G factor `LG`, or L^-T z2 with a G-inverse factor
// (`LGi` dense, `LApyGi` APY with iperm in list order); exactly one of the three is given. The
// others (block 1, increasing sub-pedigree number) get u1 = e1 + A12 A22^-1 u2, e1 the transposed
// solve of z1 with the factor of Ai11 held in `a22comp`, which must be the A22-inverse components
// of this sub-pedigree without groups. Then cov(u) = H. Stops: no factor, more than one, a row
// count other than nsub, a pedigree numbering, components or factor of another sub-pedigree.
// cost: the factor's product with R columns (nlist^2 R flops, dense) and, per column, one
// A22^-1 product by the components, one Colleau pass pair over nsub animals and one back solve
// with the factor of Ai11. workspace: two blocks and two products (each pair the size of U), three
// vectors of nsub, the index vectors.
void draw_bv_from_H(const sub_pedigree& subped, const a22ic& a22comp, Mat<double>& U,
                    const densem* LG = nullptr, const densem* LGi = nullptr,
                    const apy_record* LApyGi = nullptr);

}  // namespace quarnel
