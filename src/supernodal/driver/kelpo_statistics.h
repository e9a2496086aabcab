// The statistics report of the supernodal solver on the console: sizes, methods, supernode
// partition, rank and settings, memory and the times of the last run of each step.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Prints the report from the parameter tables and `snode`; ia_bytes (the width of the caller's
// row pointers) adds its own line when given. The four supernode lines need snode and at
// least one supernode.
void kelpo_statistics(const int32_t* ia_bytes = nullptr);

// The most frequent number of columns among supernodes 1 .. ns and how many have it; of equally
// frequent widths the smallest. 0 and 0 when ns <= 0.
// cost: O(ns log ns); workspace: ns widths.
void kelpo_frequent_width(int32_t ns, const Vec<int32_t>& snode, int32_t& width, int32_t& count);

}  // namespace quarnel
