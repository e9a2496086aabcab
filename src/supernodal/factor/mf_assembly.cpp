// Relative-index searches, assembly keys, packed copies, the extend-add family and its sorted
// form, update scatter and supernode shapes.
#include "supernodal/factor/mf_assembly.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "base/stop.h"
#include "supernodal/factor/factor_blas.h"

namespace quarnel {

namespace {

// Does not return, so the searches that call it may use their index after the check without
// another branch.
[[noreturn]] void missing_row(const char* routine) {
    console_line(std::string("ERROR: ") + routine + "() ridx is not determined.");
    stop();
}

// 0-based packed position of (r, c), r >= c, in a lower triangle of order n (1-based r, c).
inline int64_t packed_at(int64_t r, int64_t c, int64_t n) {
    // Columns before c hold n, n-1, ... entries, and the product of the two factors is even, so
    // the halving is exact. With n = 4, entry (3, 2) gives 1 * 6 / 2 + 2 = 5: column 1 takes 0 to
    // 3, (2, 2) takes 4.
    return (c - 1) * (2 * n - c) / 2 + r - 1;
}

// The three-block extend-add with entry (k, i) of the source at src(k, i) and F22 entry (r, c)
// (1-based within F22) at f22(r, c). split: blocks by ranges of R, else a test per entry.
template <class Src, class F22>
void three_block_add(int32_t a, int32_t b, double* F11, double* F21, int32_t m, const int32_t* R,
                     bool split, Src&& src, F22&& f22) {
    // Widened to 64 bits so that the column offsets into the blocks are not formed in 32-bit
    // arithmetic.
    const int64_t sa = a, sb = b;
    // R must ascend: k >= i then gives r >= c, so c > a alone proves that both indices lie in F22,
    // and no store lands above the diagonal.
    auto put = [&](int64_t k, int64_t i) {
        const int64_t c = R[i - 1], r = R[k - 1];
        double& v = src(k, i);
        if (c > sa) {
            f22(r - sa, c - sa) += v;
        } else if (r > sa) {
            F21[(c - 1) * sb + (r - sa - 1)] += v;
        } else {
            F11[(c - 1) * sa + (r - 1)] += v;
        }
        // The source is cleared as it is read, so the storage of a consumed update is left at zero
        // over its lower triangle.
        v = 0.0;
    };
    // Both ways store the same sums; the split form trades the test per entry for one scan of R.
    if (!split) {
        for (int64_t i = 1; i <= m; ++i) {
            for (int64_t k = i; k <= m; ++k) put(k, i);
        }
        return;
    }
    // z is the number of leading indices within the first a. With a = 3 and R = {1, 3, 5, 6}, z =
    // 2: source columns 1 and 2 feed F11 rows 1 and 3 and F21 rows 2 and 3, and columns 3 and 4
    // feed F22 at (2, 2), (3, 2) and (3, 3).
    int64_t z = 0;
    while (z < m && R[z] <= a) ++z;
    for (int64_t i = 1; i <= z; ++i) {
        const int64_t c = R[i - 1];
        for (int64_t k = i; k <= z; ++k) {
            double& v = src(k, i);
            F11[(c - 1) * sa + (R[k - 1] - 1)] += v;
            v = 0.0;
        }
        for (int64_t k = z + 1; k <= m; ++k) {
            double& v = src(k, i);
            F21[(c - 1) * sb + (R[k - 1] - sa - 1)] += v;
            v = 0.0;
        }
    }
    // From column z + 1 on, the rows k >= i are past z as well, so the whole remaining triangle
    // belongs to F22.
    for (int64_t i = z + 1; i <= m; ++i) {
        for (int64_t k = i; k <= m; ++k) {
            double& v = src(k, i);
            f22(R[k - 1] - sa, R[i - 1] - sa) += v;
            v = 0.0;
        }
    }
}

// The accessors capture pointer and sizes by value and return a reference, so one loop body can
// both add through them and clear through them.
auto packed_src(double* S, int64_t m) {
    return [=](int64_t k, int64_t i) -> double& { return S[packed_at(k, i, m)]; };
}
// Column-major with leading dimension ld and 1-based (r, c); it also serves as a source accessor,
// with ld the order m of the update.
auto full_f22(double* F22, int64_t ld) {
    return [=](int64_t r, int64_t c) -> double& { return F22[(c - 1) * ld + (r - 1)]; };
}
auto panel_at(double* X, int64_t np, int64_t P) {
    return [=](int64_t r, int64_t c) -> double& { return X[panel_offset(r, c, np, P)]; };
}

// Single-target add: entry (k, i) of the source to at(R(k), R(i)).
template <class Src, class At>
void single_add(int32_t m, const int32_t* R, Src&& src, At&& at) {
    // Visits the lower triangle of the source. R must ascend so that R(k) >= R(i), since
    // packed-by-column and panel targets have a place just for r >= c.
    for (int64_t i = 1; i <= m; ++i) {
        for (int64_t k = i; k <= m; ++k) {
            double& v = src(k, i);
            at(R[k - 1], R[i - 1]) += v;
            v = 0.0;
        }
    }
}

// Walks the records of `owner` from the top down, calling add(n, indices, values) for each.
template <class Add>
void pop_records(int64_t& top, const mf_record* records, const int32_t* istack, double* vstack,
                 int64_t owner, Add&& add) {
    // Records are counted from 1, so k = 0 means an empty stack. The walk ends at the first record
    // of another owner, which is why all records of one owner must lie together at the top.
    int64_t k = top;
    while (k > 0 && records[k].parent == owner) {
        const mf_record& q = records[k];
        // i0, i1 and v0 are 1-based and i1 is inclusive: i0 = 5 and i1 = 7 give 3 indices starting
        // at istack + 4.
        add(static_cast<int32_t>(q.i1 - q.i0 + 1), istack + (q.i0 - 1), vstack + (q.v0 - 1));
        --k;
    }
    // Popping just lowers top; if no record matches, it keeps its value.
    top = k;
}

}  // namespace

// Gives each row its 1-based position in prows by a linear search from the start, so neither list
// needs to be sorted. The cost is up to n * m comparisons, and a row absent from prows stops the
// run.
void set_relative_indices(int32_t n, const int32_t* rows, int32_t m, const int32_t* prows,
                          int32_t* rel) {
    // With an empty parent list, rel is left as it was and no row counts as missing.
    if (m < 1) return;
    for (int32_t i = 0; i < n; ++i) {
        int32_t j = 0;
        while (j < m && prows[j] != rows[i]) ++j;
        if (j == m) missing_row("set_relative_indices");
        rel[i] = j + 1;
    }
}

// Positions count the parent's own columns f .. f + nc - 1 first, then its m rows below. With f =
// 10 and nc = 4, row 12 gets 3, and a row found at prows[1] gets 4 + 1 + 1 = 6.
void set_relative_indices1(int32_t n, const int32_t* rows, int32_t f, int32_t nc, int32_t m,
                           const int32_t* prows, int32_t* rel) {
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = rows[i];
        if (v >= f && v <= f + nc - 1) {
            rel[i] = v - f + 1;
            continue;
        }
        // With no rows below there is nothing to search, and rel[i] keeps its earlier value.
        if (m < 1) continue;
        int32_t j = 0;
        while (j < m && prows[j] != v) ++j;
        if (j == m) missing_row("set_relative_indices1");
        rel[i] = nc + j + 1;
    }
}

