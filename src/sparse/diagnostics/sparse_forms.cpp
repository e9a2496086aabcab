// Products, forms, block traces and the forward half-solve on compressed rows: one template over
// the width of the row pointers behind each pair of names.
#include "sparse/diagnostics/sparse_forms.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/listout.h"
#include "base/stop.h"

namespace quarnel {

namespace {

// Computes products, quadratic and bilinear forms, traces and a forward solve from upper-triangle
// compressed rows with 1-based indices. In the products and forms an off-diagonal entry also
// stands for its mirror image, while a diagonal entry counts once. The subset and trace functions
// work on every s-th equation of a range and check the range before they loop. A size mismatch
// prints one line and stops the program, so the code after a check relies on it having passed. The
// exported functions choose the pointer width and forward to the templates.
[[noreturn]] void size_mismatch(const char* operation) {
    list_write(std::string("ERROR: ") + operation + "() size mismatch");
    stop(1);
}

// An absent, zero or negative step becomes 1, so the divisions and remainders by s below are
// valid.
int32_t step_of(std::optional<int32_t> step) { return step && *step >= 2 ? *step : 1; }

// Number of equations first, first+s, ... up to last.
int64_t range_count(int32_t first, int32_t last, int32_t s) {
    // From 2 to 7 with step 3 this is 8 / 3 = 2, for equations 2 and 5. A reversed range gives
    // zero or less, which the callers treat as empty.
    return (int64_t{last} - first + s) / s;
}

// The range must hold whole steps: with s = 3, 1..6 fits and 1..7 does not. So last is the end of
// the final step, not the last equation used, which is 4 for 1..6. A reversed range leaves no
// positive remainder and passes as empty.
bool misfits(int32_t first, int32_t last, int32_t s) { return (int64_t{last} - first + 1) % s > 0; }

template <class P>
Vec<double> matmul(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                   const Vec<double>& x) {
    if (n != x.size()) size_mismatch("kelpo_matmul");
    // The zeros are needed because a row adds to y(j) for later rows before those rows are
    // reached.
    Vec<double> y(n, 0.0);
    for (int32_t i = 1; i <= n; ++i) {
        for (P k = ia(i); k < ia(i + 1); ++k) {
            const int32_t j = ja(k);
            const double v = a(k);
            if (j == i) {
                y(i) += v * x(i);
            } else {
                // One stored entry serves both of its rows. With diagonal 2 and 3, off-diagonal 1
                // and x = (1, 2), row 1 adds 2 to y(1) and 1 to y(2), and the result is (4, 7).
                y(i) += v * x(j);
                y(j) += x(i) * v;
            }
        }
    }
    return y;
}

template <class P>
double quadform(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                const Vec<double>& x) {
    if (n != x.size()) size_mismatch("kelpo_quadform");
    double s = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        for (P k = ia(i); k < ia(i + 1); ++k) {
            const int32_t j = ja(k);
            if (j == i) {
                s += x(i) * x(i) * a(k);
            } else {
                // The factor 2 covers the mirrored entry. With diagonal 2 and 3, off-diagonal 1
                // and x = (1, 2) the terms are 2 + 4 + 12 = 18.
                s += 2.0 * x(i) * a(k) * x(j);
            }
        }
    }
    return s;
}

template <class P>
double bilinear(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                const Vec<double>& x, const Vec<double>& y) {
    if (n != x.size() || n != y.size()) size_mismatch("kelpo_bilinear");
    double s = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        for (P k = ia(i); k < ia(i + 1); ++k) {
            const int32_t j = ja(k);
            const double v = a(k);
            if (j == i) {
                s += v * x(i) * y(i);
            } else {
                // Both orders of the pair are needed because x and y differ; with y equal to x
                // this becomes the doubled term of the quadratic form. For x = (1, 2), y = (3, 1)
                // and an entry of 1 it adds 1 + 6 = 7.
                s += v * (x(i) * y(j) + y(i) * x(j));
            }
        }
    }
    return s;
}

