// Services of quality control that the set-up calls and that land with other work; until then
// they are placeholders with the contract below.
#pragma once

#include "sparse/dense.h"

namespace quarnel {

// Rows and columns of the genotyped animals whose status is not 0 set to 0, diagonal 1.
void RemoveFromGenotyped(densem& m);
// Lists outlying diagonals of G and flags them as the threshold options say.
void check_g_diagonals(densem& G);
// Lists pairs of genotyped animals whose genomic correlation passes the threshold.
void detect_duplicate_samples(const densem& G);
// Reports animals whose Gi diagonal is below that of A22i ("Check_Diagonal_GimA22i").
void check_gi_a22i_diagonals(const densem& Gi, const densem& A22i);

}  // namespace quarnel
