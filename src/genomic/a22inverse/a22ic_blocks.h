// The partitioned blocks of the pedigree inverse in compressed rows, and the factorisation of
// Ai11 by the sparse package with its permutation, exported factor and log-determinant.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

// Rows/columns nlist+1..nlist+m of H11 into Ai11 and rows 1..nlist by those columns of H21
// into Ai21 (when block 1 is present: m > 0 or H11 holds an element), rows 1..nlist of H22
// into Ai22; otherwise Ai11 and Ai21 are empty. `word` completes the range-error label "On
// <word> of Ai11". Ai21 and Ai22 get their columns sorted when block 1 is present or `sort`.
// Verbosity 2 prints the three blocks. Returns whether block 1 is present. The hashes are
// left as they are. cost: one pass over each hash table and a sort of every row.
bool convert_a22ic_blocks(int32_t nlist, int32_t m, const sparse_hashm& H11,
                          const sparse_hashm& H21, const sparse_hashm& H22, sparse_ija& Ai11,
                          sparse_ija& Ai21, sparse_ija& Ai22, std::string_view word, bool sort,
                          int32_t verbosity);

// A matrix of no rows whose arrays hold nothing but the row pointer of the empty matrix.
void make_empty_ija(sparse_ija& m);

// iperm(perm(k)) = k from the package's permutation of the matrix it has factorised.
void ai11_permutation(sparse_ija& Ai11, Vec<int32_t>& iperm);

// Factorises Ai11 with the sparse package (task "factorization" at report level msg_level),
// sets iperm(perm(k)) = k from its permutation (iperm sized to the order) and exports the
// factor into Ai11f. The package keeps the factor until the caller sends "reset"; nobody else
// may use the package in between. With `stat` the package prints its statistics.
void factor_ai11(sparse_ija& Ai11, Vec<int32_t>& iperm, sparse_ija& Ai11f, int32_t msg_level,
                 bool stat);

// `build_a22ic_blocks`: the conversions above (H11, H21, H22 released), then, when block 1 is
// present, the factorisation, "logdetAi11,rankAi11" and the package reset; else Ai11f empty and
// logdetAi11 = 0. iperm must hold nnongen + ngroups entries.
void build_a22ic_blocks(int32_t nlist, int32_t nnongen, int32_t ngroups, sparse_hashm& H11,
                        sparse_hashm& H21, sparse_hashm& H22, sparse_ija& Ai11, sparse_ija& Ai21,
                        sparse_ija& Ai22, sparse_ija& Ai11f, Vec<int32_t>& iperm,
                        double& logdetAi11, std::optional<int32_t> verbosity = {});

}  // namespace quarnel
