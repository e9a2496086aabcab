// Numeric factorisation of the sparse core: the permuted copy of the input, the left-looking
// sparse Cholesky with silent pivot rejection, the solve-ready form (-L, 1/D) and its export.
#pragma once

#include <cstdint>

#include "sparsepack/tornix_core.h"

namespace quarnel {

// The factor of P A P' = L D L' is stored as lval = -L (off-diagonal, compressed subscripts)
// and dval = 1/D; a rejected pivot has dval 0 and an all-zero column. Arrays are passed by
// their first element, indices 1-based.

// `PERMUTE_UPPER`: the permuted copy: row k of (rowptr, cols, vals) holds the entries (k, c),
// c > k, of P A P' in the input's storage order; the diagonal goes to dval.
// workspace: count (n).
void PERMUTE_UPPER(int32_t n, const int32_t* ia, const int32_t* ja, const double* a,
                   int32_t* rowptr, int32_t* cols, double* vals, double* dval, const int32_t* iperm,
                   int32_t* count);

// `LOAD_FACTOR`: moves the copy's values into lval through the scatter vector acc (n reals);
// fill positions get 0.
void LOAD_FACTOR(int32_t n, const int32_t* rowptr, const int32_t* cols, const double* vals,
                 const int32_t* lcol_start, const int32_t* lsub, const int32_t* lsub_start,
                 double* lval, double* acc);

// `NUMERIC_FACTOR`: left-looking column Cholesky. A pivot is kept when the permuted diagonal a
// is positive and the reduced pivot d >= tol*c (relative to the column, whatever its units),
// c = a, or scale[k-1] at factor position k when `scale` is given;
// then dval(j) = sqrt(d) and the column is scaled by 1/sqrt(d). Otherwise dval(j) = 0 and the
// column becomes 0. rank = number of kept pivots. Never fails. When `negative` is given, the
// rejected pivots are noted there (equations perm(k) of the 1-based positions k when perm is
// given, else k); the pivots and the factor are the same either way.
// The sweep runs chain by chain (consecutive columns sharing their rows below): the rows below
// a chain in blocks that all its columns update in turn, so that the source columns are read
// once per block and chain rather than once per column.
// Threads: omp_get_max_threads() (1 inside a parallel region) once the work is worth it:
// independent subtrees on their own threads, then the rows below each chain above them in
// parts on the threads; every element gets the serial sweep's operations in its order, so
// the factor is the same bits at any thread count.
// cost: sum over columns of |col|^2 multiply-adds. workspace: link, next (n), acc (n reals),
// the current chain's runs; threaded, per thread n reals and a list head per column above
// the subtrees.
void NUMERIC_FACTOR(int32_t n, const int32_t* lcol_start, double* lval, const int32_t* lsub_start,
                    const int32_t* lsub, double* dval, int32_t* link, int32_t* next, double* acc,
                    double tol, int32_t& rank, tornix_negative_pivots* negative = nullptr,
                    const int32_t* perm = nullptr, const double* scale = nullptr);

// `FACTOR_TO_LDL`: turns the Cholesky factor into the stored form: for every kept column
// (dval > 0) lval := -lval/dval and dval := 1/dval^2; rejected columns stay 0.
void FACTOR_TO_LDL(int32_t n, const int32_t* lcol_start, double* lval, double* dval);

// `NUMERIC_FACTOR_R4`: the classical 4-byte variant: stops with flag = 1 at the first pivot
// d <= 0 (later columns untouched); flag is left alone on success.
void NUMERIC_FACTOR_R4(int32_t n, const int32_t* lcol_start, float* lval, const int32_t* lsub_start,
                       const int32_t* lsub, float* dval, int32_t* link, int32_t* next, float* acc,
                       int32_t& flag);

// `EXPORT_FACTOR_ARRAYS`: the stored factor as the upper triangle D + L' of the permuted system
// in IJA form (n + maxlnz entries): row k holds (k, k, D(k)) then (k, r, L(r, k)) for the rows
// r of column k; entries touching a rejected pivot are 0 but kept in place.
void EXPORT_FACTOR_ARRAYS(int32_t n, const int32_t* lcol_start, const int32_t* lsub_start,
                          const int32_t* lsub, const double* dval, const double* lval,
                          int32_t* ia_out, int32_t* ja_out, double* a_out);

// `EXPORT_FACTOR`: the same, reading the factor in the work vector at the given 1-based
// positions (as the entry reports them).
void EXPORT_FACTOR(int32_t n, const int32_t* work, int64_t at_lcol_start, int64_t at_lsub_start,
                   int64_t at_lsub, int64_t at_dval, int64_t at_lval, int32_t* ia_out,
                   int32_t* ja_out, double* a_out);

}  // namespace quarnel