// The kept entries of the strided rows and columns, handed to `add(r, j, v)`.
template <class P, class F>
void for_subset(const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a, int32_t first_row,
                int32_t first_col, int32_t last_col, int32_t s, int64_t rows, F add) {
    for (int64_t t = 0; t < rows; ++t) {
        // The product t * s is formed in 64 bits and narrowed only after the sum, which stays
        // within the row range the callers checked.
        const auto r = static_cast<int32_t>(first_row + t * s);
        for (P k = ia(r); k < ia(r + 1); ++k) {
            const int32_t j = ja(k);
            // The range tests come first, so the remainder is taken of a difference that is not
            // negative. With first_col = 2, last_col = 7 and s = 3, columns 2 and 5 are kept.
            if (j < first_col || j > last_col || (j - first_col) % s != 0) continue;
            add(r, j, a(k));
        }
    }
}

template <class P>
double quadform_subset(const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                       const Vec<double>& x, int32_t first_row, int32_t first_col, int32_t last_row,
                       int32_t last_col, std::optional<int32_t> step) {
    const int32_t s = step_of(step);
    if (misfits(first_row, last_row, s)) size_mismatch("kelpo_quadform_subset");
    const int64_t rows = range_count(first_row, last_row, s);
    // An empty row range returns before the length of x is looked at, so a short or empty x is
    // accepted then.
    if (rows <= 0) return 0.0;
    // x is indexed by equation number: it must reach the last row and the last column.
    if (x.size() < std::max(last_row, last_col)) size_mismatch("kelpo_quadform_subset");
    double sum = 0.0;
    for_subset(ia, ja, a, first_row, first_col, last_col, s, rows,
               [&](int32_t r, int32_t j, double v) {
                   if (j == r) {
                       sum += x(r) * x(r) * v;
                   } else {
                       // The doubling applies even when the mirrored place lies outside the chosen
                       // rows and columns. For row 1 and column 3 with x(1) = 1, x(3) = 2 and an
                       // entry of 4, the term is 16.
                       sum += 2.0 * x(r) * v * x(j);
                   }
               });
    return sum;
}

template <class P>
double bilinear_subset(const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                       const Vec<double>& x, const Vec<double>& y, int32_t first_row,
                       int32_t first_col, int32_t last_row, int32_t last_col,
                       std::optional<int32_t> step) {
    const int32_t s = step_of(step);
    // Rows and columns are tested separately, since the two ranges may start at different
    // equations and have different lengths.
    if (misfits(first_row, last_row, s) || misfits(first_col, last_col, s))
        size_mismatch("kelpo_bilinear_subset");
    const int64_t rows = range_count(first_row, last_row, s);
    if (rows <= 0) return 0.0;
    // Both vectors are read at row and column equations, so both must reach either range's end.
    const int64_t need = std::max(last_row, last_col);
    if (x.size() < need || y.size() < need) size_mismatch("kelpo_bilinear_subset");
    double sum = 0.0;
    for_subset(ia, ja, a, first_row, first_col, last_col, s, rows,
               [&](int32_t r, int32_t j, double v) {
                   if (j == r) {
                       sum += x(r) * y(r) * v;
                   } else {
                       // As in the full bilinear form, the entry also stands for its mirror image,
                       // so x and y are both read at r and at j.
                       sum += (x(r) * y(j) + y(r) * x(j)) * v;
                   }
               });
    return sum;
}

// C(p, q): the first entry of row p with column q, 0 when none.
template <class P>
double lookup(const Vec<P>& ic, const Vec<int32_t>& jc, const Vec<double>& c, int32_t p,
              int32_t q) {
    // The indices are used as given, so the caller must ask for an upper-triangle place. Where the
    // products and forms add up repeated entries, this takes the first one only.
    for (P k = ic(p); k < ic(p + 1); ++k)
        if (jc(k) == q) return c(k);
    return 0.0;
}

