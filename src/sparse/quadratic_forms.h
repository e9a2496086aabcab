// Quadratic forms x'Ay of the storage types: dense (every element), and the sparse forms, which
// read A as the upper triangle of a symmetric matrix; the compressed-row form runs in parallel.
#pragma once

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Every form first checks that x and y both hold n values ("<routine>: incompatible
// dimensions", the compressed-row forms saying QUADR_IJA). A stored sparse element a at (i, j)
// adds a x(i) y(i) when i = j, a (x(i) y(j) + x(j) y(i)) when i < j, and nothing when i > j.

// sum over j of y(j) (sum over i of x(i) A(i, j)), both triangles as stored.
// cost: n^2.
double QUADR_DENSEM(const Vec<double>& x, const densem& a, const Vec<double>& y);
// Over the occupied slots; 'f' storage stops with "QUADR_HASHM: not yet implemented for
// full-stored matrix" (before the sizes are checked). cost: one pass over the slots.
double QUADR_HASHM(const Vec<double>& x, const sparse_hashm& a, const Vec<double>& y);
// Over the rows, by a team of threads when the element count reaches omp_limit_quadr of the
// module settings (static blocks of rows, private sums added at the end, so the last bits
// depend on the thread count), else on the calling thread. Prints on every call
// "quadr_ija: OpenMP threads=" with the threads of the region, the maximum thread count, the
// element count and " OMP=" whether the region is active (A, 2I3, I10, A, L2).
// cost: one pass over the elements; workspace: none.
double QUADR_IJA(const Vec<double>& x, const sparse_ija& a, const Vec<double>& y);
// The same sum on the calling thread for 8-byte row pointers; prints nothing.
double QUADR_IJA8(const Vec<double>& x, const sparse_ija8& a, const Vec<double>& y);
// w = A y from the upper triangle first, then x'w; equal to QUADR_IJA up to rounding.
// cost: one pass over the elements and one over n; workspace: n reals.
double QUADR_IJA_MV(const Vec<double>& x, const sparse_ija& a, const Vec<double>& y);

}  // namespace quarnel
