// The pivot-tolerant Cholesky kernel: a blocked left-looking sweep with the zero-pivot rules,
// then the inverse of the factor (blocked triangular inverse) and its product X' X in place.
#include "dense/tolerant_cholesky.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "base/listout.h"
#include "dense/block_product.h"

namespace quarnel {

namespace {

// Columns per block of the sweep, the triangular inverse and the product; the products between
// blocks go to block_product, the work inside a block is plain column loops.
constexpr int64_t NB = 64;

// x := X x for the ib x ib lower triangle X (column stride ldx) and a vector x of length ib.
template <class T>
void lower_times_vector(const T* x_tri, int64_t ldx, int64_t ib, T* x) {
    for (int64_t k = ib - 1; k >= 0; --k) {
        const T t = x[k];
        const T* col = x_tri + k * ldx;
        for (int64_t r = k + 1; r < ib; ++r) x[r] += col[r] * t;
        x[k] = col[k] * t;
    }
}

// B := X B for the m x m lower triangle X (already inverted, strict upper part 0) and the
// m x nrhs block B; block rows from the bottom up, so that each step still reads the old rows
// above it. The diagonal block goes through a copy of the rows it replaces.
template <class T>
void lower_times_block(const T* x, int64_t ldx, int64_t m, T* b, int64_t ldb, int64_t nrhs,
                       std::vector<T>& tmp, block_workspace<T>& ws) {
    for (int64_t i0 = (m - 1) / NB * NB; i0 >= 0; i0 -= NB) {
        const int64_t ib = std::min(NB, m - i0);
        tmp.resize(static_cast<size_t>(ib * nrhs));
        for (int64_t c = 0; c < nrhs; ++c) {
            T* bc = b + i0 + c * ldb;
            std::copy(bc, bc + ib, tmp.data() + c * ib);
            std::fill(bc, bc + ib, T(0));
        }
        // M, N, K: the diagonal block of X (ib x ib) times the copied rows (ib x nrhs)
        block_product<T>('N', 'N', ib, nrhs, ib, T(1), x + i0 + i0 * ldx, ldx, tmp.data(), ib,
                         b + i0, ldb, ws);
        // N, K: rows i0.. of X left of the diagonal block times the rows above them of B
        block_product<T>('N', 'N', ib, nrhs, i0, T(1), x + i0, ldx, b, ldb, b + i0, ldb, ws);
    }
}

// B := -B L^-1 for the jb x jb lower factor L on its kept pivots (columns of dropped pivots of
// the result are 0) and the m x jb block B.
template <class T>
void negated_times_inverse(const T* l, int64_t ldl, int64_t jb, T* b, int64_t ldb, int64_t m) {
    for (int64_t c = jb - 1; c >= 0; --c) {
        T* bc = b + c * ldb;
        const T lcc = l[c + c * ldl];
        if (lcc == T(0)) {
            std::fill(bc, bc + m, T(0));
            continue;
        }
        for (int64_t p = c + 1; p < jb; ++p) {
            const T lpc = l[p + c * ldl];
            const T* bp = b + p * ldb;
#pragma omp simd
            for (int64_t r = 0; r < m; ++r) bc[r] -= bp[r] * lpc;
        }
#pragma omp simd
        for (int64_t r = 0; r < m; ++r) bc[r] /= lcc;
    }
    for (int64_t c = 0; c < jb; ++c) {
        T* bc = b + c * ldb;
        for (int64_t r = 0; r < m; ++r) bc[r] = -bc[r];
    }
}

// The jb x jb lower factor in place by its inverse on the kept pivots.
template <class T>
void invert_small_lower(T* l, int64_t ld, int64_t jb) {
    for (int64_t j = jb - 1; j >= 0; --j) {
        T& diag = l[j + j * ld];
        if (diag == T(0)) continue;  // dropped pivot: its column below is already 0
        diag = T(1) / diag;
        const T scale = -diag;
        T* x = l + (j + 1) + j * ld;
        const int64_t len = jb - j - 1;
        lower_times_vector(l + (j + 1) + (j + 1) * ld, ld, len, x);
        for (int64_t r = 0; r < len; ++r) x[r] *= scale;
    }
}

// The n x n lower factor in place by X = L^-1 on its kept pivots, block columns from the right:
// X21 = -X22 L21 L11^-1, then L11 by its inverse.
// cost: n^3/3 flops.
template <class T>
void invert_lower(T* a, int64_t ld, int64_t n, std::vector<T>& tmp, block_workspace<T>& ws) {
    for (int64_t j0 = (n - 1) / NB * NB; j0 >= 0; j0 -= NB) {
        const int64_t jb = std::min(NB, n - j0);
        const int64_t s = j0 + jb;
        const int64_t m = n - s;
        if (m > 0) {
            T* b = a + s + j0 * ld;
            lower_times_block(a + s + s * ld, ld, m, b, ld, jb, tmp, ws);
            negated_times_inverse(a + j0 + j0 * ld, ld, jb, b, ld, m);
        }
        invert_small_lower(a + j0 + j0 * ld, ld, jb);
    }
}

// The lower triangle of X' X in place over the lower triangle X, by block rows from the top: a
// block row of X' X needs X only from its own rows downwards, which are still intact.
// cost: n^3/3 flops.
template <class T>
void lower_gram(T* a, int64_t ld, int64_t n, std::vector<T>& tmp, block_workspace<T>& ws) {
    for (int64_t i0 = 0; i0 < n; i0 += NB) {
        const int64_t ib = std::min(NB, n - i0);
        T* x11 = a + i0 + i0 * ld;
        T* row = a + i0;  // the ib x i0 block left of x11
        // row := X11' row, through a copy of row (the strict upper part of X11 is still 0)
        if (i0 > 0) {
            tmp.resize(static_cast<size_t>(ib * i0));
            for (int64_t c = 0; c < i0; ++c) {
                T* rc = row + c * ld;
                std::copy(rc, rc + ib, tmp.data() + c * ib);
                std::fill(rc, rc + ib, T(0));
            }
            // M, N, K: X11' (ib x ib) times the copy (ib x i0)
            block_product<T>('T', 'N', ib, i0, ib, T(1), x11, ld, tmp.data(), ib, row, ld, ws);
        }
        // X11 := lower(X11' X11), column by column and downwards, which never overwrites a value
        // that a later sum reads.
        for (int64_t c = 0; c < ib; ++c) {
            for (int64_t r = c; r < ib; ++r) {
                const T* xr = x11 + r * ld;
                const T* xc = x11 + c * ld;
                T s = T(0);
                for (int64_t h = r; h < ib; ++h) s += xr[h] * xc[h];
                x11[r + c * ld] = s;
            }
        }
        const int64_t rest = n - i0 - ib;
        if (rest > 0) {
            const T* x21 = a + (i0 + ib) + i0 * ld;  // rest x ib, below x11
            // M, N, K: X21' (ib x rest) times the rows below of the columns left (rest x i0)
            block_product<T>('T', 'N', ib, i0, rest, T(1), x21, ld, a + (i0 + ib), ld, row, ld, ws);
            // X11 += X21' X21 (the strict upper part of the block gets values too; it is
            // overwritten by the mirror)
            block_product<T>('T', 'N', ib, ib, rest, T(1), x21, ld, x21, ld, x11, ld, ws);
        }
    }
}

}  // namespace

template <class T>
sweep_status cholesky_sweep(MatRef<T> m, double tol, zero_pivot_rule rule) {
    sweep_status st;
    const int64_t n = m.nrow;
    assert(m.ncol >= n && m.ld >= n);
    T* a = m.p;
    const int64_t ld = m.ld;
    block_workspace<T> ws;
    // The relative rule compares each pivot with its diagonal as it was before the sweep.
    std::vector<double> column_tol;
    if (rule == zero_pivot_rule::below_relative) {
        column_tol.resize(static_cast<std::size_t>(n));
        for (int64_t c = 0; c < n; ++c) {
            const double diag = static_cast<double>(a[c + c * ld]);
            column_tol[c] = diag > 0.0 && std::isfinite(diag) ? tol * diag : tol;
        }
    }
    for (int64_t j0 = 0; j0 < n; j0 += NB) {
        const int64_t jb = std::min(NB, n - j0);
        // Bring the block column up to date with every column factored so far. This also writes
        // the strict upper part of the diagonal block, which is cleared at the end.
        // M, N, K: rows j0..n-1 of the block column, its jb columns, the j0 finished columns
        block_product<T>('N', 'T', n - j0, jb, j0, T(-1), a + j0, ld, a + j0, ld, a + j0 + j0 * ld,
                         ld, ws);
        for (int64_t c = j0; c < j0 + jb; ++c) {
            T* colc = a + c * ld;
            for (int64_t k = j0; k < c; ++k) {
                const T f = a[c + k * ld];
                const T* colk = a + k * ld;
#pragma omp simd
                for (int64_t r = c; r < n; ++r) colc[r] -= colk[r] * f;
            }
            const T d = colc[c];
            const bool zero =
                rule == zero_pivot_rule::magnitude ? std::fabs(static_cast<double>(d)) < tol
                : rule == zero_pivot_rule::below   ? static_cast<double>(d) < tol
                                                   : static_cast<double>(d) < column_tol[c];
            if (zero) {
                std::fill(colc + c, colc + n, T(0));
                for (int64_t k = 0; k < c; ++k) a[c + k * ld] = T(0);
                continue;
            }
            if (rule == zero_pivot_rule::magnitude && d < T(0)) {
                st.failed_row = c + 1;
                st.failed_pivot = static_cast<double>(d);
                return st;
            }
            ++st.rank;
            const T s = std::sqrt(d);
            colc[c] = s;
#pragma omp simd
            for (int64_t r = c + 1; r < n; ++r) colc[r] /= s;
        }
    }
    for (int64_t j = 1; j < n; ++j) std::fill(a + j * ld, a + j * ld + j, T(0));
    return st;
}

template <class T>
void inverse_from_factor(MatRef<T> m) {
    const int64_t n = m.nrow;
    assert(m.ncol >= n && m.ld >= n);
    if (n == 0) return;
    T* a = m.p;
    const int64_t ld = m.ld;
    block_workspace<T> ws;
    std::vector<T> tmp;
    invert_lower(a, ld, n, tmp, ws);
    lower_gram(a, ld, n, tmp, ws);
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = j + 1; i < n; ++i) a[j + i * ld] = a[i + j * ld];
    }
}

