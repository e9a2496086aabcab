// Small dense-matrix helpers of the genomic module: statistics over selected animals, random
// steps, diagonal writer and builder, missing-code numbering and the storage-type guards.
#pragma once

#include <cstdint>
#include <span>

#include "base/array.h"
#include "genomic/relationships/subpedigree_readers.h"
#include "genomic/state/genomic_state.h"
#include "sparse/dense.h"

namespace quarnel {

// Prints count, mean, minimum, maximum and variance of the diagonal and of the off-diagonal of
// matrix(sel, sel), sel = the rows whose flag is 0, under " Statistic of <description>". With
// fewer than two selected animals the off-diagonal figures (and with none the diagonal ones) are
// printed as 0 rather than from divisions by zero.
// cost: O(n + b^2); workspace: the b x b submatrix.
void matrix_statistics_subset(const densem& matrix, const matrix_descriptor& descriptor,
                              const Vec<int32_t>& flags);

// One xorshift128 step (shifts 11, 8, 19) on the four words; returns the new w. cost: O(1).
uint32_t xorshift128_step(uint32_t& x, uint32_t& y, uint32_t& z, uint32_t& w);
// One 32-bit xorshift step (shifts 13, 17, 5); returns the new state. cost: O(1).
uint32_t xorshift32_step(uint32_t& s);

// Writes M(i, i), i = 1..n, to `unit`, one F10.6 record each. cost: O(n).
void write_diagonal_densem(int unit, const densem& m);

// codes(i) := table(i, 4), i = 1..n; then the zero codes, in increasing i, become base + 1,
// base + 2, ... The table is read only. cost: O(n); workspace: none.
void number_missing_col4(const Mat<int32_t>& table, int32_t n, int32_t base, Vec<int32_t>& codes);

// m := diag(v(1..n)); n = 0 gives the empty matrix. cost: O(n^2) to zero it.
void diag_densem_from_vector(int32_t n, densem& m, const Vec<double>& v);

// The sub-pedigree reader of the genomic module under its second name.
inline void read_pedigree_subp_3(int unit, int32_t nanim, const Vec<int32_t>& list,
                                 std::span<const double> F, sub_pedigree& subp,
                                 const Mat<double>* Gamma = nullptr, bool list_first = false) {
    read_pedigree_subp_mf(unit, nanim, list, F, subp, Gamma, list_first);
}

// True when one of the first n values equals 17; false for n <= 0. cost: O(n).
bool any_equal_17(int32_t n, std::span<const int32_t> values);

// Return when the descriptor's storage type (trailing blanks ignored) is the routine's; otherwise
// print "Wrong Type: <description> <file> <storage>" and stop. The matrix is not read.
template <class M>
void check_type_densem(const M&, const matrix_descriptor& d);
template <class M>
void check_type_dense_symm(const M&, const matrix_descriptor& d);
template <class M>
void check_type_sparse_hashm(const M&, const matrix_descriptor& d);
void check_storage_type(const matrix_descriptor& d, std::string_view type);

template <class M>
void check_type_densem(const M&, const matrix_descriptor& d) {
    check_storage_type(d, "densem");
}
template <class M>
void check_type_dense_symm(const M&, const matrix_descriptor& d) {
    check_storage_type(d, "dense_symm");
}
template <class M>
void check_type_sparse_hashm(const M&, const matrix_descriptor& d) {
    check_storage_type(d, "sparse_hashm");
}

}  // namespace quarnel
