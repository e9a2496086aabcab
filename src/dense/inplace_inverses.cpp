// ginv2 as one call of the shared generalised-inverse kernel plus its messages and timing line;
// invrt as the plain diagonal Gauss-Jordan sweep.
#include "dense/inplace_inverses.h"

#include <cmath>

#include "base/array.h"
#include "base/format.h"
#include "base/listout.h"
#include "base/runtime.h"
#include "base/units.h"
#include "dense/tolerant_cholesky.h"

namespace quarnel {

// Inverts 8-byte matrices in the caller's own storage by two separate routes. ginv2 hands the
// whole array to the shared Cholesky kernel, stops on a negative pivot and otherwise prints the
// CPU time used. invrt sweeps down the diagonal itself and replaces a tiny pivot instead of
// stopping.
std::string ginv2_time_line(double seconds) {
    return "    Inverse by ginv2 elapsed time: " + fmt_F(seconds, 0, 3);
}

void ginv2(double* a, int32_t n, double tol, int32_t& rank) {
    const double t0 = process_cpu_seconds();
    rank = 0;
    // An empty matrix skips the kernel but still gets rank 0 and a timing line.
    if (n > 0) {
        const sweep_status s = cholesky_generalized_inverse(MatRef<double>{a, n, n, n}, tol,
                                                            zero_pivot_rule::magnitude);
        if (s.failed_row != 0) {
            stop_with("ginv2: Negative pivot:", static_cast<int32_t>(s.failed_row), s.failed_pivot);
        }
        rank = s.rank;
    }
    const double t1 = process_cpu_seconds();
    console_line(ginv2_time_line(t1 - t0));
}

void invrt(double* a, int32_t ndim, int32_t n) {
    if (n > ndim) stop_with("MATRIX DIMENSION IN INVRT LARGER THAN DECLARED");
    const MatRef<double> m{a, n, n, ndim};
    constexpr double tiny = 1e-12;
    for (int64_t i = 1; i <= n; ++i) {
        double c = m(i, i);
        if (std::fabs(c) < tiny) {
            m(i, i) = tiny;
            list_write("Matrix not positive definite (diagonal=0) in subr invrt");
            c = tiny;
        }
        const double d = 1.0 / c;
        double* ci = m.col(i);
        for (int64_t r = 0; r < n; ++r) ci[r] *= d;
        m(i, i) = d;
        for (int64_t k = 1; k <= n; ++k) {
            if (k == i) continue;
            const double e = m(i, k);
            if (e == 0.0) continue;  // a NaN is not 0 and goes through
            double* ck = m.col(k);
            for (int64_t r = 0; r < n; ++r) ck[r] -= e * ci[r];
            // The loop above also altered row i, so this entry is overwritten from the saved e.
            // For rows (2, 1) and (1, 1), the first sweep has d = 0.5 and turns column 2 from (1,
            // 1) into (-0.5, 0.5).
            m(i, k) = -e * d;
        }
    }
}

}  // namespace quarnel
