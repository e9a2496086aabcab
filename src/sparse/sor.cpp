// Successive over-relaxation for dense, packed, hash-addressed and compressed-row matrices.
#include "sparse/sor.h"

#include <algorithm>

#include "base/console.h"
#include "base/format.h"
#include "base/listout.h"
#include "sparse/entry_table.h"
#include "sparse/hash_functions.h"
#include "sparse/sparsem_options.h"

namespace quarnel {

namespace {

// The settings a solve holds from its first round to its last.
struct sor_settings {
    double omega = static_cast<double>(sparsem_options.relaxation);
    double criterion = static_cast<double>(sparsem_options.conv_criterion);
    int32_t max_rounds = sparsem_options.max_rounds;
};

template <class Count>
void closing_report(Count rounds, double measure) {
    if (sparsem_options.verbosity < 2) return;
    list_write("solutions computed in ", rounds, " rounds of iteration");
    list_write("reached convergence criterion ", measure);
}

// The front ends see the vectors' lengths; the kernels take them on trust.
void check_lengths(const char* routine, int64_t n, const Vec<double>& b, const Vec<double>& x) {
    if (b.size() < n || x.size() < n) {
        stop_with(routine, ": right-hand side or solution shorter than the order", n);
    }
}

void zero_start(Vec<double>& x) {
    if (sparsem_options.zero_start) x.fill(0.0);
}

// Rounds of the dense kernels, which read the diagonal and the row sums in place:
// diag(j) is A(j, j) and row_sum(j) the sum over k of A(j, k) x(k).
template <class Diag, class RowSum>
void dense_rounds(int32_t n, const double* b, double* x, Diag diag, RowSum row_sum) {
    const sor_settings set;
    int32_t t = 0;
    double measure = 0.0;
    for (;;) {
        ++t;
        double change = 0.0, size = 0.0;
        for (int64_t j = 1; j <= n; ++j) {
            const double dj = diag(j);
            if (dj == 0.0) continue;
            const double s = row_sum(j);
            const double xo = x[j - 1];
            const double xn = ((b[j - 1] - s) * set.omega) / dj + xo;
            x[j - 1] = xn;
            change += (xo - xn) * (xo - xn);
            size += xn * xn;
        }
        measure = change / size;
        if (set.criterion > measure || t >= set.max_rounds) break;
    }
    closing_report(t, measure);
}

// Rounds of the sparse kernels. for_row(j, f) calls f(column, value) for every stored entry
// of row j (its diagonal and its upper part); d holds the diagonal. When row j is reached,
// w(j) is b(j) less the lower triangle's terms with this round's values, because every
// updated row k < j has already taken value * x(k) off w at the columns of its entries.
template <class Count, class ForRow>
void sparse_rounds(int32_t n, const double* d, const double* b, double* x, ForRow for_row,
                   bool print_rounds) {
    const sor_settings set;
    Vec<double> w_v(n);
    double* w = w_v.data();
    Count t = 0;
    double measure = 0.0;
    for (;;) {
        ++t;
        std::copy(b, b + n, w);
        double change = 0.0, size = 0.0;
        for (int64_t j = 1; j <= n; ++j) {
            const double dj = d[j - 1];
            if (dj == 0.0) continue;
            double s = 0.0;
            for_row(j, [&](int64_t k, double v) { s += v * x[k - 1]; });
            const double xo = x[j - 1];
            const double xn = ((w[j - 1] - s) * set.omega) / dj + xo;
            x[j - 1] = xn;
            change += (xo - xn) * (xo - xn);
            size += xn * xn;
            for_row(j, [&](int64_t k, double v) { w[k - 1] -= xn * v; });
        }
        measure = change / size;
        if (set.criterion > measure || t >= set.max_rounds) break;
        if (print_rounds) {
            console_line(" round " + fmt_I(t, 6) + "  convergence=" + fmt_G(measure, 12, 4));
        }
    }
    closing_report(t, measure);
}

template <class P>
void ija_kernel(int32_t n, const P* ia, const int32_t* ja, const double* a, const double* b,
                double* x) {
    Vec<double> d(n, 0.0);
    for (int64_t i = 1; i <= n; ++i) {
        for (int64_t p = ia[i - 1]; p < ia[i]; ++p) {
            if (ja[p - 1] == i) d(i) = a[p - 1];
        }
    }
    auto for_row = [&](int64_t j, auto&& f) {
        for (int64_t p = ia[j - 1]; p < ia[j]; ++p) f(ja[p - 1], a[p - 1]);
    };
    sparse_rounds<int32_t>(n, d.data(), b, x, for_row, false);
}

}  // namespace

void SOLVE_DENSEM_WORK(int32_t n, MatRef<const double> a, const Vec<double>& b, Vec<double>& x) {
    const double* p = a.data();
    const int64_t ld = a.ld;
    const double* xp = x.data();
    dense_rounds(
        n, b.data(), x.data(), [&](int64_t j) { return p[(j - 1) * ld + (j - 1)]; },
        [&](int64_t j) {
            double s = 0.0;
            for (int64_t k = 1; k <= n; ++k) s += p[(k - 1) * ld + (j - 1)] * xp[k - 1];
            return s;
        });
}

void SOLVE_DENSE_SYMM_WORK(int32_t n, const Vec<double>& packed, const Vec<double>& b,
                           Vec<double>& x) {
    const double* p = packed.data();
    const double* xp = x.data();
    dense_rounds(
        n, b.data(), x.data(), [&](int64_t j) { return p[symm_packed_index(j, j, n) - 1]; },
        [&](int64_t j) {
            double s = 0.0;
            for (int64_t k = 1; k < j; ++k) s += p[symm_packed_index(k, j, n) - 1] * xp[k - 1];
            const double* row = p + symm_packed_index(j, j, n) - 1;  // A(j, j), A(j, j+1), ...
            for (int64_t k = j; k <= n; ++k) s += row[k - j] * xp[k - 1];
            return s;
        });
}

void SOLVE_SPARSE_HASHM_WORK(int32_t n, MatRef<const double> table, const Vec<double>& b,
                             Vec<double>& x, int64_t filled) {
    // Row starts of an order-0 matrix have nowhere to go: there is nothing to solve.
    if (n < 1) return;
    const double* e = table.data();
    const int64_t ld = table.ld;
    // rs(r): first slot of row r; a row without entries gets the start of the next row.
    Vec<int64_t> rs(static_cast<int64_t>(n) + 1, 0);
    Vec<double> d(n, 0.0);
    rs(1) = 1;
    int64_t p = 1;
    for (int64_t k = 1; k <= filled; ++k) {
        const double* slot = e + (k - 1) * ld;
        const int64_t r = trunc_to_i64(slot[0]);
        if (slot[1] == static_cast<double>(r)) d(r) = slot[2];
        if (r != p) {
            rs(r) = k;
            p = r;
        }
    }
    rs(p + 1) = filled + 1;
    for (int64_t r = p; r >= 2; --r) {
        if (rs(r) == 0) rs(r) = rs(r + 1);
    }
    auto for_row = [&](int64_t j, auto&& f) {
        for (int64_t k = rs(j); k < rs(j + 1); ++k) {
            const double* slot = e + (k - 1) * ld;
            f(trunc_to_i64(slot[1]), slot[2]);
        }
    };
    sparse_rounds<int64_t>(n, d.data(), b.data(), x.data(), for_row, true);
}

void SOLVE_SPARSE_IJA_WORK(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                           const Vec<double>& a, const Vec<double>& b, Vec<double>& x) {
    ija_kernel(n, ia.data(), ja.data(), a.data(), b.data(), x.data());
}

void SOLVE_SPARSE_IJA8_WORK(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                            const Vec<double>& a, const Vec<double>& b, Vec<double>& x) {
    ija_kernel(n, ia.data(), ja.data(), a.data(), b.data(), x.data());
}

void SOLVE_DENSEM(const densem& a, const Vec<double>& b, Vec<double>& x) {
    check_lengths("SOLVE_DENSEM", a.n, b, x);
    zero_start(x);
    SOLVE_DENSEM_WORK(a.n, a.x.ref(), b, x);
}

void SOLVE_DENSE_SYMM(const dense_symm& a, const Vec<double>& b, Vec<double>& x) {
    check_lengths("SOLVE_DENSE_SYMM", a.n, b, x);
    zero_start(x);
    SOLVE_DENSE_SYMM_WORK(a.n, a.x, b, x);
}

void SOLVE_SPARSE_HASHM(sparse_hashm& a, const Vec<double>& b, Vec<double>& x) {
    if (a.storage == 'f') {
        stop_with("SOLVE_SPARSE_HASHM: not yet implemented for full-stored matrix");
    }
    check_lengths("SOLVE_SPARSE_HASHM", a.n, b, x);
    zero_start(x);
    if (a.status == 1) {
        // Row order once: the occupied slots to the front, then sorted by row and column.
        compact_entry_table8(a.entries.ref(), a.capacity, 3, a.filled);
        const Vec<int32_t> keys{1, 2};
        sort_entry_table8(a.entries.ref(), 3, a.capacity, a.filled, 3, keys, 2);
        a.status = 2;
    } else if (a.status != 2) {
        list_write("Unknown status of hash matrix");
    }
    SOLVE_SPARSE_HASHM_WORK(a.n, a.entries.ref(), b, x, a.filled);
}

void SOLVE_SPARSE_IJA(const sparse_ija& a, const Vec<double>& b, Vec<double>& x) {
    check_lengths("SOLVE_SPARSE_IJA", a.n, b, x);
    zero_start(x);
    SOLVE_SPARSE_IJA_WORK(a.n, a.ia, a.ja, a.a, b, x);
}

void SOLVE_SPARSE_IJA8(const sparse_ija8& a, const Vec<double>& b, Vec<double>& x) {
    check_lengths("SOLVE_SPARSE_IJA8", a.n, b, x);
    zero_start(x);
    SOLVE_SPARSE_IJA8_WORK(a.n, a.ia, a.ja, a.a, b, x);
}

}  // namespace quarnel
