// Matrix printing: full tables through the run-time format interpreter and character patterns;
// one template over the width of the row pointers.
#include "sparse/diagnostics/matrix_print.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/text.h"
#include "base/units.h"

namespace quarnel {

namespace {

// Prints tables, vectors and patterns on the console, one row at a time. A number descriptor is
// wrapped in a repeat count, so F8.3 becomes (100F8.3), and compiled once; each row of values is
// then collected in a list and written with it. Printed places are mapped through the optional
// vector p, and compressed rows are searched in their upper triangle only, so both halves of a
// table come from the same entries. Patterns need no format and are built directly as text.
std::shared_ptr<const format_program> number_format(std::optional<std::string_view> descriptor) {
    const std::string text = descriptor ? fit("(100" + std::string(strip(*descriptor)) + ")", 32)
                                        : std::string("(100F10.5)");
    return compile_format(trim(text));
}

// Without a vector the index stands for itself, so the printing loops need no separate unpermuted
// branch.
int32_t at(const Vec<int32_t>* p, int32_t i) { return p ? (*p)(i) : i; }

// Position of the stored upper-triangle entry for printed place (i, j); 0 when none.
template <class P>
int64_t find(const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<int32_t>* p, int32_t i,
             int32_t j) {
    // The indices are mapped first and ordered afterwards, because p can turn an upper place into
    // a lower one. With p = (3, 1), place (1, 2) maps to (3, 1) and is searched as row 1, column
    // 3.
    const int32_t r = std::min(at(p, i), at(p, j));
    const int32_t c = std::max(at(p, i), at(p, j));
    // The whole row may be scanned, so its columns need no order.
    for (P k = ia(r); k < ia(r + 1); ++k)
        if (ja(k) == c) return k;
    return 0;
}

template <class P>
void print_full(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                const Vec<int32_t>* p, std::optional<std::string_view> title,
                std::optional<std::string_view> descriptor) {
    // Compiled ahead of the title and outside the row loop, so the work is done once for the
    // table.
    const auto prog = number_format(descriptor);
    if (title) console_line(trim(*title));
    for (int32_t i = 1; i <= n; ++i) {
        fmt_list row;
        for (int32_t j = 1; j <= n; ++j) {
            const int64_t k = find(ia, ja, p, i, j);
            // Position 0 prints as 0.0, so an absent entry and a stored zero look alike here; the
            // pattern print tells them apart.
            row << (k > 0 ? a(k) : 0.0);
        }
        write_format(console_unit, *prog, row);
    }
}

template <class P>
void print_pattern(int32_t n, const Vec<P>& ia, const Vec<int32_t>& ja, const Vec<double>* a,
                   const Vec<int32_t>* p, std::optional<std::string_view> title,
                   std::optional<int32_t> width) {
    // The range test also keeps w - 1 from going negative in the padding below.
    const int32_t w = width && *width >= 1 && *width <= 9 ? *width : 2;
    if (title) console_line(trim(*title));
    // Width 3 gives two blanks before each character, so a row of n places is 3n characters long.
    const std::string pad(static_cast<std::size_t>(w - 1), ' ');
    for (int32_t i = 1; i <= n; ++i) {
        std::string line;
        for (int32_t j = 1; j <= n; ++j) {
            const int64_t k = find(ia, ja, p, i, j);
            char c = '.';
            // The test for absent values comes first, so a null pointer is not dereferenced.
            if (k > 0) c = !a || (*a)(k) != 0.0 ? 'o' : 'z';  // a NaN is not zero
            line += pad;
            line.push_back(c);
        }
        console_line(line);
    }
}

}  // namespace

void kelpo_print_ija4_full(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                           const Vec<double>& a, const Vec<int32_t>* p,
                           std::optional<std::string_view> title,
                           std::optional<std::string_view> descriptor) {
    // The type of ia selects the template's pointer width; nothing else differs between the two
    // full prints.
    print_full(n, ia, ja, a, p, title, descriptor);
}
void kelpo_print_ija8_full(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                           const Vec<double>& a, const Vec<int32_t>* p,
                           std::optional<std::string_view> title,
                           std::optional<std::string_view> descriptor) {
    print_full(n, ia, ja, a, p, title, descriptor);
}

void kelpo_print_dense(int32_t n, MatRef<const double> A, const Vec<int32_t>* p,
                       std::optional<std::string_view> title,
                       std::optional<std::string_view> descriptor) {
    const auto prog = number_format(descriptor);
    if (title) console_line(trim(*title));
    for (int32_t i = 1; i <= n; ++i) {
        fmt_list row;
        // The mapped indices are not ordered as they are for compressed rows, so an array that is
        // not symmetric prints as it stands and both triangles must be filled.
        for (int32_t j = 1; j <= n; ++j) row << A(at(p, i), at(p, j));
        write_format(console_unit, *prog, row);
    }
}

void kelpo_print_vector(int32_t n, const Vec<double>& v, const Vec<int32_t>* p,
                        std::optional<std::string_view> title,
                        std::optional<std::string_view> descriptor) {
    const auto prog = number_format(descriptor);
    if (title) console_line(trim(*title));
    // Each value goes out in a list of its own, which puts it on its own line even though the
    // format has room for more.
    for (int32_t i = 1; i <= n; ++i) write_format(console_unit, *prog, fmt_list(v(at(p, i))));
}

void kelpo_print_ija4_pattern_perm(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                   const Vec<double>& a, const Vec<int32_t>& p,
                                   std::optional<std::string_view> title,
                                   std::optional<int32_t> width) {
    // Values and permutation are references here, so both are present and stored zeros can show as
    // z.
    print_pattern(n, ia, ja, &a, &p, title, width);
}
void kelpo_print_ija8_pattern_perm(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                   const Vec<double>& a, const Vec<int32_t>& p,
                                   std::optional<std::string_view> title,
                                   std::optional<int32_t> width) {
    print_pattern(n, ia, ja, &a, &p, title, width);
}
void kelpo_print_ija4_pattern(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>* a, const Vec<int32_t>* p,
                              std::optional<std::string_view> title, std::optional<int32_t> width) {
    // Either pointer may be null and is passed on as it is; the template handles both cases.
    print_pattern(n, ia, ja, a, p, title, width);
}
void kelpo_print_ija8_pattern(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                              const Vec<double>* a, const Vec<int32_t>* p,
                              std::optional<std::string_view> title, std::optional<int32_t> width) {
    print_pattern(n, ia, ja, a, p, title, width);
}

}  // namespace quarnel
