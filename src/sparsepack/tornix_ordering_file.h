// The ordering file of the sparse core: the order and the subscript bound in free format, then
// the permutation and its inverse as one stream of integers, ten to a line in fixed fields.
#pragma once

#include <cstdint>

namespace quarnel {

// Width of the integer fields: 7 below 10^7 equations, 12 from there on (7 columns cannot hold
// an equation number of 8 digits).
int tornix_ordering_field(int32_t n);

// Rewinds the formatted unit and writes the file: one free-format record "n maxsub", then
// perm(1..n) and iperm(1..n) in the format (10I<w>).
void tornix_write_ordering(int unit, int32_t n, int32_t maxsub, const int32_t* perm,
                           const int32_t* iperm);

// Rewinds the unit and reads the file back for a matrix of order n. Returns 0 and fills perm,
// iperm and maxsub; -1 when the file holds another order (with the two size lines on out_unit
// unless the file's order is 0); -2 with "error in unit IOOR " on out_unit when the records
// cannot be read, maxsub is negative, or perm is not a permutation of 1..n with iperm its
// inverse. On failure perm and iperm may be partly overwritten; maxsub is not.
int32_t tornix_read_ordering(int unit, int out_unit, int32_t n, int32_t* perm, int32_t* iperm,
                             int32_t& maxsub);

}  // namespace quarnel
