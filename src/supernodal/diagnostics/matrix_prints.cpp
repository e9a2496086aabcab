// Matrix, vector and factor-structure prints on the console.
#include "supernodal/diagnostics/matrix_prints.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/console.h"
#include "base/format.h"
#include "base/text.h"
#include "supernodal/diagnostics/panel_addressing.h"
#include "supernodal/driver/kelpo_print.h"
#include "supernodal/factor/sx2_factor.h"

namespace quarnel {

namespace {

// Writes matrices and vectors from several storage forms to the console as readable rows. One
// group of prints hands an array to kelpo_print_block, first expanding compact storage into full
// rows or a full square; the other looks up item after item and joins the fields in one_line,
// using a format built here. The title goes out before the size test, so an empty matrix still
// shows its title. No state is kept between calls.
std::shared_ptr<const format_program> number_format(std::optional<std::string_view> descriptor,
                                                    std::string_view fallback) {
    const std::string text =
        descriptor ? "(100" + std::string(strip(*descriptor)) + ")" : std::string(fallback);
    return compile_format(text.substr(0, 32));
}

// A row kept on one line: each item written with the format on its own, the fields joined.
class one_line {
  public:
    // Only a reference is kept, so the format has to outlive this object; the callers hold its
    // shared pointer in a local variable declared earlier.
    explicit one_line(const format_program& format) : format_(format) {}
    template <class T>
    void add(const T& item) {
        // Formatting one item at a time keeps the format's repeat count from ever wrapping the
        // row.
        for (const std::string& field : format_lines(format_, fmt_list(item))) line_ += field;
    }
    void end() {
        console_line(line_);
        // Emptied so that the same object can collect the next row.
        line_.clear();
    }

  private:
    const format_program& format_;
    std::string line_;
};

void title_line(std::optional<std::string_view> title) {
    if (title) console_line(trim(*title));
}

template <class IA>
void print_symmetric(int32_t n, const Vec<IA>& ia, const Vec<int32_t>& ja, const Vec<double>& a,
                     std::optional<std::string_view> title,
                     std::optional<std::string_view> descriptor) {
    title_line(title);
    if (n < 1) return;
    // One buffer serves all rows, so each place is reset to 0.0 before its search.
    Vec<double> row(n);
    for (int32_t i = 1; i <= n; ++i) {
        for (int32_t j = 1; j <= n; ++j) {
            // Only the upper triangle is searched: (5, 2) is read from row 2, column 5, the same
            // element as (2, 5).
            const int32_t r = std::min(i, j), c = std::max(i, j);
            row(j) = 0.0;
            for (IA k = ia(r); k < ia(r + 1); ++k) {
                if (ja(k) == c) {
                    row(j) = a(k);
                    // The first match wins; a repeated column in the row is neither added nor
                    // shown.
                    break;
                }
            }
        }
        // Each row goes out as a block of its own, 1 by n with stride 1, so no n x n array is
        // needed.
        kelpo_print_block(1, n, row.data(), 1, std::nullopt, descriptor);
    }
}

}  // namespace

void kelpo_print_rows(int32_t n, const Mat<double>& A, std::optional<std::string_view> title,
                      std::optional<std::string_view> descriptor) {
    title_line(title);
    const int32_t rows = static_cast<int32_t>(std::min<int64_t>(n, A.rows()));
    // Has to precede &A(1, 1), since an empty matrix has no such element.
    if (rows < 1) return;
    // The stride is the full row count of A and not the reduced one: printing 3 rows of a 10-row
    // matrix still steps 10 values from column to column.
    kelpo_print_block(rows, static_cast<int32_t>(A.cols()), &A(1, 1),
                      static_cast<int32_t>(A.rows()), std::nullopt, descriptor);
}

void kelpo_print_square(int32_t n, const Vec<double>& A, std::optional<std::string_view> title,
                        std::optional<std::string_view> descriptor) {
    title_line(title);
    if (n < 1) return;
    kelpo_print_block(n, n, A.data(), n, std::nullopt, descriptor);
}

void kelpo_print_packed_lower(int32_t n, const Vec<double>& L,
                              std::optional<std::string_view> title,
                              std::optional<std::string_view> descriptor) {
    title_line(title);
    if (n < 1) return;
    // The product is formed in 64 bits, as n = 50000 already gives 2.5e9, beyond the 32-bit range.
    // The zero fill supplies the part above the diagonal.
    Vec<double> work(int64_t{n} * n, 0.0);
    for (int32_t j = 1; j <= n; ++j) {
        for (int32_t i = j; i <= n; ++i) {
            // Column-wise place in the square: for n = 3, element (3, 2) goes to 1 * 3 + 3 = 6.
            work(int64_t{j - 1} * n + i) = L(kelpo_packed_lower_position(i, j, n));
        }
    }
    kelpo_print_block(n, n, work.data(), n, std::nullopt, descriptor);
}

void kelpo_print_panel_matrix(int32_t n, const Vec<double>& P, int32_t np, int32_t ps,
                              std::optional<std::string_view> title,
                              std::optional<std::string_view> descriptor) {
    const auto format = number_format(descriptor, "(100F10.5)");
    title_line(title);
    if (n < 1) return;
    one_line line(*format);
    for (int32_t i = 1; i <= n; ++i) {
        // All n columns are asked for, so the look-up itself has to answer for places the panels
        // do not hold.
        for (int32_t j = 1; j <= n; ++j) line.add(kelpo_get_panel_element(P, np, ps, i, j));
        line.end();
    }
}

void kelpo_print_ija4_symmetric(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>& a, std::optional<std::string_view> title,
                                std::optional<std::string_view> descriptor) {
    print_symmetric(n, ia, ja, a, title, descriptor);
}

void kelpo_print_ija8_symmetric(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>& a, std::optional<std::string_view> title,
                                std::optional<std::string_view> descriptor) {
    print_symmetric(n, ia, ja, a, title, descriptor);
}

void kelpo_print_values(int32_t n, const Vec<double>& v, std::optional<std::string_view> title,
                        std::optional<std::string_view> descriptor, std::optional<bool> column) {
    const auto format = number_format(descriptor, "(100F10.5)");
    title_line(title);
    if (n < 1) return;
    one_line line(*format);
    for (int32_t i = 1; i <= n; ++i) {
        line.add(v(i));
        // Ending the line after each value turns the same loop into a column print.
        if (column.value_or(false)) line.end();
    }
    // Needed only for the single-row form; in column form the buffer is already empty and this
    // would add a blank line.
    if (!column.value_or(false)) line.end();
}

void kelpo_print_factor_structure(int64_t neq, const Vec<int64_t>& EXTLNZ,
                                  const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                  const Vec<double>& /*ELNZ*/, int32_t ps,
                                  const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                  std::optional<std::string_view> title,
                                  std::optional<std::string_view> descriptor) {
    // The "A2" field right-justifies the single character, so neighbouring marks are separated by
    // a blank.
    const auto format = number_format(descriptor, "(A2)");
    title_line(title);
    if (neq < 1) return;
    one_line line(*format);
    for (int64_t i = 1; i <= neq; ++i) {
        for (int64_t j = 1; j <= neq; ++j) {
            // j <= i is tested first, so places above the diagonal become "." without a look-up.
            const bool stored = j <= i && sx2_element_position(neq, i, j, EXTLNZ, XBSUB, BSUB, ps,
                                                               sol2snode, snode) > 0;
            line.add(stored ? "o" : ".");
        }
        line.end();
    }
}

}  // namespace quarnel
