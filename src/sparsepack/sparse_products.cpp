// Products of the storage types with vectors and blocks: single passes over the stored entries,
// symmetric ones serving both triangles, block ones with the vectors innermost.
#include "sparsepack/sparse_products.h"

namespace quarnel {

namespace {

// Row i of a compressed-row matrix: positions ia(i) .. ia(i+1)-1.
template <class P>
Vec<double> symmetric_product(const sparse_ija_form<P>& A, const double* x) {
    // Each stored entry above the diagonal is used twice during a single walk of the rows: once to
    // gather into its own row and once to scatter into the row of its mirror.
    const int32_t n = A.n;
    Vec<double> y(n > 0 ? n : 0, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        const double xi = x[i - 1];
        // Starts from y(i), not zero, because earlier rows have already scattered their mirror
        // terms here. Holding it in a local is sound since this row scatters only to j > i, so
        // y(i) itself is not written until the row ends.
        double yi = y(i);
        for (P p = A.ia(i); p < A.ia(i + 1); ++p) {
            const int32_t j = A.ja(p);
            const double v = A.a(p);
            if (j == i) {
                yi += v * xi;
            } else if (j > i) {
                // With x = (1, 0, 5), a stored (1, 3) of value 2 adds 2 * 5 = 10 to y(1) and 2 * 1
                // = 2 to y(3). An entry with j < i reaches neither branch and is dropped.
                yi += v * x[j - 1];
                y(j) += v * xi;
            }
        }
        y(i) = yi;
    }
    return y;
}

// Y is cleared before X is read, so the two must not share storage. Both need at least A.n columns
// and m rows.
template <class P>
void symmetric_block(const sparse_ija_form<P>& A, MatRef<const double> X, MatRef<double> Y) {
    const int64_t m = X.nrow;
    // Clears by Y's own column count, so columns past A.n come out as zero.
    for (int64_t j = 1; j <= Y.ncol; ++j) {
        double* y = Y.col(j);
        for (int64_t r = 0; r < m; ++r) y[r] = 0.0;
    }
    if (m <= 0) return;
    for (int32_t i = 1; i <= A.n; ++i) {
        const double* xi = X.col(i);
        double* yi = Y.col(i);
        for (P p = A.ia(i); p < A.ia(i + 1); ++p) {
            const int32_t j = A.ja(p);
            const double v = A.a(p);
            if (j < i) continue;
            const double* xj = X.col(j);
            for (int64_t r = 0; r < m; ++r) yi[r] += v * xj[r];
            // The diagonal has no mirror and must be added only once, hence the strict test.
            if (j > i) {
                double* yj = Y.col(j);
                for (int64_t r = 0; r < m; ++r) yj[r] += v * xi[r];
            }
        }
    }
}

template <class P>
Mat<double> symmetric_block(const sparse_ija_form<P>& A, MatRef<const double> X) {
    Mat<double> Y(X.nrow, X.ncol, 0.0);
    symmetric_block(A, X, Y.ref());
    return Y;
}

// Nothing is mirrored here: an upper-stored symmetric matrix contributes just its stored triangle.
// The old y is kept and added to.
template <class P>
void add_product(bool transpose, double alpha, const sparse_ija_form<P>& A,
                 strided_ref<const double> x, strided_ref<double> y) {
    for (int32_t i = 1; i <= A.n; ++i) {
        if (!transpose) {
            double s = y(i);
            for (P p = A.ia(i); p < A.ia(i + 1); ++p) s += alpha * A.a(p) * x(A.ja(p));
            y(i) = s;
        } else {
            const double xi = x(i);
            // The transpose turns the row's gather into a scatter, so y is indexed by the stored
            // column and must reach the largest one, even beyond n.
            for (P p = A.ia(i); p < A.ia(i + 1); ++p) y(A.ja(p)) += alpha * xi * A.a(p);
        }
    }
}

template <class P>
void add_block(bool transpose, double alpha, const sparse_ija_form<P>& A, MatRef<const double> X,
               MatRef<double> Y) {
    const int64_t m = X.nrow;
    if (m <= 0) return;
    for (int32_t i = 1; i <= A.n; ++i) {
        for (P p = A.ia(i); p < A.ia(i + 1); ++p) {
            // For a stored (2, 5) of value 3 and alpha 2, c is 6: column 5 of X times 6 goes to
            // column 2 of Y, or with the transpose column 2 of X to column 5 of Y.
            const double c = alpha * A.a(p);
            const int32_t j = A.ja(p);
            const double* x = transpose ? X.col(i) : X.col(j);
            double* y = transpose ? Y.col(j) : Y.col(i);
            for (int64_t r = 0; r < m; ++r) y[r] += c * x[r];
        }
    }
}

}  // namespace

Vec<double> MULT_DENSEM_VECTOR(const densem& A, const double* x) {
    const int32_t n = A.n;
    Vec<double> y(n > 0 ? n : 0, 0.0);
    for (int32_t j = 1; j <= n; ++j) {
        const double xj = x[j - 1];
        const double* col = A.x.col(j);
        // Adds x(j) times column j, so the inner loop runs along contiguous memory instead of
        // across a row.
        for (int32_t i = 1; i <= n; ++i) y(i) += xj * col[i - 1];
    }
    return y;
}

Vec<double> MULT_VECTOR_DENSEM(const double* x, const densem& A) {
    const int32_t n = A.n;
    Vec<double> y(n > 0 ? n : 0, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        const double* col = A.x.col(i);
        double s = 0.0;
        // Element i of x' A is the dot product of column i with x, again read contiguously.
        for (int32_t j = 1; j <= n; ++j) s += col[j - 1] * x[j - 1];
        y(i) = s;
    }
    return y;
}

// Walks the whole table, so the time follows the capacity rather than the number of filled slots,
// and the order of the additions follows the slot order.
Vec<double> MULT_HASHM_VECTOR(const sparse_hashm& A, const double* x) {
    const int32_t n = A.n;
    Vec<double> y(n > 0 ? n : 0, 0.0);
    if (n <= 0) return y;
    const bool upper = A.storage == 'u';
    const double* slot = A.entries.data();
    for (int64_t s = 0; s < A.capacity; ++s, slot += 3) {
        // A slot is three reals: row, column, value. Row 0 marks it empty, and must be tested
        // before the indices are used, since x[j - 1] would otherwise be read out of range.
        if (slot[0] == 0.0) continue;
        const auto i = static_cast<int32_t>(slot[0]);
        const auto j = static_cast<int32_t>(slot[1]);
        const double v = slot[2];
        if (!upper) {
            y(i) += v * x[j - 1];
        } else if (i == j) {
            y(i) += v * x[i - 1];
        } else if (j > i) {
            // Upper storage: one slot serves both triangles, and a slot with j < i falls through
            // unused.
            y(i) += v * x[j - 1];
            y(j) += v * x[i - 1];
        }
    }
    return y;
}

Vec<double> MULT_VECTOR_HASHM(const double* x, const sparse_hashm& A) {
    return MULT_HASHM_VECTOR(A, x);
}

Vec<double> MULT_IJA_VECTOR(const sparse_ija& A, const double* x) {
    return symmetric_product(A, x);
}
Vec<double> MULT_IJA8_VECTOR(const sparse_ija8& A, const double* x) {
    return symmetric_product(A, x);
}
// A symmetric matrix equals its transpose, so x' A needs no separate loop.
Vec<double> MULT_VECTOR_IJA(const double* x, const sparse_ija& A) {
    return symmetric_product(A, x);
}
Vec<double> MULT_VECTOR_IJA8(const double* x, const sparse_ija8& A) {
    return symmetric_product(A, x);
}

Mat<double> MULT_IJA_MATRIX(const sparse_ija& A, MatRef<const double> X) {
    return symmetric_block(A, X);
}
Mat<double> MULT_IJA8_MATRIX(const sparse_ija8& A, MatRef<const double> X) {
    return symmetric_block(A, X);
}
void MULT_IJA_MATRIX(Mat<double>& R, const sparse_ija& A, MatRef<const double> X) {
    // Storage of the right shape is reused across calls. Old contents do not matter because the
    // product clears R first, which is also why X must not be a view of R.
    if (R.rows() != X.nrow || R.cols() != X.ncol) R.resize(X.nrow, X.ncol);
    symmetric_block(A, X, R.ref());
}

void MULT_ADD_IJA_VECTOR(bool transpose, double alpha, const sparse_ija& A,
                         strided_ref<const double> x, strided_ref<double> y) {
    add_product(transpose, alpha, A, x, y);
}
void MULT_ADD_IJA8_VECTOR(bool transpose, double alpha, const sparse_ija8& A,
                          strided_ref<const double> x, strided_ref<double> y) {
    add_product(transpose, alpha, A, x, y);
}
void MULT_ADD_IJA_MATRIX(bool transpose, double alpha, const sparse_ija& A, MatRef<const double> X,
                         MatRef<double> Y) {
    add_block(transpose, alpha, A, X, Y);
}
void MULT_ADD_IJA8_MATRIX(bool transpose, double alpha, const sparse_ija8& A,
                          MatRef<const double> X, MatRef<double> Y) {
    add_block(transpose, alpha, A, X, Y);
}

void SCALE_DENSEM(densem& A, double alpha) {
    double* p = A.x.data();
    for (int64_t k = 0; k < A.x.size(); ++k) p[k] *= alpha;
}

void SCALE_HASHM(sparse_hashm& A, double alpha) {
    double* slot = A.entries.data();
    // Only the value is scaled. The row and column stay as they are, so empty slots remain empty
    // and lookups are unaffected.
    for (int64_t s = 0; s < A.capacity; ++s, slot += 3) slot[2] *= alpha;
}

void SCALE_IJA(sparse_ija& A, double alpha) {
    // Runs over the whole value array, not just the positions the row pointers cover; the pattern
    // is untouched.
    for (double& v : A.a) v *= alpha;
}
void SCALE_IJA8(sparse_ija8& A, double alpha) {
    for (double& v : A.a) v *= alpha;
}

}  // namespace quarnel
