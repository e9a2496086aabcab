// Reporting of the sparse core: the statistics report from the state record, the residual
// check of a solution, and the count of off-diagonal entries of an input structure.
#pragma once

#include <cstdint>

#include "sparsepack/tornix_core.h"

namespace quarnel {

// `TORNIX_STATISTICS`: writes the core's sizes, call counts and CPU times on the formatted
// unit. The six path-solve lines appear only after a path solve (slot 13 not 0).
void TORNIX_STATISTICS(int32_t n, int32_t maxis, int unit, const tornix_record& record,
                       int32_t rank);

// `CHECKB`: w := A x, A read as the upper triangle (an entry with j < i adds only to w(i));
// one free-format line i, w(i), b(i) per row; status = 1 with three lines when the mean
// absolute deviation over the non-empty rows exceeds tol, status unchanged otherwise.
// workspace: w (n reals).
void CHECKB(int32_t n, const int32_t* ia, const int32_t* ja, const double* a, const double* x,
            const double* b, double tol, double* w, int unit, int32_t& status);

// `COUNT_OFFDIAGONAL`: the number of stored entries (i, j), j != i; warns on the unit when
// rows are empty.
int32_t COUNT_OFFDIAGONAL(int32_t n, const int32_t* ia, const int32_t* ja, int unit);

}  // namespace quarnel
