// Reading and overwriting one value of the supernodal factor, addressed by row and column in
// factor order: the solver's own factor (from state 30) or a factor given by its arrays.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// L(i, j) of the factor given by its arrays; position receives its 1-based place in ELNZ, or
// 0 (and the result 0.0) when the factor does not store it.
double get_sx2_factor_element(int64_t neq, int64_t i, int64_t j, const Vec<int64_t>& EXTLNZ,
                              const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                              const Vec<double>& ELNZ, int32_t ps, const Vec<int32_t>& sol2snode,
                              const Vec<int32_t>& snode, int64_t& position);
// Stores value at L(i, j); a place the factor does not hold is ignored (position 0), except a
// row below a panel-layout supernode, which stops the run with
// "ERROR: set_sx2_factor_element() Element not allocated".
void set_sx2_factor_element(int64_t neq, int64_t i, int64_t j, const Vec<int64_t>& EXTLNZ,
                            const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB, Vec<double>& ELNZ,
                            int32_t ps, const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                            int64_t& position, double value);

// The same on the solver's factor, once the numerical factorization has run (state 30 or
// more); before that the get answers 0.0 and the set does nothing, both with position 0.
double kelpo_get_factor_element(int64_t i, int64_t j, int64_t* position = nullptr);
void kelpo_set_factor_element(int64_t i, int64_t j, double value, int64_t* position = nullptr);

}  // namespace quarnel
