// Exact diag(A22^-1) from the components: Ai22(i,i) minus the squared length of the forward
// half-solve of row i of Ai21, one right-hand side or blocks of them; and the method dispatcher.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "sparse/ija.h"

namespace quarnel {

// `CALCULATEA22IDIAGONALSEXACT1A`: one right-hand side at a time with the exported factor
// (FSOLVE_FACTOR_IJA from the first nonzero position). Setting >= 2: the runtime's team, a
// contiguous range of animals each; every element is computed by the same steps on any thread.
// Stops with "NaN column=" on a NaN diagonal of Ai22. workspace: nn reals per thread.
void CALCULATEA22IDIAGONALSEXACT1A(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                   const sparse_ija& Ai21, const sparse_ija& Ai22,
                                   const Vec<int32_t>& iperm, int32_t threads);
// `CALCULATEA22IDIAGONALSEXACT1`: the same through the sparse package's "mninverse" on the
// factor it still holds for Ai11, on the calling thread whatever the setting.
void CALCULATEA22IDIAGONALSEXACT1(Vec<double>& A22iD, sparse_ija& Ai11, const sparse_ija& Ai21,
                                  const sparse_ija& Ai22, const Vec<int32_t>& iperm,
                                  int32_t threads);
// `CALCULATEA22IDIAGONALSEXACT2`: blocks of k right-hand sides sorted by their first nonzero
// position, one block half-solve each (FSOLVE_FACTOR_IJA_MULTI). workspace: k nn reals per
// thread, 2 ng integers.
void CALCULATEA22IDIAGONALSEXACT2(Vec<double>& A22iD, const sparse_ija& Ai11f,
                                  const sparse_ija& Ai21, const sparse_ija& Ai22,
                                  const Vec<int32_t>& iperm, int32_t k, int32_t threads);

// `calculate_a22i_diagonals`: prints the method line and runs the method that whichA22iDiag
// of the genomic module selects (0 zeros, 1 exact single, 2 exact blocks, 3 nothing, 4 and 5
// Monte Carlo; other values as 1).
void calculate_a22i_diagonals(Vec<double>& A22iD, sparse_ija& Ai11, const sparse_ija& Ai21,
                              const sparse_ija& Ai22, const sparse_ija& Ai11f,
                              const Vec<int32_t>& iperm, int32_t threads, int32_t nsamples,
                              int32_t k);

}  // namespace quarnel
