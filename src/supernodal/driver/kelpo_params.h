// Access to the supernodal solver's parameter tables by their per-slot rules (one slot or all
// of them, integer or real) and the equation constraints kept in `iszero`.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Stores *value8 when given, else *value4, into integer slot `code` by the slot's rule; a
// refused value or a slot without a rule changes nothing (status 0). Status 22 for a code
// outside 1 .. 128 or no value at all.
void kelpo_set_int_param(int32_t code, const int32_t* value4, const int64_t* value8,
                         int32_t* status);
// Stores `value` into real slot 10, 11 or 12 when it is 0 or more (a NaN is refused); other
// slots change nothing. Status 22 for a code outside 1 .. 128.
void kelpo_set_real_param(int32_t code, double value, int32_t* status);
// Integer slot `code` into *value4 (low 32 bits) when given, else into *value8.
void kelpo_get_int_param(int32_t code, int32_t* value4, int64_t* value8, int32_t* status);
void kelpo_get_real_param(int32_t code, double& value, int32_t* status);

// Each given array (128 elements) applied slot by slot through the single-slot rules: the
// 4-byte integers, then the 8-byte integers, then the first and the second real array.
void kelpo_set_all_params(const Vec<int32_t>* int4, const Vec<double>* real1,
                          const Vec<int64_t>* int8, const Vec<double>* real2);
// Each given array receives the 128 slots (4-byte integers: the low 32 bits).
void kelpo_get_all_params(Vec<int32_t>* int4, Vec<double>* real, Vec<int64_t>* int8);

// Stores the caller's flags (equation order, flags[(i-1)*stride] for i = 1 .. n) unchanged into
// iszero(iperm(i)) and sets the constraints slot to 1. Status 3 below state 20 or without
// iszero/iperm; status 4 when n exceeds neq. n <= 0 copies nothing but still sets the slot.
void kelpo_set_constraints(int32_t n, const int32_t* flags, int32_t& status, int64_t stride = 1);
// flags[(i-1)*stride] = iszero(iperm(i)); status 3 below state 30, 4 when n exceeds neq.
void kelpo_get_constraints(int32_t n, int32_t* flags, int32_t& status, int64_t stride = 1);
// pivots[i-1] = the pivot of equation i when the last numerical factorisation replaced it (its
// flag set by the pivot test), else 0, and positions[i-1] = iperm(i), its position in the
// factor's order; status 3 below state 30 or when that factorisation ran without the pivot
// test, 4 when n exceeds neq.
void kelpo_get_replaced_pivots(int32_t n, double* pivots, int32_t* positions, int32_t& status);
// The pivot floor of every equation (tol[i-1] for equation i = 1 .. n, stored at iperm(i)) for
// the next numerical factorisation only, in place of both real slots' tolerances (a pivot is
// kept when its reference diagonal is above 0 and the pivot not below the floor); tol null or
// n <= 0 clears them (the real slots' tolerances for every column). Status 3 below state 20, 4 when
// n is not neq.
void kelpo_set_column_pivot_floors(int32_t n, const double* tol, int32_t& status);
// The equations (1-based) that the next ordering by a fill-reducing method places last, in this
// order, the rest keeping the method's order; its post-ordering then keeps each of them after
// every equation it touches. count <= 0 clears them. Used up by that ordering.
void kelpo_set_columns_last(int32_t count, const int32_t* columns);

}  // namespace quarnel
