// DGESV behind the solve and inverse family: the shape checks of the driver interface, the
// failure lines, and the widening and narrowing of the 4-byte members.
#include "dense/lapack_solve.h"

#include <algorithm>
#include <vector>

#include "base/listout.h"
#include "dense/blas_lapack.h"
#include "dense/tile_team.h"

namespace quarnel {

namespace {

[[noreturn]] void stop_gesv(int32_t info) {
    list_write("Program terminated in LAPACK_90 subroutine ", "LA_GESV");
    list_write("Error indicator, INFO = ", info);
    stop(1);
}

// Solves A X = B in place: a is n x n with ncol_a columns handed over, b has b_rows rows and
// nrhs columns (both with leading dimension n). The shape checks come first, as the driver
// interface makes them.
void la_gesv(int64_t n, int64_t ncol_a, double* a, int64_t b_rows, int64_t nrhs, double* b) {
    if (ncol_a != n) stop_gesv(-1);
    if (b_rows != n) stop_gesv(-2);
    if (n == 0) return;
    const blas_int bn = to_blas_int(n, "order of the LU solve");
    const blas_int bnrhs = to_blas_int(nrhs, "right-hand sides of the LU solve");
    std::vector<blas_int> ipiv(static_cast<size_t>(n));
    blas_int info = 0;
    // the LU factor, then a solve for each right-hand side
    const double order = static_cast<double>(n);
    const blas_thread_count threads(blas_call_threads(
        order * order * (2.0 / 3.0 * order + 2.0 * static_cast<double>(nrhs)), level3_grain));
    // N, NRHS: a is n x n, b is n x nrhs
    dgesv_(&bn, &bnrhs, a, &bn, ipiv.data(), b, &bn, &info);
    if (info != 0) stop_gesv(info);
}

// The leading n x n block of a, widened to 8 bytes, column-major with leading dimension n.
template <class T>
std::vector<double> work_copy(MatRef<const T> a) {
    const int64_t n = a.nrow;
    std::vector<double> w(static_cast<size_t>(n * n));
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i) w[static_cast<size_t>((j - 1) * n + i - 1)] = a(i, j);
    }
    return w;
}

std::vector<double> identity(int64_t n) {
    std::vector<double> e(static_cast<size_t>(n * n), 0.0);
    for (int64_t i = 0; i < n; ++i) e[static_cast<size_t>(i * n + i)] = 1.0;
    return e;
}

template <class T>
void solve_into(MatRef<const T> a, const Vec<T>& b, Vec<T>& x) {
    std::vector<double> w = work_copy(a);
    std::vector<double> rhs(b.begin(), b.end());
    la_gesv(a.nrow, a.nrow, w.data(), b.size(), 1, rhs.data());
    for (int64_t i = 1; i <= b.size(); ++i) x(i) = static_cast<T>(rhs[static_cast<size_t>(i - 1)]);
}

template <class T>
Vec<T> solve(MatRef<const T> a, const Vec<T>& b) {
    Vec<T> x(a.nrow, T(0));
    solve_into(a, b, x);
    return x;
}

template <class T>
Mat<T> inverse(MatRef<const T> a) {
    const int64_t n = a.nrow;
    std::vector<double> w = work_copy(a);
    std::vector<double> e = identity(n);
    la_gesv(n, n, w.data(), n, n, e.data());
    Mat<T> r(n, n);
    std::transform(e.begin(), e.end(), r.data(), [](double v) { return static_cast<T>(v); });
    return r;
}

template <class T>
void inverse_in_place(MatRef<T> a) {
    const int64_t n = a.nrow;
    std::vector<double> w;
    if (a.ncol == n) w = work_copy(MatRef<const T>(a));
    std::vector<double> e = identity(n);
    la_gesv(n, a.ncol, w.data(), n, n, e.data());
    for (int64_t j = 1; j <= n; ++j) {
        for (int64_t i = 1; i <= n; ++i)
            a(i, j) = static_cast<T>(e[static_cast<size_t>((j - 1) * n + i - 1)]);
    }
}

}  // namespace

Vec<double> lu_solve_r8(MatRef<const double> a, const Vec<double>& b) { return solve(a, b); }
Vec<float> lu_solve_r4(MatRef<const float> a, const Vec<float>& b) { return solve(a, b); }
void lu_solve_into_r8(MatRef<const double> a, const Vec<double>& b, Vec<double>& x) {
    solve_into(a, b, x);
}
void lu_solve_into_r4(MatRef<const float> a, const Vec<float>& b, Vec<float>& x) {
    solve_into(a, b, x);
}
Mat<double> lu_inverse_r8(MatRef<const double> a) { return inverse(a); }
Mat<float> lu_inverse_r4(MatRef<const float> a) { return inverse(a); }
void lu_inverse_in_place_r8(MatRef<double> a) { inverse_in_place(a); }
void lu_inverse_in_place_r4(MatRef<float> a) { inverse_in_place(a); }

}  // namespace quarnel
