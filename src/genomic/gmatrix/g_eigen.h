// Spectra of the genotypes and of relationship matrices (eigenvalues of Z'Z, singular values
// of Z, eigenvalues of a dense matrix) and the principal components of G with their plots.
#pragma once

#include <optional>

#include "base/array.h"
#include "genomic/state/genomic_state.h"
#include "records/db_hash.h"
#include "sparse/dense.h"

namespace quarnel {

// Eigenvalues of Z'Z (markers x markers) into "snp_eigen" with the variation table. Z is
// animals x markers, or markers x animals with `transposed` true.
// cost: k m^2 for Z'Z and ~4/3 m^3 for the eigenvalues. workspace: m^2 + 3m reals.
void calculate_zz_eigenvalues(const Mat<double>& Z, std::optional<bool> transposed = {});

// Singular values of Z into "snp_svd". svd_mode 1 keeps a copy of Z in memory, 2 in a scratch
// file (removed on every path); both restore Z. Mode 0 stops the run afterwards.
// cost: one SVD without vectors. workspace: nr nc reals (mode 1) or the same on disk (mode 2).
void calculate_z_singular_values(Mat<double>& Z);

// Eigenvalues of m into "<fname>_eigenvalues" with the summary lines. m is unchanged.
// cost: ~4/3 n^3. workspace: a copy of m.
void calculate_eigenvalues(const densem& m, const matrix_descriptor& d);

// Principal components of G: the share of the first min(6, n) components, files "pc1vspc2"
// and "f2" (or, with extra_info_pca, "pc1vspc2t", "f3", and with plotpca_all
// "pc1vspc2t_all", "f4"), and with `plot` the plotting program on each script.
// cost: one eigendecomposition with vectors. workspace: a copy of G and n reals.
void calculate_pca(const densem& G, bool plot);

// The category table of the principal components ("key" 20 characters, "seqno"), made anew by
// each call that reads an extra-information file.
db_table& pca_category_table();

}  // namespace quarnel
