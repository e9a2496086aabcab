// Two in-place inverses of plain 8-byte n x n arrays offered by the genomic inverse drivers:
// ginv2 (generalised, by the tolerant Cholesky kernel, timed) and invrt (Gauss-Jordan, no
// pivoting).
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

// a (n x n, column-major, leading dimension n) := a generalised inverse of the symmetric positive
// semi-definite matrix in its lower triangle, both triangles written. Reduced pivots with
// |d| < tol count as zero (their rows and columns are 0, rank drops by one); a reduced pivot
// d < 0 with |d| >= tol writes "ginv2: Negative pivot:", the column and d, and stops. Writes the
// processor-time line on every return. cost: n^3 flops.
void ginv2(double* a, int32_t n, double tol, int32_t& rank);
// "    Inverse by ginv2 elapsed time: " and the seconds in F0.3.
std::string ginv2_time_line(double seconds);

// The leading n x n block of a (declared with ndim rows) := its inverse by Gauss-Jordan
// elimination on the diagonal, without pivoting and without assuming symmetry. A pivot with
// |c| < 1e-12 becomes 1e-12, with the warning " Matrix not positive definite (diagonal=0) in subr
// invrt", and the work goes on. n > ndim writes " MATRIX DIMENSION IN INVRT LARGER THAN DECLARED"
// and stops. cost: up to 2n^3 flops; columns with a zero in the pivot row are skipped.
void invrt(double* a, int32_t ndim, int32_t n);

}  // namespace quarnel
