// The sparse solver behind the rounds: ordering, factorisation, solves and the sparse inverse of
// a symmetric system held as the upper triangle of an "IJA4" matrix. The one place that talks to
// the sparse factorisation package.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/ija.h"

namespace quarnel {

// Ordering and factor of one system (P A P' = L D L'); pivots that fail the package's
// tolerance are dropped, and their equations get 0 in solves and in the inverse.
struct equation_factor {
    int32_t n = 0;            // order of the ordering held; 0 = none
    int32_t rank = 0;         // kept pivots of the last factorisation
    Vec<int32_t> perm;        // (1:n) position -> equation
    Vec<int32_t> iperm;       // (1:n) equation -> position
    int32_t maxsub = 0;       // bound on the compressed subscripts from the ordering
    Vec<int32_t> lcol_start;  // (1:n+1) start of column k's values in lval
    Vec<int32_t> lsub_start;  // (1:n+1) start of column k's row subscripts in lsub
    Vec<int32_t> lsub;        // compressed row subscripts of L
    Vec<double> dval;         // (1:n) 1/D, 0 at a dropped pivot
    Vec<double> lval;         // -L below the diagonal, by columns
};

// Factorises `a` numerically anew; the ordering held is reused when the order is unchanged.
// cost: the ordering (first call), symbolic and numeric factorisation.
void factorize_equations(const sparse_ija& a, equation_factor& f);
// x = A^+ rhs with the factor held (x is sized to n).
void solve_equations(const equation_factor& f, const Vec<double>& rhs, Vec<double>& x);
// Replaces every stored value of `a` by the element of its inverse at the same position
// (factorising first); a(i,i) then holds the i-th diagonal element of the inverse. The factor
// in `f` is spent afterwards.
void invert_equations(sparse_ija& a, equation_factor& f);

}  // namespace quarnel