template <class P>
double trace_ac(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                const Vec<P>& ic, const Vec<int32_t>& jc, const Vec<double>& c, int32_t first_row,
                int32_t first_col, int32_t last_row, int32_t last_col,
                std::optional<int32_t> step) {
    const int32_t s = step_of(step);
    // Both ranges must cover exactly n steps. With n = 3, s = 2 and first_row = 1, last_row must
    // be 6, and rows 1, 3 and 5 of the second matrix are used.
    const int64_t span = int64_t{n} * s;
    if (int64_t{last_row} - first_row + 1 != span || int64_t{last_col} - first_col + 1 != span)
        size_mismatch("kelpo_trace_ac");
    if (n < 1) return 0.0;
    // R and K turn an index of the first matrix, 1..n, into a row and a column equation of the
    // second. The span check above keeps the results within last_row and last_col.
    auto R = [&](int32_t i) { return first_row + (i - 1) * s; };
    auto K = [&](int32_t i) { return first_col + (i - 1) * s; };
    double sum = 0.0;
    for (int32_t i = 1; i <= n; ++i) {
        for (P k = ia(i); k < ia(i + 1); ++k) {
            const int32_t j = ja(k);
            const double v = a(k);
            const double t1 = K(j) >= R(i) ? lookup(ic, jc, c, R(i), K(j)) : 0.0;
            sum += t1 * v;
            // An off-diagonal entry also stands for (j, i), which needs its own lookup because R
            // and K may start at different equations; a diagonal entry must not be added twice.
            // The places are ordered because only the upper triangle is searched: with both ranges
            // starting at 1 and s = 1, entry (1, 2) gives p = 2, q = 1 and is looked up in row 1,
            // column 2.
            if (j != i) {
                const int32_t p = R(j);
                const int32_t q = K(i);
                sum += v * lookup(ic, jc, c, std::min(p, q), std::max(p, q));
            }
        }
    }
    return sum;
}

template <class P>
double trace_ac_diag(const Vec<P>& ic, const Vec<int32_t>& jc, const Vec<double>& c, int32_t first,
                     int32_t last, std::optional<int32_t> step) {
    const int32_t s = step_of(step);
    if (misfits(first, last, s)) size_mismatch("kelpo_trace_ac");
    // For first = 2, last = 7 and step 3 the count is 2, and the sum is that of diagonal elements
    // 2 and 5. A reversed range runs no turns and returns 0.0.
    const int64_t count = range_count(first, last, s);
    double sum = 0.0;
    for (int64_t t = 0; t < count; ++t) {
        const auto r = static_cast<int32_t>(first + t * s);
        // The diagonal is found by its column, so it need not be the first entry of its row, and a
        // missing one adds 0.0.
        sum += lookup(ic, jc, c, r, r);
    }
    return sum;
}

template <class P>
void forward_solve(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                   Vec<double>& x, bool ldl) {
    // Solves in place with the transposed upper factor. When row i is reached, the earlier rows
    // have already subtracted their shares, so x(i) needs only its scaling. This requires the
    // off-diagonal columns of a row to be greater than i; a smaller one would change a finished
    // value.
    for (int32_t i = 1; i <= n; ++i) {
        const double v = x(i);
        // A zero has nothing to pass on, so its row is not read at all. A NaN does not equal zero
        // and goes on into later rows.
        if (v == 0.0) continue;
        // The diagonal must be the first entry of the row; the update loops start one position
        // later for the same reason.
        const double d = a(ia(i));
        // A zero pivot sets the unknown to 0 and passes nothing on, so a singular factor goes
        // through without a division by zero.
        if (d == 0.0) {
            x(i) = 0.0;
            continue;
        }
        if (ldl) {
            // The off-diagonals belong to a factor with unit diagonal, so the updates take the
            // unscaled v and only the stored result is divided by the root of d. With d = 4, an
            // off-diagonal of 0.5 and x = (4, 4), x(1) becomes 2 and x(2) drops by 0.5 * 4 to 2. A
            // negative d gives a NaN.
            x(i) = v / std::sqrt(d);
            for (P k = ia(i) + 1; k < ia(i + 1); ++k) x(ja(k)) = x(ja(k)) - a(k) * v;
        } else {
            // Here the diagonal is part of the factor, so the division must come before the
            // updates, which read the new x(i). With diagonal 2, off-diagonal 1 and x = (4, 4),
            // x(1) becomes 2 and x(2) drops to 2 before its own division.
            x(i) = v / d;
            for (P k = ia(i) + 1; k < ia(i + 1); ++k) x(ja(k)) = x(ja(k)) - a(k) * x(i);
        }
    }
}

}  // namespace