// Writes m(m + 1) / 2 keys column by column, the order in which a packed update of order m holds
// its values, so key k belongs to value k.
void mf_packed_keys(int32_t m, int32_t nf, const int32_t* V, int32_t* K) {
    int64_t k = 0;
    for (int32_t i = 0; i < m; ++i) {
        const int64_t vi = V[i];
        for (int32_t j = i; j < m; ++j) {
            K[k++] = static_cast<int32_t>((vi - 1) * (2 * int64_t{nf} - vi + 2) / 2 + V[j]);
        }
    }
}

// A key is the 1-based packed position in a front of order nf, negated when both indices lie
// within the first a. With nf = 4 and a = 2, (1, 1), (2, 1), (2, 2) give -1, -2, -5 and (3, 1)
// gives 3. An ascending sort thus puts F11 first, from its last entry back, as mf_sum_sorted_pairs
// walks it.
void mf_signed_packed_keys(int32_t m, int32_t nf, int32_t a, const int32_t* V, int32_t* K) {
    int64_t k = 0;
    for (int32_t i = 0; i < m; ++i) {
        const int64_t vi = V[i];
        for (int32_t j = i; j < m; ++j) {
            // The product is formed in 64 bits but the key is stored in 32, so the packed size of
            // the front must fit an int32_t.
            const int32_t key = static_cast<int32_t>((vi - 1) * (2 * int64_t{nf} - vi) / 2 + V[j]);
            K[k++] = vi <= a && V[j] <= a ? -key : key;
        }
    }
}

