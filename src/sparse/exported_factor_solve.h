// Solves with a factor M = L D L' exported as compressed rows (row i: D(i), then L(j, i) for
// j > i), for one vector or a block, full or half; no state, safe to call from many threads.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/ija.h"

namespace quarnel {

// The factor's arrays are passed by their first element (1-based values): ia (n+1), ja and a.
// D(i) = a(ia(i)); the further entries k of row i hold a(k) = L(ja(k), i), ja(k) > i, in any
// order. A zero D(i) marks a dependent equation. Position k of the factor stands for the
// caller's equation perm(k); iperm(perm(k)) = k. Scratch is taken per call and released.

// `SOLVE_FACTOR_IJA`: x := A^-1 x with A = P' M P; `perm` is used when given, else `iperm`, else
// x is taken in factor order. Forward rows whose current value is 0 are skipped.
// cost: 4 nnz + 2n flops at most. workspace: n reals with a permutation (or a strided x).
void SOLVE_FACTOR_IJA(const sparse_ija& factor, strided_ref<double> x,
                      const int32_t* perm = nullptr, const int32_t* iperm = nullptr);
void SOLVE_FACTOR_IJA8(const sparse_ija8& factor, strided_ref<double> x,
                       const int32_t* perm = nullptr, const int32_t* iperm = nullptr);

// `SOLVE_FACTOR_IJA_MULTI`: the same for nrhs right-hand sides X(r, i) (r = right-hand side,
// i = equation; X needs nrhs rows and n columns), one pass over the factor.
// workspace: nrhs x n reals with a permutation, nrhs reals in the worker.
void SOLVE_FACTOR_IJA_MULTI(const sparse_ija& factor, int32_t nrhs, MatRef<double> X,
                            const int32_t* perm = nullptr, const int32_t* iperm = nullptr);
void SOLVE_FACTOR_IJA8_MULTI(const sparse_ija8& factor, int32_t nrhs, MatRef<double> X,
                             const int32_t* perm = nullptr, const int32_t* iperm = nullptr);

// `SOLVE_FACTOR_IJA_MULTI_WORK`: the block solve in factor order, in place; no value of X is
// tested for zero.
void SOLVE_FACTOR_IJA_MULTI_WORK(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                                 int32_t nrhs, MatRef<double> X);
void SOLVE_FACTOR_IJA8_MULTI_WORK(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                                  int32_t nrhs, MatRef<double> X);

// `FSOLVE_FACTOR_IJA`: x := D^(-1/2) L^-1 x over rows start .. n (rows before are neither read
// nor written; zero rows are skipped). With x zero before `start` and positive pivots, |x|^2
// afterwards is b' M^-1 b. A zero D(i) leaves x(i) unscaled.
void FSOLVE_FACTOR_IJA(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                       strided_ref<double> x, int32_t start);
void FSOLVE_FACTOR_IJA8(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                        strided_ref<double> x, int32_t start);

// `FSOLVE_FACTOR_IJA_MULTI`: the same for X(1..nrhs, start..n) of a plain array X(ldx, n);
// a zero D(i) sets X(1..nrhs, i) to 0 and applies nothing of row i. workspace: nrhs reals.
void FSOLVE_FACTOR_IJA_MULTI(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                             double* X, int32_t ldx, int32_t nrhs, int32_t start);
void FSOLVE_FACTOR_IJA8_MULTI(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                              double* X, int32_t ldx, int32_t nrhs, int32_t start);

// `BSOLVE_FACTOR_IJA`: x := (D^(1/2) L')^-1 x; a zero D(i) gives x(i) = 0.
void BSOLVE_FACTOR_IJA(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                       strided_ref<double> x);
void BSOLVE_FACTOR_IJA8(int32_t n, const int64_t* ia, const int32_t* ja, const double* a,
                        strided_ref<double> x);

}  // namespace quarnel
