// Colleau's passes, the products with A and the columns of A.
#include "pedigree/colleau.h"

#include <algorithm>
#include <vector>

namespace quarnel {

namespace {

// Multiplies vectors by the relationship matrix A, or extracts its columns, without forming A. A
// backward pass from the last row to the first hands half of each value to the parents, then a
// forward pass from the first row on scales each value and adds half of each parent's result. Both
// kernels are templates on which parent codes count; the public routines differ in how they fill
// the work vector, how many interleaved vectors they carry, and whether Gamma is applied to the
// metafounder entries between the passes.
template <parent_codes C>
inline bool admitted(int32_t p, int64_t n) {
    if constexpr (C == parent_codes::animals) {
        return p >= 1 && p <= n;
    } else {
        return p != 0;
    }
}

// What a backward row adds to its own value before passing halves on.
enum class row_add { vector, constant, skip_zero };

// Rows run downwards so that all progeny have added their halves to a row before it passes its own
// total on. With x = (1, 1, 1) and animal 3 out of 1 and 2, row 3 gives 0.5 to each parent and w
// ends as (1.5, 1.5, 1).
template <parent_codes C>
void backward(const pedigree_view& ped, int64_t lo, int64_t hi, row_add mode, const double* x,
              double c, double* w, const colleau_layout& lay) {
    const int64_t W = lay.width;
    const int64_t o = lay.offset;
    double* w1 = w - 1;  // w1[p] is position p
    // A null x stays null, as it is not read outside the vector mode.
    const double* x1 = x ? x - 1 : nullptr;
    for (int64_t i = hi; i >= lo; --i) {
        if (ped.pos(i) < 1) continue;
        // A row's own place comes from pos, while a parent code is itself a position; rows with
        // pos below 1 take no part.
        const int64_t base = (ped.pos(i) - 1 + o) * W;
        const int32_t s = ped.sire(i);
        const int32_t d = ped.dam(i);
        // The value -1 stands for a parent that is not admitted; its half is dropped.
        const int64_t bs = admitted<C>(s, ped.n) ? (s - 1 + o) * W : -1;
        const int64_t bd = admitted<C>(d, ped.n) ? (d - 1 + o) * W : -1;
        for (int64_t l = 1; l <= W; ++l) {
            const int64_t p = base + l;
            if (mode == row_add::vector) {
                w1[p] += x1[p];
            } else if (mode == row_add::constant) {
                w1[p] += c;
            } else if (w1[p] == 0.0) {
                continue;
            }
            // Read after the row's own addition, so the parents get half of the full total. If
            // sire and dam are the same animal, it receives both halves.
            const double v = w1[p];
            if (bs >= 0) w1[bs + l] += v / 2;
            if (bd >= 0) w1[bd + l] += v / 2;
        }
    }
}

template <parent_codes C>
void forward(const pedigree_view& ped, const double* F, const double* D, forward_sum form,
             const double* w, double* y, const colleau_layout& lay) {
    const int64_t W = lay.width;
    const int64_t o = lay.offset;
    const double* w1 = w - 1;
    double* y1 = y - 1;
    for (int64_t i = 1; i <= ped.n; ++i) {
        if (ped.pos(i) < 1) continue;
        const int64_t base = (ped.pos(i) - 1 + o) * W;
        const int32_t s = ped.sire(i);
        const int32_t d = ped.dam(i);
        const bool ks = admitted<C>(s, ped.n);
        const bool kd = admitted<C>(d, ped.n);
        double c;
        if (D) {
            c = D[i - 1];
        } else {
            const int k = 2 + !ks + !kd;
            // F is read even at codes that are not admitted, so it must cover them. With F = 0
            // throughout, two known parents give 0.5, one gives 0.75 and none gives 1.
            c = (k - F[s] - F[d]) / 4;
        }
        const int64_t bs = (s - 1 + o) * W;
        const int64_t bd = (d - 1 + o) * W;
        for (int64_t l = 1; l <= W; ++l) {
            const int64_t p = base + l;
            // The two forms are equal in exact arithmetic but may differ in the last bits, so
            // changing the form can change results slightly.
            if (form == forward_sum::half_of_sum) {
                double sum = 0.0;
                if (ks) sum += y1[bs + l];
                if (kd) sum += y1[bd + l];
                y1[p] = sum / 2 + c * w1[p];
            } else {
                double v = c * w1[p];
                if (ks) v += 0.5 * y1[bs + l];
                if (kd) v += 0.5 * y1[bd + l];
                y1[p] = v;
            }
        }
    }
}

// w(n+1..n+m) := Gamma w(n+1..n+m) for the values at wmf[0], wmf[stride], ...
void gamma_step(const Mat<double>& Gamma, double* wmf, int64_t stride, std::vector<double>& t) {
    const int64_t m = Gamma.rows();
    // The product is built apart because every column of Gamma needs the old values; writing into
    // wmf at once would spoil the later terms. The assign also clears what an earlier call left in
    // t.
    t.assign(static_cast<size_t>(m), 0.0);
    for (int64_t j = 1; j <= m; ++j) {
        const double wj = wmf[(j - 1) * stride];
        const double* g = Gamma.col(j);
        for (int64_t i = 0; i < m; ++i) t[i] += g[i] * wj;
    }
    for (int64_t j = 0; j < m; ++j) wmf[j * stride] = t[j];
}

// Gets column s as A times a unit vector. For animal 3 out of unrelated 1 and 2, the backward pass
// leaves w = (0.5, 0.5, 1), and D = (1, 1, 0.5) turns it into y = (0.5, 0.5, 1).
template <parent_codes C>
void column(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s, Vec<double>& y,
            Vec<double>& w, int32_t m, const Mat<double>& Gamma) {
    const pedigree_view v = view_of(ped, n);
    std::fill(w.data(), w.data() + n + m, 0.0);
    // A metafounder has no row in the backward pass, so its 1 is set directly and goes straight to
    // the Gamma step.
    if (s > n) {
        w(s) = 1.0;
    } else {
        // The constant puts the 1 on row s alone; the next call carries the halves on to lower
        // rows and passes over those still at zero, which are not ancestors.
        backward<C>(v, s, s, row_add::constant, nullptr, 1.0, w.data(), {});
        backward<C>(v, 1, s - 1, row_add::skip_zero, nullptr, 0.0, w.data(), {});
    }
    if (m > 0) {
        std::vector<double> t;
        gamma_step(Gamma, w.data() + n, 1, t);
        // These entries of y must be in place before the forward pass, which reads them as parents
        // but computes only rows 1..n.
        for (int32_t j = 1; j <= m; ++j) y(n + j) = w(n + j);
    }
    forward<C>(v, nullptr, D.data(), forward_sum::half_of_sum, w.data(), y.data(), {});
}

}  // namespace

void colleau_backward_sweep(const pedigree_view& ped, parent_codes codes, int64_t lo, int64_t hi,
                            const double* x, double* w, const colleau_layout& lay) {
    // Without x, the caller must have put the starting values into w.
    const row_add mode = x ? row_add::vector : row_add::skip_zero;
    if (codes == parent_codes::animals) {
        backward<parent_codes::animals>(ped, lo, hi, mode, x, 0.0, w, lay);
    } else {
        backward<parent_codes::nonzero>(ped, lo, hi, mode, x, 0.0, w, lay);
    }
}

void colleau_forward_sweep(const pedigree_view& ped, parent_codes codes, const double* F,
                           const double* D, forward_sum form, const double* w, double* y,
                           const colleau_layout& lay) {
    // When D is given it takes precedence and F is not read.
    if (codes == parent_codes::animals) {
        forward<parent_codes::animals>(ped, F, D, form, w, y, lay);
    } else {
        forward<parent_codes::nonzero>(ped, F, D, form, w, y, lay);
    }
}

void colleau_a_times_x(int32_t n, MatRef<const int32_t> ped, std::span<const double> F,
                       Vec<double>& y, const Vec<double>& x, Vec<double>& w) {
    // Nothing is written for an empty pedigree; y and w stay as they were.
    if (n <= 0) return;
    const pedigree_view v = view_of(ped, n);
    std::fill(w.data(), w.data() + n, 0.0);
    backward<parent_codes::animals>(v, 1, n, row_add::vector, x.data(), 0.0, w.data(), {});
    forward<parent_codes::animals>(v, F.data(), nullptr, forward_sum::half_of_sum, w.data(),
                                   y.data(), {});
}

void colleau_a_times_x_mf(int32_t n, MatRef<const int32_t> ped, std::span<const double> F,
                          Vec<double>& y, const Vec<double>& x, Vec<double>& w,
                          const Mat<double>& Gamma) {
    const int32_t m = static_cast<int32_t>(Gamma.rows());
    // A negative n counts as 0, so that the metafounder entries still start at position 1.
    const int32_t nn = std::max(n, 0);
    const pedigree_view v = view_of(ped, nn);
    std::fill(w.data(), w.data() + nn + m, 0.0);
    // The backward pass adds x on animal rows only, so the metafounders' own x goes in first and
    // the halves from their progeny add up on top of it.
    for (int32_t j = 1; j <= m; ++j) w(nn + j) += x(nn + j);
    backward<parent_codes::nonzero>(v, 1, nn, row_add::vector, x.data(), 0.0, w.data(), {});
    if (m > 0) {
        std::vector<double> t;
        gamma_step(Gamma, w.data() + nn, 1, t);
        // Metafounders are scaled like animals without known parents.
        const double factor = (4 - F[0] - F[0]) / 4;
        // With F[0] = 0 the factor is 1. As in the column routine, these values have to precede
        // the forward pass.
        for (int32_t j = 1; j <= m; ++j) y(nn + j) = w(nn + j) * factor;
    }
    forward<parent_codes::nonzero>(v, F.data(), nullptr, forward_sum::half_of_sum, w.data(),
                                   y.data(), {});
}

void colleau_a_times_block_mf(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D,
                              int32_t nv, Mat<double>& Y, const Mat<double>& X, Mat<double>& W,
                              const Mat<double>& Gamma) {
    if (nv <= 0) return;
    const int32_t m = static_cast<int32_t>(Gamma.rows());
    const int32_t nn = std::max(n, 0);
    const pedigree_view v = view_of(ped, nn);
    const colleau_layout lay{nv, 0};
    // The product is taken in 64 bits: 3000 vectors over 1000000 positions already exceed the
    // 32-bit range.
    std::fill(W.data(), W.data() + int64_t{nv} * (nn + m), 0.0);
    for (int32_t j = m; j >= 1; --j) {
        for (int32_t k = 1; k <= nv; ++k) W(k, nn + j) += X(k, nn + j);
    }
    backward<parent_codes::nonzero>(v, 1, nn, row_add::vector, X.data(), 0.0, W.data(), lay);
    if (m > 0) {
        std::vector<double> t;
        // Vector k has its metafounder values nv apart, so Gamma is applied to one vector at a
        // time with that stride.
        for (int32_t k = 1; k <= nv; ++k) gamma_step(Gamma, &W(k, nn + 1), nv, t);
        for (int32_t j = 1; j <= m; ++j) {
            for (int32_t k = 1; k <= nv; ++k) Y(k, nn + j) = W(k, nn + j);
        }
    }
    forward<parent_codes::nonzero>(v, nullptr, D.data(), forward_sum::half_of_sum, W.data(),
                                   Y.data(), lay);
}

void colleau_a_column(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s,
                      Vec<double>& y, Vec<double>& w, int32_t m, const Mat<double>& Gamma) {
    // Parent codes above n are not admitted here, so they count as unknown in both passes.
    column<parent_codes::animals>(n, ped, D, s, y, w, m, Gamma);
}

void colleau_a_column_mf(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s,
                         Vec<double>& y, Vec<double>& w, int32_t m, const Mat<double>& Gamma) {
    column<parent_codes::nonzero>(n, ped, D, s, y, w, m, Gamma);
}

void colleau_a_column_2(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t s,
                        Vec<double>& y, Vec<double>& w, int32_t m, const Mat<double>& Gamma) {
    column<parent_codes::nonzero>(n, ped, D, s, y, w, m, Gamma);
}

void colleau_a_columns_mf(int32_t n, MatRef<const int32_t> ped, const Vec<double>& D, int32_t nv,
                          const Vec<int32_t>& list, Mat<double>& Y, Mat<double>& W,
                          const Mat<double>& Gamma) {
    if (nv <= 0) return;
    const int32_t m = static_cast<int32_t>(Gamma.rows());
    const int32_t nn = std::max(n, 0);
    const pedigree_view v = view_of(ped, nn);
    std::fill(W.data(), W.data() + int64_t{nv} * (nn + m), 0.0);
    // Columns that start at an animal, chained by start: first[a] is the latest k, next[k] the
    // one before. All rows then pass together below the highest start, their values contiguous;
    // rows not yet started hold zeros, which pass on unchanged.
    std::vector<int32_t> first(static_cast<size_t>(nn) + 1, 0), next(static_cast<size_t>(nv) + 1);
    int32_t top = 0;
    for (int32_t k = 1; k <= nv; ++k) {
        const int32_t a = list(k);
        if (a > nn) {
            // A metafounder start has no row in the loop below, so it is not chained.
            W(k, a) = 1.0;
        } else {
            // For list = (5, 2, 5), first[5] is 3, next[3] is 1 and next[1] is 0, so a repeated
            // animal simply starts several columns.
            next[k] = first[a];
            first[a] = k;
            top = std::max(top, a);
        }
    }
    double* w1 = W.data() - 1;
    // Rows above the highest start hold only zeros and need no visit.
    for (int32_t i = top; i >= 1; --i) {
        // The ones must enter before the row hands on its halves, or the ancestors of the starting
        // animal would get nothing.
        for (int32_t k = first[i]; k != 0; k = next[k]) W(k, i) += 1.0;
        const int64_t base = int64_t{i - 1} * nv;
        const int32_t s = v.sire(i);
        const int32_t d = v.dam(i);
        for (int32_t l = 1; l <= nv; ++l) {
            const double h = w1[base + l] / 2;
            // The index is widened before the multiplication, as it can pass the 32-bit range in
            // large blocks.
            if (s != 0) w1[int64_t{s - 1} * nv + l] += h;
            if (d != 0) w1[int64_t{d - 1} * nv + l] += h;
        }
    }
    if (m > 0) {
        std::vector<double> t;
        for (int32_t k = 1; k <= nv; ++k) gamma_step(Gamma, &W(k, nn + 1), nv, t);
        for (int32_t j = 1; j <= m; ++j) {
            for (int32_t k = 1; k <= nv; ++k) Y(k, nn + j) = W(k, nn + j);
        }
    }
    forward<parent_codes::nonzero>(v, nullptr, D.data(), forward_sum::half_of_sum, W.data(),
                                   Y.data(), {nv, 0});
}

namespace {

// The kernel does not clear w, so calls on successive ranges carry the same totals on, provided
// that higher rows go first.
template <parent_codes C>
void kernel(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi, row_add mode, double c,
            Vec<double>& w) {
    if (hi < lo) return;
    pedigree_view v = view_of(ped, ped.ncol);
    v.n = n;  // the admitted codes; the rows are lo..hi
    backward<C>(v, lo, hi, mode, nullptr, c, w.data(), {});
}

}  // namespace

// An add with c = 1 on row s, then a pass over rows 1..s-1, on a cleared w gives the backward part
// of column s.
void colleau_backward_add(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi, double c,
                          Vec<double>& w) {
    kernel<parent_codes::animals>(n, ped, lo, hi, row_add::constant, c, w);
}
void colleau_backward_pass(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi,
                           Vec<double>& w) {
    kernel<parent_codes::animals>(n, ped, lo, hi, row_add::skip_zero, 0.0, w);
}
// No upper bound is applied to parent codes here, so w must reach the largest code in the rows.
void colleau_backward_add_mf(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi, double c,
                             Vec<double>& w) {
    kernel<parent_codes::nonzero>(n, ped, lo, hi, row_add::constant, c, w);
}
void colleau_backward_pass_mf(int32_t n, MatRef<const int32_t> ped, int32_t lo, int32_t hi,
                              Vec<double>& w) {
    kernel<parent_codes::nonzero>(n, ped, lo, hi, row_add::skip_zero, 0.0, w);
}

}  // namespace quarnel