// Pairs come out as (row, column), 1-based, in packed order; p = q = 1 gives 1 1, 2 1, 2 2. IJ
// needs room for n(n + 1) integers, n = p + q.
void mf_list_lower_pairs(int32_t p, int32_t q, int32_t* IJ) {
    const int32_t n = p + q;
    int64_t k = 0;
    for (int32_t c = 1; c <= n; ++c) {
        for (int32_t r = c; r <= n; ++r) {
            IJ[2 * k] = r;
            IJ[2 * k + 1] = c;
            ++k;
        }
    }
}

// Moves the lower triangle and leaves the strict upper part of A alone. D must not share storage
// with A: (1, 1) sits at offset 0 in both, so the clearing would wipe the value just written.
void mf_full_to_packed(int32_t n, double* A, double* D) {
    const int64_t sn = n;
    for (int64_t c = 1; c <= sn; ++c) {
        for (int64_t r = c; r <= sn; ++r) {
            double& v = A[(c - 1) * sn + r - 1];
            D[packed_at(r, c, sn)] = v;
            v = 0.0;
        }
    }
}

// St(j) is the 1-based position of the diagonal entry of column j, with the rows down to l
// following it. The columns read are cleared.
void mf_columns_to_packed(int32_t f, int32_t l, double* A, const int32_t* St, double* D) {
    for (int64_t j = f; j <= l; ++j) {
        double* col = A + (St[j - 1] - 1);
        // D is addressed as a triangle of order l from column 1, so column f does not start at
        // D[0]: with l = 4 and f = 3 it starts at offset 7, after the 4 + 3 entries of columns 1
        // and 2.
        double* d = D + packed_at(j, j, l);
        for (int64_t k = 0; k <= l - j; ++k) {
            d[k] = col[k];
            col[k] = 0.0;
        }
    }
}

// A is a full square with leading dimension l and stays unchanged; columns f to l land at their
// places in a packed triangle of order l.
void mf_trailing_to_packed(int32_t f, int32_t l, const double* A, double* D) {
    for (int64_t j = f; j <= l; ++j) {
        std::copy_n(A + (j - 1) * l + (j - 1), l - j + 1, D + packed_at(j, j, l));
    }
}

// Same result as mf_trailing_to_packed, with each column copied through the dcopy of the given
// routine table.
void mf_copy_columns_to_packed(int32_t f, int32_t l, const double* A, double* D,
                               const kelpo_routines& r) {
    for (int64_t j = f; j <= l; ++j) {
        const blas_int n = static_cast<blas_int>(l - j + 1), one = 1;
        r.dcopy(&n, A + (j - 1) * l + (j - 1), &one, D + packed_at(j, j, l), &one);
    }
}

void mf_panel_to_packed(int32_t f, int32_t l, int32_t np, int32_t P, const double* A, double* D) {
    for (int64_t j = f; j <= l; ++j) {
        // One copy per column relies on the panel layout keeping the rows j to l of a column next
        // to each other.
        std::copy_n(A + panel_offset(j, j, np, P), l - j + 1, D + packed_at(j, j, l));
    }
}

// Reads through the same kind of diagonal positions as mf_columns_to_packed, but leaves A as it
// was.
void mf_copy_selected_to_packed(int32_t f, int32_t l, const double* A, const int32_t* St, double* D,
                                const kelpo_routines& r) {
    for (int64_t j = f; j <= l; ++j) {
        const blas_int n = static_cast<blas_int>(l - j + 1), one = 1;
        r.dcopy(&n, A + (St[j - 1] - 1), &one, D + packed_at(j, j, l), &one);
    }
}

// Tests each entry for its block; F11 has leading dimension a, F21 and F22 have b, and the packed
// update S is zeroed.
void mf_extend_add(int32_t a, int32_t b, double* F11, double* F21, double* F22, int32_t m,
                   const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, false, packed_src(S, m), full_f22(F22, b));
}

void mf_extend_add_split(int32_t a, int32_t b, double* F11, double* F21, double* F22, int32_t m,
                         const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, true, packed_src(S, m), full_f22(F22, b));
}

