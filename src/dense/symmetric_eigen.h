// Eigen-decomposition of small symmetric matrices through LAPACK's DSYEV, the rebuild of a
// matrix from eigenvectors and changed eigenvalues, and the console listing of eigenvalues.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// v := a (as many rows and columns as v has), then w := the eigenvalues in ascending order and
// v := the orthonormal eigenvectors as columns. Only the upper triangle of v is read. DSYEV's
// convergence status is not reported. Nothing is computed when v is not square or w's length is
// not v's order.
void symmetric_eigen_r8(MatRef<const double> a, Vec<double>& w, Mat<double>& v);
inline void symmetric_eigen_r8(const Mat<double>& a, Vec<double>& w, Mat<double>& v) {
    symmetric_eigen_r8(a.ref(), w, v);
}

// x := (V D) V' with D = diag(w), written over the leading n x n block of x (n = v's order).
// The upper triangle is computed and mirrored, so the result is exactly symmetric.
// cost: 2n^3 flops.
void rebuild_from_eigen(const Mat<double>& v, const Vec<double>& w, MatRef<double> x);

// The heading line, then the values in G13.5 fields, 900 to a line.
void write_eigenvalue_listing(std::string_view heading, const Vec<double>& w);

}  // namespace quarnel
