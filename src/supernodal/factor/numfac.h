// The numerical factorization step of the supernodal solver: loading the matrix into the factor,
// sizing the kernel's work array by a dry run, the kernel, rank, log-determinant and reports.
#pragma once

#include <cstdint>

#include "base/array.h"

namespace quarnel {

// Task 40. Needs state >= 20 (status 3) and n, ia(n+1)-1 equal to neq and nnz (status 4).
// Clears iszero unless constraints were given; loads a (one or both triangles; a later entry
// overwrites an earlier one; a flagged equation loads as a unit row and column) into ELNZ
// through iperm unless the matrix-already-loaded slot is set; a malformed pattern or an entry
// outside the structure gives status 91, an entry outside a panel-layout block stops the run.
// Runs the Kachman kernel (slot 15 > 0 and no constraints) or the plain one (status 8 when a
// diagonal block is not positive definite), LDL or Cholesky by the factor type. On success
// state 30, rank (and the log-determinant into logdet and the real table when slot 14 > 0),
// maxMEM, the rank and the flag count in the table, the times. Lines need |level| >= 3, the
// "not loaded" note >= 2. Status 1 when the kernel's work storage cannot be created.
void KELPO_FAC_SNLL(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                    int32_t& rank, int32_t& status, double* logdet = nullptr, int32_t level = 0);
void KELPO_FAC_SNLL_IA8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                        const Vec<double>& a, int32_t& rank, int32_t& status,
                        double* logdet = nullptr, int32_t level = 0);

// Dry run of the left-looking update pattern: TMP = the largest temporary vector, LJ = the
// largest packed accumulator, maxMEM = the largest sum of both in use at once, and at least
// every supernode's column count (room for its reference diagonal). All 0 when ns <= 0;
// ierr = 0.
// cost: O(nBSUB + ns).   workspace: 2 ns + neq 4-byte integers.
void simulate_supernodal_ll(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                            const Vec<int32_t>& BSUB, int32_t P, int32_t ns,
                            const Vec<int32_t>& snode, const Vec<int32_t>& sol2snode,
                            int64_t& maxMEM, int64_t& TMP, int64_t& LJ, int32_t& ierr);

// Sum of ln d over the diagonal values d > 0 of the factor (2 ln d for a Cholesky factor,
// ldl false), supernodes and columns taken from the last; 0 when ns <= 0. ierr = 0.
// cost: O(neq).
void logdet_sx2_factor(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                       const Vec<double>& ELNZ, int32_t P, bool ldl, int32_t ns,
                       const Vec<int32_t>& snode, double& logdet, int32_t& ierr);

}  // namespace quarnel