// Pos(c) is the 1-based position of the diagonal of F22 column c, so row r of that column lies r -
// c further on. This lets the columns start anywhere in F22.
void mf_extend_add_split_diagpos(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                                 const int32_t* Pos, int32_t m, const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, true, packed_src(S, m),
                    [=](int64_t r, int64_t c) -> double& { return F22[Pos[c - 1] - 1 + r - c]; });
}

void mf_extend_add_f22_diagpos(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                               const int32_t* Pos, int32_t m, const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, false, packed_src(S, m),
                    [=](int64_t r, int64_t c) -> double& { return F22[Pos[c - 1] - 1 + r - c]; });
}

void mf_extend_add_f22_panel(int32_t a, int32_t b, int32_t np, int32_t P, double* F11, double* F21,
                             double* F22, int32_t m, const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, false, packed_src(S, m), panel_at(F22, np, P));
}

// S is a full m by m square here; its lower triangle is read and cleared, its upper part is not
// touched.
void mf_extend_add_src_full(int32_t a, int32_t b, double* F11, double* F21, double* F22, int32_t m,
                            const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, false, full_f22(S, m), full_f22(F22, b));
}

void mf_extend_add_src_panel(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                             int32_t np, int32_t P, int32_t m, const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, false, panel_at(S, np, P), full_f22(F22, b));
}

// Column i of the source starts with its diagonal at St(i), 1-based, so entry (k, i) lies k - i
// past it.
void mf_extend_add_src_starts(int32_t a, int32_t b, double* F11, double* F21, double* F22,
                              int32_t m, const int32_t* R, double* S, const int32_t* St) {
    three_block_add(
        a, b, F11, F21, m, R, false,
        [=](int64_t k, int64_t i) -> double& { return S[St[i - 1] - 1 + k - i]; },
        full_f22(F22, b));
}

// One np and P describe both S and F22, so this form fits just where the source and the target
// share a panel layout.
void mf_extend_add_panel_panel(int32_t a, int32_t b, int32_t np, int32_t P, double* F11,
                               double* F21, double* F22, int32_t m, const int32_t* R, double* S) {
    three_block_add(a, b, F11, F21, m, R, false, panel_at(S, np, P), panel_at(F22, np, P));
}

// Adds the updates from the top of the stack downward, so the last one pushed is summed first;
// their value storage is left at zero and top falls below them.
void mf_pop_front(int32_t a, int32_t b, int64_t& top, const mf_record* records,
                  const int32_t* istack, double* vstack, int64_t owner, double* F11, double* F21,
                  double* F22) {
    pop_records(top, records, istack, vstack, owner, [&](int32_t n, const int32_t* R, double* S) {
        mf_extend_add(a, b, F11, F21, F22, n, R, S);
    });
}

void mf_add_packed_to_panel(int32_t np, int32_t P, double* T, int32_t m, const int32_t* R,
                            double* S) {
    single_add(m, R, packed_src(S, m), panel_at(T, np, P));
}

void mf_add_full_to_panel(int32_t np, int32_t P, double* T, int32_t m, const int32_t* R,
                          double* S) {
    single_add(m, R, full_f22(S, m), panel_at(T, np, P));
}

// Source and target carry their own panel layouts, unlike mf_extend_add_panel_panel.
void mf_add_panel_to_panel(int32_t npT, int32_t PT, double* T, int32_t m, int32_t npS, int32_t PS,
                           const int32_t* R, double* S) {
    single_add(m, R, panel_at(S, npS, PS), panel_at(T, npT, PT));
}

// E(k) is the 1-based position of the diagonal of target column k; places above the diagonal do
// not exist, so R must ascend.
void mf_add_packed_to_diagpos(double* T, const int32_t* E, int32_t m, const int32_t* R, double* S) {
    single_add(m, R, packed_src(S, m),
               [=](int64_t r, int64_t k) -> double& { return T[E[k - 1] - 1 + r - k]; });
}

void mf_add_starts_to_diagpos(double* T, const int32_t* E, int32_t m, const int32_t* R, double* S,
                              const int32_t* St) {
    single_add(
        m, R, [=](int64_t k, int64_t i) -> double& { return S[St[i - 1] - 1 + k - i]; },
        [=](int64_t r, int64_t k) -> double& { return T[E[k - 1] - 1 + r - k]; });
}