template <class T>
sweep_status cholesky_generalized_inverse(MatRef<T> a, double tol, zero_pivot_rule rule) {
    const sweep_status st = cholesky_sweep(a, tol, rule);
    if (st.failed_row == 0) inverse_from_factor(a);
    return st;
}

void stop_not_semipositive_definite(int64_t row) {
    if (row <= std::numeric_limits<int32_t>::max()) {
        stop_with("Matrix not semipositive-definite, row ", static_cast<int32_t>(row));
    }
    stop_with("Matrix not semipositive-definite, row ", row);
}

template <class T>
int32_t tolerant_cholesky_sweep(MatRef<T> a) {
    const sweep_status st = cholesky_sweep(a, pivot_tolerance, zero_pivot_rule::magnitude);
    if (st.failed_row != 0) stop_not_semipositive_definite(st.failed_row);
    return st.rank;
}

Mat<double> cholesky_factor_tol(const Mat<double>& a, double tol, int32_t* rank) {
    if (!(tol > 0.0)) stop_with("cholesky_factor_tol: the pivot tolerance must be positive:", tol);
    assert(a.rows() == a.cols());
    Mat<double> l = a;
    const sweep_status st = cholesky_sweep(l.ref(), tol, zero_pivot_rule::magnitude);
    if (st.failed_row != 0) stop_not_semipositive_definite(st.failed_row);
    if (rank) *rank = st.rank;
    return l;
}

template sweep_status cholesky_sweep<float>(MatRef<float>, double, zero_pivot_rule);
template sweep_status cholesky_sweep<double>(MatRef<double>, double, zero_pivot_rule);
template void inverse_from_factor<float>(MatRef<float>);
template void inverse_from_factor<double>(MatRef<double>);
template sweep_status cholesky_generalized_inverse<float>(MatRef<float>, double, zero_pivot_rule);
template sweep_status cholesky_generalized_inverse<double>(MatRef<double>, double, zero_pivot_rule);
template int32_t tolerant_cholesky_sweep<float>(MatRef<float>);
template int32_t tolerant_cholesky_sweep<double>(MatRef<double>);

}  // namespace quarnel
