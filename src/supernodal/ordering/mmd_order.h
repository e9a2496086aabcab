// Multiple minimum degree ordering of the supernodal solver (method 4): the entry that hands the
// graph to the sparse package's ordering with its work vectors.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Orders the full graph xadj(1 .. n+1), adjncy (4-byte, no self-loops) by the sparse package's
// multiple minimum degree: perm(k) = node at position k, iperm(i) = position of node i.
//   delta:  multiple-elimination tolerance (0 by default); a value above n acts as n
//   nofsub: (optional, out) the bound on the compressed subscripts that the ordering returns
// adjncy is destroyed (it holds the quotient graph while the ordering runs). n < 1 leaves
// everything untouched.
// workspace: four vectors of n.
void order_mmd4(int32_t n, const Vec<int32_t>& xadj, Vec<int32_t>& adjncy, Vec<int32_t>& perm,
                Vec<int32_t>& iperm, int32_t delta = 0, int32_t* nofsub = nullptr);

}  // namespace quarnel
