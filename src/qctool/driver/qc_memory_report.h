// The QC tool's estimate of the memory held by its run record: the ID hash table, integer and
// real arrays and the genotype storage, in megabytes.
#pragma once

#include "qctool/driver/qc_state.h"

namespace quarnel {

// Prints "   Memory usage:" and the four figures with their total through qc_print (nothing in
// a dry run). Every integer element counts 4 bytes. cost: O(1).
void qc_memory_report(const qc_state& state);

}  // namespace quarnel
