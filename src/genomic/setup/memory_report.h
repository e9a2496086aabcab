// The memory report of the genomic module's arrays and their release before a set-up restart.
#pragma once

#include <string_view>

#include "sparse/dense.h"
#include "sparse/ija.h"

namespace quarnel {

// Prints one line per dense and sparse matrix, the APY blocks (or "not allocated" without APY),
// the sums of the integer, real, text and record arrays, and the total, in GB of 2^30 bytes.
void print_memory_usage();

// One report line for a matrix (label 18 characters); `total` grows by its size in GB.
void add_memory_dense(const densem& m, double& total, std::string_view label);
void add_memory_sparse(const sparse_ija& m, double& total, std::string_view label);

// Releases every module array that the restart builds again; the options are kept. Dense
// matrices end with order 0, so the report shows them as "not allocated".
void deallocate_genomic();

}  // namespace quarnel