void mf_pop_to_panel(int64_t& top, const mf_record* records, const int32_t* istack, double* vstack,
                     int64_t owner, int32_t np, int32_t P, double* T) {
    pop_records(top, records, istack, vstack, owner, [&](int32_t n, const int32_t* R, double* S) {
        mf_add_packed_to_panel(np, P, T, n, R, S);
    });
}

// Quicksort on an explicit stack that moves each value with its key. It is not stable: values
// under equal keys may change their order, and with it the rounding of a later sum.
void sort_keys_with_values(int64_t n, int32_t* keys, double* values) {
    auto swap_at = [&](int64_t i, int64_t j) {
        std::swap(keys[i], keys[j]);
        std::swap(values[i], values[j]);
    };
    std::vector<std::pair<int64_t, int64_t>> stack;
    if (n > 1) stack.push_back({0, n - 1});
    while (!stack.empty()) {
        const auto [first, last] = stack.back();
        stack.pop_back();
        // Ranges of up to 21 keys are finished by insertion.
        if (last - first <= 20) {
            for (int64_t i = first + 1; i <= last; ++i) {
                const int32_t k = keys[i];
                const double v = values[i];
                int64_t j = i - 1;
                while (j >= first && keys[j] > k) {
                    keys[j + 1] = keys[j];
                    values[j + 1] = values[j];
                    --j;
                }
                keys[j + 1] = k;
                values[j + 1] = v;
            }
            continue;
        }
        const int32_t x = keys[first], y = keys[(first + last) / 2], z = keys[last];
        // The median of the three samples: 5, 9, 7 gives max(5, min(9, 7)) = 7. Since another
        // sample is at least as large, the upward scan first stops before last, so j ends below
        // last and both parts are smaller than the range.
        const int32_t pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
        // Both start one outside the range because the scans step before they compare. They need
        // no bound checks: the pivot's value occurs in the range, and after a swap the exchanged
        // keys stop them.
        int64_t i = first - 1, j = last + 1;
        while (true) {
            do --j;
            while (keys[j] > pivot);
            do ++i;
            while (keys[i] < pivot);
            if (i >= j) break;
            swap_at(i, j);
        }
        // Both parts pushed, the smaller on top so that it is sorted first.
        const std::pair<int64_t, int64_t> left{first, j}, right{j + 1, last};
        // Taking the smaller part first keeps the number of waiting ranges near log2(n), even when
        // the splits are uneven.
        if (j - first < last - j - 1) {
            stack.push_back(right);
            stack.push_back(left);
        } else {
            stack.push_back(left);
            stack.push_back(right);
        }
    }
}

// Merges sorted pairs into the front by visiting its places in key order, so keys must be those of
// mf_signed_packed_keys with nf = a + b, sorted ascending. A key out of that order holds back the
// pairs after it.
void mf_sum_sorted_pairs(int32_t a, int32_t b, double* F11, double* F21, double* F22, int64_t n,
                         const int32_t* keys, const double* values) {
    const int64_t N = int64_t{a} + b, sa = a, sb = b;
    int64_t p = 0;
    // Returns false once every pair is consumed.
    auto visit = [&](int64_t r, int64_t c, double& target) {
        if (p >= n) return false;
        const int64_t key = (c - 1) * (2 * N - c) / 2 + r;
        // The magnitude is compared because F11 keys are negative; the walk order already tells
        // the blocks apart.
        if (std::llabs(keys[p]) == key) {
            const int32_t run = keys[p];
            double sum = 0.0;
            while (p < n && keys[p] == run) sum += values[p++];
            // Repeated keys are summed first and added to the target once, so the rounding can
            // differ from that of mf_extend_add.
            target += sum;
        }
        return p < n;
    };
    // Runs backward because negated keys ascend as positions fall: with a = 2 and b = 2 the visits
    // expect -5, -2, -1.
    for (int64_t c = sa; c >= 1; --c) {
        for (int64_t r = sa; r >= c; --r) {
            if (!visit(r, c, F11[(c - 1) * sa + r - 1])) return;
        }
    }
    // Columns up to a come before the F22 columns in packed order, so the positive keys reach F21
    // first.
    for (int64_t c = 1; c <= sa; ++c) {
        for (int64_t r = sa + 1; r <= N; ++r) {
            if (!visit(r, c, F21[(c - 1) * sb + r - sa - 1])) return;
        }
    }
    for (int64_t c = sa + 1; c <= N; ++c) {
        for (int64_t r = sa + 1; r <= N; ++r) {
            if (r < c) continue;
            if (!visit(r, c, F22[(c - sa - 1) * sb + r - sa - 1])) return;
        }
    }
}

