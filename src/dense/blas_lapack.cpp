// Size narrowing and argument checks around BLAS/LAPACK calls: the guards that every call site
// uses before and after handing our arrays to the Fortran routines.
#include "dense/blas_lapack.h"

#include <limits>

#include "base/listout.h"

namespace quarnel {

blas_int to_blas_int(int64_t value, const char* what) {
    if (value < std::numeric_limits<blas_int>::min() ||
        value > std::numeric_limits<blas_int>::max()) {
        stop_with("Size too large for BLAS/LAPACK: ", what, " =", value);
    }
    return static_cast<blas_int>(value);
}

void check_lapack_arguments(const char* routine, blas_int info) {
    if (info < 0) stop_with("Internal error: ", routine, " rejected argument", -info);
}

}  // namespace quarnel
