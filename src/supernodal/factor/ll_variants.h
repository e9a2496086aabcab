// Two left-looking factorizations beside the solver's kernels: the LDL variant that announces
// itself, and the instrumented test variant that prints the factor while it works.
#pragma once

#include <cstdint>
#include <string>

#include "base/array.h"
#include "supernodal/driver/kelpo_routines.h"

namespace quarnel {

// The DAXPY sweep of supernodal_sx2_ll_kachman with its Kachman block step, so the factor,
// flags and rank are its bits: writes "SNLL LDL=" and the LDL flag (T or F in 2 columns) first,
// and "* LDL conversion is not performed." last when ldl is false (at every level). maxcolcnt
// bounds the rows below any diagonal block; maxMEM is simulate_supernodal_ll's work size.
// rank = neq less the replaced pivots; status = 0. BLAS calls run with one OpenMP thread.
// cost: as the DAXPY form of the Kachman kernel.   workspace: the sweep's.
void supernodal_sx2_ll_ldl(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                           const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                           Vec<int32_t>& iszero, int32_t maxcolcnt, int32_t ns,
                           const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                           const Vec<int32_t>& sol2snode, int32_t bs, int64_t maxMEM,
                           const kelpo_routines& routines, int32_t& rank, int32_t& status);

// The same factorization, watched: "OMP_TEST_VERSION" first; per supernode J the line
// " Supernode" J (I8), the dense factor (print_sx2_factor, "(G13.5)") "before" the updates,
// "gather SJ,SK=" J K (2I4) and the factor "intermediate" after each update by K, the factor at
// the "end" of the updates, then after the block step a free-format line of J and its update
// count, one line J, nc, nr, updates, and four times (2I7 after I8, I6, 4F10.2; seconds of the
// 4-byte clock) on unit 100, and the factor "final_in_SJ". The LDL conversion at the end writes
// nothing. For small problems only: every print is the whole neq x neq factor.
void supernodal_sx2_ll_test(int32_t neq, const Vec<int64_t>& EXTLNZ, const Vec<int64_t>& XBSUB,
                            const Vec<int32_t>& BSUB, Vec<double>& ELNZ, int32_t P,
                            Vec<int32_t>& iszero, int32_t maxcolcnt, int32_t ns,
                            const Vec<int32_t>& snode, bool ldl, double tol_abs, double tol_rel,
                            const Vec<int32_t>& sol2snode, int32_t bs, int64_t maxMEM,
                            const kelpo_routines& routines, int32_t& rank, int32_t& status);

// The unit-100 line of the test variant: J (I8), nc and nr (I7), updates (I6), four times
// (F10.2).
std::string ll_test_timing_line(int32_t J, int32_t nc, int64_t nr, int32_t updates,
                                const double (&times)[4]);

}  // namespace quarnel
