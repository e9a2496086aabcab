// The table of dense routines that the supernodal kernels receive instead of calling BLAS and
// LAPACK by name: one record of function pointers with the reference calling sequences.
#pragma once

#include <cstdint>

#include "dense/blas_lapack.h"
#include "dense/tile_team.h"

namespace quarnel {

// A kernel takes the whole table, whatever part of it it calls. The factorization kernels use
// ddot .. dpotrf (in their order of argument: DDOT, DAXPY, DSCAL, DGEMM, DGER, DSPR, DGEMV,
// DSYRK, DTRSM, DPOTRF); the sparse inversion uses dcopy, dscal, dsymm, dgemm, dtrmm, dtrsm,
// dsyrk, dtrtri, dlauum and dpotri; the several-right-hand-side solver dgemm and dtrsm.
struct kelpo_routines {
    decltype(&ddot_) ddot = nullptr;
    decltype(&daxpy_) daxpy = nullptr;
    decltype(&dscal_) dscal = nullptr;
    decltype(&dgemm_) dgemm = nullptr;
    decltype(&dger_) dger = nullptr;
    decltype(&dspr_) dspr = nullptr;
    decltype(&dgemv_) dgemv = nullptr;
    decltype(&dsyrk_) dsyrk = nullptr;
    decltype(&dtrsm_) dtrsm = nullptr;
    decltype(&dpotrf_) dpotrf = nullptr;
    decltype(&dcopy_) dcopy = nullptr;
    decltype(&dsymm_) dsymm = nullptr;
    decltype(&dtrmm_) dtrmm = nullptr;
    decltype(&dtrtri_) dtrtri = nullptr;
    decltype(&dlauum_) dlauum = nullptr;
    decltype(&dpotri_) dpotri = nullptr;
};

// The table over the linked BLAS and LAPACK. axpy_choice is the AXPY-choice slot of the
// parameter table: it selects one of two interchangeable AXPY routines, which in this program
// are one and the same.
kelpo_routines kelpo_routine_table(int64_t axpy_choice = 1);

// The solver's BLAS calls made on the caller's thread, outside its own parallel regions, run
// under this guard, so the factor and the inverse have the same bits whatever OpenMP count the
// caller set.
using blas_on_caller_thread = blas_one_thread;

}  // namespace quarnel
