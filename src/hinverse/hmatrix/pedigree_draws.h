// Draws from pedigree relationships and from multivariate normals, standard normal fills, the
// Mendelian sampling factors of a pedigree, a sparse LDL' back solve and a threshold list.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "pedigree/sub_pedigree.h"

namespace quarnel {

// d(i) := the Mendelian sampling factor of animal i (parents in rows 1 and 2 of column i; a parent
// outside 1..n is unknown and its inbreeding never read): (2 - Fs - Fd)/4, (3 - Fp)/4 or 1.
// cost: O(n); workspace: none.
void mendelian_sampling_factors_from_ped(MatRef<const int32_t> ped, const std::vector<double>& F,
                                         Vec<double>& d);
// u (nanim x k) := breeding values of every animal with covariance A (x) V, drawn parents first in
// the record's numbering (k deviates an animal) and returned in full-pedigree rows.
// cost: O(nanim k^2); workspace: the k x k factor, two k-vectors, a copy of u.
void draw_bv_from_A(const sub_pedigree& sp, const Mat<double>& V, Mat<double>& u);
// Every row of X (r x k) := an independent draw from N(0, V): deviates column by column, then
// X := X C' with V = C C'. cost: r k^2 flops; workspace: the k x k factor.
void draw_mvn_rows(const Mat<double>& V, Mat<double>& X);
// x(1..n) := n standard normal deviates.
void fill_normal_vector(int32_t n, Vec<double>& x);
// Every element of X := a deviate, column by column.
void fill_normal_matrix(Mat<double>& X);
// x := L^-T D^-1/2 x for C = L D L' held by columns (ia: n + 1 starts; the first entry of a
// column is its pivot, the others L below the diagonal); a pivot of exactly 0 leaves x(r)
// unscaled. cost: O(entries); workspace: none.
void sparse_factor_back_solve(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>& a, Vec<double>& x);
// list := 0, then the positions i = 1..n with v(i) > t, in increasing order.
void list_above_threshold(int32_t n, int32_t t, const Vec<int32_t>& v, Vec<int32_t>& list);

}  // namespace quarnel
