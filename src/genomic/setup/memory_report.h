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

// Stops the run, with the out-of-memory message, before the set-up allocates when what it will
// still need does not fit in what the process may use: G, A22, their inverses and GimA22i of
// order n_genotyped (less the dense module matrices held already), `genotype_bytes` for the
// genotype matrix, and a BLAS work buffer for each thread, which counts against an
// address-space limit only (the library retries a failed buffer forever).
void check_setup_memory(double genotype_bytes = 0);

// Releases every module array that the restart builds again; the options are kept. Dense
// matrices end with order 0, so the report shows them as "not allocated".
void deallocate_genomic();

}  // namespace quarnel
