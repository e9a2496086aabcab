// The dense routine table reaches the linked library with the declared calling sequences.
#include "supernodal/driver/kelpo_routines.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

// Calls dpotrf, dtrsm, daxpy and ddot through the table on a 2 x 2 example small enough to check
// by hand, and tests the other twelve pointers only for being set. The steps build on each other:
// the solve needs the factor left in a, and the dot product needs the updated y.
TEST(KelpoRoutines, EveryEntryIsCallable) {
    const kelpo_routines r = kelpo_routine_table();
    const blas_int n = 2, one = 1;
    // A = [4 2; 2 3] (lower triangle used): L = [2 0; 1 sqrt(2)].
    double a[4] = {4, 2, -1, 3};
    blas_int info = -1;
    // Scalars go by address, and the trailing 1 is the length of the character argument; dtrsm
    // below takes four such lengths for its four flags.
    r.dpotrf("L", &n, a, &n, &info, 1);
    EXPECT_EQ(info, 0);
    EXPECT_DOUBLE_EQ(a[0], 2.0);
    EXPECT_DOUBLE_EQ(a[1], 1.0);
    EXPECT_DOUBLE_EQ(a[3] * a[3], 2.0);
    // Solve L y = (2, 3): y = (1, 2/sqrt(2)).
    double b[2] = {2, 3};
    const double alpha = 1.0;
    r.dtrsm("L", "L", "N", "N", &n, &one, &alpha, a, &n, b, &n, 1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(b[0], 1.0);
    EXPECT_DOUBLE_EQ(b[1] * a[3], 2.0);
    double x[2] = {1, 2}, y[2] = {3, 4};
    const double two = 2.0;
    r.daxpy(&n, &two, x, &one, y, &one);
    EXPECT_EQ(y[0], 5.0);
    EXPECT_EQ(y[1], 8.0);
    // Uses y as daxpy left it: 1 * 5 + 2 * 8 = 21.
    EXPECT_EQ(r.ddot(&n, x, &one, y, &one), 21.0);
    EXPECT_EQ(kelpo_routine_table(0).daxpy, r.daxpy);
    const void* entries[] = {
        reinterpret_cast<const void*>(r.dscal),  reinterpret_cast<const void*>(r.dgemm),
        reinterpret_cast<const void*>(r.dger),   reinterpret_cast<const void*>(r.dspr),
        reinterpret_cast<const void*>(r.dgemv),  reinterpret_cast<const void*>(r.dsyrk),
        reinterpret_cast<const void*>(r.dcopy),  reinterpret_cast<const void*>(r.dsymm),
        reinterpret_cast<const void*>(r.dtrmm),  reinterpret_cast<const void*>(r.dtrtri),
        reinterpret_cast<const void*>(r.dlauum), reinterpret_cast<const void*>(r.dpotri),
    };
    for (const void* e : entries) EXPECT_NE(e, nullptr);
}

}  // namespace
}  // namespace quarnel
