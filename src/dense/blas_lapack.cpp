// Size narrowing and argument checks around BLAS/LAPACK calls: the guards that every call site
// uses before and after handing our arrays to the Fortran routines, and the illegal-argument stop.
#include "dense/blas_lapack.h"

#include <limits>
#include <string>

#include "base/format.h"
#include "base/listout.h"
#include "base/units.h"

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

void blas_illegal_argument(const char* routine, int argument) {
    write_format(console_unit,
                 "(' ** On entry to ', A, ' parameter number ', I2, ' had ', 'an illegal value')",
                 fmt_list(std::string(routine), static_cast<int32_t>(argument)));
    stop(1);
}

}  // namespace quarnel

// The library calls this with the routine's name blank-padded to its Fortran length. It takes
// precedence over the library's own handler, which only prints and returns: an illegal argument
// must end the run, not let the routine return with nothing done.
extern "C" void xerbla_(const char* routine, const quarnel::blas_int* argument,
                        std::size_t routine_len) {
    std::string name(routine, routine_len);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    quarnel::blas_illegal_argument(name.c_str(), *argument);
}
