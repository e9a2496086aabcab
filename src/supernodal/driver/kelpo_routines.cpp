// The dense routine table of the supernodal kernels.
#include "supernodal/driver/kelpo_routines.h"

#include "base/runtime.h"

namespace quarnel {

kelpo_routines kelpo_routine_table(int64_t /*axpy_choice*/) {
    kelpo_routines r;
    r.ddot = ddot_;
    r.daxpy = daxpy_;  // both AXPY choices: the library routine
    r.dscal = dscal_;
    r.dgemm = dgemm_;
    r.dger = dger_;
    r.dspr = dspr_;
    r.dgemv = dgemv_;
    r.dsyrk = dsyrk_;
    r.dtrsm = dtrsm_;
    r.dpotrf = dpotrf_;
    r.dcopy = dcopy_;
    r.dsymm = dsymm_;
    r.dtrmm = dtrmm_;
    r.dtrtri = dtrtri_;
    r.dlauum = dlauum_;
    r.dpotri = dpotri_;
    return r;
}

}  // namespace quarnel
