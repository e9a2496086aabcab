// Sparse inverse of the sparse core (elements of A^-1 on the factor's pattern, returned on the
// caller's IJA pattern or as a full symmetric matrix), determinant, log-determinant and the
// structure helpers they use.
#pragma once

#include <cstdint>

namespace quarnel {

// Z = (P A P')^+ on the structure of L: Z(k,k) and Z(r,k) for every stored (r,k). A rejected
// pivot's row and column of Z are 0. Arrays passed by their first element, indices 1-based.

// `SPARSE_INVERSE`: overwrites the factor with Z (dval(k) = Z(k,k), lval(p) = Z(r,k)) by the
// Takahashi recurrences, then gives each stored a(p) of the caller's matrix (i, j) the value of
// element (i, j) of the inverse. ia keeps its values; inside a row the entries that never moved
// come first, then those that moved out and back, in increasing column order.
// cost: per stored (r,k), the rows of column k after r, each found in column r (a search
// where they are under an eighth of it, else column r read whole): about that of the numeric
// factorisation. workspace: t1, t2 (n reals), count (n), target (nza), n positions.
void SPARSE_INVERSE(int32_t n, const int32_t* perm, const int32_t* iperm, double* dval,
                    const int32_t* lsub_start, const int32_t* lsub, const int32_t* lcol_start,
                    double* lval, double* t1, double* t2, int32_t* count, int32_t* target,
                    int32_t* ia, int32_t* ja, double* a);

// `SPARSE_INVERSE_FULL`: keeps the factor and returns the full symmetric A^+ on the input's
// pattern (both triangles and the diagonal) in input numbering: ia is rebuilt, ja and a must
// hold n plus twice the stored off-diagonal entries. zval, zrow (maxlnz) keep Z by column slots
// in decreasing row order, zdiag (n) its diagonal; rptr (n+1), rcol (max(maxlnz, nza)),
// count, list (n) integer scratch; t (n reals).
void SPARSE_INVERSE_FULL(int32_t n, const int32_t* perm, const int32_t* iperm, const double* dval,
                         const int32_t* lsub_start, const int32_t* lsub, const int32_t* lcol_start,
                         const double* lval, double* t, double* zval, double* zdiag, int32_t* zrow,
                         int32_t* rptr, int32_t* rcol, int32_t* count, int32_t* list, int32_t* ia,
                         int32_t* ja, double* a);

// `FACTOR_DET`: the product of D over the kept pivots (1 for n < 1).
void FACTOR_DET(int32_t n, const double* dval, double& result);
// `FACTOR_LOGDET`: the sum of ln D over the kept pivots (0 for n < 1).
void FACTOR_LOGDET(int32_t n, const double* dval, double& result);

// `REORIENT_IJA`: moves every entry (i, j) with key(j) < key(i) into row j as (j, i), in place
// and stably; ia is rebuilt. workspace: count (n), target (nza).
void REORIENT_IJA(int32_t n, const int32_t* key, int32_t* ia, int32_t* ja, double* a,
                  int32_t* count, int32_t* target);

// `TRANSPOSE_IJA`: the transpose of a square IJA matrix into new arrays; each row of the
// transpose lists its columns in increasing order. a_t may be null (structure only).
void TRANSPOSE_IJA(const int32_t* ia, const int32_t* ja, const double* a, int32_t* ia_t,
                   int32_t* ja_t, double* a_t, int32_t* count, int32_t n);

// `FACTOR_BY_ROWS`: the strict lower triangle of L by rows (columns increasing), with lval's
// values; rval may be null (structure only). workspace: count (n).
void FACTOR_BY_ROWS(const int32_t* lcol_start, const int32_t* lsub, const int32_t* lsub_start,
                    const double* lval, int32_t* rptr, int32_t* rcol, double* rval, int32_t* count,
                    int32_t n);

}  // namespace quarnel
