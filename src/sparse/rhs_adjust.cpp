// Right-hand-side block adjustment: compressed-row members (per element, row sum, with the
// diagonal block) and the dense member with one matrix product.
#include "sparse/rhs_adjust.h"

#include <algorithm>

#include "base/listout.h"
#include "dense/blas_lapack.h"

namespace quarnel {

namespace {

// Every x block that a column of A reaches and the rhs block of irow must exist; the unit-block
// counts (roff + n, n + coff) are checked as well.
void check_offsets(int32_t irow, int64_t n, int64_t cols, int64_t b, int64_t xsize, int64_t rhssize,
                   int64_t roff, int64_t coff) {
    const bool bad = xsize < roff + n || xsize < n + coff || xsize < b * (coff + cols) ||
                     rhssize < b * (roff + n) || irow > roff + n;
    if (bad) stop_with("ADJUST_RHS_BLOCK: matrix with offsets too large");
}

enum class member { per_element, skip_zero, row_sum };

// rhs block irow -= sum over the row's elements of a V x(block c); with `diag`, the element on
// the block diagonal also adds a V to it.
template <class P>
void adjust_ija(int32_t irow, const sparse_ija_form<P>& m, const Mat<double>& v, Vec<double>& rhs,
                const Vec<double>& x, Mat<double>* diag, int32_t roff, int32_t coff, member kind) {
    if (irow <= roff) return;
    const int64_t b = v.rows();
    check_offsets(irow, m.n, std::max<int64_t>(m.n, m.ncols), b, x.size(), rhs.size(), roff, coff);
    if (diag && diag->rows() != v.rows()) {
        stop_with("ADJUST_RHS_BLOCK: v and diag have different dimensions");
    }
    const int64_t r = static_cast<int64_t>(irow) - roff;
    if (m.ia(r + 1) - 1 < m.ia(r)) return;
    double* out = rhs.data() + b * (irow - 1);
    const double* xp = x.data();
    if (kind == member::row_sum) {
        Vec<double> s(b, 0.0);
        for (int64_t p = m.ia(r); p < m.ia(r + 1); ++p) {
            const double a = m.a(p);
            const double* xc = xp + b * (coff + static_cast<int64_t>(m.ja(p)) - 1);
            for (int64_t k = 1; k <= b; ++k) s(k) += a * xc[k - 1];
        }
        for (int64_t i = 1; i <= b; ++i) {
            double t = 0.0;
            for (int64_t k = 1; k <= b; ++k) t += v(i, k) * s(k);
            out[i - 1] -= t;
        }
        return;
    }
    Vec<double> t(b);
    for (int64_t p = m.ia(r); p < m.ia(r + 1); ++p) {
        const double a = m.a(p);
        if (kind == member::skip_zero && a == 0.0) continue;
        const int64_t c = coff + static_cast<int64_t>(m.ja(p));
        const double* xc = xp + b * (c - 1);
        for (int64_t i = 1; i <= b; ++i) {
            double ti = 0.0;
            for (int64_t k = 1; k <= b; ++k) ti += v(i, k) * xc[k - 1];
            t(i) = ti;
        }
        for (int64_t i = 1; i <= b; ++i) out[i - 1] -= a * t(i);
        if (diag && c == irow) {
            for (int64_t k = 1; k <= b; ++k) {
                for (int64_t i = 1; i <= b; ++i) (*diag)(i, k) += a * v(i, k);
            }
        }
    }
}

}  // namespace

void ADJUST_RHS_BLOCK_IJA_DIAG(int32_t irow, const sparse_ija& a, const Mat<double>& v,
                               Vec<double>& rhs, const Vec<double>& x, Mat<double>& diag,
                               int32_t roff, int32_t coff) {
    adjust_ija(irow, a, v, rhs, x, &diag, roff, coff, member::per_element);
}

void ADJUST_RHS_BLOCK_IJA(int32_t irow, const sparse_ija& a, const Mat<double>& v, Vec<double>& rhs,
                          const Vec<double>& x, int32_t roff, int32_t coff) {
    adjust_ija(irow, a, v, rhs, x, nullptr, roff, coff, member::skip_zero);
}

void ADJUST_RHS_BLOCK_IJA8(int32_t irow, const sparse_ija8& a, const Mat<double>& v,
                           Vec<double>& rhs, const Vec<double>& x, int32_t roff, int32_t coff) {
    adjust_ija(irow, a, v, rhs, x, nullptr, roff, coff, member::skip_zero);
}

void ADJUST_RHS_BLOCK_IJA_ROWSUM(int32_t irow, const sparse_ija& a, const Mat<double>& v,
                                 Vec<double>& rhs, const Vec<double>& x, int32_t roff,
                                 int32_t coff) {
    adjust_ija(irow, a, v, rhs, x, nullptr, roff, coff, member::row_sum);
}

void ADJUST_RHS_BLOCK_IJA8_ROWSUM(int32_t irow, const sparse_ija8& a, const Mat<double>& v,
                                  Vec<double>& rhs, const Vec<double>& x, int32_t roff,
                                  int32_t coff) {
    adjust_ija(irow, a, v, rhs, x, nullptr, roff, coff, member::row_sum);
}

void ADJUST_RHS_BLOCK_DENSEM(int32_t irow, const densem& a, const Mat<double>& v, Vec<double>& rhs,
                             const Vec<double>& x, int32_t roff, int32_t coff) {
    // Column irow - roff must exist; a block row at or before the offset has none.
    if (irow <= roff) return;
    const int64_t n = a.n;
    const int64_t b = v.rows();
    check_offsets(irow, n, n, b, x.size(), rhs.size(), roff, coff);
    const double* col = a.x.col(static_cast<int64_t>(irow) - roff);
    if (b == 1) {
        double s = 0.0;
        for (int64_t h = 1; h <= n; ++h) s += col[h - 1] * x(coff + h);
        rhs(irow) -= v(1, 1) * s;
        return;
    }
    if (n == 0) return;
    Mat<double> w(b, n);
    const blas_int bb = to_blas_int(b, "ADJUST_RHS_BLOCK_DENSEM block size");
    const blas_int nn = to_blas_int(n, "ADJUST_RHS_BLOCK_DENSEM order");
    const double one = 1.0, zero = 0.0;
    // M, N, K: W (b x n) = V (b x b) X (b x n), X the x blocks coff+1 .. coff+n side by side.
    dgemm_("N", "N", &bb, &nn, &bb, &one, v.data(), &bb, x.data() + b * coff, &bb, &zero, w.data(),
           &bb, 1, 1);
    Vec<double> t(b, 0.0);
    for (int64_t h = 1; h <= n; ++h) {
        const double ah = col[h - 1];
        for (int64_t i = 1; i <= b; ++i) t(i) += ah * w(i, h);
    }
    double* out = rhs.data() + b * (irow - 1);
    for (int64_t i = 1; i <= b; ++i) out[i - 1] -= t(i);
}

}  // namespace quarnel
