// Quadratic forms of dense, hash-addressed and compressed-row matrices.
#include "sparse/quadratic_forms.h"

#include <omp.h>

#include <algorithm>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "sparse/hash_functions.h"
#include "sparse/piece_sum.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// Evaluates x'Ay for each storage form after checking that both vectors match the order. The dense
// member uses every element as stored, while the others read an upper triangle and let each
// off-diagonal element stand for its mirror image too. The compressed-row members share one row
// summation, which may be split among threads, except for the one that first forms Ay in a work
// vector. Their orders of addition differ, so the last bits of their results may differ as well.
void check_sizes(const char* routine, const Vec<double>& x, const Vec<double>& y, int64_t n) {
    if (x.size() != n || y.size() != n) stop_with(routine, ": incompatible dimensions");
}

// The contribution of one stored element of an upper-stored symmetric matrix.
inline double upper_term(double a, int64_t i, int64_t j, const double* x, const double* y) {
    if (i == j) return a * x[i - 1] * y[i - 1];
    // The element counts for (i, j) and (j, i). With a = 2, i = 1, j = 3, x = (1, 0, 4) and y =
    // (5, 0, 6) this gives 2 * (1 * 6 + 4 * 5) = 52.
    if (i < j) return a * (x[i - 1] * y[j - 1] + x[j - 1] * y[i - 1]);
    return 0.0;
}

// Rows lo..hi of a compressed-row matrix.
template <class P>
inline double rows_sum(const P* ia, const int32_t* ja, const double* a, int64_t lo, int64_t hi,
                       const double* x, const double* y) {
    double sum = 0.0;
    for (int64_t i = lo; i <= hi; ++i) {
        // Pointers and column numbers count from 1, the arrays from 0. If ia starts 1, 3, row 1
        // has p = 1 and 2, read from a[0] and a[1].
        for (int64_t p = ia[i - 1]; p < ia[i]; ++p) sum += upper_term(a[p - 1], i, ja[p - 1], x, y);
    }
    return sum;
}

}  // namespace

double QUADR_DENSEM(const Vec<double>& x, const densem& a, const Vec<double>& y) {
    const int64_t n = a.n;
    check_sizes("QUADR_DENSEM", x, y, n);
    double sum = 0.0;
    for (int64_t j = 1; j <= n; ++j) {
        const double* col = a.x.col(j);
        double s = 0.0;
        for (int64_t i = 1; i <= n; ++i) s += x(i) * col[i - 1];
        sum += y(j) * s;
    }
    return sum;
}

double QUADR_HASHM(const Vec<double>& x, const sparse_hashm& a, const Vec<double>& y) {
    // upper_term drops elements below the diagonal and doubles the use of those above, which does
    // not suit a matrix with both triangles stored.
    if (a.storage == 'f') stop_with("QUADR_HASHM: not yet implemented for full-stored matrix");
    check_sizes("QUADR_HASHM", x, y, a.n);
    const int64_t slots = std::min<int64_t>(a.capacity, a.entries.cols());
    const double* e = a.entries.data();
    double sum = 0.0;
    for (int64_t s = 0; s < slots; ++s) {
        const double* p = e + 3 * s;
        // A row number of 0 marks an empty slot. Each slot is a column of three reals: row, column
        // and value.
        if (p[0] == 0.0) continue;
        sum += upper_term(p[2], trunc_to_i64(p[0]), trunc_to_i64(p[1]), x.data(), y.data());
    }
    return sum;
}

double QUADR_IJA(const Vec<double>& x, const sparse_ija& a, const Vec<double>& y) {
    const int64_t n = a.n;
    check_sizes("QUADR_IJA", x, y, n);
    // The limit affects only speed, since the pieces are the same either way: n = 1000 gives rows
    // 1..512 and 513..1000.
    const bool parallel = a.nel >= sparsem_options.omp_limit_quadr;
    const int32_t* ia = a.ia.data();
    const int32_t* ja = a.ja.data();
    const double* v = a.a.data();
    const double* xp = x.data();
    const double* yp = y.data();
    const int32_t nel = a.nel;
    // Fixed pieces of rows added in order: the same bits at any thread count.
    return piece_sum(
        n, parallel,
        [&](int64_t, int64_t lo, int64_t hi) { return rows_sum(ia, ja, v, lo, hi, xp, yp); },
        [&] {
            console_line("quadr_ija: OpenMP threads=" + fmt_I(omp_get_num_threads(), 3) +
                         fmt_I(omp_get_max_threads(), 3) + fmt_I(nel, 10) +
                         " OMP=" + (omp_in_parallel() ? " T" : " F"));
        });
}

double QUADR_IJA8(const Vec<double>& x, const sparse_ija8& a, const Vec<double>& y) {
    check_sizes("QUADR_IJA", x, y, a.n);
    // This is one running sum without pieces, so beyond 512 rows its last bits can differ from
    // those of QUADR_IJA.
    return rows_sum(a.ia.data(), a.ja.data(), a.a.data(), 1, a.n, x.data(), y.data());
}

double QUADR_IJA_MV(const Vec<double>& x, const sparse_ija& a, const Vec<double>& y) {
    const int64_t n = a.n;
    check_sizes("QUADR_IJA", x, y, n);
    Vec<double> w(n, 0.0);
    const int32_t* ia = a.ia.data();
    const int32_t* ja = a.ja.data();
    const double* v = a.a.data();
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t p = ia[i - 1]; p < ia[i]; ++p) {
            const int64_t j = ja[p - 1];
            if (j == i) {
                w(i) += v[p - 1] * y(i);
            } else if (j > i) {
                w(i) += v[p - 1] * y(j);
                // Row i also adds to later entries of w, so the rows could not be shared among
                // threads without guarding w.
                w(j) += v[p - 1] * y(i);
            }
        }
    }
    double sum = 0.0;
    for (int64_t i = 1; i <= n; ++i) sum += x(i) * w(i);
    return sum;
}

}  // namespace quarnel
