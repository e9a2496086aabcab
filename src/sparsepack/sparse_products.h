// Products of the storage types (dense, hash-addressed and compressed-row matrices) with
// vectors and blocks of vectors, and their scalings; no state, safe from concurrent threads.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/dense.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Blocks of m vectors of length n are m x n column-major arrays (row r = vector r), so the m
// values of one matrix index are contiguous and one pass over the stored entries serves all.

// Function forms: a new vector of n entries (empty for n <= 0); x holds at least n entries.
// `MULT_DENSEM_VECTOR`: A x.  `MULT_VECTOR_DENSEM`: x' A (the transposed product).
Vec<double> MULT_DENSEM_VECTOR(const densem& A, const double* x);
Vec<double> MULT_VECTOR_DENSEM(const double* x, const densem& A);
// By the storage letter: "u" upper triangle and diagonal of a symmetric matrix (an entry below
// the diagonal counts as absent), otherwise each slot one element; empty slots (row 0) skipped.
// Both operand orders give A x.
Vec<double> MULT_HASHM_VECTOR(const sparse_hashm& A, const double* x);
Vec<double> MULT_VECTOR_HASHM(const double* x, const sparse_hashm& A);
// Symmetric upper reading: (i, j) with j > i stands for both (i, j) and (j, i); j < i is absent.
Vec<double> MULT_IJA_VECTOR(const sparse_ija& A, const double* x);
Vec<double> MULT_IJA8_VECTOR(const sparse_ija8& A, const double* x);
Vec<double> MULT_VECTOR_IJA(const double* x, const sparse_ija& A);
Vec<double> MULT_VECTOR_IJA8(const double* x, const sparse_ija8& A);

// `MULT_IJA_MATRIX`: a new m x n block Y with Y(r, :) = A X(r, :) (symmetric upper reading).
Mat<double> MULT_IJA_MATRIX(const sparse_ija& A, MatRef<const double> X);
Mat<double> MULT_IJA8_MATRIX(const sparse_ija8& A, MatRef<const double> X);
// The same with the result first: R becomes the m x n block A X.
void MULT_IJA_MATRIX(Mat<double>& R, const sparse_ija& A, MatRef<const double> X);

// Accumulating forms, general reading (every stored entry one element; columns may pass n):
// y := y + alpha op(A) x, op(A) = A' when `transpose`. Without the transpose y has n entries
// and x covers the largest column; with it x has n entries and y covers the largest column.
void MULT_ADD_IJA_VECTOR(bool transpose, double alpha, const sparse_ija& A,
                         strided_ref<const double> x, strided_ref<double> y);
void MULT_ADD_IJA8_VECTOR(bool transpose, double alpha, const sparse_ija8& A,
                          strided_ref<const double> x, strided_ref<double> y);
// Y(r, :) := Y(r, :) + alpha op(A) X(r, :) for the m = X.nrow rows of X.
void MULT_ADD_IJA_MATRIX(bool transpose, double alpha, const sparse_ija& A, MatRef<const double> X,
                         MatRef<double> Y);
void MULT_ADD_IJA8_MATRIX(bool transpose, double alpha, const sparse_ija8& A,
                          MatRef<const double> X, MatRef<double> Y);

// Scalings in place: every element of the n x n array; the value of every slot of the table
// (empty ones included); every element of the value array as allocated.
void SCALE_DENSEM(densem& A, double alpha);
void SCALE_HASHM(sparse_hashm& A, double alpha);
void SCALE_IJA(sparse_ija& A, double alpha);
void SCALE_IJA8(sparse_ija8& A, double alpha);

}  // namespace quarnel
