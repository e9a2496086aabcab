// Block extraction from the three main storage types, and rel_diff.
#include "sparse/block_extract.h"

#include <algorithm>
#include <cmath>

#include "base/listout.h"
#include "sparse/hash_functions.h"

namespace quarnel {

namespace {

// Extent passed for a range that the form only compares indices against.
constexpr int64_t unchecked = -1;

// The block's order after the checks every form shares; 0 for an empty block. `rows` and
// `cols` are the source extents that the form reads by position (the dense array, the row
// pointers of compressed rows): a block reaching past them stops, as it would read past the
// arrays. A range given as `unchecked` is only compared against indices, so its members past
// the source are empty rows or columns of the block.
int32_t block_order(const char* routine, int32_t first_row, int32_t last_row, int32_t first_col,
                    int32_t last_col, int32_t step, int64_t rows, int64_t cols) {
    if (static_cast<int64_t>(last_row) - first_row != static_cast<int64_t>(last_col) - first_col) {
        stop_with(routine, ": matrix not square");
    }
    if (step < 1) stop_with(routine, ": step below 1:", step);
    const int64_t m = (static_cast<int64_t>(last_row) - first_row) / step + 1;
    if (m <= 0) return 0;
    if (m > INT32_MAX) stop_with(routine, ": block order beyond 2147483647:", m);
    const int64_t reach = static_cast<int64_t>(step) * (m - 1);
    const auto outside = [reach](int64_t first, int64_t extent) {
        return extent != unchecked && (first < 1 || first + reach > extent);
    };
    if (outside(first_row, rows) || outside(first_col, cols)) {
        stop_with(routine, ": block outside the matrix: rows", first_row, first_row + reach,
                  "columns", first_col, first_col + reach, "order", rows);
    }
    return static_cast<int32_t>(m);
}

// Block index (1..) of source index v of a range starting at `first` with `step`, or 0 when v
// is not one of the range's members below or at `last`.
inline int64_t block_index(int64_t v, int64_t first, int64_t last, int64_t step) {
    if (v < first || v > last || (v - first) % step != 0) return 0;
    return (v - first) / step + 1;
}

template <class P>
sparse_ija_form<P> block_ija(const sparse_ija_form<P>& s, int32_t fr, int32_t lr, int32_t fc,
                             int32_t lc, int32_t step) {
    const int32_t m = block_order("BLOCK_IJA", fr, lr, fc, lc, step, s.n, unchecked);
    sparse_ija_form<P> b;
    b.ia.assign(static_cast<int64_t>(m) + 1, 0);
    b.ia(1) = 1;
    const P* ia = s.ia.data();
    const int32_t* ja = s.ja.data();
    const double* a = s.a.data();
    // First pass: the row pointers from the counts of belonging elements.
    for (int32_t k = 1; k <= m; ++k) {
        const int64_t r = fr + static_cast<int64_t>(k - 1) * step;
        P count = 0;
        for (int64_t p = ia[r - 1]; p < ia[r]; ++p) {
            if (block_index(ja[p - 1], fc, lc, step) > 0) ++count;
        }
        b.ia(k + 1) = b.ia(k) + count;
    }
    const int64_t nel = static_cast<int64_t>(b.ia(static_cast<int64_t>(m) + 1)) - 1;
    b.n = m;
    b.nel = static_cast<P>(nel);
    b.ja.assign(nel, 0);
    b.a.assign(nel, 0.0);
    // Second pass: each belonging element to the next place of its row, in storage order.
    for (int32_t k = 1; k <= m; ++k) {
        const int64_t r = fr + static_cast<int64_t>(k - 1) * step;
        int64_t q = b.ia(k);
        for (int64_t p = ia[r - 1]; p < ia[r]; ++p) {
            const int64_t l = block_index(ja[p - 1], fc, lc, step);
            if (l == 0) continue;
            b.ja(q) = static_cast<int32_t>(l);
            b.a(q) = a[p - 1];
            ++q;
        }
    }
    return b;
}

}  // namespace

densem BLOCK_DENSEM(const densem& source, int32_t first_row, int32_t last_row, int32_t first_col,
                    int32_t last_col, int32_t step) {
    const int32_t m = block_order("BLOCK_DENSEM", first_row, last_row, first_col, last_col, step,
                                  source.n, source.n);
    densem b;
    INIT_DENSEM(b, m);
    const int64_t n = source.n;
    const double* x = source.x.data();
    for (int32_t l = 1; l <= m; ++l) {
        const int64_t c = first_col + static_cast<int64_t>(l - 1) * step;
        for (int32_t k = 1; k <= m; ++k) {
            const int64_t r = first_row + static_cast<int64_t>(k - 1) * step;
            b.x(k, l) = x[(c - 1) * n + (r - 1)];
        }
    }
    return b;
}

sparse_hashm BLOCK_HASHM(const sparse_hashm& source, int32_t first_row, int32_t last_row,
                         int32_t first_col, int32_t last_col, int32_t step) {
    const int32_t m = block_order("BLOCK_HASHM", first_row, last_row, first_col, last_col, step,
                                  unchecked, unchecked);
    sparse_hashm b;
    const char letter[1] = {source.storage};
    INIT_SPARSE_HASHM8(b, m, std::nullopt, std::string_view(letter, 1));
    if (m == 0) return b;
    const int64_t slots = std::min<int64_t>(source.capacity, source.entries.cols());
    const double* e = source.entries.data();
    for (int64_t s = 0; s < slots; ++s) {
        const double* p = e + 3 * s;
        const int64_t r = trunc_to_i64(p[0]);
        if (r == 0) continue;
        const int64_t k = block_index(r, first_row, last_row, step);
        const int64_t l = block_index(trunc_to_i64(p[1]), first_col, last_col, step);
        if (k == 0 || l == 0) continue;
        ADD_ELEMENT_HASHM(p[2], static_cast<int32_t>(k), static_cast<int32_t>(l), b);
    }
    return b;
}

sparse_ija BLOCK_IJA(const sparse_ija& source, int32_t first_row, int32_t last_row,
                     int32_t first_col, int32_t last_col, int32_t step) {
    return block_ija(source, first_row, last_row, first_col, last_col, step);
}

sparse_ija8 BLOCK_IJA8(const sparse_ija8& source, int32_t first_row, int32_t last_row,
                       int32_t first_col, int32_t last_col, int32_t step) {
    return block_ija(source, first_row, last_row, first_col, last_col, step);
}

double rel_diff(double a, double b) {
    const double d = std::max(std::fabs(a), std::fabs(b));
    if (d == 0.0) return 0.0;
    return std::fabs(a - b) / d;
}

}  // namespace quarnel
