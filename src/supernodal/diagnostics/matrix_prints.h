// Debugging prints of matrices and vectors in the solver's storage forms: two-dimensional and
// square arrays, packed lower triangles, the panel layout, upper-triangle compressed rows, a
// vector, and the factor's stored places as a picture of characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/array.h"

namespace quarnel {

// Number format of all of them: "(100" + descriptor + ")" cut to 32 characters, "(100F10.5)"
// without one; the title (trailing blanks dropped) first when given; nothing more when n < 1.
// "Row statement" prints wrap every 100 values; "one line" prints keep a row on one line.

// Row statements of A(i, 1 .. columns of A), i = 1 .. n (n cut to the rows of A).
void kelpo_print_rows(int32_t n, const Mat<double>& A,
                      std::optional<std::string_view> title = std::nullopt,
                      std::optional<std::string_view> descriptor = std::nullopt);
// Row statements of the n x n array A held by columns.
void kelpo_print_square(int32_t n, const Vec<double>& A,
                        std::optional<std::string_view> title = std::nullopt,
                        std::optional<std::string_view> descriptor = std::nullopt);
// Row statements of the column-packed lower triangle, zeros above the diagonal; n^2 work.
void kelpo_print_packed_lower(int32_t n, const Vec<double>& L,
                              std::optional<std::string_view> title = std::nullopt,
                              std::optional<std::string_view> descriptor = std::nullopt);
// One line per row of the panel layout (np panels of ps): the stored value of (i, j), 0.0
// above the block diagonal.
void kelpo_print_panel_matrix(int32_t n, const Vec<double>& P, int32_t np, int32_t ps,
                              std::optional<std::string_view> title = std::nullopt,
                              std::optional<std::string_view> descriptor = std::nullopt);
// Row statements of the full symmetric matrix whose upper triangle the compressed rows hold
// (0.0 where nothing is stored; entries below the diagonal are never found).
// cost: a scan of row min(i, j) for every place.
void kelpo_print_ija4_symmetric(int32_t n, const Vec<int32_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>& a,
                                std::optional<std::string_view> title = std::nullopt,
                                std::optional<std::string_view> descriptor = std::nullopt);
void kelpo_print_ija8_symmetric(int32_t n, const Vec<int64_t>& ia, const Vec<int32_t>& ja,
                                const Vec<double>& a,
                                std::optional<std::string_view> title = std::nullopt,
                                std::optional<std::string_view> descriptor = std::nullopt);
// v(1 .. n): one statement per value with `column`, else all on one line.
void kelpo_print_values(int32_t n, const Vec<double>& v,
                        std::optional<std::string_view> title = std::nullopt,
                        std::optional<std::string_view> descriptor = std::nullopt,
                        std::optional<bool> column = std::nullopt);
// One line per row i of "o" where (i, j), j <= i, is a stored place of the factor and "."
// elsewhere; fields "(A2)" by default. ELNZ is not read.
// cost: neq^2 place look-ups.
void kelpo_print_factor_structure(int64_t neq, const Vec<int64_t>& EXTLNZ,
                                  const Vec<int64_t>& XBSUB, const Vec<int32_t>& BSUB,
                                  const Vec<double>& ELNZ, int32_t ps,
                                  const Vec<int32_t>& sol2snode, const Vec<int32_t>& snode,
                                  std::optional<std::string_view> title = std::nullopt,
                                  std::optional<std::string_view> descriptor = std::nullopt);

}  // namespace quarnel