// Sorted counterpart of mf_pop_front: the owner's updates are treated as one list of pairs. The
// stacked values are reordered but not cleared.
void mf_pop_sorted(int32_t a, int32_t b, int64_t& top, const mf_record* records, double* values,
                   int32_t* keys, int64_t owner, double* F11, double* F21, double* F22) {
    if (top < 1 || records[top].parent != owner) return;
    int64_t L = top;
    while (L > 1 && records[L - 1].parent == owner) --L;
    // One range from the lowest record's v0 to the top record's v1, inclusive, so the values of
    // these records must be adjacent. A key sits at the same index as its value.
    const int64_t first = records[L].v0, n = records[top].v1 - first + 1;
    sort_keys_with_values(n, keys + (first - 1), values + (first - 1));
    mf_sum_sorted_pairs(a, b, F11, F21, F22, n, keys + (first - 1), values + (first - 1));
    top = L - 1;
}

void assemble_update_matrix(bool single, bool pointers, bool packed_lower_right, bool packed_source,
                            int32_t q, int32_t r, double* T1, double* T2, double* T3,
                            const int32_t* cp1, const int32_t* cp3, int32_t e, double* U,
                            const int32_t* rel, const int32_t* ua) {
    if (e < 1) return;
    const int64_t se = e, sq = q, sr = r;
    // ua(j) is the 1-based position of the diagonal of update column j; without it U is a full e
    // by e square.
    auto u = [&](int64_t i, int64_t j) -> double& {
        return packed_source ? U[ua[j - 1] - 1 + i - j] : U[(j - 1) * se + i - 1];
    };
    auto move = [](double& from, double& to) {
        to += from;
        from = 0.0;
    };
    // cp1 gives the diagonal position of each target column, so no split at q is needed; rel must
    // ascend to stay on or below the diagonal.
    if (single && pointers) {
        for (int64_t j = 1; j <= se; ++j) {
            for (int64_t i = j; i <= se; ++i) {
                move(u(i, j), T1[cp1[rel[j - 1] - 1] - 1 + rel[i - 1] - rel[j - 1]]);
            }
        }
        return;
    }
    // Without pointers a single target takes every part from the start of T1.
    if (single) T2 = T3 = T1;
    // A single target ignores packed_lower_right, so cp3 is not read for it.
    const bool packed3 = !single && packed_lower_right;
    // Needs rel ascending. With q = 3, r = 4 and rel = {2, 3, 5}, k = 2, and u(3, 1) goes to T2[1
    // * 4 + 5 - 3 - 1] = T2[5], row 2 of column 2.
    int64_t k = 0;
    while (k < se && rel[k] <= q) ++k;
    for (int64_t j = 1; j <= k; ++j) {
        const int64_t cj = rel[j - 1];
        for (int64_t i = j; i <= k; ++i) move(u(i, j), T1[(cj - 1) * sq + rel[i - 1] - 1]);
        for (int64_t i = k + 1; i <= se; ++i)
            move(u(i, j), T2[(cj - 1) * sr + rel[i - 1] - sq - 1]);
    }
    for (int64_t j = k + 1; j <= se; ++j) {
        const int64_t cj = rel[j - 1];
        for (int64_t i = j; i <= se; ++i) {
            const int64_t ri = rel[i - 1];
            if (packed3) {
                move(u(i, j), T3[cp3[cj - sq - 1] - 1 + ri - cj]);
            } else {
                move(u(i, j), T3[(cj - sq - 1) * sr + ri - sq - 1]);
            }
        }
    }
}

// Both bound arrays need ns + 1 entries, since each size is the difference of neighbouring starts.
// Row bounds are 64-bit, but the row count of one supernode must fit 32 bits.
void set_supernode_shapes(int32_t ns, const Vec<int32_t>& bound4, const Vec<int64_t>& bound8,
                          Vec<struct supernode_shape>& shapes) {
    for (int32_t s = 1; s <= ns; ++s) {
        shapes(s).ncol = bound4(s + 1) - bound4(s);
        shapes(s).nrow = static_cast<int32_t>(bound8(s + 1) - bound8(s));
    }
}

}  // namespace quarnel