Vec<double> kelpo_matmul(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<double>& a, const Vec<double>& x) {
    return matmul(n, ia, ja, a, x);
}
Vec<double> kelpo_matmul_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, const Vec<double>& x) {
    return matmul(n, ia, ja, a, x);
}
double kelpo_quadform(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                      const Vec<double>& a, const Vec<double>& x) {
    return quadform(n, ia, ja, a, x);
}
double kelpo_quadform_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, const Vec<double>& x) {
    return quadform(n, ia, ja, a, x);
}
double kelpo_bilinear(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                      const Vec<double>& a, const Vec<double>& x, const Vec<double>& y) {
    return bilinear(n, ia, ja, a, x, y);
}
double kelpo_bilinear_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, const Vec<double>& x, const Vec<double>& y) {
    return bilinear(n, ia, ja, a, x, y);
}
// The unnamed size is not used; the row range alone decides which pointers are read, so it must
// lie within ia.
double kelpo_quadform_subset(int32_t, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, const Vec<double>& x, int32_t first_row,
                             int32_t first_col, int32_t last_row, int32_t last_col,
                             std::optional<int32_t> step) {
    return quadform_subset(ia, ja, a, x, first_row, first_col, last_row, last_col, step);
}
double kelpo_quadform_subset_ia8(int32_t, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                 const Vec<double>& a, const Vec<double>& x, int32_t first_row,
                                 int32_t first_col, int32_t last_row, int32_t last_col,
                                 std::optional<int32_t> step) {
    return quadform_subset(ia, ja, a, x, first_row, first_col, last_row, last_col, step);
}
double kelpo_bilinear_subset(int32_t, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, const Vec<double>& x, const Vec<double>& y,
                             int32_t first_row, int32_t first_col, int32_t last_row,
                             int32_t last_col, std::optional<int32_t> step) {
    return bilinear_subset(ia, ja, a, x, y, first_row, first_col, last_row, last_col, step);
}
double kelpo_bilinear_subset_ia8(int32_t, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                 const Vec<double>& a, const Vec<double>& x, const Vec<double>& y,
                                 int32_t first_row, int32_t first_col, int32_t last_row,
                                 int32_t last_col, std::optional<int32_t> step) {
    return bilinear_subset(ia, ja, a, x, y, first_row, first_col, last_row, last_col, step);
}
double kelpo_trace_ac(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                      const Vec<double>& a, int32_t, const Vec<int32_t>& ic, const Vec<int32_t>& jc,
                      const Vec<double>& c, int32_t first_row, int32_t first_col, int32_t last_row,
                      int32_t last_col, std::optional<int32_t> step) {
    return trace_ac(n, ia, ja, a, ic, jc, c, first_row, first_col, last_row, last_col, step);
}
// Both matrices share one pointer width, because the template has a single type for ia and ic.
double kelpo_trace_ac_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                          const Vec<double>& a, int32_t, const Vec<int64_t>& ic,
                          const Vec<int32_t>& jc, const Vec<double>& c, int32_t first_row,
                          int32_t first_col, int32_t last_row, int32_t last_col,
                          std::optional<int32_t> step) {
    return trace_ac(n, ia, ja, a, ic, jc, c, first_row, first_col, last_row, last_col, step);
}
double kelpo_trace_ac_diag(int32_t, const Vec<int32_t>& ic, const Vec<int32_t>& jc,
                           const Vec<double>& c, int32_t first, int32_t last,
                           std::optional<int32_t> step) {
    return trace_ac_diag(ic, jc, c, first, last, step);
}
double kelpo_trace_ac_diag_ia8(int32_t, const Vec<int64_t>& ic, const Vec<int32_t>& jc,
                               const Vec<double>& c, int32_t first, int32_t last,
                               std::optional<int32_t> step) {
    return trace_ac_diag(ic, jc, c, first, last, step);
}
// The right-hand side goes in through x and is overwritten by the solution; ldl must match how the
// factor in a was stored.
void kelpo_forward_solve(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                         const Vec<double>& a, Vec<double>& x, bool ldl) {
    forward_solve(n, ia, ja, a, x, ldl);
}
void kelpo_forward_solve_ia8(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                             const Vec<double>& a, Vec<double>& x, bool ldl) {
    forward_solve(n, ia, ja, a, x, ldl);
}

}  // namespace quarnel
