// Printing of the storage types: dense rows (20 values of F12.4 a line, or a run-time format
// per row), the packed symmetric matrix, 4-byte columns, and the element lists of sparse ones.
#include <string>
#include <vector>

#include "base/console.h"
#include "base/format.h"
#include "sparse/dense.h"
#include "sparse/hash_functions.h"
#include "sparse/hashm.h"
#include "sparse/ija.h"

namespace quarnel {

namespace {

// Prints matrices by bringing hash, packed symmetric and compressed-row storage into a full densem
// and passing it to PRINT_DENSEM, which writes it row by row. A mode beginning with "int" makes
// the hash and compressed-row printers skip that step and list stored entries as row, column and
// value. Without a caller's format, dense rows go through write_fixed; with one, they go through
// write_format. PRINT_REAL4_COLUMNS stands apart and writes columns.
bool int_mode(std::optional<std::string_view> mode) { return mode && mode->substr(0, 3) == "int"; }

// One output statement of `count` values: `per_line` fields of the given width a line, or
// one empty line when there is no value.
template <class Get>
void write_fixed(int64_t count, int per_line, int w, int d, Get get) {
    std::string line;
    int on_line = 0;
    for (int64_t k = 1; k <= count; ++k) {
        line += fmt_F(get(k), w, d);
        // With 20 fields a line, 45 values give two full lines here and leave 5 for the write
        // after the loop.
        if (++on_line == per_line) {
            console_line(line);
            line.clear();
            on_line = 0;
        }
    }
    // A count of 40 ends with on_line at 0, so no blank line follows the second full line.
    if (on_line > 0 || count == 0) console_line(line);
}

}  // namespace

void PRINT_DENSEM(const densem& m, std::optional<std::string_view> /*mode*/,
                  std::optional<std::string_view> format) {
    const int64_t n = m.n;
    if (n <= 0) return;
    const double* x = m.x.data();
    if (format) {
        // Compiled once, then applied afresh to each row.
        const auto program = compile_format(*format);
        std::vector<double> values(static_cast<size_t>(n));
        for (int64_t i = 1; i <= n; ++i) {
            // Storage is column by column, so the elements of a row lie n apart: for n = 3, row 2
            // is at offsets 1, 4 and 7.
            for (int64_t j = 1; j <= n; ++j) values[j - 1] = x[(j - 1) * n + (i - 1)];
            write_format(6, *program, fmt_list(values));
        }
        return;
    }
    for (int64_t i = 1; i <= n; ++i) {
        write_fixed(n, 20, 12, 4, [&](int64_t j) { return x[(j - 1) * n + (i - 1)]; });
    }
}

void PRINT_DENSE_SYMM(const dense_symm& m, std::optional<std::string_view> mode,
                      std::optional<std::string_view> format) {
    // The packed matrix is unpacked into a temporary of order n, which needs memory for the full
    // square.
    densem full;
    COPY_DENSE_SYMM_DENSEM(full, m);
    PRINT_DENSEM(full, mode, format);
}

void PRINT_REAL4_COLUMNS(const Mat<float>& a) {
    for (int64_t c = 1; c <= a.cols(); ++c) {
        const float* col = a.col(c);
        write_fixed(a.rows(), 20, 8, 2, [&](int64_t i) { return static_cast<double>(col[i - 1]); });
    }
}

void PRINT_HASHM(const sparse_hashm& m, std::optional<std::string_view> mode,
                 std::optional<std::string_view> format) {
    const double* e = m.entries.data();
    // Bounded by the allocated columns as well as the capacity, so the walk stays inside entries.
    const int64_t slots = std::min<int64_t>(m.capacity, m.entries.cols());
    if (int_mode(mode)) {
        for (int64_t s = 0; s < slots; ++s) {
            const double* p = e + 3 * s;
            // A slot holds row, column and value; row 0 marks an empty one.
            if (p[0] == 0.0) continue;
            console_line(fmt_I(trunc_to_i32(p[0]), 8) + fmt_I(trunc_to_i32(p[1]), 8) +
                         fmt_F(p[2], 30, 18));
        }
        return;
    }
    densem full;
    INIT_DENSEM(full, m.n);
    const int32_t n = m.n;
    for (int64_t s = 0; s < slots; ++s) {
        const double* p = e + 3 * s;
        if (p[0] == 0.0) continue;
        const int32_t r = trunc_to_i32(p[0]);
        const int32_t c = trunc_to_i32(p[1]);
        // An index outside 1..n would write outside full, so it is dropped here, though the list
        // above prints it.
        if (r < 1 || r > n || c < 1 || c > n) continue;
        full.x(r, c) += p[2];
        // Upper storage keeps one of two mirrored elements: (2, 5) also fills (5, 2). The test r
        // != c keeps the diagonal from being added twice.
        if (m.storage == 'u' && r != c) full.x(c, r) += p[2];
    }
    PRINT_DENSEM(full, std::nullopt, format);
}

namespace {

template <class P>
void print_ija(const sparse_ija_form<P>& m, std::optional<std::string_view> mode,
               std::optional<std::string_view> format) {
    if (int_mode(mode)) {
        for (int32_t i = 1; i <= m.n; ++i) {
            // Row i occupies positions ia(i) to ia(i + 1) - 1, so ia needs n + 1 elements. With ia
            // = 1, 3, 4, row 1 has entries 1 and 2, row 2 has entry 3.
            for (int64_t k = m.ia(i); k < m.ia(i + 1); ++k) {
                console_line(fmt_I(i, 8) + fmt_I(m.ja(k), 8) + fmt_F(m.a(k), 12, 4));
            }
        }
        return;
    }
    densem full;
    INIT_DENSEM(full, m.n);
    for (int32_t i = 1; i <= m.n; ++i) {
        for (int64_t k = m.ia(i); k < m.ia(i + 1); ++k) {
            const int32_t j = m.ja(k);
            // Only the upper triangle is taken, because the mirroring below supplies the lower
            // one; entries stored in both halves would otherwise count twice.
            if (j < i || j > m.n) continue;
            full.x(i, j) += m.a(k);
            if (j != i) full.x(j, i) += m.a(k);
        }
    }
    PRINT_DENSEM(full, std::nullopt, format);
}

}  // namespace

void PRINT_IJA(const sparse_ija& m, std::optional<std::string_view> mode,
               std::optional<std::string_view> format) {
    print_ija(m, mode, format);
}

void PRINT_IJA8(const sparse_ija8& m, std::optional<std::string_view> mode,
                std::optional<std::string_view> format) {
    print_ija(m, mode, format);
}

}  // namespace quarnel
